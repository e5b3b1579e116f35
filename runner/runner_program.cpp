#include "runner_program.h"

#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>
#include <QUrl>

#include "bridges/tray_channel/method_channel.h"
#include "controller/accelerator_controller.h"
#include "host_window.h"
#include "memory_release.h"
#include "single_instance.h"
#include "termination_signals.h"
#include "tray_host.h"
#include "ui/app_host.h"

namespace tervane::runner {

int runProgram(int argc, char** argv) {
#if defined(Q_OS_LINUX)
  // A small 2D scene: the software renderer draws its first frame in a third of the time the
  // OpenGL path takes where that means Mesa's llvmpipe, with less than half the memory. The
  // environment's QT_QUICK_BACKEND still decides when set.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
#endif
  QApplication application(argc, argv);
  // The raster paint engine splits every fill of more than about a hundred spans (rows, for a
  // rectangle) into pieces for the global thread pool and waits for them, waking a sleeping thread
  // for each piece. The page's animated drawings and the renderer's copies of them are such
  // fills, 25 times a second: the wake-ups cost more than the painting (a third of the window's
  // processor time while connected). With one pool thread a fill wakes one. Nothing else of ours
  // uses that pool.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  // Preferences live under "<configuration folder>/tervane".
  QCoreApplication::setApplicationName(QStringLiteral("tervane"));
  QGuiApplication::setApplicationDisplayName(windowTitle(false));
  // The installed desktop entry's name: Wayland compositors match the window to it (its icon and
  // name in the dock); on X11 the window class "tervane" does.
  QGuiApplication::setDesktopFileName(QStringLiteral("net.zandrivo.tervane"));
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Tervane/runner/icons/tervane.ico")));
  // The program ends through the quit sequence only; a hidden window is not an end.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  // A second start (the menu, while this one sits in the notification area) shows this window
  // instead of a second window, icon and engine.
  SingleInstance instance(instancePlace());
  if (!instance.claim()) return 0;

  // Destroyed in reverse: the scene before the app objects it shows.
  app::AppHost host(app::AppHost::createController());
  QQmlEngine engine;
  // Every visible text comes from the app's own text set.
  engine.setUiLanguage(QStringLiteral("en_US"));
  app::AppHost::prepareEngine(engine);
  HostWindow window(&engine);
  const MemoryRelease memoryRelease(engine, std::chrono::minutes(2));
  TrayHost tray(window, app::MethodChannel::named(app::kTrayChannelName));
  QObject::connect(&tray, &TrayHost::finished, &application, &QCoreApplication::quit);
  watchTerminationSignals(&tray, [&tray] { tray.requestQuit(); });
  // Before the scene is complete there is nothing to show; the start shows it then.
  QObject::connect(&instance, &SingleInstance::showRequested, &window, [&window] {
    if (window.status() == QQuickView::Ready) window.showAndRaise();
  });

  int exitCode = 0;
  auto starting = host.start([&] {
    if (!window.showScene(app::AppHost::sceneUrl())) {
      exitCode = 1;
      QCoreApplication::exit(1);
    }
  });
  const int loopCode = application.exec();
  return exitCode != 0 ? exitCode : loopCode;
}

}  // namespace tervane::runner
