/*
 * Turns a snapshot of the page's run state and the controller's values into the strings, numbers
 * and flags the speed page draws. `speedView` first decides which result, if any, may be shown,
 * then derives each field from that choice, the phase and the tunnel state. Nothing is kept
 * between calls, so a caller has to ask again after any input changes.
 */
#include "ui/view_models/speed_page_state.h"

#include "core/domain/node_naming.h"
#include "ui/texts/app_texts.h"

namespace tervane::app {
namespace {

const QString kMissing = QStringLiteral("—");

QString wholeText(std::optional<int> value) {
  return value ? QString::number(*value) : kMissing;
}

}  // namespace

QString throughputText(std::optional<double> mbps) {
  // Missing and zero stay apart: no value gives the dash, 0 gives "0.00". By size, 9.5 reads
  // "9.50" and 94.26 reads "94.3".
  if (!mbps) return kMissing;
  return QString::number(*mbps, 'f', *mbps < 10 ? 2 : 1);
}

bool speedRunning(SpeedPhase phase) {
  return phase == SpeedPhase::latency || phase == SpeedPhase::download ||
         phase == SpeedPhase::upload;
}

bool viaProxyNow(bool preferred, TunnelState state) {
  return preferred && state == TunnelState::connected;
}

SpeedView speedView(const SpeedInputs& in) {
  const S& texts = S::of(in.english);
  const bool running = speedRunning(in.phase);
  const bool connected = in.state == TunnelState::connected;
  const bool viaProxy = viaProxyNow(in.viaProxyPreferred, in.state);
  // While idle or done the page shows its own last result, else the newest stored one.
  const std::optional<SpeedResult> shown =
      running ? std::nullopt : (in.ownResult ? in.ownResult : in.newestHistory);

  SpeedView out;
  out.latencyText = texts.latencyText(shown ? shown->latency : std::nullopt);
  out.jitterText = texts.jitterText(shown ? shown->jitter : std::nullopt);
  if (viaProxy) {
    out.routeText =
        in.displayNodeName ? nodeDisplayName(*in.displayNodeName) : texts.acceleratedRoute();
  } else {
    out.routeText = texts.directRoute();
  }
  if (running) {
    // The latency phase has no throughput yet, so whatever it reports is kept off the gauge, which
    // reads "0.00" with the needle at 0.
    const double value = in.phase == SpeedPhase::latency ? 0 : in.gaugeValue;
    out.gaugeText = throughputText(value);
    out.needleValue = value;
  } else {
    const std::optional<double> down = shown ? shown->down : std::nullopt;
    out.gaugeText = throughputText(down);
    // The needle needs a number even when the text is a dash, so a missing download rests it at 0.
    out.needleValue = down.value_or(0);
  }
  out.phaseLabel = texts.speedPhaseLabel(in.phase, shown.has_value());
  // `shown` is empty during a run, so these tiles read as dashes until it ends; the live figure
  // appears in the gauge alone.
  out.downloadText = throughputText(shown ? shown->down : std::nullopt);
  out.uploadText = throughputText(shown ? shown->up : std::nullopt);
  // The tile's unit is in its label; a latency under a millisecond reads "<1", as elsewhere.
  const std::optional<int> ping = shown ? shown->latency : std::nullopt;
  out.pingText = ping && *ping < 1 ? QStringLiteral("<1") : wholeText(ping);
  out.viaProxyEnabled = connected && !running;
  // With the preference on but the tunnel down this is false, so the page shows the direct route
  // while the preference itself is kept for the next connection.
  out.viaProxyChosen = viaProxy;
  out.choiceEnabled = !running;
  out.running = running;
  out.buttonText = running ? texts.stopSpeedTest() : texts.startSpeedTest();
  out.buttonIcon = running ? QStringLiteral("stop") : QStringLiteral("speed");
  out.hint = viaProxy ? texts.proxyTrafficCostHint(kProxyTestMegabytes) : texts.localNetworkHint();
  return out;
}

QList<RecentResultLine> recentResultLines(const QList<SpeedResult>& history) {
  QList<RecentResultLine> out;
  // `mid` copes with a shorter history: 3 entries give 3 lines, none give an empty list. The order
  // is taken over as it stands.
  for (const SpeedResult& result : history.mid(0, kRecentResultsShown)) {
    const QString when = result.at.toString(QStringLiteral("M-d HH:mm"));
    out.append({when + QStringLiteral(" · ") + nodeDisplayName(result.route),
                QStringLiteral("↓ ") + throughputText(result.down) + QStringLiteral(" / ↑ ") +
                    throughputText(result.up)});
  }
  return out;
}

}  // namespace tervane::app
