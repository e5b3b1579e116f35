/*
 * Turns one snapshot of inputs into the complete page: colours, texts, sizes, icons and which
 * controls accept a tap. The derivation fills the page from top to bottom, and the helpers read
 * fields that earlier steps have set, so the order of the assignments matters: readiness and
 * progress come first, then the texts, then the button. Nothing is kept between calls, and the
 * current time comes in with the inputs, so equal inputs give equal pages.
 */
#include "ui/view_models/accelerate_page_state.h"

#include <QStringList>
#include <chrono>

#include "core/domain/duration_label.h"
#include "ui/texts/app_texts.h"

namespace tervane::app {
namespace {

constexpr QRgb kFailedColour = 0xFFB65B27;
constexpr QRgb kConnectedColour = 0xFF17876B;
constexpr QRgb kIdleColour = 0xFF3869ED;

// Not ready, nothing running, and the last call to the service did not reach it: the app routes
// wait for a reload, not for the network.
bool serviceUnreachable(const AccelerateInputs& in, const AcceleratePageState& page) {
  // Reads `ready` and `inProgress` from the page, so both must be set before the first call.
  return !page.ready && !page.inProgress && !in.linkEnabled && in.networkMessage.has_value();
}

QString detailsTitle(const AccelerateInputs& in, const AcceleratePageState& page, const S& s) {
  if (!page.ready) {
    if (page.preparing) return s.detailsTitle(DetailsTitle::preparing);
    if (serviceUnreachable(in, page)) return s.detailsTitle(DetailsTitle::serviceUnreachable);
    if (in.linkEnabled || !in.networkMessage) return s.detailsTitle(DetailsTitle::routesNotReady);
    // Left for a network message that arrives while something is running: with `busy` set,
    // `inProgress` is true, serviceUnreachable() is false and the title speaks of waiting.
    return s.detailsTitle(DetailsTitle::waitingForNetwork);
  }
  if (page.inProgress) return page.stateLabel;
  if (in.state == TunnelState::failed) return s.detailsTitle(DetailsTitle::failed);
  return s.detailsTitle(DetailsTitle::tapToLaunch);
}

QString detailsHint(const AccelerateInputs& in, const AcceleratePageState& page, const S& s) {
  // The quota notice outranks everything, even the hint of a page that is ready.
  if (in.quotaNotice) return *in.quotaNotice;
  if (page.ready) {
    return s.detailsHint(page.inProgress ? DetailsHint::pleaseWait : DetailsHint::tapToStart);
  }
  if (serviceUnreachable(in, page)) return s.detailsHint(DetailsHint::serviceUnreachable);
  // With the link enabled the network message is passed over, and the routes message or the
  // general line shows instead.
  if (in.networkMessage && !in.linkEnabled) return *in.networkMessage;
  if (in.routesMessage) return *in.routesMessage;
  return s.detailsHint(DetailsHint::routesReadySoon);
}

// The icon that says what a tap would do: wait, stop, retry or start.
QString actionIcon(const AccelerateInputs& in, bool ready, bool connected) {
  // Readiness is tested before failure, so a failed tunnel without a usable connection shows the
  // hourglass and not the retry icon.
  if (!ready) return QStringLiteral("hourglass_empty");
  if (connected) return QStringLiteral("stop");
  if (in.state == TunnelState::failed) return QStringLiteral("replay");
  return QStringLiteral("power_settings_new");
}

// Needs `buttonEnabled` and `buttonReloads` already decided. A reload stays blue even after a
// failed tunnel, because the tap would not retry the tunnel.
ButtonLook buttonLook(const AccelerateInputs& in, const AcceleratePageState& page) {
  if (!page.buttonEnabled) return ButtonLook::muted;
  if (page.buttonReloads) return ButtonLook::filledBlue;
  if (page.connected) return ButtonLook::outlinedGreen;
  if (in.state == TunnelState::failed) return ButtonLook::filledOrange;
  return ButtonLook::filledBlue;
}

QString nodeSubtitle(const AccelerateInputs& in, const AcceleratePageState& page, const S& s) {
  if (in.mode == ProxyMode::direct) return s.nodeRowNote(NodeRowNote::directMode);
  const QString direction = s.directionLabel(in.direction);
  if (!in.displayNodeName) {
    // The app routes' loading says nothing about the link subscription's nodes.
    if (!in.officialSubscription && !in.linkEnabled) {
      if (serviceUnreachable(in, page)) return s.nodeRowNote(NodeRowNote::serviceUnreachable);
      return s.nodeRowNote(in.routesMessage ? NodeRowNote::loadFailed : NodeRowNote::loadingRoutes);
    }
    // Timeouts count as final only once measuring has ended; while it runs, the row still says
    // that speeds are being tested. An empty node list gives the "no stable routes" text at once.
    const bool noneAnswered = in.nodesEmpty || (in.nodesAllTimedOut && !in.measuring);
    return noneAnswered ? s.noStableRoutes(direction) : s.testingSpeed(direction);
  }
  QString text = direction;
  // The node's name is added only in automatic mode, since the row's title already carries it in
  // manual mode.
  if (in.automatic) text += s.currentPrefix(*in.displayNodeName);
  if (in.displayNodeLatency) {
    text += QStringLiteral(" · ") + latencyFigure(*in.displayNodeLatency);
  }
  return text;
}

// Sorts each check into leaked, unchecked or passed. A word that is not recognised, including an
// empty one, counts as unchecked, so an unfamiliar result leads to a warning and never to the
// protected line.
void describeLeakChecks(const LeakFindings& f, const S& s, AcceleratePageState& page) {
  const QString dns = QStringLiteral("DNS");
  const QString ipv6 = QStringLiteral("IPv6");
  const QString tcp = QStringLiteral("TCP");
  QStringList leaked;
  QStringList unchecked;
  if (f.dns == QLatin1String("leaked")) {
    leaked << dns;
  } else if (f.dns != QLatin1String("ok")) {
    unchecked << dns;
  }
  // IPv6 that finds no route at all cannot leave either.
  if (f.ipv6 == QLatin1String("direct")) {
    leaked << ipv6;
  } else if (f.ipv6 != QLatin1String("ok") && f.ipv6 != QLatin1String("blocked")) {
    unchecked << ipv6;
  }
  if (f.tcp == QLatin1String("direct")) {
    leaked << tcp;
  } else if (f.tcp != QLatin1String("ok")) {
    unchecked << tcp;
  }
  page.leakWarning = !leaked.isEmpty() || !unchecked.isEmpty();
  page.leakWarningColor = QColor::fromRgba(kFailedColour);
  // A leak hides the unchecked ones: dns "leaked" with tcp "failed" gives a line that names DNS
  // alone. The protected line needs all three checks to pass, though it names only DNS and IPv6.
  if (!leaked.isEmpty()) {
    page.leakLine = s.leakDetected(leaked);
  } else if (!unchecked.isEmpty()) {
    page.leakLine = s.leakCheckFailed(unchecked);
  } else {
    page.leakLine = s.leakProtected({dns, ipv6});
  }
}

}  // namespace

std::optional<LeakFindings> leakFindingsOf(const QVariantMap& checks) {
  if (checks.isEmpty()) return std::nullopt;
  // A key missing from a non-empty map becomes an empty string, which describeLeakChecks() treats
  // as unchecked.
  return LeakFindings{checks.value(QStringLiteral("dns")).toString(),
                      checks.value(QStringLiteral("ipv6")).toString(),
                      checks.value(QStringLiteral("tcp")).toString()};
}

AcceleratePageState deriveAcceleratePage(const AccelerateInputs& in) {
  const S& s = S::of(in.english);
  AcceleratePageState page;
  page.connected = in.state == TunnelState::connected;
  page.compact = in.windowHeight < kCompactBelowHeight;
  // A connected tunnel is ready whatever `connectionReady` says, so it can still be stopped.
  page.ready = page.connected || in.connectionReady;
  // Reloading routes counts as preparing only when neither a connection nor the link is there to
  // use; otherwise it goes on without holding up the page.
  page.preparing = !page.connected && !in.linkEnabled && (in.reloading || in.refreshingRoutes);
  page.inProgress = page.preparing || in.busy || in.state == TunnelState::connecting ||
                    in.state == TunnelState::disconnecting;
  page.stateColor = QColor::fromRgba(in.state == TunnelState::failed ? kFailedColour
                                     : page.connected                ? kConnectedColour
                                                                     : kIdleColour);
  page.stateLabel = s.stateLabel(in.state);
  if (page.connected && in.startedAt) {
    const auto elapsed = std::chrono::milliseconds(in.startedAt->msecsTo(in.now));
    page.elapsed = durationLabel(elapsed);
  }
  if (page.connected && in.leakChecks) describeLeakChecks(*in.leakChecks, s, page);

  page.detailsTitle = detailsTitle(in, page, s);
  page.detailsTitleSize = page.compact ? 22 : 25;
  page.detailsHint = detailsHint(in, page, s);

  page.portalEnabled = page.ready && !page.inProgress;
  page.portalLabel = s.portalLabel(page.ready, page.connected);
  page.portalTooltip = s.portalTooltip(page.inProgress, page.connected);
  page.portalHeight = page.compact ? 156 : 184;
  page.glowSize = page.connected ? 172 : 140;
  page.progressRing = page.inProgress;
  // While in progress the badge stays empty and the ring takes its place.
  if (!page.inProgress) {
    page.badgeIcon = serviceUnreachable(in, page) ? QStringLiteral("cloud_off")
                                                  : actionIcon(in, page.ready, page.connected);
  }
  page.pulseActive = page.ready && !page.connected && !page.inProgress;
  page.rocketSize = page.compact ? 146 : 174;
  // At the full size of 174 the connected offsets come to 5.22 across and -13.92 down, that is,
  // upwards; at the compact 146 they shrink in proportion. Other states keep the zero defaults.
  if (page.connected) {
    page.rocketOffsetX = 0.03;
    page.rocketOffsetY = -0.08;
    page.rocketTurns = -0.025;
  } else if (in.state == TunnelState::disconnecting) {
    page.rocketOffsetX = -0.02;
    page.rocketOffsetY = 0.08;
  }
  page.rocketOpacity = in.state == TunnelState::disconnecting ? 0.45
                       : in.state == TunnelState::failed      ? 0.7
                                                              : 1.0;
  page.exhaust = page.connected && !page.inProgress;

  // Decided before the label, icon, enabled state and look, which all depend on it. Without
  // `available` there is no reload, and the button stays disabled with the preparing text.
  page.buttonReloads = serviceUnreachable(in, page) && in.available;
  page.buttonLabel = page.buttonReloads ? s.reloadLink()
                     : page.ready       ? s.mainButtonLabel(in.state)
                                        : s.preparingRoutes();
  page.buttonIcon =
      page.buttonReloads ? QStringLiteral("refresh") : actionIcon(in, page.ready, page.connected);
  page.buttonSpinner = page.inProgress;
  // The second half is needed because a reload is offered just when the page is not ready, which
  // would otherwise disable the button.
  page.buttonEnabled = (page.ready && !page.inProgress) || page.buttonReloads;
  page.buttonLook = buttonLook(in, page);
  // The main button is the reload while the service is unreachable.
  page.reloadLink = !page.ready && !page.inProgress && in.available && !page.buttonReloads;
  page.unsupportedNote = !in.available;

  // Tests the single conditions and not `inProgress`, so the mode can still be changed while
  // routes are merely being prepared: `reloading` alone disables the portal but not this.
  page.modeEnabled = !in.busy && !in.switchingAccount && in.state != TunnelState::connecting &&
                     in.state != TunnelState::disconnecting;

  page.nodeIcon = in.automatic ? QStringLiteral("bolt") : QStringLiteral("dns");
  // In manual mode without a display node, the general text stands in for the name.
  page.nodeTitle = in.automatic ? s.autoSelect() : in.displayNodeName.value_or(s.manualNode());
  page.nodeSubtitle = nodeSubtitle(in, page, s);
  return page;
}

}  // namespace tervane::app
