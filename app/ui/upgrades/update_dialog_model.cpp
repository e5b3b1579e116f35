/*
 * Holds the state and texts of one update dialog, from opening to its single result. Each way out
 * goes through close(), which stores the result, wakes whoever awaits closed() and asks the view
 * to close. Opening the link moves through a busy state and ends in an error text or, for an
 * optional update, in closing.
 */
#include "ui/upgrades/update_dialog_model.h"

#include <QDesktopServices>
#include <exception>

#include "controller/user_message.h"
#include "core/failures.h"

namespace tervane::app {

UpdateDialogModel::UpdateDialogModel(AppUpdateInfo update, QString currentLabel, UrlOpener opener,
                                     QObject* parent)
    : QObject(parent),
      update_(std::move(update)),
      currentLabel_(std::move(currentLabel)),
      opener_(std::move(opener)) {}

UpdateDialogModel::UrlOpener UpdateDialogModel::systemOpener() {
  return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString UpdateDialogModel::title() const {
  return update_.force ? QStringLiteral("升级后继续启航") : QStringLiteral("发现新版本");
}

QString UpdateDialogModel::versionLine() const {
  const QString number = QString::number(update_.versionNum);
  // Build 120 of version 1.3.0 reads "v1.3.0 (120)"; without a version it reads "Build 120".
  const QString build = update_.version.isEmpty()
                            ? QStringLiteral("Build ") + number
                            : QStringLiteral("v") + update_.version + QStringLiteral(" (") +
                                  number + QStringLiteral(")");
  return build + QStringLiteral(" · 当前 ") + currentLabel_;
}

QString UpdateDialogModel::notes() const {
  const QString notes = update_.desc.trimmed();
  return notes.isEmpty() ? QStringLiteral("包含体验优化与问题修复") : notes;
}

QString UpdateDialogModel::laterText() const {
  return QStringLiteral("稍后再说");
}

QString UpdateDialogModel::mainText() const {
  return busy_ ? QStringLiteral("正在处理…") : QStringLiteral("前往下载");
}

void UpdateDialogModel::later() {
  if (!laterVisible() || !open_) return;
  close(false);
}

void UpdateDialogModel::dismiss() {
  if (open_) close(false);
}

void UpdateDialogModel::openLink() {
  if (busy_ || !open_) return;
  // Set and announced before the opener runs, so that the button text changes and a nested call
  // returns at once.
  busy_ = true;
  error_.reset();
  emit stateChanged();

  bool opened = false;
  try {
    // The announced link was checked when the answer was read; this is the link actually opened.
    const QUrl url = update_.downloadUri();
    // Links with a user name or password before the host are refused as well as those without
    // https.
    if (url.scheme() != u"https" || !url.userInfo().isEmpty()) {
      throw StateFailure(QStringLiteral("更新链接无效"));
    }
    if (!opener_(url)) throw StateFailure(QStringLiteral("无法打开更新页面"));
    opened = true;
  } catch (...) {
    error_ = userMessage(std::current_exception());
  }
  busy_ = false;
  emit stateChanged();
  // A forced update keeps its dialog after the link opens. `open_` is tested again because a slot
  // on stateChanged may have closed it.
  if (opened && open_ && !update_.force) close(true);
}

QCoro::Task<bool> UpdateDialogModel::closed() {
  // A caller arriving after the close skips the wait and gets the stored result.
  if (open_) co_await closedWakeup_.wait();
  co_return result_;
}

void UpdateDialogModel::close(bool result) {
  // Both fields are written before the wake-up, so that a resumed waiter reads the final result.
  open_ = false;
  result_ = result;
  closedWakeup_.wake();
  emit closeRequested(result);
}

}  // namespace tervane::app
