/*
 * Drives one speed test at a time for the page and republishes its progress as properties. `start`
 * moves the phase out of idle and launches `runFrom`, which gives the controller a factory for the
 * tester; progress comes back through `report` and the outcome through `finish`, which returns the
 * phase to idle. The phase is therefore the gate that refuses a second run or a route change
 * meanwhile. The coroutine reaches the page only through a `QPointer`, because the page may be
 * destroyed before the run ends.
 */
#include "ui/view_models/speed_page_view_model.h"

#include <QVariantMap>
#include <exception>

#include "controller/accelerator_controller.h"
#include "core/failures.h"
#include "ui/qml_types/ui_context.h"
#include "ui/texts/app_texts.h"

namespace tervane::app {

SpeedPageViewModel::SpeedPageViewModel(AcceleratorController& controller, TesterMaker makeTester,
                                       QObject* parent)
    : QObject(parent),
      controller_(controller),
      makeTester_(std::move(makeTester)),
      recentLines_(recentResultLines(controller.speedHistory())) {
  QObject::connect(&controller_, &AcceleratorController::changed, this, [this] {
    emit changed();
    auto lines = recentResultLines(controller_.speedHistory());
    if (lines == recentLines_) return;
    // Stored before the signal, because `recentResults()` reads this copy when the view reacts.
    recentLines_ = std::move(lines);
    emit recentResultsChanged();
  });
}

SpeedPageViewModel::SpeedPageViewModel(QObject* parent)
    : SpeedPageViewModel(
          contextController(),
          [](int port, SpeedTester::Progress progress) {
            return std::make_shared<SpeedTester>(port, std::move(progress));
          },
          parent) {}

SpeedPageViewModel::~SpeedPageViewModel() {
  // The page holds its tester weakly, so `lock` gives null when there is no run or the tester has
  // already gone.
  if (const auto tester = tester_.lock()) tester->cancel();
}

void SpeedPageViewModel::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  emit shownChanged();
}

// Collected afresh for every `view()` call, so the language, tunnel state and node name are
// current at each read and need no cache to invalidate.
SpeedInputs SpeedPageViewModel::inputs() const {
  SpeedInputs in;
  in.phase = phase_;
  in.gaugeValue = gaugeValue_;
  in.ownResult = ownResult_;
  const auto& history = controller_.speedHistory();
  // `first()` must not be called on an empty list; without history the field stays unset and the
  // view shows dashes.
  if (!history.isEmpty()) in.newestHistory = history.first();
  in.viaProxyPreferred = viaProxyPreferred_;
  in.state = controller_.state();
  if (const auto node = controller_.displayNode()) in.displayNodeName = node->name();
  in.english = controller_.isEnglish();
  return in;
}

QString SpeedPageViewModel::title() const {
  return S::of(controller_.isEnglish()).speedPageTitle();
}

QString SpeedPageViewModel::downloadLabel() const {
  return S::of(controller_.isEnglish()).downloadMbps();
}

QString SpeedPageViewModel::uploadLabel() const {
  return S::of(controller_.isEnglish()).uploadMbps();
}

QString SpeedPageViewModel::pingLabel() const {
  return S::of(controller_.isEnglish()).latencyMs();
}

QString SpeedPageViewModel::viaProxyLabel() const {
  return S::of(controller_.isEnglish()).viaProxy();
}

QString SpeedPageViewModel::directLabel() const {
  return S::of(controller_.isEnglish()).directRoute();
}

QString SpeedPageViewModel::error() const {
  if (!failed_) return {};
  // A refusal's own wording wins; any other failure leaves it empty and gets the generic text,
  // looked up in the language current at this read.
  if (!stateMessage_.isEmpty()) return stateMessage_;
  return S::of(controller_.isEnglish()).speedTestFailed();
}

QString SpeedPageViewModel::recentHeading() const {
  return S::of(controller_.isEnglish()).recentResults();
}

QVariantList SpeedPageViewModel::recentResults() const {
  QVariantList out;
  for (const RecentResultLine& line : recentLines_) {
    out.append(QVariantMap{{QStringLiteral("title"), line.title},
                           {QStringLiteral("figures"), line.figures}});
  }
  return out;
}

void SpeedPageViewModel::chooseViaProxy(bool viaProxy) {
  if (speedRunning(phase_) || viaProxy == viaProxyPreferred_) return;
  viaProxyPreferred_ = viaProxy;
  emit changed();
}

void SpeedPageViewModel::toggle() {
  if (speedRunning(phase_)) {
    stop();
  } else {
    start();
  }
}

void SpeedPageViewModel::start() {
  if (speedRunning(phase_)) return;
  failed_ = false;
  stateMessage_.clear();
  ownResult_.reset();
  gaugeValue_ = 0;
  // Set before `runFrom`, whose body begins executing inside the call: a repeated `start` is then
  // refused, and a run that ends at once still has `finish` set the last phase.
  phase_ = SpeedPhase::latency;
  emit changed();
  // The route is decided here once and passed by value, so choosing or losing the tunnel later
  // does not alter what this run was asked to do. The returned task is dropped and the coroutine
  // carries on by itself.
  runFrom(QPointer<SpeedPageViewModel>(this), controller_,
          viaProxyNow(viaProxyPreferred_, controller_.state()));
}

void SpeedPageViewModel::stop() {
  // This only asks for cancellation. The phase stays as it is until the awaited run ends and
  // `finish` resets it.
  if (const auto tester = tester_.lock()) tester->cancel();
}

QCoro::Task<void> SpeedPageViewModel::runFrom(QPointer<SpeedPageViewModel> page,
                                              AcceleratorController& controller, bool viaProxy) {
  // The controller records the run even when the page has gone meanwhile; only the page's own
  // state is guarded.
  auto factory = [page, make = page->makeTester_](int port) {
    auto tester = make(port, [page](SpeedPhase phase, double value) {
      if (page) page->report(phase, value);
    });
    // A page closed before its tester existed has cancelled the run already.
    if (page) {
      page->tester_ = tester;
    } else {
      tester->cancel();
    }
    return tester;
  };
  std::optional<SpeedResult> result;
  std::exception_ptr failure;
  try {
    auto running = controller.speedTest(factory, viaProxy);
    result = co_await std::move(running);
  } catch (...) {
    // Kept as a pointer so that success and failure leave through the same page check below.
    failure = std::current_exception();
  }
  if (page) page->finish(std::move(result), failure);
}

void SpeedPageViewModel::report(SpeedPhase phase, double value) {
  // A hidden page drops progress and keeps its last phase and value until the first report after
  // it is shown again. `finish` has no such check, so a run that ends while hidden still returns
  // the page to idle.
  if (!shown_) return;
  phase_ = phase;
  gaugeValue_ = value;
  emit changed();
}

void SpeedPageViewModel::finish(std::optional<SpeedResult> result, std::exception_ptr failure) {
  tester_.reset();
  if (failure) {
    failed_ = true;
    try {
      // Rethrowing is how the type behind an `exception_ptr` is examined.
      std::rethrow_exception(failure);
    } catch (const StateFailure& refusal) {
      stateMessage_ = refusal.message();
    } catch (...) {
      stateMessage_.clear();
    }
  } else {
    // After a failure `ownResult_` stays empty, as `start` left it, so the view falls back to the
    // newest stored result.
    ownResult_ = std::move(result);
  }
  phase_ = SpeedPhase::idle;
  emit changed();
}

}  // namespace tervane::app
