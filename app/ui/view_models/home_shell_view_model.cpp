#include "ui/view_models/home_shell_view_model.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include "controller/accelerator_controller.h"
#include "controller/macos_tray_bridge.h"
#include "ui/qml_types/ui_context.h"
#include "ui/upgrades/app_upgrades.h"
#include "ui/upgrades/update_dialog_model.h"
#include "ui/view_models/page_action.h"

namespace tervane::app {
namespace {

// The update checker's view of the frame; the frame may go while a check waits.
class FramePresenter : public UpgradePresenter {
 public:
  explicit FramePresenter(HomeShellViewModel* frame) : frame_(frame) {}

  // A frame that is gone counts as not shown.
  bool screenShown() const override { return frame_ && frame_->shown(); }

  void showMessage(QString text) override {
    if (frame_) emit frame_->messageShown(text);
  }

  QCoro::Task<bool> showDialog(AppUpdateInfo update, QString currentLabel) override {
    // Without a frame nobody could show the dialog, so it counts as closed with false.
    if (!frame_) co_return false;
    // Unowned while this coroutine waits on it (the frame may go meanwhile); afterwards the
    // frame keeps it for as long as the closing view may still read it.
    auto* model = new UpdateDialogModel(std::move(update), std::move(currentLabel),
                                        UpdateDialogModel::systemOpener());
    emit frame_->updateDialogRequested(model);
    auto closing = model->closed();
    // The frame can be destroyed during this wait, which is why frame_ is tested again below.
    const bool result = co_await std::move(closing);
    if (frame_) {
      // From here the frame owns the model and deletes it in its own destruction.
      model->setParent(frame_);
    } else {
      // Deletion is left to the event loop, so code still running on the model can finish first.
      model->deleteLater();
    }
    co_return result;
  }

 private:
  // Becomes null by itself when the frame is destroyed; a raw pointer would dangle, as the
  // presenter is shared with the checker and may live longer.
  QPointer<HomeShellViewModel> frame_;
};

}  // namespace

HomeShellViewModel::HomeShellViewModel(AcceleratorController& controller, AppUpgrades* upgrades,
                                       QObject* parent)
    : QObject(parent),
      controller_(controller),
      upgrades_(upgrades),
      tray_(std::make_unique<MacosTrayBridge>(controller)) {
  // The checker is optional. The presenter only stores the pointer here, so passing a frame still
  // under construction does no harm.
  if (upgrades_) upgrades_->setPresenter(std::make_shared<FramePresenter>(this));
  timer_.setInterval(1000);
  QObject::connect(&timer_, &QTimer::timeout, this,
                   [this] { timerFired(QDateTime::currentDateTime()); });
  timer_.start();
  // The cast gives null for an application without a GUI, and activation is then simply not
  // watched.
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(application, &QGuiApplication::applicationStateChanged, this,
                     [this](Qt::ApplicationState state) {
                       if (state == Qt::ApplicationActive) applicationActivated();
                     });
  }
  // A filter on the application object sees events for other objects too, so eventFilter has to
  // compare the watched object each time.
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
  tray_->attach();
}

HomeShellViewModel::HomeShellViewModel(QObject* parent)
    : HomeShellViewModel(contextController(), uiContext().upgrades, parent) {}

HomeShellViewModel::~HomeShellViewModel() {
  // Unhooked first, so no application event reaches the frame while the rest is taken down.
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  timer_.stop();
  tray_->detach();
}

void HomeShellViewModel::selectTab(int tab) {
  if (tab < AccelerateTab || tab > ProfileTab) return;
  // Comes before the equality test, so tapping the profile tab again refreshes the quota even
  // though no tabChanged follows.
  if (tab == ProfileTab) {
    act([controller = &controller_] { return controller->refreshQuota(false); });
  }
  if (tab == tab_) return;
  tab_ = tab;
  emit tabChanged();
}

void HomeShellViewModel::dismissError() {
  controller_.dismissError();
}

void HomeShellViewModel::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  emit shownChanged();
}

void HomeShellViewModel::setWindow(QWindow* window) {
  if (window == window_) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_) {
    window_->installEventFilter(this);
    // The window may already be on screen when it is handed over, and no new expose event need
    // follow, so its state is read now.
    setShown(window_->isExposed());
  }
  emit windowChanged();
}

void HomeShellViewModel::firstFrameDrawn() {
  // Only the first call gets past this point, so later frames cannot start another check.
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  if (!shown_ || !upgrades_) return;
  // Never fails; the checker outlives the frame.
  upgrades_->check(false);
}

void HomeShellViewModel::act(std::function<QCoro::Task<void>()> action) {
  runPageAction(controller_, std::move(action));
}

void HomeShellViewModel::timerFired(const QDateTime& now) {
  // The work goes on while hidden (the quota is enforced, the traffic series fills); only the
  // drawing waits for the window.
  if (shown_ && controller_.state() == TunnelState::connected) emit secondPassed();
  act([controller = &controller_, now] { return controller->tick(now); });
}

void HomeShellViewModel::applicationActivated() {
  // This lambda is itself a coroutine, and its capture lives in the closure, not in the
  // coroutine's frame; the function object must stay alive until the task ends.
  act([controller = &controller_]() -> QCoro::Task<void> {
    const QVariantMap status = co_await controller->tunnel().status();
    // The tunnel's status is applied before networking resumes, so resuming works from the current
    // state. An exception in an earlier step skips the later ones.
    auto applying = controller->applyStatus(status);
    co_await std::move(applying);
    auto resuming = controller->resumeNetworking();
    co_await std::move(resuming);
  });
}

void HomeShellViewModel::localeChanged() {
  controller_.refreshLocale();
}

bool HomeShellViewModel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange) {
    localeChanged();
  }
  // Exposure changes with every way a window leaves the screen (hidden, minimised, unmapped).
  if (watched == window_ && (event->type() == QEvent::Expose || event->type() == QEvent::Hide)) {
    // Both must hold, so either a hidden window or an unexposed one stops the tick.
    setShown(window_->isExposed() && window_->isVisible());
  }
  // The event is only observed, never consumed here; the base class returns false and delivery
  // goes on.
  return QObject::eventFilter(watched, event);
}

}  // namespace tervane::app
