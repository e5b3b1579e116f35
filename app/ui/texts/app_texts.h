// The interface's text set. Every text exists in Chinese and English; one truth value picks the
// form. Texts that exist only in Chinese read the same in both.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/domain/enums.h"
#include "sources/speedtest/speed_result.h"

namespace tervane::app {

// The three tasks of the login screen.
enum class AccountFormMode { switchAccount, bind, reset };
// The two documents of the legal page.
enum class LegalKind { privacy, terms };
// The main card's title when not connected; a connection in progress shows the state label.
enum class DetailsTitle {
  preparing,
  routesNotReady,
  waitingForNetwork,
  serviceUnreachable,
  failed,
  tapToLaunch
};
// The main card's fixed hints, used when no message of the controller takes their place.
enum class DetailsHint { pleaseWait, tapToStart, routesReadySoon, serviceUnreachable };
// The node row's subtitle when it names no node.
enum class NodeRowNote { directMode, loadingRoutes, loadFailed, serviceUnreachable };

class S {
 public:
  static const S& chinese();
  static const S& english();
  static const S& of(bool english);

  S(const S&) = delete;
  S& operator=(const S&) = delete;

  bool isEnglish() const { return english_; }

  QString appTitle() const;

  // The frame: bottom navigation, the banner's close button, the tab pages' headers.
  QString tabAccelerate() const;
  QString tabSpeed() const;
  QString tabMe() const;
  QString close() const;
  // The scroll bar of a page's content, for screen readers.
  QString scrollPage() const;
  QString speedPageTitle() const;
  QString profilePageTitle() const;
  QString stateLabel(TunnelState state) const;

  // One of the app's own banner messages (core/app_messages.h) in this set's language; any
  // other message (the controller's Chinese-only ones, the engine's and the core's) as it is.
  QString appMessage(const QString& message) const;

  // Shown by several pages.
  QString reloadLink() const;
  QString cancel() const;
  QString autoSelect() const;
  QString directionLabel(Direction direction) const;
  QString downloadLabel() const;
  QString uploadLabel() const;
  QString bindEmail() const;
  QString switchEmailAccount() const;
  QString legalTitle(LegalKind kind) const;
  QString subscriptionsPageTitle() const;
  QString devicesPageTitle() const;
  QString journeysPageTitle() const;

  // Accelerate page.
  QString vpnUnsupportedNote() const;
  QString connectionModeHeading() const;
  QString modeLabel(ProxyMode mode) const;
  QString preparingRoutes() const;
  QString detailsTitle(DetailsTitle title) const;
  QString detailsHint(DetailsHint hint) const;
  // The connection's leak self-check in the details: what is protected, what leaked, or what
  // could not be checked (names such as "DNS", "IPv6", joined by " · ").
  QString leakProtected(const QStringList& items) const;
  QString leakDetected(const QStringList& items) const;
  QString leakCheckFailed(const QStringList& items) const;
  // What a tap on the portal would do, for assistive technology.
  QString portalLabel(bool ready, bool connected) const;
  QString portalTooltip(bool inProgress, bool connected) const;
  // The main button once ready; before that it reads `preparingRoutes`.
  QString mainButtonLabel(TunnelState state) const;
  QString manualNode() const;
  QString nodeRowNote(NodeRowNote note) const;

  // Node row and nodes page.
  QString currentPrefix(const QString& nodeName) const;
  QString testingSpeed(const QString& prefix) const;
  QString noStableRoutes(const QString& prefix) const;
  QString autoSelectSubtitle(const std::optional<QString>& currentNode) const;
  // The automatic choice's current node on a line of its own, which elides rather than wraps.
  QString autoSelectCurrent(const QString& currentNode) const;
  QString nodesSummary(bool fromLinkSubscription, int count) const;
  QString nodesPageTitle() const;
  QString subscribeAction() const;
  QString pingAction() const;
  QString directionFilterNote() const;
  QString orChooseManually() const;
  QString nodesPreparingRoutes() const;
  QString noRoutesInDirection() const;
  QString latencyTimedOut() const;

  // Login screen.
  QString secondsLeft(int seconds) const;
  QString loginSubtitleBind(const std::optional<QString>& userId) const;
  QString loginSubtitleSwitch(const std::optional<QString>& userId) const;
  QString noBoundEmailDialogBody(const std::optional<QString>& userId) const;
  // The mode's title, heading and submit label.
  QString accountFormTitle(AccountFormMode mode) const;
  QString loginSubtitleReset() const;
  QString noBoundEmailCaution() const;
  QString emailFieldLabel() const;
  QString invalidEmail() const;
  QString passwordFieldLabel(AccountFormMode mode) const;
  QString passwordRequired() const;
  QString passwordVisibilityTooltip(bool hidden) const;
  QString codeFieldLabel() const;
  QString codeRequired() const;
  QString sendCode() const;
  QString sendingCode() const;
  QString codeSentNotice() const;
  QString submitting() const;
  QString forgotPassword() const;
  QString noBoundEmailDialogTitle() const;
  QString noBoundEmailDialogCancel() const;
  QString noBoundEmailDialogContinue() const;
  QString passwordResetNotice() const;

  // Update row of the profile page.
  QString checkForUpdates() const;
  QString checkingForUpdates() const;
  QString currentVersionLabel(const QString& version) const;

  // Devices page.
  QString signOutDeviceBody(const QString& deviceName) const;
  QString devicesHeading() const;
  QString devicesHeadingLine() const;
  QString noDevices() const;
  QString unnamedDevice() const;
  QString currentDeviceMarker() const;
  // Followed by the time; the two spaces are part of the label.
  QString lastLoginPrefix() const;
  QString firstLoginPrefix() const;
  QString signOutDevice() const;
  QString signingOutDevice() const;
  QString signOutDeviceTitle() const;
  QString accountNotReady() const;
  QString sessionExpiredSwitchAccount() const;

  // Traffic panel of the accelerate page.
  QString liveTraffic() const;
  QString trafficRateNote(bool active) const;

  // Subscriptions page.
  QString linkSubSummary(const QString& host, int count) const;
  QString routeSourceHeading() const;
  QString appRoutesTitle() const;
  QString appRoutesSubtitle() const;
  QString reloadAppRoutes() const;
  QString loadingAppRoutes() const;
  QString linkSubscriptionTitle() const;
  QString updateSubscription() const;
  QString removeSubscription() const;
  QString importSubscriptionHeading() const;
  QString subscriptionUrlLabel() const;
  QString subscriptionUrlHint() const;
  QString importAndUse() const;
  QString processing() const;
  QString subscriptionFormatError() const;
  // The Chinese forms are the controller's own texts for these failures.
  QString subscriptionTimedOut() const;
  QString subscriptionUnreachable() const;
  QString linkSubscriptionExplanation() const;
  QString supportedRoutesNote() const;

  // Speed page.
  QString proxyTrafficCostHint(int megabytes) const;
  QString latencyText(std::optional<int> milliseconds) const;
  QString jitterText(std::optional<int> milliseconds) const;
  QString acceleratedRoute() const;
  QString directRoute() const;
  QString viaProxy() const;
  // Idle and done read "ready" until there is a result to show, then name the download figure.
  QString speedPhaseLabel(SpeedPhase phase, bool hasResult) const;
  QString downloadMbps() const;
  QString uploadMbps() const;
  QString latencyMs() const;
  QString startSpeedTest() const;
  QString stopSpeedTest() const;
  QString localNetworkHint() const;
  QString recentResults() const;
  QString speedTestFailed() const;

  // Profile page.
  QString journeyCount(int count) const;
  QString languageLabel(AppLanguage language) const;
  QString themeLabel(ThemeChoice theme) const;
  // The age is counted in whole units from `updated` to `now`; a future time reads as just now.
  QString nodesUpdatedAgo(int count, const QDateTime& updated, const QDateTime& now) const;
  QString nodesUpdatedAgo(int count, const QDateTime& updated) const;
  QString resetDateLabel(const QString& date) const;
  QString usedQuota(const QString& used, const QString& total) const;
  QString remainingQuota(const QString& amount) const;
  // In local time: "2024年5月5日 09:07" / "2024-05-05 09:07".
  QString formatDateTime(const QDateTime& time) const;
  QString userIdLabel(const std::optional<QString>& userId, bool fetching) const;
  // An empty address means the account of this device.
  QString deleteAccountConfirmBody(const QString& email) const;
  QString noEmailBound() const;
  QString sessionExpiredSwitchEmail() const;
  QString quotaHeading() const;
  QString unlimited() const;
  QString monthlyQuotaBadge() const;
  QString quotaUnlimited() const;
  QString resetNotRequired() const;
  // Stands in for an unknown reset date.
  QString pendingSync() const;
  QString monthlyResetNote() const;
  QString retryQuota() const;
  QString retryingQuota() const;
  QString quotaPending() const;
  QString resetPending() const;
  QString syncQuota() const;
  QString syncingQuota() const;
  QString officialRoutesHeading() const;
  QString notLoadedYet() const;
  QString updateRoutes() const;
  QString usingLinkSubscription() const;
  QString manageRouteSources() const;
  QString themeTitle() const;
  QString languageTitle() const;
  QString manageDevices() const;
  QString switchToDeviceAccount() const;
  QString deleteAccount() const;
  QString switchingReconnectsNote() const;
  QString confirmPasswordLabel() const;
  QString deletePermanently() const;

  // Legal page.
  QString updatedAt(const QString& date) const;
  QString legalLoadFailed() const;

  // Journeys page and the journey flow.
  QString noJourneys() const;
  QString noJourneysHint() const;
  QString uploadJourney() const;
  QString downloadJourney() const;

 private:
  explicit S(bool english) : english_(english) {}

  QString pick(const QString& zh, const QString& en) const { return english_ ? en : zh; }
  QString userIdOrPending(const std::optional<QString>& userId) const;

  bool english_;
};

// A latency in whole milliseconds, the same in both languages: "N ms", and "<1 ms" below one
// (a reading of 0 is a connection faster than the clock's step, not no time at all).
QString latencyFigure(int milliseconds);

}  // namespace tervane::app
