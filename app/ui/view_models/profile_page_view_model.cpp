/*
 * Turns the controller's current values into the texts, flags and lists that the profile page
 * binds to, and its taps into controller operations. Two free functions hold the rules for the
 * account sheet and the quota section; the getters feed them live values. Getters work out their
 * result again at each read, so a single changed signal, forwarded from both the controller and
 * the update checker, is enough to bring the bindings up to date. Controller operations run
 * detached, so a tap returns nothing to the view.
 */
#include "ui/view_models/profile_page_view_model.h"

#include <QVariantMap>
#include <algorithm>
#include <exception>

#include "controller/accelerator_controller.h"
#include "service/subscription/account_quota.h"
#include "sources/traffic/traffic_series.h"
#include "ui/qml_types/ui_context.h"
#include "ui/texts/app_texts.h"
#include "ui/upgrades/app_upgrades.h"
#include "ui/view_models/page_action.h"

namespace tervane::app {

// Works on plain values, so the rules do not depend on a controller. With an e-mail, nothing
// running and the tunnel connected, the sheet offers the device account instead of binding, stays
// enabled and shows the reconnect note. `switchEmail` and `remove` keep their defaults of true.
AccountSheetEntries accountSheetEntries(bool hasEmail, bool busy, bool switchingAccount,
                                        TunnelState state) {
  AccountSheetEntries entries;
  entries.bind = !hasEmail;
  entries.deviceAccount = hasEmail;
  // Being connected does not lock the entries; only the two states in which the tunnel is on its
  // way up or down do.
  entries.enabled = !busy && !switchingAccount && state != TunnelState::connecting &&
                    state != TunnelState::disconnecting;
  entries.reconnectNote = state == TunnelState::connected;
  return entries;
}

QuotaView quotaView(const AccountQuota& quota, const S& texts) {
  QuotaView view;
  // Returns before the limit is read, so an unlimited quota keeps the default fraction of 0 and an
  // empty used line.
  if (quota.unlimited()) {
    view.unlimited = true;
    view.amount = texts.quotaUnlimited();
    view.resetLine = texts.resetNotRequired();
    return view;
  }
  // Uploaded and downloaded bytes count together: 1 GB up and 2 GB down make 3 GB used.
  const qint64 used = quota.upload() + quota.download();
  view.amount = texts.remainingQuota(bytesLabel(quota.remaining()));
  // The limit is tested first, so nothing is divided by zero. The cast gives a fractional result:
  // 3 GB used of 4 GB is 0.75. Use beyond the limit, such as 5 GB of 4 GB, is clamped to 1.
  view.usedFraction =
      quota.limit() > 0 ? std::clamp(static_cast<double>(used) / quota.limit(), 0.0, 1.0) : 1.0;
  view.usedLine = texts.usedQuota(bytesLabel(used), bytesLabel(quota.limit()));
  // A quota without an end date shows the pending text, since the optional may only be
  // dereferenced when it holds a value.
  view.resetLine =
      texts.resetDateLabel(quota.end() ? texts.formatDateTime(*quota.end()) : texts.pendingSync());
  return view;
}

ProfilePageViewModel::ProfilePageViewModel(AcceleratorController& controller, AppUpgrades* upgrades,
                                           QObject* parent)
    : QObject(parent), controller_(controller), upgrades_(upgrades) {
  // Signal connected to signal, with this page as receiver, so Qt drops the connection when the
  // page is destroyed.
  QObject::connect(&controller_, &AcceleratorController::changed, this,
                   &ProfilePageViewModel::changed);
  // The page also works without an update checker; the update getters and `checkForUpdates` repeat
  // this null test.
  if (upgrades_) {
    QObject::connect(upgrades_, &AppUpgrades::checkingChanged, this,
                     &ProfilePageViewModel::changed);
  }
}

ProfilePageViewModel::ProfilePageViewModel(QObject* parent)
    : ProfilePageViewModel(contextController(), uiContext().upgrades, parent) {}

// Looked up at each call rather than stored, so the texts follow a language change at the next
// read.
const S& ProfilePageViewModel::texts() const {
  return S::of(controller_.isEnglish());
}

QString ProfilePageViewModel::title() const {
  return texts().profilePageTitle();
}

// With no session the label function gets an empty optional, together with whether an account sync
// is running.
QString ProfilePageViewModel::userIdText() const {
  const auto& session = controller_.session();
  return texts().userIdLabel(session ? session->userId() : std::nullopt,
                             controller_.syncingAccount());
}

// True only when a session exists, so `accountSubtitle` and `deleteBody` can dereference the
// session after this test alone.
bool ProfilePageViewModel::hasEmail() const {
  const auto& session = controller_.session();
  return session && !session->email().isEmpty();
}

// The e-mail test must stay first, because the last line dereferences the session. An expired
// login replaces the address with the notice.
QString ProfilePageViewModel::accountSubtitle() const {
  if (!hasEmail()) return texts().noEmailBound();
  if (controller_.needsLogin()) return texts().sessionExpiredSwitchEmail();
  return controller_.session()->email();
}

AccountSheetEntries ProfilePageViewModel::entries() const {
  return accountSheetEntries(hasEmail(), controller_.busy(), controller_.switchingAccount(),
                             controller_.state());
}

QString ProfilePageViewModel::bindText() const {
  return texts().bindEmail();
}
QString ProfilePageViewModel::switchText() const {
  return texts().switchEmailAccount();
}
QString ProfilePageViewModel::deviceText() const {
  return texts().switchToDeviceAccount();
}
QString ProfilePageViewModel::deleteText() const {
  return texts().deleteAccount();
}
QString ProfilePageViewModel::reconnectNote() const {
  return texts().switchingReconnectsNote();
}

// Null when there is no official subscription or when it carries no quota. The result points to
// the quota rather than copying it, so callers use it within one call and do not store it.
const AccountQuota* ProfilePageViewModel::quota() const {
  const auto& official = controller_.officialSubscription();
  if (!official || !official->quota()) return nullptr;
  return &*official->quota();
}

// Built anew for each getter that needs it; an empty result makes those getters fall back to an
// empty text or 0.
std::optional<QuotaView> ProfilePageViewModel::currentQuotaView() const {
  const AccountQuota* reported = quota();
  if (!reported) return std::nullopt;
  return quotaView(*reported, texts());
}

bool ProfilePageViewModel::hasQuota() const {
  return quota() != nullptr;
}
// Also false when no quota is reported, in which case `quotaBadge` gives the monthly badge.
bool ProfilePageViewModel::unlimited() const {
  const AccountQuota* reported = quota();
  return reported && reported->unlimited();
}
QString ProfilePageViewModel::quotaHeading() const {
  return texts().quotaHeading();
}
QString ProfilePageViewModel::quotaBadge() const {
  return unlimited() ? texts().unlimited() : texts().monthlyQuotaBadge();
}
QString ProfilePageViewModel::quotaAmount() const {
  const auto view = currentQuotaView();
  return view ? view->amount : QString();
}
// No reported quota reads as 0, whereas a reported limit of 0 reads as 1.
double ProfilePageViewModel::usedFraction() const {
  const auto view = currentQuotaView();
  return view ? view->usedFraction : 0;
}
QString ProfilePageViewModel::usedLine() const {
  const auto view = currentQuotaView();
  return view ? view->usedLine : QString();
}
QString ProfilePageViewModel::resetLine() const {
  const auto view = currentQuotaView();
  return view ? view->resetLine : QString();
}
QString ProfilePageViewModel::monthlyResetNote() const {
  return texts().monthlyResetNote();
}
QString ProfilePageViewModel::quotaMessage() const {
  return controller_.quotaMessage().value_or(QString());
}
QString ProfilePageViewModel::retryText() const {
  return controller_.quotaRefreshing() ? texts().retryingQuota() : texts().retryQuota();
}
// Uses the same flag that `retryQuota` checks before it starts.
bool ProfilePageViewModel::retryEnabled() const {
  return !controller_.quotaRefreshing();
}
QString ProfilePageViewModel::quotaPending() const {
  return texts().quotaPending();
}
QString ProfilePageViewModel::resetPending() const {
  return texts().resetPending();
}
// Follows the routes flag, not the quota one, because this entry's tap runs `refreshRoutes`.
QString ProfilePageViewModel::syncQuotaText() const {
  return controller_.refreshingRoutes() ? texts().syncingQuota() : texts().syncQuota();
}
bool ProfilePageViewModel::syncQuotaEnabled() const {
  return !controller_.refreshingRoutes();
}

QString ProfilePageViewModel::routesHeading() const {
  return texts().officialRoutesHeading();
}
QString ProfilePageViewModel::routesSubtitle() const {
  const auto& official = controller_.officialSubscription();
  if (!official) return texts().notLoadedYet();
  return texts().nodesUpdatedAgo(static_cast<int>(official->nodes().size()), official->fetched());
}
QString ProfilePageViewModel::routesMessage() const {
  return controller_.routesMessage().value_or(QString());
}
QString ProfilePageViewModel::updateRoutesText() const {
  return texts().updateRoutes();
}
bool ProfilePageViewModel::refreshingRoutes() const {
  return controller_.refreshingRoutes();
}

QString ProfilePageViewModel::subscriptionsTitle() const {
  return texts().subscriptionsPageTitle();
}
QString ProfilePageViewModel::subscriptionsSubtitle() const {
  return controller_.linkEnabled() ? texts().usingLinkSubscription() : texts().manageRouteSources();
}
QString ProfilePageViewModel::themeTitle() const {
  return texts().themeTitle();
}
QString ProfilePageViewModel::themeSubtitle() const {
  return texts().themeLabel(controller_.themeMode());
}
QString ProfilePageViewModel::languageTitle() const {
  return texts().languageTitle();
}
QString ProfilePageViewModel::languageSubtitle() const {
  return texts().languageLabel(controller_.language());
}
QString ProfilePageViewModel::devicesTitle() const {
  return texts().devicesPageTitle();
}
QString ProfilePageViewModel::devicesSubtitle() const {
  return texts().manageDevices();
}
QString ProfilePageViewModel::historyTitle() const {
  return texts().journeysPageTitle();
}
QString ProfilePageViewModel::historySubtitle() const {
  return texts().journeyCount(static_cast<int>(controller_.journeys().size()));
}
QString ProfilePageViewModel::privacyTitle() const {
  return texts().legalTitle(LegalKind::privacy);
}
QString ProfilePageViewModel::termsTitle() const {
  return texts().legalTitle(LegalKind::terms);
}

QString ProfilePageViewModel::updateTitle() const {
  return checkingUpdates() ? texts().checkingForUpdates() : texts().checkForUpdates();
}
QString ProfilePageViewModel::updateSubtitle() const {
  return texts().currentVersionLabel(upgrades_ ? upgrades_->currentLabel() : QString());
}
// `upgrades_` is a QPointer, so it reads as null once the checker is destroyed, and that counts as
// not checking.
bool ProfilePageViewModel::checkingUpdates() const {
  return upgrades_ && upgrades_->checking();
}

namespace {

// One entry of a sheet. `value` is the enum's name, which comes back through `chooseTheme` or
// `chooseLanguage`; `label` is translated and only for display.
QVariantMap choice(const QString& value, const QString& label, const char* icon, bool current) {
  return {{QStringLiteral("value"), value},
          {QStringLiteral("label"), label},
          {QStringLiteral("icon"), QString::fromLatin1(icon)},
          {QStringLiteral("current"), current}};
}

}  // namespace

QVariantList ProfilePageViewModel::themeChoices() const {
  QVariantList choices;
  // The order here is the order of the entries in the list.
  const std::pair<ThemeChoice, const char*> order[] = {{ThemeChoice::light, "light_mode"},
                                                       {ThemeChoice::dark, "dark_mode"},
                                                       {ThemeChoice::system, "brightness_auto"}};
  for (const auto& [value, icon] : order) {
    choices.append(
        choice(enumName(value), texts().themeLabel(value), icon, value == controller_.themeMode()));
  }
  return choices;
}

QVariantList ProfilePageViewModel::languageChoices() const {
  QVariantList choices;
  for (const AppLanguage value : {AppLanguage::zh, AppLanguage::en, AppLanguage::system}) {
    choices.append(choice(enumName(value), texts().languageLabel(value), "language",
                          value == controller_.language()));
  }
  return choices;
}

// Without an e-mail the text function gets an empty string, and the session is not touched.
QString ProfilePageViewModel::deleteBody() const {
  return texts().deleteAccountConfirmBody(hasEmail() ? controller_.session()->email() : QString());
}
QString ProfilePageViewModel::confirmPasswordLabel() const {
  return texts().confirmPasswordLabel();
}
QString ProfilePageViewModel::cancelText() const {
  return texts().cancel();
}
QString ProfilePageViewModel::deletePermanentlyText() const {
  return texts().deletePermanently();
}

void ProfilePageViewModel::retryQuota() {
  // A tap during a running refresh is dropped, so a second one is not started from here.
  if (controller_.quotaRefreshing()) return;
  // A failed refresh only sets the quota message, which the section shows.
  [](AcceleratorController* controller) -> QCoro::Task<void> {
    try {
      // The controller arrives as a parameter, which is copied into the coroutine's frame. A
      // capture would live in the temporary lambda, which is gone after this statement while the
      // coroutine may still be suspended.
      auto refresh = controller->refreshQuota(false);
      co_await std::move(refresh);
    } catch (...) {
    }
  }(&controller_);
}

void ProfilePageViewModel::refreshRoutes() {
  if (controller_.refreshingRoutes()) return;
  // Captures the controller's pointer, not `this`, so the operation does not depend on the page
  // still existing. The actions below do the same.
  runPageAction(controller_,
                [controller = &controller_] { return controller->refreshSubscription(false); });
}

void ProfilePageViewModel::switchToDeviceAccount() {
  // Checked again at the tap, since the state may have changed after the sheet was drawn.
  if (!entries().enabled || !hasEmail()) return;
  runPageAction(controller_, [controller = &controller_] { return controller->logout(); });
}

void ProfilePageViewModel::deleteAccount(const QString& password) {
  // An empty optional means that no password applies; an account with an e-mail passes the field's
  // content even when it is blank.
  std::optional<QString> given;
  if (hasEmail()) given = password;
  runPageAction(controller_,
                [controller = &controller_, given] { return controller->deleteAccount(given); });
}

void ProfilePageViewModel::chooseTheme(const QString& choice) {
  const ThemeChoice value = enumFromName<ThemeChoice>(choice);
  if (value == controller_.themeMode()) return;
  // The setter is synchronous; `co_return` makes the lambda a coroutine, so it fits the task type
  // that `runPageAction` takes.
  runPageAction(controller_, [controller = &controller_, value]() -> QCoro::Task<void> {
    controller->setThemeMode(value);
    co_return;
  });
}

void ProfilePageViewModel::chooseLanguage(const QString& language) {
  const AppLanguage value = enumFromName<AppLanguage>(language);
  // Compares the setting itself, so moving between `system` and the language it resolves to still
  // counts as a change.
  if (value == controller_.language()) return;
  runPageAction(controller_, [controller = &controller_, value]() -> QCoro::Task<void> {
    controller->setLanguage(value);
    co_return;
  });
}

void ProfilePageViewModel::checkForUpdates() {
  // Without an update checker the tap does nothing.
  if (upgrades_) upgrades_->requestRowCheck();
}

}  // namespace tervane::app
