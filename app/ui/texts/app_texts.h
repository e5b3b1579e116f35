// The interface's text set. Every text exists in Chinese and English; one truth value picks the
// form. Texts that screens show unchanged are added beside the screens that use them.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/domain/enums.h"

namespace tervane::app {

class S {
 public:
  static const S& chinese();
  static const S& english();
  static const S& of(bool english);

  S(const S&) = delete;
  S& operator=(const S&) = delete;

  bool isEnglish() const { return english_; }

  QString appTitle() const;

  // The frame: bottom navigation, the banner's close button, the tab pages' headers.
  QString tabAccelerate() const;
  QString tabSpeed() const;
  QString tabMe() const;
  QString close() const;
  QString speedPageTitle() const;
  QString profilePageTitle() const;
  QString stateLabel(TunnelState state) const;

  // Node row and nodes page.
  QString currentPrefix(const QString& nodeName) const;
  QString testingSpeed(const QString& prefix) const;
  QString noStableRoutes(const QString& prefix) const;
  QString autoSelectSubtitle(const std::optional<QString>& currentNode) const;
  QString nodesSummary(bool fromLinkSubscription, int count) const;

  // Profile page.
  QString journeyCount(int count) const;
  QString languageLabel(AppLanguage language) const;
  QString themeLabel(ThemeChoice theme) const;
  // The age is counted in whole units from `updated` to `now`; a future time reads as just now.
  QString nodesUpdatedAgo(int count, const QDateTime& updated, const QDateTime& now) const;
  QString nodesUpdatedAgo(int count, const QDateTime& updated) const;
  QString resetDateLabel(const QString& date) const;
  QString usedQuota(const QString& used, const QString& total) const;
  QString remainingQuota(const QString& amount) const;
  // In local time: "2024年5月5日 09:07" / "2024-05-05 09:07".
  QString formatDateTime(const QDateTime& time) const;
  QString userIdLabel(const std::optional<QString>& userId, bool fetching) const;
  // An empty address means the account of this device.
  QString deleteAccountConfirmBody(const QString& email) const;

  // Login screen.
  QString secondsLeft(int seconds) const;
  QString loginSubtitleBind(const std::optional<QString>& userId) const;
  QString loginSubtitleSwitch(const std::optional<QString>& userId) const;
  QString noBoundEmailDialogBody(const std::optional<QString>& userId) const;

  // Devices, legal, upgrade, speed and subscriptions pages.
  QString signOutDeviceBody(const QString& deviceName) const;
  QString updatedAt(const QString& date) const;
  QString currentVersionLabel(const QString& version) const;
  QString proxyTrafficCostHint(int megabytes) const;
  QString latencyText(std::optional<int> milliseconds) const;
  QString jitterText(std::optional<int> milliseconds) const;
  QString linkSubSummary(const QString& host, int count) const;

 private:
  explicit S(bool english) : english_(english) {}

  QString pick(const QString& zh, const QString& en) const { return english_ ? en : zh; }
  QString userIdOrPending(const std::optional<QString>& userId) const;

  bool english_;
};

}  // namespace tervane::app
