/*
 * Runs the update check as a coroutine: ask the service, report the outcome, and open the dialog
 * for a newer build. Two waits split it, one for the answer and one for the dialog, and after each
 * it confirms that this object still exists before touching members. The presenter is held locally
 * for the whole run, so replacing it affects later checks only.
 */
#include "ui/upgrades/app_upgrades.h"

#include <QPointer>
#include <exception>

#include "controller/user_message.h"
#include "service/updates/update_api.h"
#include "ui/upgrades/update_platform.h"

namespace tervane::app {

UpdateCheck updateCheckOf(UpdateApi& api) {
  return
      [api = &api](qint64 buildNumber, QString packageName, QString platformName, QString version) {
        return api->check(buildNumber, std::move(packageName), std::move(platformName),
                          std::move(version));
      };
}

AppUpgrades::AppUpgrades(PackageInfo package, QString platformName, UpdateCheck check,
                         QObject* parent)
    : QObject(parent),
      package_(std::move(package)),
      platformName_(std::move(platformName)),
      check_(std::move(check)) {
  bool ok = false;
  // Surrounding spaces are accepted: " 100 " gives 100, while "1.2" does not parse and gives 0.
  const qint64 number = package_.buildNumber.trimmed().toLongLong(&ok, 10);
  buildNumber_ = ok ? number : 0;
}

std::unique_ptr<AppUpgrades> AppUpgrades::initialize(UpdateApi& api, QObject* parent) {
  return std::make_unique<AppUpgrades>(PackageInfo::builtIn(), updatePlatformName(),
                                       updateCheckOf(api), parent);
}

QString AppUpgrades::currentLabel() const {
  return package_.version + QStringLiteral(" (") + package_.buildNumber + QStringLiteral(")");
}

void AppUpgrades::setPresenter(std::shared_ptr<UpgradePresenter> presenter) {
  presenter_ = std::move(presenter);
}

QCoro::Task<void> AppUpgrades::check(bool manual) {
  if (showing_) co_return;
  // The screen the check began on; it reports whether it is still shown.
  const std::shared_ptr<UpgradePresenter> screen = presenter_;
  // Captures `screen` by reference; that is valid across the waits because both live in the
  // coroutine's frame.
  const auto tell = [&screen, manual](const QString& text) {
    if (manual && screen && screen->screenShown()) screen->showMessage(text);
  };
  if (platformName_.isEmpty()) {
    tell(QStringLiteral("当前平台暂不支持检查更新"));
    co_return;
  }

  const QPointer<AppUpgrades> self(this);
  std::optional<AppUpdateInfo> update;
  // The exception is kept until after the try block, so that success and failure both pass the
  // check on `self` first.
  std::exception_ptr failure;
  try {
    auto asking = check_(buildNumber_, package_.name, platformName_, package_.version);
    update = co_await std::move(asking);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    tell(QStringLiteral("检查更新失败：") + userMessage(failure));
    co_return;
  }
  if (!update) {
    tell(QStringLiteral("当前已是最新版本"));
    co_return;
  }
  // Once build 120 is put off, an automatic check that finds 120 again ends here; 121, a forced
  // update or a manual check goes on.
  if (!manual && !update->force && dismissed_ == update->versionNum) co_return;
  // Another check may have opened its dialog while this one waited for the service.
  if (!screen || !screen->screenShown() || showing_) co_return;

  // Set before the wait, so that another check resuming meanwhile sees the open dialog and stops.
  setShowing(true);
  std::optional<bool> result;
  try {
    auto showingDialog = screen->showDialog(*update, currentLabel());
    result = co_await std::move(showingDialog);
  } catch (...) {
    // A dialog that could not be shown was not put off by the user.
  }
  if (!self) co_return;
  // After an exception `result` is empty, which does not equal false, so the build is not recorded
  // as put off.
  if (result == false && !update->force) dismissed_ = update->versionNum;
  setShowing(false);
}

QCoro::Task<void> AppUpgrades::rowCheck() {
  if (checking_) co_return;
  setChecking(true);
  const QPointer<AppUpgrades> self(this);
  auto checkingNow = check(true);
  // check() also waits for its dialog, so `checking` stays set until that closes.
  co_await std::move(checkingNow);
  if (self) setChecking(false);
}

void AppUpgrades::requestRowCheck() {
  // The returned task is dropped; a QCoro task starts at once and runs on without an awaiter.
  rowCheck();
}

void AppUpgrades::setChecking(bool checking) {
  if (checking_ == checking) return;
  checking_ = checking;
  emit checkingChanged();
}

void AppUpgrades::setShowing(bool showing) {
  if (showing_ == showing) return;
  showing_ = showing;
  emit showingChanged();
}

}  // namespace tervane::app
