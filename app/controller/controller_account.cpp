// Start-up, the account session, the official and link node sources, latency measurement and the
// account operations of the pages.
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "controller/accelerator_controller.h"
#include "controller/user_message.h"
#include "core/app_messages.h"
#include "core/async/wakeup.h"
#include "core/failures.h"
#include "core/secure_storage/legacy_session.h"
#include "core/secure_storage/store_keys.h"
#include "service/account/account_api.h"
#include "service/subscription/subscription_api.h"

namespace tervane::app {
namespace {

const QString kNoNetwork = QStringLiteral("请先允许 App 联网，网络恢复后可重新加载");
const QString kWaitForOperation = QStringLiteral("请等待当前操作完成");

// Network trouble rather than an answer: the client could not reach the service.
bool isUnreachable(const std::exception_ptr& failure) {
  // The type behind an exception_ptr can only be found by rethrowing it. The pointer must not be
  // null, as std::rethrow_exception needs an exception to throw.
  try {
    std::rethrow_exception(failure);
  } catch (const NetworkFailure&) {
    return true;
  } catch (const TimeoutFailure&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Probes running at once: thousands of simultaneous connects exhaust the descriptors and read as
// time-outs.
constexpr qsizetype kConcurrentProbes = 32;

// One measurement, shared by its workers; a worker left running past the deadline keeps it.
struct ProbeRun {
  std::function<QCoro::Task<std::optional<int>>(QString host, int port)> probe;
  QList<ProxyNode> targets;
  std::vector<std::optional<int>> results;
  qsizetype next = 0;
  qsizetype working = 0;
  bool expired = false;
  Wakeup changed;
  QTimer deadline;
};

// Probes the next node not taken yet, until none is left or the deadline passed.
QCoro::Task<void> probeWorker(std::shared_ptr<ProbeRun> run) {
  while (!run->expired && run->next < run->targets.size()) {
    const qsizetype index = run->next++;
    const ProxyNode node = run->targets[index];
    std::optional<int> latency;
    try {
      auto probing = run->probe(node.server(), node.port());
      latency = co_await std::move(probing);
    } catch (...) {
      // A probe that fails reads as timed out.
    }
    if (!run->expired) run->results[static_cast<std::size_t>(index)] = latency;
  }
  --run->working;
  run->changed.wake();
}

// Gives none both for absent text and for text that is not a JSON object: with exceptions off,
// parse returns a discarded value, which fails is_object(). A caller that must tell the two apart
// tests the text first, as init does for the session.
std::optional<nlohmann::json> storedObject(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  auto json = nlohmann::json::parse(text->toStdString(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  return json;
}

// Fills `into` with the entries of the stored list that read back; true when any did not.
template <typename Entry>
bool readableEntries(const LocalStore& store, const QString& key, QList<Entry>& into) {
  into.clear();
  const LocalStore::ReadableList stored = store.readReadableList(key);
  bool damaged = stored.damaged;
  for (const auto& object : stored.objects) {
    try {
      into.append(Entry::fromJson(object));
    } catch (const FormatFailure&) {
      damaged = true;
    }
  }
  return damaged;
}

template <typename Entry>
QList<nlohmann::ordered_json> asObjects(const QList<Entry>& entries) {
  QList<nlohmann::ordered_json> objects;
  for (const Entry& entry : entries) objects.append(entry.toJson());
  return objects;
}

// What is left of a damaged list replaces it, so that the loss is reported once; when that write
// fails, the next start reports it again.
QCoro::Task<void> rewriteList(LocalStore& store, QString key, QList<nlohmann::ordered_json> list) {
  try {
    auto writing = store.writeList(std::move(key), std::move(list));
    co_await std::move(writing);
  } catch (const StateFailure&) {
  }
}

}  // namespace

// ---- Start-up ----

QCoro::Task<void> AcceleratorController::init() {
  // Endpoint refresh in the background; it never fails.
  [](std::shared_ptr<ApiEndpoints> endpoints) -> QCoro::Task<void> {
    co_await endpoints->refresh(false);
  }(service_.endpoints);

  // The session comes first: whatever fails after it, the account it holds stays. Failures of
  // the steps that go on regardless are shown once start-up is done, the first one only.
  std::exception_ptr failure;
  try {
    auto readingSession = readStoredSession();
    co_await std::move(readingSession);
  } catch (...) {
    failure = std::current_exception();
  }
  announce();

  auto readingLists = readStoredLists();
  bool damaged = co_await std::move(readingLists);

  const PreferenceStore& preferences = store_->preferences();
  const auto setting = [&](const QString& key) {
    return preferences.text(key).value_or(QString());
  };
  themeMode_ = enumFromName<ThemeChoice>(setting(storeKeys::themeMode));
  language_ = enumFromName<AppLanguage>(setting(storeKeys::language));
  mode_ = enumFromName<ProxyMode>(setting(storeKeys::mode));
  direction_ = enumFromName<Direction>(setting(storeKeys::direction));
  for (const Direction direction : {Direction::out, Direction::home}) {
    selections_[direction] =
        preferences.text(storeKeys::selection(direction)).value_or(kAutoSelection);
  }
  damaged = readActiveRecord() || damaged;
  if (damaged && !failure)
    failure = std::make_exception_ptr(StateFailure(messages::damagedRecords));
  announce();

  try {
    auto readingLink = store_->secret(storeKeys::linkSubscription);
    const auto storedLink = storedObject(co_await std::move(readingLink));
    if (storedLink) {
      const auto subscription = storedLink->find("subscription");
      if (subscription != storedLink->end() && subscription->is_object()) {
        linkSubscription_ = LinkSubscription::fromJson(*subscription);
        const auto enabled = storedLink->find("enabled");
        linkEnabled_ =
            enabled != storedLink->end() && enabled->is_boolean() && enabled->get<bool>();
      }
    }
  } catch (...) {
    // A link record that cannot be read ends start-up; an earlier failure is the one shown.
    if (!failure) failure = std::current_exception();
    std::rethrow_exception(failure);
  }

  try {
    auto readingOfficial = store_->secret(storeKeys::officialSubscription);
    const auto storedOfficial = storedObject(co_await std::move(readingOfficial));
    if (storedOfficial) officialSubscription_ = OfficialSubscription::fromJson(*storedOfficial);
  } catch (...) {
    // A stored record that cannot be read is fetched again.
  }

  dropMissingSelections();
  const QList<ProxyNode> linkNodes =
      linkSubscription_ ? linkSubscription_->nodes() : QList<ProxyNode>{};
  if (linkEnabled_ && nodes().isEmpty() && !linkNodes.isEmpty()) {
    direction_ = linkNodes.first().direction();
  }
  announce();

  subscribed_ = true;
  auto reading = readAndApplyStatus();
  co_await std::move(reading);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> AcceleratorController::readStoredSession() {
  std::optional<QString> stored;
  try {
    auto reading = store_->secret(storeKeys::accountSession);
    stored = co_await std::move(reading);
  } catch (...) {
    // A session adopted during the read is newer than whatever the store held.
    if (session_) co_return;
    sessionUnread_ = true;
    throw StateFailure(messages::sessionUnread);
  }
  if (session_) co_return;
  sessionUnread_ = false;
  if (stored) {
    const auto object = storedObject(stored);
    if (!object) throw StateFailure(messages::sessionUndecodable);
    try {
      session_ = AccountSession::fromJson(*object);
    } catch (const FormatFailure&) {
      throw StateFailure(messages::sessionUndecodable);
    }
    needsLogin_ = session_->needsLogin();
    co_return;
  }
  const auto taken =
      legacySessionToTakeOver(store_->preferences(), options_.service.defaultOrigin.toString());
  if (!taken) co_return;
  session_ = taken;
  needsLogin_ = taken->needsLogin();
  auto recording = recordLegacyTakeOver(*store_, *taken);
  co_await std::move(recording);
}

QCoro::Task<bool> AcceleratorController::readStoredLists() {
  const bool journeysDamaged = readableEntries(*store_, storeKeys::journeys, journeys_);
  const bool speedDamaged = readableEntries(*store_, storeKeys::speedHistory, speedHistory_);
  if (journeysDamaged) {
    auto rewriting = rewriteList(*store_, storeKeys::journeys, asObjects(journeys_));
    co_await std::move(rewriting);
  }
  if (speedDamaged) {
    auto rewriting = rewriteList(*store_, storeKeys::speedHistory, asObjects(speedHistory_));
    co_await std::move(rewriting);
  }
  co_return journeysDamaged || speedDamaged;
}

bool AcceleratorController::readActiveRecord() {
  activeConnection_.reset();
  const auto active = store_->preferences().text(storeKeys::active);
  if (!active) return false;
  auto record = nlohmann::ordered_json::parse(active->toStdString(), nullptr, false);
  if (record.is_object()) {
    PendingJourney pending{std::move(record)};
    if (!pending.startUnreadable()) {
      activeConnection_ = std::move(pending);
      return false;
    }
  }
  (void)store_->preferences().remove(storeKeys::active);
  return true;
}

// ---- Routes ----

QCoro::Task<void> AcceleratorController::reloadAppRoutes() {
  // Callers that arrive during a reload share its Completion, so two overlapping calls cause one
  // run and get the same outcome. The local pointer keeps the Completion alive after the field is
  // cleared.
  std::shared_ptr<Completion> shared = reloadTask_;
  if (!shared) {
    shared = std::make_shared<Completion>();
    // Must be stored before the coroutine starts. A QCoro task runs at once up to its first
    // suspension and might finish within the call; stored afterwards, a finished run would stay in
    // reloadTask_ and later calls would return its old result.
    reloadTask_ = shared;
    [](AcceleratorController* self, std::shared_ptr<Completion> run) -> QCoro::Task<void> {
      std::exception_ptr failure;
      try {
        auto reloading = self->runReload();
        co_await std::move(reloading);
      } catch (...) {
        // Kept for the waiters, since nobody awaits this detached task and an exception leaving it
        // would reach no caller.
        failure = std::current_exception();
      }
      // Cleared before finish() wakes the waiters, so that one of them asking for another reload
      // starts a new run instead of joining this finished one.
      if (self->reloadTask_ == run) self->reloadTask_.reset();
      run->finish(failure);
    }(this, shared);
  }
  while (!shared->done) co_await shared->finished.wait();
  if (shared->failure) std::rethrow_exception(shared->failure);
}

QCoro::Task<void> AcceleratorController::runReload() {
  reloading_ = true;
  networkMessage_.reset();
  announce();
  // The steps already run up to their first suspension on this line, not at the co_await. The
  // flag, the cleared message and the announce therefore have to come before it.
  auto steps = reloadSteps();
  auto settling = settle(reloading_, std::move(steps));
  co_await std::move(settling);
}

QCoro::Task<void> AcceleratorController::reloadSteps() {
  if (!session_ && sessionUnread_) {
    // A stored session that could not be read is read again; a device account never takes the
    // place of one that may be there.
    try {
      auto reading = readStoredSession();
      co_await std::move(reading);
    } catch (...) {
      fail(std::current_exception());
    }
    announce();
    if (!session_ && sessionUnread_) co_return;
  }
  if (!session_) {
    auto signingIn = signInDevice();
    co_await std::move(signingIn);
    if (!session_) co_return;
  }
  if ((!session_ || !session_->userId()) && !needsLogin_) {
    try {
      auto syncing = syncAccountInfo();
      co_await std::move(syncing);
    } catch (...) {
      fail(std::current_exception());
    }
  }
  auto refreshing = refreshSubscription(true);
  co_await std::move(refreshing);
}

QCoro::Task<void> AcceleratorController::signInDevice() {
  const int emailSignInsBefore = emailSignIns_;
  // Dropped, failures included, when an e-mail sign-in began meanwhile or a session arrived.
  const auto overtaken = [&] { return emailSignIns_ != emailSignInsBefore || session_; };
  std::exception_ptr signInFailure;
  try {
    auto signingIn = accounts_->deviceLogin();
    const AccountSession session = co_await std::move(signingIn);
    if (overtaken()) co_return;
    auto saving = saveSession(session);
    co_await std::move(saving);
    if (overtaken()) {
      // A session that arrived during the write was stored before this one landed: it is
      // stored again, so that the store holds the session in use.
      if (session_) {
        auto restoring = saveSession(*session_);
        co_await std::move(restoring);
      }
      co_return;
    }
    session_ = session;
    needsLogin_ = false;
    sessionUnread_ = false;
    announce();
  } catch (...) {
    signInFailure = std::current_exception();
  }
  if (!signInFailure || overtaken()) co_return;
  if (isUnreachable(signInFailure)) {
    networkMessage_ = kNoNetwork;
  } else {
    fail(signInFailure);
  }
}

QCoro::Task<void> AcceleratorController::resumeNetworking() {
  // A reload is worthwhile if the session or the official list is missing, or if the last attempt
  // left a network message.
  if (session_ && officialSubscription_ && !networkMessage_) co_return;
  // A running reload is waited out rather than joined, because it may have begun before the
  // network came back. Its failure is ignored here; the new run below reports its own.
  if (const std::shared_ptr<Completion> running = reloadTask_) {
    while (!running->done) co_await running->finished.wait();
  }
  auto reloading = reloadAppRoutes();
  co_await std::move(reloading);
}

QCoro::Task<void> AcceleratorController::refreshSubscription(bool quiet) {
  if (!session_ || needsLogin_) co_return;
  const AccountSession session = *session_;
  // Only a refresh for this session makes this one redundant; one for an earlier session is
  // left to end on its own.
  if (refreshingRoutes_ && routesRefreshToken_ == session.token()) co_return;
  refreshingRoutes_ = true;
  routesRefreshToken_ = session.token();
  if (!quiet) routesMessage_.reset();
  announce();

  std::exception_ptr failure;
  try {
    auto fetching = subscriptionApi_->fetch(session.origin(), session.token());
    const OfficialSubscription fetched = co_await std::move(fetching);
    if (sessionToken() == session.token()) {
      auto saving = saveOfficial(fetched);
      co_await std::move(saving);
      officialSubscription_ = fetched;
      networkMessage_.reset();
      dropMissingSelections();
      routesMessage_.reset();
      if (!quiet) {
        routesMessage_ = QStringLiteral("线路已更新，共 %1 个节点").arg(fetched.nodes().size());
      }
      // Latencies of the new list, in the background.
      auto measuring = guardedMeasure();
    }
  } catch (...) {
    failure = std::current_exception();
  }

  // A failure for an earlier session says nothing about the current one.
  if (failure && sessionToken() == session.token()) {
    bool expired = false;
    try {
      std::rethrow_exception(failure);
    } catch (const ApiFailure& apiFailure) {
      expired = apiFailure.code() == 7;
    } catch (...) {
    }
    if (expired) {
      try {
        auto marking = markNeedsLogin(*session_);
        co_await std::move(marking);
      } catch (...) {
      }
    } else if (isUnreachable(failure)) {
      networkMessage_ = kNoNetwork;
    }
    routesMessage_ = QStringLiteral("线路更新失败：") + userMessage(failure);
  }
  if (routesRefreshToken_ == session.token()) {
    refreshingRoutes_ = false;
    routesRefreshToken_.reset();
  }
  announce();
}

// refreshSubscription starts this without awaiting it, so failures end here instead of in a task
// nobody looks at.
QCoro::Task<void> AcceleratorController::guardedMeasure() {
  try {
    auto measuring = measureNodes();
    co_await std::move(measuring);
  } catch (...) {
  }
}

QCoro::Task<void> AcceleratorController::markNeedsLogin(AccountSession session) {
  // Raised before the write suspends, so that syncAccountInfo and refreshSubscription already turn
  // back in the meantime. If the write fails, the flag stays up and session_ keeps its former
  // value.
  needsLogin_ = true;
  const AccountSession expired = session.withNeedsLogin();
  auto saving = saveSession(expired);
  co_await std::move(saving);
  session_ = expired;
  announce();
}

QCoro::Task<void> AcceleratorController::syncAccountInfo() {
  if (!session_ || needsLogin_) co_return;
  const AccountSession session = *session_;
  // As with route refreshes, only a sync for this session makes this one redundant.
  if (syncingAccount_ && accountSyncToken_ == session.token()) co_return;
  syncingAccount_ = true;
  accountSyncToken_ = session.token();
  announce();
  std::exception_ptr failure;
  try {
    auto fetching = fetchAccountInfo(session);
    co_await std::move(fetching);
  } catch (...) {
    failure = std::current_exception();
  }
  if (accountSyncToken_ == session.token()) {
    syncingAccount_ = false;
    accountSyncToken_.reset();
  }
  announce();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> AcceleratorController::fetchAccountInfo(AccountSession session) {
  std::optional<AccountSession> fetched;
  std::exception_ptr failure;
  try {
    auto fetching = accounts_->profile(session);
    fetched = co_await std::move(fetching);
  } catch (...) {
    failure = std::current_exception();
  }
  // The account changed meanwhile: the answer, or its failure, is for the earlier one.
  if (sessionToken() != session.token()) co_return;
  if (failure) std::rethrow_exception(failure);
  const AccountSession updated = *fetched;
  auto saving = saveSession(updated);
  co_await std::move(saving);
  session_ = updated;
}

QCoro::Task<void> AcceleratorController::measureNodes(std::optional<Direction> forDirection) {
  // Turns back silently, so existing latencies stay as they are during a connection.
  if (measuring_ || state_ == TunnelState::connected) co_return;
  measuring_ = true;
  announce();
  const QList<ProxyNode> targets =
      forDirection ? nodesInDirection(sourceNodes(), *forDirection) : nodes();
  auto probing = probeNodes(targets);
  auto settling = settle(measuring_, std::move(probing));
  co_await std::move(settling);
}

QCoro::Task<void> AcceleratorController::probeNodes(QList<ProxyNode> targets) {
  auto run = std::make_shared<ProbeRun>();
  run->probe = options_.latencyProbe;
  run->targets = targets;
  run->results.resize(static_cast<std::size_t>(targets.size()));
  run->deadline.setSingleShot(true);
  QObject::connect(&run->deadline, &QTimer::timeout, [raw = run.get()] {
    raw->expired = true;
    raw->changed.wake();
  });
  run->deadline.start(options_.measureLimit);
  const qsizetype workers = std::min(kConcurrentProbes, targets.size());
  run->working = workers;
  for (qsizetype i = 0; i < workers; ++i) {
    auto worker = probeWorker(run);  // runs on by itself; the loop below waits for all
  }
  while (run->working > 0 && !run->expired) co_await run->changed.wait();
  run->expired = true;
  run->deadline.stop();
  for (qsizetype i = 0; i < targets.size(); ++i) {
    latencies_[targets[i].id()] = run->results[static_cast<std::size_t>(i)];
  }
}

// ---- Link subscription ----

QCoro::Task<void> AcceleratorController::importLinkSubscription(QString url, bool activate) {
  // Checked before importingLink_ is raised, so a refused call leaves the flag of the import
  // already running untouched.
  if (importingLink_ || changeRunning()) {
    throw StateFailure(kWaitForOperation);
  }
  importingLink_ = true;
  announce();
  auto importing = importSteps(url, activate);
  auto settling = settle(importingLink_, std::move(importing));
  co_await std::move(settling);
}

QCoro::Task<void> AcceleratorController::importSteps(QString url, bool activate) {
  auto fetching = fetchLinkSubscription(apiClient_, url);
  const LinkSubscription fetched = co_await std::move(fetching);
  if (activate || linkEnabled_) {
    auto switching = setLinkSource(fetched, true);
    co_await std::move(switching);
  } else {
    auto saving = saveLinkSource(fetched, false);
    co_await std::move(saving);
    linkSubscription_ = fetched;
  }
  // The new nodes' latencies, in the background, as after a route refresh.
  if (linkEnabled_) {
    auto measuring = guardedMeasure();
  }
}

QCoro::Task<void> AcceleratorController::removeLinkSubscription() {
  if (importingLink_ || changeRunning()) {
    throw StateFailure(kWaitForOperation);
  }
  // The source is switched off while the subscription still exists. If that is refused, for
  // example because no official list is loaded for a live connection, the subscription is kept.
  if (linkEnabled_) {
    auto switching = useLinkSubscription(false);
    co_await std::move(switching);
  }
  // Overwrites the record with enabled false and a null subscription instead of deleting it; init
  // reads that as no subscription.
  auto saving = saveLinkSource(std::nullopt, false);
  co_await std::move(saving);
  linkSubscription_.reset();
  announce();
}

QCoro::Task<void> AcceleratorController::useLinkSubscription(bool enabled) {
  if (importingLink_) throw StateFailure(QStringLiteral("正在更新订阅，请稍候"));
  if (enabled && !linkSubscription_) throw StateFailure(QStringLiteral("请先导入订阅链接"));
  if (enabled == linkEnabled_) co_return;
  auto switching = setLinkSource(linkSubscription_, enabled);
  co_await std::move(switching);
}

QCoro::Task<void> AcceleratorController::setLinkSource(std::optional<LinkSubscription> subscription,
                                                       bool enabled) {
  refuseWhileChanging();
  // Noted before the switch stops the tunnel, since the state afterwards no longer tells whether
  // to reconnect.
  const bool wasConnected = state_ == TunnelState::connected;
  busy_ = true;
  announce();
  auto switching = switchSource(std::move(subscription), enabled, wasConnected);
  auto settling = settle(busy_, std::move(switching));
  co_await std::move(settling);
}

QCoro::Task<void> AcceleratorController::switchSource(std::optional<LinkSubscription> subscription,
                                                      bool enabled, bool wasConnected) {
  if (wasConnected && !enabled) {
    if (!sessionReady() || !officialSubscription_) {
      throw StateFailure(QStringLiteral("请先重新加载 App 线路，再切换来源"));
    }
    auto checking = checkQuota(true);
    co_await std::move(checking);
  }
  if (wasConnected) {
    auto stopping = stopForChange();
    co_await std::move(stopping);
  }
  auto saving = saveLinkSource(subscription, enabled);
  co_await std::move(saving);
  linkSubscription_ = subscription;
  linkEnabled_ = enabled;
  // The choices stored count again where the now active source still has their nodes.
  for (const Direction direction : {Direction::out, Direction::home}) {
    selections_[direction] =
        store_->preferences().text(storeKeys::selection(direction)).value_or(kAutoSelection);
  }
  dropMissingSelections();
  latencies_.clear();
  const QList<ProxyNode> all = sourceNodes();
  if (nodes().isEmpty() && !all.isEmpty()) direction_ = all.first().direction();
  error_.reset();
  quotaNotice_.reset();
  announce();
  if (wasConnected) {
    auto resuming = resumeAfterChange(!enabled);
    co_await std::move(resuming);
  }
}

// Writes both values as one record and leaves the fields alone; callers assign them after the
// write has succeeded.
QCoro::Task<void> AcceleratorController::saveLinkSource(
    std::optional<LinkSubscription> subscription, bool enabled) {
  nlohmann::ordered_json stored;
  stored["enabled"] = enabled;
  stored["subscription"] = subscription ? subscription->toJson() : nlohmann::ordered_json();
  auto writing =
      store_->putSecret(storeKeys::linkSubscription, QString::fromStdString(stored.dump()));
  co_await std::move(writing);
}

QCoro::Task<void> AcceleratorController::saveSession(AccountSession session) {
  auto writing =
      store_->putSecret(storeKeys::accountSession, QString::fromStdString(session.toJson().dump()));
  co_await std::move(writing);
}

QCoro::Task<void> AcceleratorController::adoptSession(AccountSession session) {
  auto saving = saveSession(session);
  co_await std::move(saving);
  session_ = session;
  needsLogin_ = false;
  sessionUnread_ = false;
}

QCoro::Task<void> AcceleratorController::saveOfficial(OfficialSubscription subscription) {
  auto writing = store_->putSecret(storeKeys::officialSubscription,
                                   QString::fromStdString(subscription.toJson().dump()));
  co_await std::move(writing);
}

// ---- Account operations ----

QCoro::Task<void> AcceleratorController::signIn(
    std::function<QCoro::Task<AccountSession>()> signInCall, bool syncWhenUnknown) {
  refuseWhileChanging();
  const bool wasConnected = state_ == TunnelState::connected;
  switchingAccount_ = true;
  ++emailSignIns_;
  error_.reset();
  announce();
  auto steps = signInSteps(std::move(signInCall), syncWhenUnknown, wasConnected);
  auto settling = settle(switchingAccount_, std::move(steps), true);
  co_await std::move(settling);
}

QCoro::Task<void> AcceleratorController::signInSteps(
    std::function<QCoro::Task<AccountSession>()> signInCall, bool syncWhenUnknown,
    bool wasConnected) {
  if (wasConnected) {
    auto stopping = stopForChange();
    co_await std::move(stopping);
  }
  // The sign-in arrives as a function because a QCoro task starts when it is created; passed as a
  // task, the request would go out before the tunnel was stopped. The function stays in this
  // frame, which keeps its captured values alive during the await.
  auto signingIn = signInCall();
  const AccountSession session = co_await std::move(signingIn);
  auto adopting = adoptSession(session);
  co_await std::move(adopting);
  // Done after the new session is adopted, so a failed sign-in keeps the old account with its
  // list. From here on nodes of the earlier account must not be offered, even if the refresh below
  // fails.
  forgetOfficialRecord();
  announce();
  // Without this, a failed refresh would leave the earlier account's list to be loaded by init at
  // the next start.
  auto deleting = store_->deleteSecret(storeKeys::officialSubscription);
  co_await std::move(deleting);
  if (syncWhenUnknown && !session.userId()) {
    auto syncing = syncAccountInfo();
    co_await std::move(syncing);
  }
  auto refreshing = refreshSubscription(true);
  co_await std::move(refreshing);
  if (wasConnected) {
    auto resuming = resumeAfterChange();
    co_await std::move(resuming);
  }
}

QCoro::Task<void> AcceleratorController::login(QString email, QString password) {
  auto signingIn =
      signIn([this, email, password] { return accounts_->login(email, password); }, true);
  co_await std::move(signingIn);
}

QCoro::Task<void> AcceleratorController::bindAccount(QString email, QString password,
                                                     QString verifyCode) {
  if (!sessionReady()) {
    throw StateFailure(QStringLiteral("当前账号尚未就绪，请稍后重试或切换账号"));
  }
  // Copied now because the call runs later, after the tunnel has stopped; it binds the session
  // that passed the check above.
  const AccountSession current = *session_;
  auto binding =
      signIn([this, current, email, password,
              verifyCode] { return accounts_->bindAccount(current, email, password, verifyCode); },
             false);
  co_await std::move(binding);
}

// Does not end without an account if the service answers: the reload at the end finds no session
// and signs in by device, and a connection that was up is then resumed.
QCoro::Task<void> AcceleratorController::logout() {
  refuseWhileChanging();
  const bool wasConnected = state_ == TunnelState::connected;
  switchingAccount_ = true;
  announce();
  auto steps = logoutSteps(wasConnected);
  auto settling = settle(switchingAccount_, std::move(steps));
  co_await std::move(settling);
}

QCoro::Task<void> AcceleratorController::logoutSteps(bool wasConnected) {
  if (wasConnected) {
    auto stopping = stopForChange();
    co_await std::move(stopping);
  }
  co_await tunnel_->clearSavedConfiguration();
  auto deletingSession = store_->deleteSecret(storeKeys::accountSession);
  co_await std::move(deletingSession);
  auto deletingOfficial = store_->deleteSecret(storeKeys::officialSubscription);
  co_await std::move(deletingOfficial);
  session_.reset();
  needsLogin_ = false;
  sessionUnread_ = false;
  forgetOfficialRecord();
  announce();
  auto reloading = reloadAppRoutes();
  co_await std::move(reloading);
  if (wasConnected) {
    auto resuming = resumeAfterChange();
    co_await std::move(resuming);
  }
}

// The quota fields describe the same account as the list, so they are cleared together. This
// touches memory only; signInSteps and logoutSteps delete the stored record themselves.
void AcceleratorController::forgetOfficialRecord() {
  officialSubscription_.reset();
  quotaMessage_.reset();
  quotaError_ = nullptr;
  quotaNotice_.reset();
  quotaAttemptAt_.reset();
}

QCoro::Task<void> AcceleratorController::deleteAccount(std::optional<QString> password) {
  refuseWhileChanging();
  // Also guards the dereference of session_ below.
  if (!sessionReady()) throw StateFailure(QStringLiteral("当前账号尚未就绪，请稍后重试"));
  switchingAccount_ = true;
  announce();
  auto deleting = accounts_->deleteAccount(*session_, std::move(password));
  auto settling = settle(switchingAccount_, std::move(deleting));
  co_await std::move(settling);
  // The account is deleted while its session still exists, since the call needs it. logout then
  // removes the local records and raises switchingAccount_ for its own steps.
  auto signingOut = logout();
  co_await std::move(signingOut);
  announce();
}

}  // namespace tervane::app
