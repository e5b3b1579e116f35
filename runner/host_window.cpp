/*
 * Keeps the window hidden until its scene has loaded, then handles restoring it and asking the
 * close handler about close requests. The first swapped frame is announced once through
 * firstFrameShown.
 */
#include "host_window.h"

#include <QEvent>

#include "tray_policy.h"

namespace tervane::runner {

HostWindow::HostWindow(QQmlEngine* engine) : QQuickView(engine, nullptr) {
  setTitle(windowTitle(false));
  setResizeMode(QQuickView::SizeRootObjectToView);
  setMinimumSize(QSize(360, 560));
  setGeometry(QRect(kOrigin, kSize));
  QObject::connect(this, &QQuickWindow::frameSwapped, this, [this] {
    // frameSwapped comes with every frame, so the flag limits the signal to the first.
    if (firstFrameSeen_) return;
    firstFrameSeen_ = true;
    emit firstFrameShown();
  });
}

bool HostWindow::showScene(const QUrl& scene) {
  setSource(scene);
  // Only Ready counts, so a scene still loading when setSource returns is refused too.
  if (status() != QQuickView::Ready) return false;
  showNormal();
  return true;
}

bool HostWindow::shownToUser() const {
  return isVisible() && !(windowStates() & Qt::WindowMinimized);
}

void HostWindow::showAndRaise() {
  if (windowStates() & Qt::WindowMinimized) setWindowStates(windowStates() & ~Qt::WindowMinimized);
  showNormal();
  raise();
  requestActivate();
}

bool HostWindow::event(QEvent* event) {
  if (event->type() == QEvent::Close && closeHandler_ && !closeHandler_()) {
    event->ignore();
    return true;
  }
  return QQuickView::event(event);
}

}  // namespace tervane::runner
