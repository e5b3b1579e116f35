/*
 * Connects the accelerate page to the controller. Each controller change or new window height
 * gathers a fresh snapshot, derives the page from it and signals once; the getters then read
 * either that stored page or the controller itself. Taps go the other way: they are checked
 * against the stored page and handed to the controller as page actions, whose effect comes back
 * through the controller's change signal. The controller is held by reference and must outlive
 * this object.
 */
#include "ui/view_models/accelerate_page_view_model.h"

#include <algorithm>
#include <array>

#include "controller/accelerator_controller.h"
#include "ui/qml_types/ui_context.h"
#include "ui/texts/app_texts.h"
#include "ui/view_models/page_action.h"

namespace tervane::app {
namespace {

// The position here is the index the view uses: modeLabels(), modeIndex() and chooseMode() all go
// by this order, so global is 1 in each of them.
constexpr std::array kModes{ProxyMode::rule, ProxyMode::global, ProxyMode::direct};

}  // namespace

AcceleratePageViewModel::AcceleratePageViewModel(AcceleratorController& controller, Clock clock,
                                                 QObject* parent)
    : QObject(parent), controller_(controller), clock_(std::move(clock)) {
  // The delegating constructor passes an empty clock, and calling an empty std::function would
  // throw.
  if (!clock_) clock_ = [] { return QDateTime::currentDateTime(); };
  QObject::connect(&controller_, &AcceleratorController::changed, this,
                   &AcceleratePageViewModel::refresh);
  // Fills the page before the first read; no signal is needed, as nothing can be connected to this
  // object yet.
  page_ = deriveAcceleratePage(inputs());
}

AcceleratePageViewModel::AcceleratePageViewModel(QObject* parent)
    : AcceleratePageViewModel(contextController(), {}, parent) {}

void AcceleratePageViewModel::setWindowHeight(double height) {
  if (height == windowHeight_) return;
  windowHeight_ = height;
  refresh();
}

AccelerateInputs AcceleratePageViewModel::inputs() const {
  const AcceleratorController& c = controller_;
  AccelerateInputs in;
  in.state = c.state();
  in.available = c.available();
  in.connectionReady = c.connectionReady();
  in.busy = c.busy();
  in.switchingAccount = c.switchingAccount();
  in.linkEnabled = c.linkEnabled();
  in.reloading = c.reloading();
  in.refreshingRoutes = c.refreshingRoutes();
  in.quotaNotice = c.quotaNotice();
  in.networkMessage = c.networkMessage();
  in.routesMessage = c.routesMessage();
  in.mode = c.mode();
  in.direction = c.direction();
  // The selection holds either the automatic marker or a manual choice; the page needs only which
  // of the two it is.
  in.automatic = c.selection() == kAutoSelection;
  if (const auto node = c.displayNode()) {
    in.displayNodeName = node->displayName();
    in.displayNodeLatency = c.latencies().value(node->id());
  }
  const QList<ProxyNode> nodes = c.nodes();
  in.nodesEmpty = nodes.isEmpty();
  // std::all_of is true for an empty range, so the emptiness test keeps "no nodes" apart from "all
  // timed out". A node missing from the latencies has not been measured yet, and one such node is
  // enough to make this false.
  in.nodesAllTimedOut =
      !nodes.isEmpty() && std::all_of(nodes.begin(), nodes.end(), [&c](const ProxyNode& node) {
        const auto latency = c.latencies().constFind(node.id());
        return latency != c.latencies().constEnd() && !latency.value();
      });
  in.measuring = c.measuring();
  in.officialSubscription = c.officialSubscription().has_value();
  in.startedAt = c.startedAt();
  in.leakChecks = leakFindingsOf(c.leakChecks());
  // Read at each refresh, so the elapsed time moves on only when the page is derived again.
  in.now = clock_();
  in.windowHeight = windowHeight_;
  in.english = c.isEnglish();
  return in;
}

// The page is replaced before the signal, because receivers read the getters while it is being
// emitted.
void AcceleratePageViewModel::refresh() {
  page_ = deriveAcceleratePage(inputs());
  emit changed();
}

QString AcceleratePageViewModel::buttonLookName() const {
  switch (page_.buttonLook) {
    case ButtonLook::muted:
      return QStringLiteral("muted");
    case ButtonLook::outlinedGreen:
      return QStringLiteral("outlinedGreen");
    case ButtonLook::filledOrange:
      return QStringLiteral("filledOrange");
    case ButtonLook::filledBlue:
      break;
  }
  return QStringLiteral("filledBlue");
}

QString AcceleratePageViewModel::modeHeading() const {
  return S::of(controller_.isEnglish()).connectionModeHeading();
}

QStringList AcceleratePageViewModel::modeLabels() const {
  const S& s = S::of(controller_.isEnglish());
  QStringList labels;
  for (const ProxyMode mode : kModes) labels << s.modeLabel(mode);
  return labels;
}

int AcceleratePageViewModel::modeIndex() const {
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    if (kModes[i] == controller_.mode()) return static_cast<int>(i);
  }
  // A mode outside the table selects the first entry.
  return 0;
}

QString AcceleratePageViewModel::reloadText() const {
  return S::of(controller_.isEnglish()).reloadLink();
}

QString AcceleratePageViewModel::unsupportedText() const {
  return S::of(controller_.isEnglish()).vpnUnsupportedNote();
}

QString AcceleratePageViewModel::trafficTitle() const {
  return S::of(controller_.isEnglish()).liveTraffic();
}

QString AcceleratePageViewModel::trafficNote() const {
  return S::of(controller_.isEnglish()).trafficRateNote(page_.connected);
}

QString AcceleratePageViewModel::downloadLabel() const {
  return S::of(controller_.isEnglish()).downloadLabel();
}

QString AcceleratePageViewModel::uploadLabel() const {
  return S::of(controller_.isEnglish()).uploadLabel();
}

QString AcceleratePageViewModel::downloadRate() const {
  // Rates mean something only while connected, so a dash replaces them otherwise; the totals below
  // are shown in every state.
  return page_.connected ? rateLabel(controller_.traffic().downRate()) : QStringLiteral("—");
}

QString AcceleratePageViewModel::uploadRate() const {
  return page_.connected ? rateLabel(controller_.traffic().upRate()) : QStringLiteral("—");
}

QString AcceleratePageViewModel::uploadJourneyLabel() const {
  return S::of(controller_.isEnglish()).uploadJourney();
}

QString AcceleratePageViewModel::downloadJourneyLabel() const {
  return S::of(controller_.isEnglish()).downloadJourney();
}

QString AcceleratePageViewModel::totalUp() const {
  return bytesLabel(controller_.traffic().totalUp());
}

QString AcceleratePageViewModel::totalDown() const {
  return bytesLabel(controller_.traffic().totalDown());
}

void AcceleratePageViewModel::toggle() {
  // Ignores a tap that arrives while the page is not ready or already in progress.
  if (!page_.portalEnabled) return;
  // The action captures the controller and not this object, so it does not depend on the view
  // model once started.
  runPageAction(controller_, [controller = &controller_] { return controller->toggle(); });
}

void AcceleratePageViewModel::pressMainButton() {
  // The reload is tested first because `buttonEnabled` is true for it as well; toggle() would then
  // do nothing, since the portal is disabled while the page is not ready.
  if (page_.buttonReloads) {
    reload();
  } else if (page_.buttonEnabled) {
    toggle();
  }
}

void AcceleratePageViewModel::reload() {
  runPageAction(controller_, [controller = &controller_] { return controller->reloadAppRoutes(); });
}

void AcceleratePageViewModel::chooseMode(int index) {
  // With three modes, indexes such as -1 and 3 are dropped before the table is read, and so is a
  // choice made while the mode is locked.
  if (index < 0 || index >= static_cast<int>(kModes.size()) || !page_.modeEnabled) return;
  const ProxyMode mode = kModes[static_cast<std::size_t>(index)];
  runPageAction(controller_,
                [controller = &controller_, mode] { return controller->setMode(mode); });
}

}  // namespace tervane::app
