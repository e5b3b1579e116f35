// The floor the window's memory is measured against: the toolkit alone, as the runner starts it
// (software renderer, the Basic style), with a window of the runner's size holding a button and a
// line of text in both languages, and nothing of the app.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
  QGuiApplication application(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QQmlApplicationEngine engine;
  engine.loadData(R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
  title: "bare window"
  width: 430
  height: 890
  visible: true
  Column {
    anchors.centerIn: parent
    spacing: 12
    Button { text: "Connect · 连接" }
    Label { text: "Out of mainland China · 出海" }
  }
})");
  return engine.rootObjects().isEmpty() ? 1 : application.exec();
}
