// The update dialog without its window: the texts it shows for one announced build, its state
// while the download page is being opened (busy, error), and how it may close. A forced update
// cannot be put off: no "later" button, no dismissal, and it stays open after the link opened.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "core/async/wakeup.h"
#include "service/updates/app_update_info.h"

namespace tervane::app {

class UpdateDialogModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the update checker")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
  Q_PROPERTY(QString notes READ notes CONSTANT)
  Q_PROPERTY(bool forced READ forced CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
  Q_PROPERTY(QString laterText READ laterText CONSTANT)
  Q_PROPERTY(bool laterVisible READ laterVisible NOTIFY stateChanged)
  Q_PROPERTY(QString mainText READ mainText NOTIFY stateChanged)
  Q_PROPERTY(bool mainEnabled READ mainEnabled NOTIFY stateChanged)
  Q_PROPERTY(bool backDismissible READ backDismissible NOTIFY stateChanged)
  Q_PROPERTY(bool outsideDismissible READ outsideDismissible CONSTANT)
  Q_PROPERTY(int maxWidth READ maxWidth CONSTANT)

 public:
  // Opens a URL in the system's browser and tells whether that worked.
  using UrlOpener = std::function<bool(const QUrl&)>;

  // `currentLabel`: the running build's label (`AppUpgrades::currentLabel`).
  UpdateDialogModel(AppUpdateInfo update, QString currentLabel, UrlOpener opener,
                    QObject* parent = nullptr);

  // QDesktopServices::openUrl (needs a QGuiApplication).
  static UrlOpener systemOpener();

  const AppUpdateInfo& update() const { return update_; }
  bool forced() const { return update_.force; }
  QString title() const;
  // "v1.3.0 (120) · 当前 1.2.0 (100)", or "Build 120 · …" without a version text.
  QString versionLine() const;
  // The release notes, or a general line when there are none.
  QString notes() const;
  bool busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  QString errorText() const { return error_.value_or(QString()); }
  QString laterText() const;
  bool laterVisible() const { return !update_.force && !busy_; }
  QString mainText() const;
  bool mainEnabled() const { return !busy_; }
  bool backDismissible() const { return !update_.force && !busy_; }
  bool outsideDismissible() const { return !update_.force; }
  int maxWidth() const { return 360; }
  bool isOpen() const { return open_; }

  // "稍后再说": closes with false; nothing when forced or busy.
  Q_INVOKABLE void later();
  // "前往下载": opens the download page; a failure becomes `error`, and the user may try again.
  Q_INVOKABLE void openLink();
  // The view closed itself (back navigation, a tap outside, its window gone): closes with false.
  Q_INVOKABLE void dismiss();

  // Completes with the close result once the dialog closed. Resumed from the event loop, never
  // from inside `closeRequested`; the model must outlive the wait.
  QCoro::Task<bool> closed();

 signals:
  void stateChanged();
  // The view should close. Emitted once, as the model's last action: a receiver may let the
  // model go (deleteLater).
  void closeRequested(bool result);

 private:
  void close(bool result);

  AppUpdateInfo update_;
  QString currentLabel_;
  UrlOpener opener_;
  bool busy_ = false;
  std::optional<QString> error_;
  bool open_ = true;
  bool result_ = false;
  Wakeup closedWakeup_;
};

}  // namespace tervane::app
