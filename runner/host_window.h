// The program's one top-level window: it hosts the app's Qt Quick scene at its fixed place and
// size. It is created hidden and shown only once the scene is complete, so that its first frame
// is the app's, never an empty window. What the close button does is the tray's decision.
#pragma once

#include <QQuickView>
#include <functional>

namespace tervane::runner {

class HostWindow : public QQuickView {
  Q_OBJECT

 public:
  // Logical pixels; the toolkit scales them by the screen's device pixel ratio.
  static constexpr QPoint kOrigin{10, 10};
  static constexpr QSize kSize{430, 890};

  explicit HostWindow(QQmlEngine* engine);

  // Loads the scene and shows the window once it is complete; false (and nothing shown) when the
  // scene has errors.
  bool showScene(const QUrl& scene);
  // Consulted on every close request: true lets the window close, false keeps it open.
  void setCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }
  // Shown and not minimised.
  bool shownToUser() const;
  // Shown in its normal state (restored if minimised) and brought to the front.
  void showAndRaise();

 signals:
  // The scene's first frame is on screen.
  void firstFrameShown();

 protected:
  bool event(QEvent* event) override;

 private:
  std::function<bool()> closeHandler_;
  bool firstFrameSeen_ = false;
};

}  // namespace tervane::runner
