/*
 * Builds a fresh QML engine and window for each load and collects what Qt logs meanwhile in one
 * list shared by the process. The constructor empties that list and installs the handler, and the
 * destructor puts the previous handler back, so two windows may not overlap freely. load() must
 * succeed before find() or render() is used.
 */
#include "ui/scene_window.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "ui/app_host.h"

namespace tervane::app::testing {
namespace {

QStringList& recorded() {
  static QStringList list;
  return list;
}

void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Debug and info messages are dropped: neither recorded nor printed.
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  recorded().append(message);
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

SceneWindow::SceneWindow(QString screenshotPrefix) : prefix_(std::move(screenshotPrefix)) {
  recorded().clear();
  previousHandler_ = qInstallMessageHandler(record);
}

SceneWindow::~SceneWindow() {
  close();
  qInstallMessageHandler(previousHandler_);
}

bool SceneWindow::load(const QUrl& url) {
  close();
  engine_ = std::make_unique<QQmlEngine>();
  AppHost::prepareEngine(*engine_);
  view_ = std::make_unique<QQuickView>(engine_.get(), nullptr);
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  view_->resize(430, 890);
  view_->setSource(url);
  if (view_->status() != QQuickView::Ready) return false;
  view_->show();
  return true;
}

void SceneWindow::close() {
  // The view uses the engine, so it has to go first.
  view_.reset();
  engine_.reset();
}

QQuickItem* SceneWindow::find(const QString& objectName) const {
  return root()->findChild<QQuickItem*>(objectName);
}

QImage SceneWindow::render(const QString& name) {
  // Colour changes fade; let them end.
  wait(400);
  QImage image = view_->grabWindow();
  const QString folder = QString::fromUtf8(TERVANE_ARTIFACT_DIR) + QStringLiteral("/screenshots");
  QDir().mkpath(folder);
  image.save(folder + u'/' + prefix_ + name + QStringLiteral(".png"));
  return image;
}

const QStringList& SceneWindow::warnings() {
  return recorded();
}

void SceneWindow::wait(int milliseconds) {
  // A nested loop keeps timers, animations and posted calls running during the wait.
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace tervane::app::testing
