#include "desktop/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tervane {
namespace {

// Scripted parts: every action is logged, and one chosen action (or network command) fails.
struct Script {
  // The watcher's thread logs too: tests that run it read the log through Entries().
  void Add(std::string entry) {
    std::lock_guard lock(logMu);
    log.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() {
    // Returns a copy made under the lock, so the caller can walk through it while the watcher goes
    // on logging.
    std::lock_guard lock(logMu);
    return log;
  }

  // Guards `log` only. The other plain fields are set while no other thread is using them.
  std::mutex logMu;
  std::vector<std::string> log;
  std::string failAt;           // "core", "tun", "forwarder"
  std::size_t failCommand = 0;  // the network command (counted from 1) that fails; 0: none
  std::size_t failArmed = 0;    // how many of the next commands fail
  // Counts every network command run, undo commands included. A trial Start() that succeeds leaves
  // here the number of commands a connection needs.
  std::size_t commands = 0;
  bool stickAfterFailure = false;  // the command after the failing one fails every time it runs
  // Set by the failing command and used up by the one after it, which is then remembered in
  // `sticky`.
  bool stickNext = false;
  std::optional<Command> sticky;
  bool adapterExists = false;
  std::int64_t now = 1700000000000;
  // Atomic because a test sets it while the watcher's thread exists.
  std::atomic<bool> failAll{false};  // every network command fails
};

// A device without packets: reads give zero bytes and writes succeed. Only its closing is logged,
// since that is the step whose place in the teardown matters.
class LoggedDevice final : public tun::TunDevice {
 public:
  explicit LoggedDevice(Script& script) : script_(script) {}
  Result<std::size_t> Receive(std::span<std::uint8_t>, tun::PacketOffload&) override {
    return std::size_t{0};
  }
  void Interrupt() override {}
  Fault Send(std::span<const std::uint8_t>, const tun::PacketOffload&) override {
    return std::nullopt;
  }
  std::string Name() const override { return "TervaneTUN"; }
  void Close() override { script_.Add("device closed"); }

 private:
  Script& script_;
};

class LoggedForwarder final : public PacketForwarder {
 public:
  LoggedForwarder(Script& script, int port) : script_(script), port_(port) {}
  Fault Start() override {
    script_.Add("forwarder to " + std::to_string(port_));
    if (script_.failAt == "forwarder") return Failure("listen: address not available");
    return std::nullopt;
  }
  void ResetAndRefuse() override { script_.Add("forwarder refuses"); }
  void Resume() override { script_.Add("forwarder carries again"); }
  void Stop() override { script_.Add("forwarder stopped"); }

 private:
  Script& script_;
  int port_;
};

// The parts capture `s` by reference, so the Script must outlive the Session and each test can
// change its switches while the session runs.
SessionParts ScriptedParts(Script& s) {
  SessionParts parts;
  parts.interfaceExists = [&s](std::string_view name) {
    s.Add("exists? " + std::string(name));
    return s.adapterExists;
  };
  parts.physicalInterface = [&s]() -> Result<std::string> {
    s.Add("physical");
    return std::string("eth0");
  };
  parts.startCore = [&s](std::string_view, std::string_view device,
                         std::uint32_t mark) -> Result<int> {
    // The entry records the device and the mark, which shows that the physical interface's name
    // and socketMark both reach the core.
    s.Add("core on " + std::string(device) + " mark " + std::to_string(mark));
    if (s.failAt == "core") return Failure("启动 Xray: bind failed");
    // The port the forwarder must be given. It shows up again in the entry "forwarder to 1080".
    return 1080;
  };
  parts.stopCore = [&s]() -> Fault {
    s.Add("core stopped");
    return std::nullopt;
  };
  parts.openTun = [&s](std::string_view name, int mtu) -> Result<std::shared_ptr<tun::TunDevice>> {
    s.Add("tun " + std::string(name) + " " + std::to_string(mtu));
    if (s.failAt == "tun") return Failure("operation not permitted");
    return std::shared_ptr<tun::TunDevice>(std::make_shared<LoggedDevice>(s));
  };
  parts.makeForwarder = [&s](std::shared_ptr<tun::TunDevice>, int port) {
    return std::unique_ptr<PacketForwarder>(std::make_unique<LoggedForwarder>(s, port));
  };
  parts.newNetwork = [&s] {
    // The checks run in a fixed order: the numbered failure, then the sticky command, then
    // failAll, then failArmed. An earlier one returns at once, so failArmed counts down only for
    // commands that nothing else has failed.
    return std::make_unique<Network>([&s](const Command& c) -> Result<std::string> {
      s.Add("run " + c.Name);
      ++s.commands;
      // The count has already been raised, so the first command is number 1 and a failCommand of 0
      // never matches.
      if (s.commands == s.failCommand) {
        s.stickNext = s.stickAfterFailure;
        return Failure(c.Name + ": exit status 1: refused");
      }
      // After a failed change the next command is the first undo. It is remembered here and fails
      // on the check right below, and again whenever the same command is repeated.
      if (s.stickNext) {
        s.sticky = c;
        s.stickNext = false;
      }
      if (s.sticky && *s.sticky == c) return Failure(c.Name + ": exit status 1: stuck");
      if (s.failAll) return Failure(c.Name + ": exit status 1: down");
      if (s.failArmed > 0) {
        --s.failArmed;
        return Failure(c.Name + ": exit status 1: busy");
      }
      return std::string();
    });
  };
  parts.nowMillis = [&s] { return s.now; };
  parts.socketMark = 7;
  return parts;
}

std::size_t Count(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry));
}

TEST(Session, StartsInOrderAndStopsInReverse) {
  Script s;
  Session session(ScriptedParts(s));
  EXPECT_EQ(session.Status().state, "disconnected");
  ASSERT_FALSE(session.Start("{}"));
  const std::vector<std::string> head(s.log.begin(), s.log.begin() + 5);
  EXPECT_EQ(head, (std::vector<std::string>{"exists? TervaneTUN", "physical", "core on eth0 mark 7",
                                            "tun TervaneTUN 1500", "forwarder to 1080"}));
  EXPECT_GT(s.commands, 0u);
  EXPECT_EQ(session.Status().state, "connected");
  EXPECT_EQ(session.Status().startedAt, s.now);

  s.now += 5000;
  const auto again = session.Start("{}");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text(), "已有连接正在运行");
  EXPECT_EQ(session.Status().startedAt, s.now - 5000);

  s.log.clear();
  ASSERT_FALSE(session.Stop());
  ASSERT_GE(s.log.size(), 3u);
  EXPECT_EQ(s.log[s.log.size() - 3], "forwarder stopped");
  EXPECT_EQ(s.log[s.log.size() - 2], "device closed");
  EXPECT_EQ(s.log.back(), "core stopped");
  ASSERT_GE(s.log.size(), 2u);
  EXPECT_EQ(s.log[0], "forwarder refuses") << "carried connections end while routed through it";
  EXPECT_EQ(s.log[1].rfind("run ", 0), 0u) << "routes are undone before the adapter closes";
  EXPECT_EQ(session.Status().state, "disconnected");
  EXPECT_EQ(session.Status().startedAt, 0);
  EXPECT_FALSE(session.Stop()) << "stopping an idle session succeeds";
}

TEST(Session, RefusalsBeforeAnythingStarts) {
  Script s;
  s.adapterExists = true;
  Session session(ScriptedParts(s));
  const auto failed = session.Start("{}");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text(), "TUN 网卡已存在，请先断开原连接");
  // The check for an existing adapter is the only action. The refusal leaves nothing to roll back,
  // so not even a stop of the core is logged.
  EXPECT_EQ(s.log, std::vector<std::string>{"exists? TervaneTUN"});
}

TEST(Session, FailuresRollEverythingBack) {
  struct Case {
    std::string failAt;  // empty: the last network change fails
    std::string wantPrefix;
  };
  const Case cases[] = {
      {"core", "启动 Xray: bind failed"},
      {"tun", "创建 TUN（需要管理员权限）: operation not permitted"},
      {"forwarder", "listen: address not available"},
      {"", ""},
  };
  // A trial connection that counts the network commands, so the last case can fail the final one
  // without a fixed number. If it takes 8 commands, failCommand becomes 8 and everything before it
  // has to be undone.
  Script probe;
  Session counted(ScriptedParts(probe));
  ASSERT_FALSE(counted.Start("{}"));
  for (const auto& c : cases) {
    Script s;
    s.failAt = c.failAt;
    s.failCommand = c.failAt.empty() ? probe.commands : 0;
    Session session(ScriptedParts(s));
    const auto failed = session.Start("{}");
    ASSERT_TRUE(failed) << c.failAt;
    EXPECT_EQ(failed->text().rfind(c.wantPrefix, 0), 0u) << failed->text();
    EXPECT_EQ(session.Status().state, "disconnected") << c.failAt;
    // The core is stopped once in every case, even when its own start was what failed.
    EXPECT_EQ(Count(s.log, "core stopped"), 1u) << c.failAt;
    // The device may be closed only if it was opened, which is not so when the core or the TUN
    // itself failed.
    const bool deviceOpened = c.failAt != "core" && c.failAt != "tun";
    EXPECT_EQ(Count(s.log, "device closed"), deviceOpened ? 1u : 0u) << c.failAt;
    EXPECT_EQ(s.log.back(), "core stopped") << c.failAt;
  }
}

TEST(Session, AFailedRestoreKeepsTheConnectionForTheNextStop) {
  Script s;
  Session session(ScriptedParts(s));
  ASSERT_FALSE(session.Start("{}"));
  s.failArmed = 1;  // the first undo command fails once
  const auto failed = session.Stop();
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->text().find("busy"), std::string::npos);
  EXPECT_EQ(session.Status().state, "connected");
  EXPECT_EQ(Count(s.log, "core stopped"), 0u);
  EXPECT_EQ(s.log.back(), "forwarder carries again") << "the routes still lead into it";

  s.log.clear();
  ASSERT_FALSE(session.Stop());
  EXPECT_EQ(s.log.size(), 5u)
      << "refusing again, only the failed command retried, then the teardown";
  EXPECT_EQ(session.Status().state, "disconnected");
}

// Start() fails on its last change and the rollback then fails too. The fault carries both texts,
// and the state is "disconnecting", unlike a failed Stop() of a working connection, which stays
// "connected".
TEST(Session, ARollbackWhoseRestoreFailsReportsDisconnecting) {
  Script probe;
  Session counted(ScriptedParts(probe));
  ASSERT_FALSE(counted.Start("{}"));
  Script s;
  s.failCommand = probe.commands;  // the last change of a connection fails,
  s.stickAfterFailure = true;      // and so does the first undo, every time
  Session session(ScriptedParts(s));
  const auto failed = session.Start("{}");
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->text().find("refused"), std::string::npos);
  EXPECT_NE(failed->text().find("stuck"), std::string::npos);
  EXPECT_EQ(session.Status().state, "disconnecting");
  // Lets the stuck command succeed. The count is already past failCommand, so nothing sets it
  // again.
  s.sticky.reset();
  ASSERT_FALSE(session.Stop());
  EXPECT_EQ(session.Status().state, "disconnected");
}

TEST(Session, TheDestructorOnlyStopsAConnectionNobodyStopped) {
  struct Case {
    const char* label;
    bool stop;
    bool stopFails;  // every undo command fails during that Stop
    bool startAgain;
    bool wantTeardown;
  };
  // Any Stop() call, even a failed one, takes the duty of cleaning up away from the destructor,
  // and a new Start() gives it back. In the "stop failed" case undo commands are still waiting,
  // yet the destructor does not retry them.
  const Case cases[] = {
      {"never stopped", false, false, false, true},
      {"stopped", true, false, false, false},
      {"stop failed", true, true, false, false},
      {"stopped, then connected again", true, false, true, true},
  };
  for (const auto& c : cases) {
    Script s;
    // The optional lets the test choose the moment of destruction and read the log afterwards,
    // since `s` lives on.
    std::optional<Session> session(std::in_place, ScriptedParts(s));
    ASSERT_FALSE(session->Start("{}")) << c.label;
    if (c.stop) {
      // 1000 is far more than the undo commands of one connection, so each of them fails.
      s.failArmed = c.stopFails ? 1000 : 0;
      EXPECT_EQ(session->Stop().has_value(), c.stopFails) << c.label;
      s.failArmed = 0;  // a retry would now succeed, and show in the log
    }
    if (c.startAgain) {
      ASSERT_FALSE(session->Start("{}")) << c.label;
    }
    // What is logged from here on comes from the destructor alone.
    s.log.clear();
    session.reset();
    if (c.wantTeardown) {
      EXPECT_EQ(Count(s.log, "core stopped"), 1u) << c.label;
      EXPECT_EQ(Count(s.log, "device closed"), 1u) << c.label;
    } else {
      EXPECT_EQ(s.log, std::vector<std::string>{}) << c.label;
    }
  }
}

// The watcher's questions about the core: answers in order (false beyond them); the call numbered
// `holdCall` (from 1) waits until Release().
struct CoreWatch {
  bool Ask() {
    std::unique_lock lock(mu);
    // The call is counted and announced before any waiting, so WaitForCalls(1) returns while
    // question 1 is still held.
    const std::size_t call = ++calls;
    changed.notify_all();
    // Waiting gives up the mutex, so the test can still count calls and call Release(). The
    // condition also covers a Release() that comes first and guards against false wakeups.
    if (call == holdCall) changed.wait(lock, [this] { return released; });
    // Uses this call's own number, because `calls` may have grown during the wait. With one
    // answer, call 1 gets answers[0] and call 2 gets false.
    return call <= answers.size() && answers[call - 1];
  }
  bool WaitForCalls(std::size_t n) {
    std::unique_lock lock(mu);
    // Gives false after ten seconds, so a session that never asks fails the test instead of
    // blocking it.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= n; });
  }
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    changed.notify_all();
  }

  std::mutex mu;
  std::condition_variable changed;
  std::size_t calls = 0;
  // Set this and `holdCall` before Start(), since the watcher may ask from then on.
  std::vector<bool> answers;
  std::size_t holdCall = 0;
  bool released = false;
};

// The 1 ms interval makes the watcher ask almost at once, which keeps the tests short.
SessionParts WatchedParts(Script& s, CoreWatch& watch) {
  SessionParts parts = ScriptedParts(s);
  parts.coreLost = [&watch] { return watch.Ask(); };
  parts.coreWatchInterval = std::chrono::milliseconds(1);
  return parts;
}

// Waits for `done`, giving up after a generous while so that a broken watcher fails the test
// instead of hanging it.
template <class Done>
bool Eventually(Done done) {
  // The steady clock is not moved by changes to the system time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Session, ALostCoreEndsTheConnectionAsADisconnectDoes) {
  for (const bool restoreFails : {false, true}) {
    SCOPED_TRACE(restoreFails ? "restore fails" : "restore succeeds");
    Script s;
    CoreWatch watch;
    watch.answers = {true};
    watch.holdCall = 1;
    Session session(WatchedParts(s, watch));
    ASSERT_FALSE(session.Start("{}"));
    ASSERT_TRUE(watch.WaitForCalls(1)) << "nobody watches the core while connected";
    const std::size_t before = s.Entries().size();
    s.failAll = restoreFails;
    watch.Release();

    // Entries are only added under the session's lock, so once one shows, Status waits for the
    // whole teardown.
    ASSERT_TRUE(Eventually([&] { return s.Entries().size() > before; }));
    const auto status = session.Status();
    const auto all = s.Entries();
    const std::vector<std::string> teardown(all.begin() + static_cast<std::ptrdiff_t>(before),
                                            all.end());
    ASSERT_GE(teardown.size(), 2u);
    EXPECT_EQ(teardown[0], "forwarder refuses");
    EXPECT_EQ(teardown[1].rfind("run ", 0), 0u) << "the network is restored next";
    if (!restoreFails) {
      EXPECT_EQ(status.state, "disconnected");
      EXPECT_EQ(status.startedAt, 0);
      ASSERT_GE(teardown.size(), 3u);
      EXPECT_EQ(std::vector<std::string>(teardown.end() - 3, teardown.end()),
                (std::vector<std::string>{"forwarder stopped", "device closed", "core stopped"}));
      continue;
    }
    // As after a failed disconnect: still connected, the commands kept for the next Stop.
    EXPECT_EQ(status.state, "connected");
    EXPECT_EQ(Count(teardown, "core stopped"), 0u);
    s.failAll = false;
    ASSERT_FALSE(session.Stop());
    EXPECT_EQ(session.Status().state, "disconnected");
    EXPECT_EQ(Count(s.Entries(), "device closed"), 1u);
  }
}

// The watcher asks about the first connection and gets its answer only after that one has ended
// and another has begun. Acting on the late "lost" would tear down a healthy connection.
TEST(Session, AnAnswerAboutAnEarlierConnectionLeavesTheNextOneAlone) {
  Script s;
  CoreWatch watch;
  watch.answers = {true};  // "lost", about the first connection's core
  watch.holdCall = 1;
  Session session(WatchedParts(s, watch));
  ASSERT_FALSE(session.Start("{}"));
  ASSERT_TRUE(watch.WaitForCalls(1));
  // Stop() has to return while the question is still held, so the watcher must not ask under a
  // lock that Stop() needs.
  ASSERT_FALSE(session.Stop());
  // Gives the second connection a start time of its own, so the check at the end shows that it is
  // this one still running.
  s.now += 1000;
  ASSERT_FALSE(session.Start("{}"));
  watch.Release();
  // Two more questions: the stale answer has been dealt with.
  ASSERT_TRUE(watch.WaitForCalls(3));
  EXPECT_EQ(session.Status().state, "connected");
  EXPECT_EQ(session.Status().startedAt, s.now);
  EXPECT_EQ(Count(s.Entries(), "core stopped"), 1u) << "only the Stop() stopped anything";
}

// The self-check runs on the watcher after each connect; what it found about a connection that
// has since been replaced is dropped, and a disconnect clears it.
TEST(Session, TheSelfCheckIsReportedOnlyForTheConnectionItChecked) {
  Script s;
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> asked;
  bool released = false;
  SessionParts parts = ScriptedParts(s);
  parts.coreWatchInterval = std::chrono::milliseconds(1);
  parts.leakCheck = [&](std::string_view physical) {
    std::unique_lock lock(mu);
    asked.emplace_back(physical);
    changed.notify_all();
    const bool first = asked.size() == 1;
    if (first) changed.wait(lock, [&] { return released; });
    return first ? LeakChecks{"leaked", "direct", "direct"} : LeakChecks{"ok", "blocked", "ok"};
  };
  Session session(std::move(parts));
  const auto askedTimes = [&](std::size_t n) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return asked.size() >= n; });
  };

  ASSERT_FALSE(session.Start("{}"));
  ASSERT_TRUE(askedTimes(1)) << "no self-check after the connect";
  EXPECT_EQ(session.Status().state, "connected");
  EXPECT_FALSE(session.Status().checks) << "reported before it ran";

  ASSERT_FALSE(session.Stop());
  ASSERT_FALSE(session.Start("{}"));
  {
    std::lock_guard lock(mu);
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(askedTimes(2)) << "the new connection was not checked";
  ASSERT_TRUE(Eventually([&] { return session.Status().checks.has_value(); }));
  EXPECT_EQ(*session.Status().checks, (LeakChecks{"ok", "blocked", "ok"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"eth0", "eth0"})) << "checked on the physical side";

  ASSERT_FALSE(session.Stop());
  EXPECT_FALSE(session.Status().checks);
}

// The watcher follows the physical network: a new interface gets the core rebound and what was
// carried reset; no interface at all leaves the connection as it is (checked once more); the same
// interface back after none resets what was carried without a rebind. Each follow runs the
// self-check again.
TEST(Session, ANetworkChangeRebindsTheCoreAndResetsWhatWasCarried) {
  struct Shared {
    std::atomic<bool> changed{false};
    std::mutex mu;
    std::optional<std::string> physical = std::string("eth0");  // none: no physical network
    std::atomic<int> checks{0};
  };
  class ScriptedWatch final : public NetworkChangeWatch {
   public:
    explicit ScriptedWatch(Shared& shared) : shared_(shared) {}
    bool Changed() override { return shared_.changed.exchange(false); }

   private:
    Shared& shared_;
  };
  Script s;
  Shared shared;
  SessionParts parts = ScriptedParts(s);
  parts.coreWatchInterval = std::chrono::milliseconds(1);
  parts.watchNetwork = [&shared]() -> Result<std::unique_ptr<NetworkChangeWatch>> {
    return std::unique_ptr<NetworkChangeWatch>(std::make_unique<ScriptedWatch>(shared));
  };
  parts.physicalWhileConnected = [&shared]() -> Result<std::string> {
    std::lock_guard lock(shared.mu);
    if (!shared.physical) return Failure("未找到默认网络接口");
    return *shared.physical;
  };
  parts.rebindCore = [&s](std::string_view device) -> Fault {
    s.Add("core rebound to " + std::string(device));
    return std::nullopt;
  };
  parts.leakCheck = [&shared](std::string_view) {
    ++shared.checks;
    return LeakChecks{"ok", "ok", "ok"};
  };
  Session session(std::move(parts));
  ASSERT_FALSE(session.Start("{}"));
  ASSERT_TRUE(Eventually([&] { return shared.checks == 1; }));

  // One change, then waits until the watcher has dealt with it (it ran the self-check again, or
  // the lookup found nothing).
  bool connected = true;
  const auto change = [&](std::optional<std::string> physical, int checksAfter) {
    const std::size_t before = s.Entries().size();
    {
      std::lock_guard lock(shared.mu);
      shared.physical = std::move(physical);
    }
    shared.changed = true;
    EXPECT_TRUE(Eventually([&] { return !shared.changed && shared.checks == checksAfter; }));
    // Entries are added under the session's lock, so Status waits for a follow in progress.
    EXPECT_EQ(session.Status().state, connected ? "connected" : "disconnected");
    const auto all = s.Entries();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  };
  EXPECT_EQ(change(std::string("eth0"), 1), std::vector<std::string>{}) << "the same interface";
  EXPECT_EQ(change(std::string("eth1"), 2),
            (std::vector<std::string>{"forwarder refuses", "core rebound to eth1",
                                      "forwarder carries again"}));
  EXPECT_EQ(change(std::nullopt, 3), std::vector<std::string>{}) << "no network: only checked";
  EXPECT_EQ(change(std::nullopt, 3), std::vector<std::string>{}) << "still none";
  EXPECT_EQ(change(std::string("eth1"), 4),
            (std::vector<std::string>{"forwarder refuses", "forwarder carries again"}))
      << "the same interface back after none";

  ASSERT_FALSE(session.Stop());
  connected = false;
  EXPECT_EQ(change(std::string("wlan0"), 4), std::vector<std::string>{}) << "not connected";
}

}  // namespace
}  // namespace tervane
