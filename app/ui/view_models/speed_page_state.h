// Everything the speed page shows, derived from the page's own run state and the controller's
// members. Pure functions, so the tables are tested without a window.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "core/domain/enums.h"
#include "sources/speedtest/speed_result.h"

namespace tervane::app {

// Megabytes a run through the tunnel may use: the 25 MB download and the 8 MB upload.
inline constexpr int kProxyTestMegabytes = 33;
// The history lines the page lists.
inline constexpr int kRecentResultsShown = 5;

struct SpeedInputs {
  SpeedPhase phase = SpeedPhase::idle;
  double gaugeValue = 0;  // the last reported figure of the run
  std::optional<SpeedResult> ownResult;
  std::optional<SpeedResult> newestHistory;
  bool viaProxyPreferred = true;
  TunnelState state = TunnelState::disconnected;
  std::optional<QString> displayNodeName;  // the controller's display node, by its name
  bool english = false;
};

struct SpeedView {
  QString latencyText;
  QString routeText;
  QString jitterText;
  QString gaugeText;   // the large number in the gauge
  double needleValue;  // what the gauge draws
  QString phaseLabel;  // after "Mbps · "
  QString downloadText;
  QString uploadText;
  QString pingText;
  bool viaProxyEnabled;
  bool viaProxyChosen;
  bool choiceEnabled;
  bool running;
  QString buttonText;
  QString buttonIcon;
  QString hint;
};

// 2 decimals below 10, 1 from 10 on; "—" when missing.
QString throughputText(std::optional<double> mbps);
// A run is in progress in the latency, download and upload phases.
bool speedRunning(SpeedPhase phase);
// The run goes through the tunnel: the preference is on and the tunnel is connected.
bool viaProxyNow(bool preferred, TunnelState state);
SpeedView speedView(const SpeedInputs& in);

struct RecentResultLine {
  QString title;    // "M-D HH:mm · " and the route's display name
  QString figures;  // "↓ down / ↑ up"
  bool operator==(const RecentResultLine&) const = default;
};
// The newest entries of the history, at most `kRecentResultsShown`.
QList<RecentResultLine> recentResultLines(const QList<SpeedResult>& history);

}  // namespace tervane::app
