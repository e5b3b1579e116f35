#include "ui/scene_window.h"

#include <QDir>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQuickWindow>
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
  view_.reset();
  engine_.reset();
}

QQuickItem* SceneWindow::find(const QString& objectName) const {
  return root()->findChild<QQuickItem*>(objectName);
}

QStringList SceneWindow::textsNotPlain() const {
  QStringList found;
  // The content item holds the scene and the overlay where popups and dialogs are drawn.
  QList<const QQuickItem*> pending{view_->contentItem()};
  while (!pending.isEmpty()) {
    const QQuickItem* item = pending.takeLast();
    for (const QQuickItem* child : item->childItems()) pending.append(child);
    if (!item->inherits("QQuickText") || item->inherits("QQuickPlaceholderText")) continue;
    if (item->property("textFormat").toInt() != Qt::PlainText) {
      found.append(item->property("text").toString());
    }
  }
  return found;
}

std::unique_ptr<QObject> SceneWindow::showStyledText(const QString& markup) {
  QQmlComponent component(engine_.get());
  component.setData("import QtQuick\nText { textFormat: Text.StyledText }", QUrl());
  std::unique_ptr<QObject> text(component.create());
  if (auto* item = qobject_cast<QQuickItem*>(text.get())) {
    item->setParentItem(root());
    item->setProperty("text", markup);
  }
  return text;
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
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace tervane::app::testing
