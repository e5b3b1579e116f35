// The app-wide update state and the check procedure: asks the service whether a newer build
// exists, tells the user the outcome of a manual check in a short message, and opens the update
// dialog, one at a time. A build the user put off is not offered again by the automatic check
// until the app restarts (nothing is persisted); a manual check offers it again.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "service/api_identity/api_identity.h"
#include "service/updates/app_update_info.h"

namespace tervane::app {

class UpdateApi;

// The screen a check reports to.
class UpgradePresenter {
 public:
  virtual ~UpgradePresenter() = default;

  // Whether the screen is still on display; nothing is shown on a screen that has gone.
  virtual bool screenShown() const = 0;
  // A short message at the bottom of the screen, shown for 4 seconds.
  virtual void showMessage(QString text) = 0;
  // Opens the update dialog (an `UpdateDialogModel` over `update` and `currentLabel`) and
  // completes with its close result (`UpdateDialogModel::closed`): true once the link was opened,
  // false when put off or dismissed.
  virtual QCoro::Task<bool> showDialog(AppUpdateInfo update, QString currentLabel) = 0;
};

// The service call: none when the service knows no newer build.
using UpdateCheck = std::function<QCoro::Task<std::optional<AppUpdateInfo>>(
    qint64 buildNumber, QString packageName, QString platformName, QString version)>;

// `UpdateApi::check`; `api` must outlive every use of the result.
UpdateCheck updateCheckOf(UpdateApi& api);

class AppUpgrades : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString currentLabel READ currentLabel CONSTANT)
  Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
  Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)

 public:
  // `package`: the running build; `platformName` empty where checks are not supported.
  AppUpgrades(PackageInfo package, QString platformName, UpdateCheck check,
              QObject* parent = nullptr);

  // The build's own package values and this platform's name, checking through `api` (which must
  // outlive the result: the controller's `updateApi`).
  static std::unique_ptr<AppUpgrades> initialize(UpdateApi& api, QObject* parent = nullptr);

  const PackageInfo& package() const { return package_; }
  // The build number as an integer, 0 when it does not parse.
  qint64 buildNumber() const { return buildNumber_; }
  const QString& platformName() const { return platformName_; }
  // "1.2.0 (100)".
  QString currentLabel() const;
  // A check started from the update row is running.
  bool checking() const { return checking_; }
  // An update dialog is open.
  bool showing() const { return showing_; }
  // The build number put off in this run.
  std::optional<qint64> dismissed() const { return dismissed_; }

  // Where checks report; a check keeps the presenter it started with. Without one, checks show
  // nothing.
  void setPresenter(std::shared_ptr<UpgradePresenter> presenter);

  // The whole procedure; never fails. `manual`: the user asked, so every outcome is told.
  QCoro::Task<void> check(bool manual = false);

  // The update row's tap: a manual check with `checking` set while it runs; ignored while one
  // runs.
  QCoro::Task<void> rowCheck();
  Q_INVOKABLE void requestRowCheck();

 signals:
  void checkingChanged();
  void showingChanged();

 private:
  void setChecking(bool checking);
  void setShowing(bool showing);

  PackageInfo package_;
  qint64 buildNumber_ = 0;
  QString platformName_;
  UpdateCheck check_;
  std::shared_ptr<UpgradePresenter> presenter_;
  bool checking_ = false;
  bool showing_ = false;
  std::optional<qint64> dismissed_;
};

}  // namespace tervane::app
