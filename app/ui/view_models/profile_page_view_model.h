// The profile page without its view: who is signed in, the account sheet's entries, the quota and
// official routes sections, the settings rows, the theme and language sheets, the deletion dialog
// and the update row. The page keeps no state; everything is read from the controller (and the
// update checker), and every action is the controller's.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>

#include "core/domain/enums.h"

namespace tervane::app {

class AcceleratorController;
class AccountQuota;
class AppUpgrades;
class S;

// Which entries the account sheet shows, and whether they may be chosen.
struct AccountSheetEntries {
  bool bind = false;
  bool switchEmail = true;
  bool deviceAccount = false;
  bool remove = true;
  bool enabled = true;
  bool reconnectNote = false;

  bool operator==(const AccountSheetEntries&) const = default;
};

// `hasEmail`: the session has a bound e-mail. Entries lock while an operation or a transition runs.
AccountSheetEntries accountSheetEntries(bool hasEmail, bool busy, bool switchingAccount,
                                        TunnelState state);

// The quota section for a reported quota.
struct QuotaView {
  bool unlimited = false;
  QString amount;  // the large line
  // 0…1; a limit of 0 (never accepted from the service) reads as used up.
  double usedFraction = 0;
  QString usedLine;  // empty when unlimited
  QString resetLine;
};

QuotaView quotaView(const AccountQuota& quota, const S& texts);

class ProfilePageViewModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ProfilePageModel)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  // Account row.
  Q_PROPERTY(QString userIdText READ userIdText NOTIFY changed)
  Q_PROPERTY(QString accountSubtitle READ accountSubtitle NOTIFY changed)
  Q_PROPERTY(bool hasEmail READ hasEmail NOTIFY changed)
  // Account sheet.
  Q_PROPERTY(bool bindEntryVisible READ bindEntryVisible NOTIFY changed)
  Q_PROPERTY(bool deviceEntryVisible READ deviceEntryVisible NOTIFY changed)
  Q_PROPERTY(bool entriesEnabled READ entriesEnabled NOTIFY changed)
  Q_PROPERTY(bool reconnectNoteVisible READ reconnectNoteVisible NOTIFY changed)
  Q_PROPERTY(QString bindText READ bindText NOTIFY changed)
  Q_PROPERTY(QString switchText READ switchText NOTIFY changed)
  Q_PROPERTY(QString deviceText READ deviceText NOTIFY changed)
  Q_PROPERTY(QString deleteText READ deleteText NOTIFY changed)
  Q_PROPERTY(QString reconnectNote READ reconnectNote NOTIFY changed)
  // Quota section.
  Q_PROPERTY(bool hasQuota READ hasQuota NOTIFY changed)
  Q_PROPERTY(bool unlimited READ unlimited NOTIFY changed)
  Q_PROPERTY(QString quotaHeading READ quotaHeading NOTIFY changed)
  Q_PROPERTY(QString quotaBadge READ quotaBadge NOTIFY changed)
  Q_PROPERTY(QString quotaAmount READ quotaAmount NOTIFY changed)
  Q_PROPERTY(double usedFraction READ usedFraction NOTIFY changed)
  Q_PROPERTY(QString usedLine READ usedLine NOTIFY changed)
  Q_PROPERTY(QString resetLine READ resetLine NOTIFY changed)
  Q_PROPERTY(QString monthlyResetNote READ monthlyResetNote NOTIFY changed)
  Q_PROPERTY(QString quotaMessage READ quotaMessage NOTIFY changed)
  Q_PROPERTY(QString retryText READ retryText NOTIFY changed)
  Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY changed)
  Q_PROPERTY(QString quotaPending READ quotaPending NOTIFY changed)
  Q_PROPERTY(QString resetPending READ resetPending NOTIFY changed)
  Q_PROPERTY(QString syncQuotaText READ syncQuotaText NOTIFY changed)
  Q_PROPERTY(bool syncQuotaEnabled READ syncQuotaEnabled NOTIFY changed)
  // Official routes section.
  Q_PROPERTY(QString routesHeading READ routesHeading NOTIFY changed)
  Q_PROPERTY(QString routesSubtitle READ routesSubtitle NOTIFY changed)
  Q_PROPERTY(QString routesMessage READ routesMessage NOTIFY changed)
  Q_PROPERTY(QString updateRoutesText READ updateRoutesText NOTIFY changed)
  Q_PROPERTY(bool refreshingRoutes READ refreshingRoutes NOTIFY changed)
  // Settings rows.
  Q_PROPERTY(QString subscriptionsTitle READ subscriptionsTitle NOTIFY changed)
  Q_PROPERTY(QString subscriptionsSubtitle READ subscriptionsSubtitle NOTIFY changed)
  Q_PROPERTY(QString themeTitle READ themeTitle NOTIFY changed)
  Q_PROPERTY(QString themeSubtitle READ themeSubtitle NOTIFY changed)
  Q_PROPERTY(QString languageTitle READ languageTitle NOTIFY changed)
  Q_PROPERTY(QString languageSubtitle READ languageSubtitle NOTIFY changed)
  Q_PROPERTY(QString devicesTitle READ devicesTitle NOTIFY changed)
  Q_PROPERTY(QString devicesSubtitle READ devicesSubtitle NOTIFY changed)
  Q_PROPERTY(QString historyTitle READ historyTitle NOTIFY changed)
  Q_PROPERTY(QString historySubtitle READ historySubtitle NOTIFY changed)
  Q_PROPERTY(QString privacyTitle READ privacyTitle NOTIFY changed)
  Q_PROPERTY(QString termsTitle READ termsTitle NOTIFY changed)
  // Update row.
  Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY changed)
  Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY changed)
  Q_PROPERTY(bool checkingUpdates READ checkingUpdates NOTIFY changed)
  // Sheets: lists of {"value", "label", "icon", "current"}.
  Q_PROPERTY(QVariantList themeChoices READ themeChoices NOTIFY changed)
  Q_PROPERTY(QVariantList languageChoices READ languageChoices NOTIFY changed)
  // Deletion dialog.
  Q_PROPERTY(QString deleteBody READ deleteBody NOTIFY changed)
  Q_PROPERTY(QString confirmPasswordLabel READ confirmPasswordLabel NOTIFY changed)
  Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
  Q_PROPERTY(QString deletePermanentlyText READ deletePermanentlyText NOTIFY changed)

 public:
  // `controller` (and `upgrades`, when given) must outlive the page.
  explicit ProfilePageViewModel(AcceleratorController& controller, AppUpgrades* upgrades,
                                QObject* parent = nullptr);
  // The page of the scene, over the controller and update checker the host installed.
  explicit ProfilePageViewModel(QObject* parent = nullptr);

  QString title() const;
  QString userIdText() const;
  QString accountSubtitle() const;
  bool hasEmail() const;

  AccountSheetEntries entries() const;
  bool bindEntryVisible() const { return entries().bind; }
  bool deviceEntryVisible() const { return entries().deviceAccount; }
  bool entriesEnabled() const { return entries().enabled; }
  bool reconnectNoteVisible() const { return entries().reconnectNote; }
  QString bindText() const;
  QString switchText() const;
  QString deviceText() const;
  QString deleteText() const;
  QString reconnectNote() const;

  bool hasQuota() const;
  bool unlimited() const;
  QString quotaHeading() const;
  QString quotaBadge() const;
  QString quotaAmount() const;
  double usedFraction() const;
  QString usedLine() const;
  QString resetLine() const;
  QString monthlyResetNote() const;
  QString quotaMessage() const;
  QString retryText() const;
  bool retryEnabled() const;
  QString quotaPending() const;
  QString resetPending() const;
  QString syncQuotaText() const;
  bool syncQuotaEnabled() const;

  QString routesHeading() const;
  QString routesSubtitle() const;
  QString routesMessage() const;
  QString updateRoutesText() const;
  bool refreshingRoutes() const;

  QString subscriptionsTitle() const;
  QString subscriptionsSubtitle() const;
  QString themeTitle() const;
  QString themeSubtitle() const;
  QString languageTitle() const;
  QString languageSubtitle() const;
  QString devicesTitle() const;
  QString devicesSubtitle() const;
  QString historyTitle() const;
  QString historySubtitle() const;
  QString privacyTitle() const;
  QString termsTitle() const;

  QString updateTitle() const;
  QString updateSubtitle() const;
  bool checkingUpdates() const;

  QVariantList themeChoices() const;
  QVariantList languageChoices() const;

  QString deleteBody() const;
  QString confirmPasswordLabel() const;
  QString cancelText() const;
  QString deletePermanentlyText() const;

  // The quota's "Retry": the controller's refresh, which reports its outcome in `quotaMessage`.
  Q_INVOKABLE void retryQuota();
  // "Sync Quota" and the routes' "Update": a subscription refresh, failures to the banner.
  Q_INVOKABLE void refreshRoutes();
  // "Switch to Device Account"; ignored while the entries are locked.
  Q_INVOKABLE void switchToDeviceAccount();
  // "Delete Permanently" with what the field held; the password is passed only for an account
  // with an e-mail.
  Q_INVOKABLE void deleteAccount(const QString& password);
  // A sheet's choice by its value name ("light", "en", …); the current value changes nothing.
  Q_INVOKABLE void chooseTheme(const QString& choice);
  Q_INVOKABLE void chooseLanguage(const QString& language);
  // The update row's tap.
  Q_INVOKABLE void checkForUpdates();

 signals:
  void changed();

 private:
  const S& texts() const;
  const AccountQuota* quota() const;
  std::optional<QuotaView> currentQuotaView() const;

  AcceleratorController& controller_;
  QPointer<AppUpgrades> upgrades_;
};

}  // namespace tervane::app
