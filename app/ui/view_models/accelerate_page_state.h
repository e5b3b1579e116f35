// Everything the accelerate page shows, derived at each redraw from the controller's members: the
// page keeps no state of its own. A pure function, so the tables are tested without a window.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "core/domain/enums.h"

namespace tervane::app {

// The engine's self-check of the running connection, one word per check as the engine reports
// it (dns "ok" | "leaked" | "unanswered", ipv6 "ok" | "blocked" | "direct", tcp "ok" | "direct" |
// "failed").
struct LeakFindings {
  QString dns;
  QString ipv6;
  QString tcp;
};

// From the status record's "checks" member; none while it is absent.
std::optional<LeakFindings> leakFindingsOf(const QVariantMap& checks);

// What the page reads from the controller (and the window), gathered in one value.
struct AccelerateInputs {
  TunnelState state = TunnelState::disconnected;
  bool available = true;
  bool connectionReady = false;
  bool busy = false;
  bool switchingAccount = false;
  bool linkEnabled = false;
  bool reloading = false;
  bool refreshingRoutes = false;
  std::optional<QString> quotaNotice;
  std::optional<QString> networkMessage;
  std::optional<QString> routesMessage;
  ProxyMode mode = ProxyMode::rule;
  Direction direction = Direction::out;
  bool automatic = true;  // the direction's selection is "auto"
  // The controller's display node, its latency when measured.
  std::optional<QString> displayNodeName;
  std::optional<int> displayNodeLatency;
  bool nodesEmpty = true;
  // Every node of the direction was measured and timed out; measuring is running.
  bool nodesAllTimedOut = false;
  bool measuring = false;
  bool officialSubscription = false;
  std::optional<QDateTime> startedAt;
  std::optional<LeakFindings> leakChecks;
  QDateTime now;
  double windowHeight = 890;
  bool english = false;
};

// The main button's look.
enum class ButtonLook { muted, outlinedGreen, filledOrange, filledBlue };

struct AcceleratePageState {
  bool connected = false;
  bool compact = false;
  bool ready = false;
  bool preparing = false;
  bool inProgress = false;
  QColor stateColor;
  QString stateLabel;
  // Empty unless connected with a known start.
  QString elapsed;
  // The self-check's one line in the details (empty until it has run); a warning names what
  // leaked or could not be checked.
  QString leakLine;
  bool leakWarning = false;
  QColor leakWarningColor;  // the line's colour when it warns

  // Details block: the journey flow when connected, otherwise a title and a hint.
  QString detailsTitle;
  double detailsTitleSize = 25;
  QString detailsHint;

  // Portal.
  bool portalEnabled = false;
  QString portalLabel;
  QString portalTooltip;
  double portalHeight = 184;
  double glowSize = 140;
  bool progressRing = false;
  QString badgeIcon;  // empty: no badge (in progress)
  bool pulseActive = false;
  double rocketSize = 174;
  double rocketOffsetX = 0;  // fractions of the rocket's size
  double rocketOffsetY = 0;
  double rocketTurns = 0;
  double rocketOpacity = 1;
  bool exhaust = false;

  // Main button.
  QString buttonLabel;
  QString buttonIcon;  // the spinner replaces it while in progress
  bool buttonSpinner = false;
  bool buttonEnabled = false;
  ButtonLook buttonLook = ButtonLook::filledBlue;
  // The main button reloads the app routes instead of toggling (the service is unreachable).
  bool buttonReloads = false;
  bool reloadLink = false;
  bool unsupportedNote = false;

  bool modeEnabled = false;

  // Node row.
  QString nodeIcon;
  QString nodeTitle;
  QString nodeSubtitle;
};

// Windows lower than this use the compact sizes.
inline constexpr double kCompactBelowHeight = 740;

AcceleratePageState deriveAcceleratePage(const AccelerateInputs& in);

}  // namespace tervane::app
