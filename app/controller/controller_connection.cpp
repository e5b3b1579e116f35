// The connection: starting, stopping and switching the tunnel, its status maps, the quota checks
// before a connection, and the once-a-second work while connected.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <nlohmann/json.hpp>

#include "controller/accelerator_controller.h"
#include "controller/user_message.h"
#include "core/async/wakeup.h"
#include "core/domain/local_time.h"
#include "core/failures.h"
#include "core/secure_storage/store_keys.h"
#include "service/subscription/subscription_api.h"
#include "sources/speedtest/speed_tester.h"

namespace tervane::app {
namespace {

// Recorded as the journey's name whenever the selection is automatic, even if a concrete node is
// on display.
const QString kAutomaticName = QStringLiteral("自动选择");
const QString kQuotaUsedUp = QStringLiteral("本周期 80G 流量已用完，请等待下个周期重置");
const QString kAccountChanged = QStringLiteral("账号已切换，请重新连接");
constexpr int kMaxSpeedHistory = 20;

// An integer of a status map (JSON numbers arrive as integers or, when large, as doubles).
std::optional<qint64> integerOf(const QVariantMap& status, const QString& key) {
  // A missing key and a value of an unlisted type both give no value, so callers need only one
  // fallback.
  const auto value = status.constFind(key);
  if (value == status.constEnd()) return std::nullopt;
  switch (value->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return value->toLongLong();
    case QMetaType::Double: {
      const double number = value->toDouble();
      // The round trip through qint64 accepts whole doubles only: 1700.0 gives 1700, while 1700.5
      // gives no value rather than a rounded one.
      if (number == static_cast<double>(static_cast<qint64>(number))) {
        return static_cast<qint64>(number);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// What a status's "error" shows: a text as it is, anything else in its JSON form.
QString errorTextOf(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return value.toString();
  const QJsonValue json = QJsonValue::fromVariant(value);
  if (json.isObject())
    return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
  if (json.isArray())
    return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
  if (json.isBool()) return json.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  // Numbers and null end up here, since only objects, arrays and booleans were turned into text
  // above.
  return value.toString();
}

QList<nlohmann::ordered_json> journeyList(const QList<Journey>& journeys) {
  QList<nlohmann::ordered_json> list;
  for (const Journey& journey : journeys) list.append(journey.toJson());
  return list;
}

}  // namespace

// ---- Status maps ----

QCoro::Task<void> AcceleratorController::applyStatus(QVariantMap status) {
  // The entry is shared between the queue and this caller, so it outlives its removal from the
  // queue and can still hand back the outcome. Queueing matters because handleStatus can suspend
  // while it writes the journeys; a second status handled in that gap would work on half-updated
  // state.
  auto entry = std::make_shared<QueuedStatus>();
  entry->status = std::move(status);
  statusQueue_.push_back(entry);
  if (!drainingStatus_) {
    // QCoro tasks start running at once, so drainingStatus_ is already set when this call returns.
    // The entry may be finished by then too, which is why the loop below tests done before it
    // waits.
    auto draining = drainStatusQueue();  // runs until the queue is empty; nobody awaits it
  }
  while (!entry->done) co_await entry->finished.wait();
  // The drain has already passed this failure to fail(); rethrowing also tells the caller whose
  // status caused it.
  if (entry->failure) std::rethrow_exception(entry->failure);
}

QCoro::Task<void> AcceleratorController::drainStatusQueue() {
  drainingStatus_ = true;
  while (!statusQueue_.empty()) {
    const std::shared_ptr<QueuedStatus> entry = statusQueue_.front();
    // Taken out before handling, so statuses that arrive during a suspension line up behind it and
    // keep their order.
    statusQueue_.pop_front();
    std::exception_ptr failure;
    try {
      auto handling = handleStatus(entry->status);
      co_await std::move(handling);
    } catch (...) {
      // Caught for each entry, so one bad status neither stops the later ones nor leaves
      // drainingStatus_ set, which would block every following drain.
      failure = std::current_exception();
      fail(failure);
    }
    entry->finish(failure);
  }
  drainingStatus_ = false;
}

QCoro::Task<void> AcceleratorController::handleStatus(QVariantMap status) {
  const QDateTime now = QDateTime::currentDateTime();
  const auto availableValue = status.constFind(QStringLiteral("available"));
  // Only an explicit boolean false makes the tunnel unavailable; a missing key or another type
  // counts as available.
  available_ = availableValue == status.constEnd() || availableValue->typeId() != QMetaType::Bool ||
               availableValue->toBool();

  const TunnelState previous = state_;
  state_ = tunnelStateOf(status);
  // Lets tick notice a change that happened while it was suspended, even if the state has since
  // returned to connected.
  if (state_ != previous) ++stateRevision_;

  const auto errorValue = status.constFind(QStringLiteral("error"));
  // A status without an error leaves the earlier text in place; toggle and changeConnection clear
  // it when a new attempt starts.
  if (errorValue != status.constEnd() && !errorValue->isNull()) error_ = errorTextOf(*errorValue);

  std::exception_ptr saveFailure;
  if (state_ == TunnelState::connected) {
    leakChecks_ = status.value(QStringLiteral("checks")).toMap();
    startedAt_ = connectionStart(integerOf(status, QStringLiteral("startedAt")), startedAt_, now);
    // Only the step into connected starts the record; repeated connected statuses just refresh the
    // checks and the start time. A tunnel found connected without beginConnection gets an
    // automatic record here.
    if (previous != TunnelState::connected) {
      if (!activeConnection_) {
        activeConnection_ = PendingJourney::automatic(selection(), direction_ == Direction::out);
      }
      activeConnection_->setStarted(*startedAt_);
      if (!store_->preferences().setText(
              storeKeys::active, QString::fromStdString(activeConnection_->record.dump()))) {
        // Held back until after the final announce, so a failed save does not keep the connected
        // state from being shown.
        saveFailure = std::make_exception_ptr(StateFailure(QStringLiteral("无法保存本地数据")));
      }
    }
  } else if (state_ == TunnelState::disconnected || state_ == TunnelState::failed) {
    // Both end states close the journey. The list is written only if it really changes, so an
    // unchanged result costs no write.
    std::optional<QList<Journey>> recorded;
    if (activeConnection_) {
      const auto journey =
          finishJourney(*activeConnection_, integerOf(status, QStringLiteral("endedAt")), now);
      if (journey) {
        const QList<Journey> updated = withJourney(journeys_, *journey);
        if (updated != journeys_) recorded = updated;
      }
    }
    // Cleared before the write below can suspend. Further disconnected statuses, such as those
    // polled by waitForTunnel, then find no active connection and record nothing twice.
    activeConnection_.reset();
    startedAt_.reset();
    leakChecks_.clear();
    currentNodeId_.reset();
    traffic_.reset();
    (void)store_->preferences().remove(storeKeys::active);
    if (recorded) {
      // Memory and display are updated first; if the write then fails, the journey is still in the
      // list for this run and the failure goes to the caller of applyStatus.
      journeys_ = *recorded;
      announce();
      auto writing = store_->writeList(storeKeys::journeys, journeyList(journeys_));
      co_await std::move(writing);
    }
  }
  announce();
  if (saveFailure) std::rethrow_exception(saveFailure);
}

// Returns only once the status has been through the queue, so callers can test state_ right
// afterwards.
QCoro::Task<void> AcceleratorController::readAndApplyStatus() {
  const QVariantMap status = co_await tunnel_->status();
  auto applying = applyStatus(status);
  co_await std::move(applying);
}

// ---- Connecting and disconnecting ----

void AcceleratorController::refuseWhileChanging() const {
  if (changeRunning()) throw StateFailure(QStringLiteral("正在切换连接，请稍候"));
}

void AcceleratorController::beginConnection() {
  // Without a displayed node, the selection itself serves as the id. With automatic selection and
  // a displayed node "a1", the record gets the id "a1" but the automatic name.
  const auto node = displayNode();
  const QString selected = selection();
  const QString id = node ? node->id() : selected;
  const QString name =
      selected == kAutoSelection ? kAutomaticName : (node ? node->name() : QString());
  activeConnection_ = PendingJourney::begin(id, name, direction_ == Direction::out);
  traffic_.reset();
  currentNodeId_.reset();
}

QCoro::Task<void> AcceleratorController::toggle() {
  // A press during a running change is ignored without a message, whereas changeConnection throws
  // in the same case.
  if (changeRunning()) co_return;
  // Readiness is demanded only for connecting; a connected tunnel can be stopped whatever the
  // account or lines look like.
  if (state_ != TunnelState::connected && !connectionReady()) co_return;
  // Set before the first suspension; tick returns at once while it is set and so stays away from
  // the tunnel during the change.
  busy_ = true;
  error_.reset();
  quotaNotice_.reset();
  announce();

  std::exception_ptr failure;
  try {
    if (state_ == TunnelState::connected) {
      co_await tunnel_->disconnect();
    } else {
      // Direct mode needs neither nodes nor quota, so both checks are skipped for it.
      if (mode_ != ProxyMode::direct && nodes().isEmpty()) {
        throw StateFailure(officialSubscription_ ? QStringLiteral("当前方向没有可用节点")
                                                 : QStringLiteral("线路还没加载好，请稍后再试"));
      }
      if (mode_ != ProxyMode::direct) {
        auto checking = checkQuota();
        co_await std::move(checking);
      }
      // Comes after the quota check, which may replace the subscription and drop a selection, so
      // the record and the profile are both built from the final choice. A refused check leaves no
      // pending record behind.
      beginConnection();
      const QString profile = profileJson();
      auto connecting = tunnel_->connect(profile);
      co_await std::move(connecting);
    }
    auto reading = readAndApplyStatus();
    co_await std::move(reading);
  } catch (...) {
    // Kept for later because co_await is not allowed inside a catch block, and the recovery below
    // has to read the tunnel status.
    failure = std::current_exception();
  }

  if (failure) {
    try {
      // Rethrown to sort it by type: a failed quota sync becomes a quota notice, anything else
      // goes to fail().
      std::rethrow_exception(failure);
    } catch (const QuotaSyncFailure&) {
      quotaNotice_ = userMessage(failure);
    } catch (...) {
      fail(failure);
    }
    // Show what the tunnel really did.
    try {
      auto reading = readAndApplyStatus();
      co_await std::move(reading);
    } catch (...) {
      fail(std::current_exception());
    }
  }
  busy_ = false;
  announce();
}

QCoro::Task<void> AcceleratorController::changeConnection(std::function<void()> action,
                                                          std::optional<ProxyMode> targetMode) {
  refuseWhileChanging();
  // Remembered now, because stopping the tunnel changes state_ before the steps ask whether to
  // reconnect.
  const bool wasConnected = state_ == TunnelState::connected;
  busy_ = true;
  error_.reset();
  announce();
  // The steps begin running here; an exception they throw is stored in the task and surfaces when
  // settle awaits it.
  auto steps = changeSteps(std::move(action), targetMode, wasConnected);
  auto settling = settle(busy_, std::move(steps), true);
  co_await std::move(settling);
}

QCoro::Task<void> AcceleratorController::changeSteps(std::function<void()> action,
                                                     std::optional<ProxyMode> targetMode,
                                                     bool wasConnected) {
  if (wasConnected) {
    // The target mode decides, not the current one: going from direct to a proxied mode needs the
    // check, the reverse does not. It runs before the stop, so a refusal leaves the present
    // connection up.
    if (targetMode.value_or(mode_) != ProxyMode::direct) {
      auto checking = checkQuota();
      co_await std::move(checking);
    }
    auto stopping = stopForChange();
    co_await std::move(stopping);
  }
  // Runs only after the tunnel is confirmed down, so a failed stop leaves the settings untouched.
  // When nothing was connected, this is the whole change.
  action();
  if (wasConnected) {
    auto resuming = resumeAfterChange(true);
    co_await std::move(resuming);
  }
}

// Clears the flag and announces on success and failure alike, then passes the failure on. The flag
// is held by reference and must outlive the task; changeConnection passes the member busy_.
QCoro::Task<void> AcceleratorController::settle(bool& flag, QCoro::Task<void> work,
                                                bool showFailure) {
  std::exception_ptr failure;
  try {
    co_await std::move(work);
  } catch (...) {
    failure = std::current_exception();
    if (showFailure) fail(failure);
  }
  flag = false;
  announce();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> AcceleratorController::stopForChange() {
  co_await tunnel_->disconnect();
  // The request alone is not taken as proof; the new connection must not start until a status
  // reports disconnected.
  auto waiting = waitForTunnel(TunnelState::disconnected);
  co_await std::move(waiting);
}

QCoro::Task<void> AcceleratorController::resumeAfterChange(bool quotaChecked) {
  if ((!linkEnabled_ && !sessionReady()) || (mode_ != ProxyMode::direct && nodes().isEmpty())) {
    throw StateFailure(QStringLiteral("账号或线路尚未就绪，请重新加载后再试"));
  }
  if (mode_ != ProxyMode::direct && !quotaChecked) {
    auto checking = checkQuota();
    co_await std::move(checking);
  }
  // The change or a quota check may have altered the node list, so a fixed selection is looked up
  // again before it goes into the profile.
  if (mode_ != ProxyMode::direct && selection() != kAutoSelection &&
      !nodeWithId(nodes(), selection())) {
    throw StateFailure(QStringLiteral("所选线路已更新，请重新选择"));
  }
  beginConnection();
  const QString profile = profileJson();
  auto connecting = tunnel_->connect(profile);
  co_await std::move(connecting);
  auto waiting = waitForTunnel(TunnelState::connected);
  co_await std::move(waiting);
}

QCoro::Task<void> AcceleratorController::waitForTunnel(TunnelState target) {
  // A steady clock, so adjusting the system time neither shortens nor extends the wait.
  const auto deadline = std::chrono::steady_clock::now() + options_.tunnelWaitLimit;
  for (;;) {
    auto reading = readAndApplyStatus();
    co_await std::move(reading);
    if (state_ == target) co_return;
    // A failed tunnel ends the wait for either target, with the tunnel's own error text when there
    // is one.
    if (state_ == TunnelState::failed) {
      throw StateFailure(error_.value_or(QStringLiteral("切换节点失败")));
    }
    // Disconnected while waiting for connected is treated as a lost connection at once, without
    // using up the remaining time.
    if (target == TunnelState::connected && state_ == TunnelState::disconnected) {
      throw StateFailure(error_.value_or(QStringLiteral("新节点连接已断开")));
    }
    // Tested after the read, so the status is looked at at least once even with a zero limit.
    if (std::chrono::steady_clock::now() >= deadline) break;
    co_await sleepFor(options_.tunnelPoll);
  }
  throw StateFailure(target == TunnelState::disconnected
                         ? QStringLiteral("断开原节点超时，未启动新连接")
                         : QStringLiteral("连接新节点超时，请检查连接状态"));
}

QCoro::Task<void> AcceleratorController::setMode(ProxyMode mode) {
  if (mode == mode_) co_return;
  auto changing = changeConnection(
      [this, mode] {
        // The setting is written before the member changes, so an exception from the write leaves
        // mode_ as it was.
        store_->writeSetting(storeKeys::mode, enumName(mode));
        mode_ = mode;
      },
      mode);
  co_await std::move(changing);
}

QCoro::Task<void> AcceleratorController::select(QString id, Direction direction) {
  // Candidates come from the requested direction, which may differ from the current one. Even
  // automatic selection is refused if that direction has no nodes.
  const QList<ProxyNode> candidates = nodesInDirection(sourceNodes(), direction);
  if (candidates.isEmpty() || (id != kAutoSelection && !nodeWithId(candidates, id))) {
    throw StateFailure(QStringLiteral("当前方向没有此节点，请刷新线路"));
  }
  // Choosing what is already chosen must not restart a running tunnel.
  if (direction == direction_ && id == selection()) co_return;
  auto changing = changeConnection([this, id, direction] {
    store_->writeSetting(storeKeys::selection(direction), id);
    if (direction != direction_) store_->writeSetting(storeKeys::direction, enumName(direction));
    direction_ = direction;
    selections_[direction] = id;
  });
  co_await std::move(changing);
}

void AcceleratorController::dropMissingSelections() {
  const QList<ProxyNode> all = sourceNodes();
  // Both directions are checked, so a vanished node is also dropped from the direction not in use
  // now.
  for (const Direction direction : {Direction::out, Direction::home}) {
    const QString selected = selections_.value(direction, kAutoSelection);
    if (selected == kAutoSelection) continue;
    if (!nodeWithId(nodesInDirection(all, direction), selected)) {
      selections_[direction] = kAutoSelection;
    }
  }
}

// ---- Quota ----

QCoro::Task<void> AcceleratorController::checkQuota(bool forOfficial) {
  // Link connections are exempt from the quota unless the caller asks for the official check
  // explicitly.
  if (linkEnabled_ && !forOfficial) co_return;
  // The strict refresh below throws without a subscription, so a missing subscription or quota is
  // first filled by fetching the whole subscription.
  if ((!officialSubscription_ || !officialSubscription_->quota()) && session_) {
    const AccountSession session = *session_;
    auto fetching = subscriptionApi_->fetch(session.origin(), session.token());
    OfficialSubscription fetched = co_await std::move(fetching);
    // The session may change during the fetch; storing this answer would give the new account the
    // old one's lines.
    if (sessionToken() != session.token()) throw StateFailure(kAccountChanged);
    if (!fetched.quota()) {
      throw StateFailure(QStringLiteral("流量规则尚未同步，请稍后更新线路"));
    }
    auto saving = saveOfficial(fetched);
    co_await std::move(saving);
    officialSubscription_ = fetched;
    dropMissingSelections();
    announce();
  }
  auto refreshing = refreshQuota(true);
  co_await std::move(refreshing);
  if (officialSubscription_ && quotaUsedUp(officialSubscription_->quota())) {
    throw StateFailure(kQuotaUsedUp);
  }
}

// Strict callers need a definite answer: unmet conditions throw, and a refresh already running is
// waited for. Other callers simply return in those cases, so two refreshes never overlap through
// this method.
QCoro::Task<void> AcceleratorController::refreshQuota(bool strict) {
  if (!session_ || !officialSubscription_ || needsLogin_) {
    if (strict) throw StateFailure(QStringLiteral("账号或线路尚未就绪，请稍后再试"));
    co_return;
  }
  if (!officialSubscription_->quota() && !strict) co_return;
  if (!quotaRefreshing_) {
    auto running = runQuotaRefresh(strict);
    co_await std::move(running);
    co_return;
  }
  if (!strict) co_return;
  auto waiting = waitForQuotaRefresh(sessionToken());
  co_await std::move(waiting);
}

QCoro::Task<void> AcceleratorController::runQuotaRefresh(bool strict) {
  quotaRefreshing_ = true;
  // Noted at the start, so failed attempts also count towards the pause that tick keeps between
  // refreshes.
  quotaAttemptAt_ = QDateTime::currentDateTime();
  const AccountSession session = *session_;
  const QString token = session.token();
  announce();

  std::exception_ptr failure;
  try {
    auto fetching = subscriptionApi_->accountQuota(session.origin(), token);
    const AccountQuota quota = co_await std::move(fetching);
    if (sessionToken() != token) {
      // This early return skips the common ending, so the flag has to be cleared here or waiters
      // would run into their time limit.
      quotaRefreshing_ = false;
      announce();
      co_return;
    }
    // Tested again, because the subscription may have gone while the request was under way.
    if (officialSubscription_) {
      const OfficialSubscription updated = officialSubscription_->withQuota(quota);
      officialSubscription_ = updated;
      quotaMessage_.reset();
      quotaError_ = nullptr;
      quotaNotice_.reset();
      auto saving = saveOfficial(updated);
      co_await std::move(saving);
    }
  } catch (...) {
    failure = std::current_exception();
  }

  std::exception_ptr raised;
  if (failure) {
    // A failure that belongs to an earlier account is not stored as the present account's quota
    // error.
    if (sessionToken() != token) {
      if (strict) raised = std::make_exception_ptr(StateFailure(kAccountChanged));
    } else {
      // Kept as a member so that waitForQuotaRefresh can raise the same failure for callers that
      // did not run the refresh themselves.
      quotaError_ = failure;
      const bool hasQuota = officialSubscription_ && officialSubscription_->quota();
      quotaMessage_ = hasQuota ? QStringLiteral("暂未同步，显示上次数据")
                               : QStringLiteral("暂时无法获取流量，请稍后重试");
      if (strict) raised = std::make_exception_ptr(QuotaSyncFailure(failure));
    }
  }
  // Cleared before the rethrow, so waiting callers go on after a failure too.
  quotaRefreshing_ = false;
  announce();
  if (raised) std::rethrow_exception(raised);
}

QCoro::Task<void> AcceleratorController::waitForQuotaRefresh(std::optional<QString> token) {
  const auto deadline = std::chrono::steady_clock::now() + options_.quotaWaitLimit;
  while (quotaRefreshing_) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw QuotaSyncFailure(
          std::make_exception_ptr(TimeoutFailure(QStringLiteral("Quota sync still pending"))));
    }
    co_await sleepFor(options_.quotaPoll);
  }
  // The token was taken when the wait began; a different one now means the result concerns another
  // account.
  if (sessionToken() != token) throw StateFailure(kAccountChanged);
  if (quotaError_) throw QuotaSyncFailure(quotaError_);
}

// ---- While connected ----

QCoro::Task<void> AcceleratorController::tick(QDateTime now) {
  if (state_ != TunnelState::connected || busy_ || switchingAccount_) co_return;
  const int revision = stateRevision_;
  // Checked after the traffic and observation awaits. The revision catches a quick reconnect:
  // connected at revision 4, then disconnected at 5 and connected at 6, looks the same by state
  // alone, but 6 differs from 4.
  const auto stale = [&] {
    return state_ != TunnelState::connected || busy_ || switchingAccount_ ||
           stateRevision_ != revision;
  };

  const bool officialQuota =
      !linkEnabled_ && officialSubscription_ && officialSubscription_->quota().has_value();
  // secsTo counts whole seconds, so 29.9 s gives 29 and waits, while 30 s passes. The first
  // attempt needs no earlier time.
  if (officialQuota && !quotaRefreshing_ &&
      (!quotaAttemptAt_ || quotaAttemptAt_->secsTo(now) > 29)) {
    // Not awaited: its outcome shows as the quota message.
    [](AcceleratorController* self) -> QCoro::Task<void> {
      // The controller is a parameter, not a capture: parameters live in the coroutine frame,
      // while captures would vanish with the temporary lambda at the first suspension.
      try {
        auto refreshing = self->refreshQuota(false);
        co_await std::move(refreshing);
      } catch (...) {
      }
    }(this);
  }

  // Judged by the figures held now; a refresh just started may finish later, and a following tick
  // then acts on it.
  if (!linkEnabled_ && officialSubscription_ && quotaUsedUp(officialSubscription_->quota())) {
    fail(std::make_exception_ptr(StateFailure(kQuotaUsedUp)));
    co_await tunnel_->disconnect();
    auto reading = readAndApplyStatus();
    co_await std::move(reading);
    co_return;
  }

  const std::optional<QString> report = co_await tunnel_->traffic();
  if (stale()) co_return;
  if (report && !report->isEmpty()) traffic_.addReport(now, *report);

  // Seconds 0, 5, 10 and so on take an observation; a tick that misses such a second leaves it to
  // the next multiple.
  if (now.time().second() % 5 == 0) {
    const std::optional<QString> observation = co_await tunnel_->observation();
    if (stale()) co_return;
    if (observation && !observation->isEmpty()) {
      // With exceptions off, malformed text yields a discarded value, which is not an object and
      // is therefore ignored.
      const auto json = nlohmann::json::parse(observation->toStdString(), nullptr, false);
      if (json.is_object()) {
        const auto current = json.find("current");
        if (current != json.end() && current->is_string() && !current->get<std::string>().empty()) {
          currentNodeId_ = QString::fromStdString(current->get<std::string>());
        }
        const auto delays = json.find("delays");
        if (delays != json.end() && delays->is_object()) {
          for (const auto& [id, delay] : delays->items()) {
            // Skipping a non-number keeps the node's earlier latency. A negative delay does
            // overwrite it, with an empty entry, and fractions are cut off: 83.7 becomes 83.
            if (!delay.is_number()) continue;
            const double milliseconds = delay.get<double>();
            latencies_[QString::fromStdString(id)] =
                milliseconds < 0 ? std::nullopt
                                 : std::optional<int>(static_cast<int>(milliseconds));
          }
        }
      }
    }
  }
  announce();
}

// ---- Speed test ----

QCoro::Task<SpeedResult> AcceleratorController::speedTest(SpeedTesterFactory factory,
                                                          bool viaProxy) {
  // Port 0 is what the factory receives for a direct test; a proxied test requires at least 1.
  int port = 0;
  if (viaProxy) {
    if (state_ != TunnelState::connected) {
      throw StateFailure(QStringLiteral("请先开启加速再测加速线路"));
    }
    port = co_await tunnel_->httpPort();
    if (port < 1) throw StateFailure(QStringLiteral("暂时取不到加速线路，请稍后再试"));
  }
  const std::shared_ptr<SpeedTester> tester = factory(port);
  QString route = QStringLiteral("本地直连");
  if (viaProxy) {
    // The route name is fixed before the test starts, so a node change during the run does not
    // relabel the result.
    const auto node = displayNode();
    route = node ? node->name() : QStringLiteral("加速线路");
  }
  auto running = tester->run(route);
  const SpeedResult result = co_await std::move(running);

  // Copied after the test has finished, so results added by another test in the meantime are kept.
  QList<SpeedResult> history = speedHistory_;
  history.prepend(result);
  // Newest come first, so cutting the end drops the oldest: a 21st result pushes out the first
  // one.
  if (history.size() > kMaxSpeedHistory) history.resize(kMaxSpeedHistory);
  QList<nlohmann::ordered_json> stored;
  for (const SpeedResult& entry : history) stored.append(entry.toJson());
  // The result is kept in memory even when the list cannot be saved; that failure passes on.
  speedHistory_ = history;
  announce();
  auto writing = store_->writeList(storeKeys::speedHistory, stored);
  co_await std::move(writing);
  co_return result;
}

}  // namespace tervane::app
