/*
 * Offers the subscriptions page its texts, enabled states and actions, reading nearly all of them
 * live from the controller. Each action is wrapped as a callable and handed to `start`, which
 * drops it while the page is locked and otherwise passes it to `run`. That coroutine raises the
 * working flag, awaits the controller's task and turns a failure into a kind and a text. Only the
 * typed address, the working flag and the last failure are held here, and the controller's change
 * signal is forwarded so that the view reads the rest again.
 */
#include "ui/view_models/subscriptions_page_view_model.h"

#include <QPointer>
#include <QUrl>
#include <exception>

#include "controller/accelerator_controller.h"
#include "controller/user_message.h"
#include "core/failures.h"
#include "ui/qml_types/ui_context.h"
#include "ui/texts/app_texts.h"

namespace tervane::app {
namespace {

// Sorts a failure by rethrowing it, so `failure` must not be null; `run` checks that first.
// Handlers are tried from top to bottom, so a type derived from another listed here has to stand
// before its base.
PageFailure kindOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FormatFailure&) {
    return PageFailure::format;
  } catch (const TimeoutFailure&) {
    return PageFailure::timedOut;
  } catch (const NetworkFailure&) {
    return PageFailure::network;
  } catch (...) {
    return PageFailure::other;
  }
}

}  // namespace

SubscriptionsPageViewModel::SubscriptionsPageViewModel(AcceleratorController& controller,
                                                       QObject* parent)
    : QObject(parent), controller_(controller) {
  QObject::connect(&controller_, &AcceleratorController::changed, this,
                   &SubscriptionsPageViewModel::changed);
}

SubscriptionsPageViewModel::SubscriptionsPageViewModel(QObject* parent)
    : SubscriptionsPageViewModel(contextController(), parent) {}

const S& SubscriptionsPageViewModel::texts() const {
  // Looked up on each call, so a language change shows at the next read.
  return S::of(controller_.isEnglish());
}

void SubscriptionsPageViewModel::setAddress(const QString& address) {
  // Equal text emits nothing, which keeps a two-way binding from echoing and makes clearing an
  // empty field silent.
  if (address == address_) return;
  address_ = address;
  emit addressChanged();
}

bool SubscriptionsPageViewModel::locked() const {
  // The steady tunnel states leave the page usable; only the two transitions lock it. A refresh of
  // the app routes is not part of the lock, so `reloadEnabled` and `reload` test it separately.
  const TunnelState state = controller_.state();
  return working_ || controller_.busy() || controller_.switchingAccount() ||
         state == TunnelState::connecting || state == TunnelState::disconnecting ||
         controller_.importingLink();
}

QString SubscriptionsPageViewModel::errorText() const {
  // Whether there is an error depends on `error_` alone, since `failureKind_` is `other` both
  // before any failure and after an unclassified one.
  if (!error_) return {};
  // The generic text stands for every kind of format failure; a time-out and an unreachable
  // server read as the controller words them, in the current language.
  switch (failureKind_) {
    case PageFailure::format:
      return texts().subscriptionFormatError();
    case PageFailure::timedOut:
      return texts().subscriptionTimedOut();
    case PageFailure::network:
      return texts().subscriptionUnreachable();
    case PageFailure::other:
      break;
  }
  // This text was worded when the action failed and does not follow a later language change,
  // unlike the three kinds above.
  return *error_;
}

QString SubscriptionsPageViewModel::title() const {
  return texts().subscriptionsPageTitle();
}

QString SubscriptionsPageViewModel::sourceHeading() const {
  return texts().routeSourceHeading();
}

QString SubscriptionsPageViewModel::appRoutesTitle() const {
  return texts().appRoutesTitle();
}

QString SubscriptionsPageViewModel::appRoutesSubtitle() const {
  return texts().appRoutesSubtitle();
}

bool SubscriptionsPageViewModel::appRoutesActive() const {
  // The exact opposite of `linkActive`, so one of the two sources is always marked as active.
  return !controller_.linkEnabled();
}

QString SubscriptionsPageViewModel::reloadText() const {
  return controller_.reloading() ? texts().loadingAppRoutes() : texts().reloadAppRoutes();
}

bool SubscriptionsPageViewModel::reloadEnabled() const {
  return !locked() && !controller_.reloading();
}

QString SubscriptionsPageViewModel::routesMessage() const {
  return controller_.routesMessage().value_or(QString());
}

bool SubscriptionsPageViewModel::hasLink() const {
  return controller_.linkSubscription().has_value();
}

QString SubscriptionsPageViewModel::linkTitle() const {
  return texts().linkSubscriptionTitle();
}

QString SubscriptionsPageViewModel::linkSubtitle() const {
  const auto& subscription = controller_.linkSubscription();
  if (!subscription) return {};
  // Only the host is taken from the address, so its path and query stay off the page. An address
  // `QUrl` cannot parse gives an empty host.
  return texts().linkSubSummary(QUrl(subscription->url()).host(),
                                static_cast<int>(subscription->nodes().size()));
}

bool SubscriptionsPageViewModel::linkActive() const {
  return controller_.linkEnabled();
}

QString SubscriptionsPageViewModel::updateText() const {
  return texts().updateSubscription();
}

QString SubscriptionsPageViewModel::removeText() const {
  return texts().removeSubscription();
}

QString SubscriptionsPageViewModel::importHeading() const {
  return texts().importSubscriptionHeading();
}

QString SubscriptionsPageViewModel::addressLabel() const {
  return texts().subscriptionUrlLabel();
}

QString SubscriptionsPageViewModel::addressHint() const {
  return texts().subscriptionUrlHint();
}

QString SubscriptionsPageViewModel::importText() const {
  return working_ ? texts().processing() : texts().importAndUse();
}

QString SubscriptionsPageViewModel::explanation() const {
  return texts().linkSubscriptionExplanation();
}

QString SubscriptionsPageViewModel::supportedNote() const {
  return texts().supportedRoutesNote();
}

void SubscriptionsPageViewModel::useAppRoutes() {
  // The callable captures the controller and not `this`, because it lives in the coroutine of
  // `run`, which may outlast the page. The other actions do the same.
  start([controller = &controller_] { return controller->useLinkSubscription(false); });
}

void SubscriptionsPageViewModel::useLink() {
  start([controller = &controller_] { return controller->useLinkSubscription(true); });
}

void SubscriptionsPageViewModel::reload() {
  // `start` checks only `locked()`, which does not cover a refresh already in progress.
  if (controller_.reloading()) return;
  start([controller = &controller_] { return controller->reloadAppRoutes(); });
}

void SubscriptionsPageViewModel::importAddress() {
  // The address is copied, so typing during the import does not change what is imported. It is
  // passed on even when empty; judging it is left to the controller.
  start([controller = &controller_, address = address_] {
    return controller->importLinkSubscription(address, true);
  });
}

void SubscriptionsPageViewModel::update() {
  // This may refer to the controller's own data, so the captures below copy the address and the
  // source flag before the import can replace them.
  const auto& subscription = controller_.linkSubscription();
  if (!subscription) return;
  // The stored address, and the source stays as it is.
  start([controller = &controller_, address = subscription->url(),
         activate = controller_.linkEnabled()] {
    return controller->importLinkSubscription(address, activate);
  });
}

void SubscriptionsPageViewModel::remove() {
  if (!hasLink()) return;
  start([controller = &controller_] { return controller->removeLinkSubscription(); });
}

void SubscriptionsPageViewModel::start(std::function<QCoro::Task<void>()> action) {
  // The lock is tested here and not in `run`, so a direct caller of `run` bypasses it. The task
  // `run` returns is dropped; the coroutine continues without it.
  if (locked()) return;
  run(std::move(action));
}

QCoro::Task<void> SubscriptionsPageViewModel::run(std::function<QCoro::Task<void>()> action) {
  // The page may close while the action runs: nothing of it is touched once it is gone.
  const QPointer<SubscriptionsPageViewModel> page(this);
  // Set before the first suspension, so a second action started while this one waits finds the
  // page locked.
  working_ = true;
  error_.reset();
  failureKind_ = PageFailure::other;
  emit changed();
  std::exception_ptr failure;
  try {
    // Called inside the `try`, so an exception thrown before a task exists is handled like one
    // from the awaited work.
    auto running = action();
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  // From here on members are used again, which is allowed only while the page exists; the locals
  // above belong to the coroutine and outlive it.
  if (!page) co_return;
  if (failure) {
    failureKind_ = kindOf(failure);
    // A failure leaves the typed address in place, so it can be corrected and tried again.
    error_ = userMessage(failure);
  } else {
    setAddress(QString());
  }
  // Cleared after the outcome is stored, so the single `changed` below shows the error and the
  // unlocked controls together.
  working_ = false;
  emit changed();
}

}  // namespace tervane::app
