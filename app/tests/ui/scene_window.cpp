#include "ui/scene_window.h"

#include <QDir>
#include <QElapsedTimer>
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
  // Debug and info messages are dropped: neither recorded nor printed.
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  recorded().append(message);
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

std::unique_ptr<AppUpgrades> upgradesOffering(const char* notes) {
  const auto update = AppUpdateInfo::fromJson({{"versionNum", 200},
                                               {"version", "2.0.0"},
                                               {"downUrl", "https://example.test/get"},
                                               {"desc", notes}},
                                              100);
  if (!update) return nullptr;
  return std::make_unique<AppUpgrades>(
      PackageInfo{QStringLiteral("net.zandrivo.tervane"), QStringLiteral("1.0.0"),
                  QStringLiteral("100")},
      QStringLiteral("linux"),
      [update](qint64, QString, QString, QString) -> QCoro::Task<std::optional<AppUpdateInfo>> {
        co_return update;
      });
}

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

QQuickItem* SceneWindow::findOfType(const QString& type) const {
  // QML types' classes are named "<Type>_QMLTYPE_<n>".
  const QString prefix = type + QStringLiteral("_QMLTYPE_");
  for (QQuickItem* item : root()->findChildren<QQuickItem*>()) {
    if (QString::fromLatin1(item->metaObject()->className()).startsWith(prefix)) return item;
  }
  return nullptr;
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

QImage SceneWindow::render(const QString& name, const std::function<bool(const QImage&)>& drawn) {
  constexpr int kDrawnLimitMs = 5000;
  // Colour changes fade over well under this.
  constexpr int kSettleLimitMs = 600;
  QElapsedTimer elapsed;
  elapsed.start();
  QImage image = view_->grabWindow();
  for (;;) {
    if (drawn ? drawn(image) || elapsed.elapsed() > kDrawnLimitMs
              : elapsed.elapsed() > kSettleLimitMs) {
      break;
    }
    wait(20);
    QImage next = view_->grabWindow();
    const bool settled = !drawn && next == image;
    image = std::move(next);
    if (settled) break;
  }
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
