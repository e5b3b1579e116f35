#include "core/node_addresses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "config/profile.h"
#include "config/xray_config.h"

namespace tervane {
namespace {

using nlohmann::json;

// The five nodes become the outbounds node-0 to node-4 in this order. Two share node.example, one
// has a literal address, and gone.example is the name later left without an answer.
json GlobalDocument() {
  auto profile = DecodeProfile(R"({"mode":"global","direction":"out","selected":"auto","nodes":[
    {"id":"t","name":"T","type":"trojan","server":"node.example","port":443,"password":"p"},
    {"id":"v","name":"V","type":"vless","server":"node.example","port":8443,"uuid":"u",
     "security":"tls","network":"ws","path":"/ws"},
    {"id":"w","name":"W","type":"vless","server":"other.example","port":8443,"uuid":"u",
     "security":"tls","network":"ws","path":"/ws","host":"cdn.example"},
    {"id":"s","name":"S","type":"ss","server":"192.0.2.10","port":8388,"method":"aes-128-gcm",
     "password":"p"},
    {"id":"x","name":"X","type":"ss","server":"gone.example","port":8388,"method":"aes-128-gcm",
     "password":"p"}]})");
  EXPECT_TRUE(profile.ok());
  auto document = BuildXrayDocument(profile.value(), 1080, 1081);
  EXPECT_TRUE(document.ok()) << document.failure().text();
  return document.value();
}

// The reference points into the document passed in, so that document has to stay alive. An unknown
// tag throws, which fails the test instead of comparing against nothing.
const json& Outbound(const json& document, const std::string& tag) {
  for (const auto& outbound : document["outbounds"]) {
    if (outbound["tag"] == tag) return outbound;
  }
  throw std::runtime_error("no outbound " + tag);
}

TEST(NodeAddresses, HostNamesArePinnedAndStillNamedForTlsAndWebSocket) {
  json document = GlobalDocument();
  EXPECT_EQ(NodeHostNames(document),
            (std::vector<std::string>{"node.example", "other.example", "gone.example"}));

  PinNodeAddresses(document, {{"node.example", "192.0.2.10"}, {"other.example", "2001:db8::1"}});

  const json& trojan = Outbound(document, "node-0");
  EXPECT_EQ(trojan["settings"]["servers"][0]["address"], "192.0.2.10");
  EXPECT_EQ(trojan["streamSettings"]["tlsSettings"]["serverName"], "node.example");

  const json& vless = Outbound(document, "node-1");
  EXPECT_EQ(vless["settings"]["vnext"][0]["address"], "192.0.2.10");
  EXPECT_EQ(vless["streamSettings"]["tlsSettings"]["serverName"], "node.example");
  EXPECT_EQ(vless["streamSettings"]["wsSettings"]["headers"]["Host"], "node.example");

  // This node sets its own WebSocket host, which is kept rather than replaced by its server name.
  const json& withHost = Outbound(document, "node-2");
  EXPECT_EQ(withHost["settings"]["vnext"][0]["address"], "2001:db8::1");
  EXPECT_EQ(withHost["streamSettings"]["wsSettings"]["headers"]["Host"], "cdn.example");

  EXPECT_EQ(Outbound(document, "node-3")["settings"]["servers"][0]["address"], "192.0.2.10");
  EXPECT_EQ(Outbound(document, "node-4")["settings"]["servers"][0]["address"], "gone.example")
      << "a name that did not resolve is left to the core";
  // Pinned servers now hold addresses, so a second listing shows only the name still to be
  // resolved.
  EXPECT_TRUE(NodeHostNames(document) == std::vector<std::string>{"gone.example"});
}

TEST(NodeAddresses, ResolvesThroughTheSystemResolver) {
  const auto found = ResolveHosts({"localhost", "name.invalid"});
  ASSERT_TRUE(found.contains("localhost"));
  EXPECT_EQ(found.at("localhost"), "127.0.0.1");
  // A name that fails is missing from the result, not present with an empty address. The .invalid
  // ending is reserved and never resolves.
  EXPECT_FALSE(found.contains("name.invalid"));
}

// Lookups that answer after `delay`, counting how many run at once and how many ever began.
struct CountedLookups {
  std::chrono::microseconds delay{0};
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> begun{0};

  static HostLookup Of(const std::shared_ptr<CountedLookups>& counted) {
    // The lookup shares ownership of the counters, because lookups may still be running after
    // ResolveHosts has returned at its deadline.
    return [counted](const std::string& host) {
      counted->begun++;
      const int now = ++counted->running;
      int seen = counted->most.load();
      // Raises the peak without losing a higher value from another thread. A failed exchange
      // reloads seen: with now at 5 and seen at 3, if another thread has stored 6, the loop ends
      // and 6 stays.
      while (now > seen && !counted->most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(counted->delay);
      --counted->running;
      std::string address = "192.0.2.";
      address += host.back();  // the name's last digit
      return address;
    };
  }
};

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = "n";
    name += std::to_string(i);
    name += '-';
    // The last digit repeats the number's last digit, so 1234 gives n1234-4 and the counted lookup
    // answers 192.0.2.4. An answer filed under the wrong name can then be noticed.
    name += static_cast<char>('0' + i % 10);
    names.push_back(std::move(name));
  }
  return names;
}

// Threads of this process right now (Linux; 0 elsewhere), for the figure the test prints.
int ThreadCount() {
  int count = 0;
#ifdef _WIN32
  return count;
#endif
  // Linux lists one entry per thread of the process here.
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

TEST(NodeAddresses, ThousandsOfNamesShareAFewWorkers) {
  auto counted = std::make_shared<CountedLookups>();
  counted->delay = std::chrono::microseconds(200);
  const auto names = Names(5500);
  std::atomic<bool> watching{true};
  std::atomic<int> mostThreads{0};
  // Samples about once a millisecond and can miss a short peak, so its figure is only printed. The
  // limit is checked against the exact count kept by the lookups.
  std::thread watcher([&] {
    while (watching) {
      mostThreads = std::max(mostThreads.load(), ThreadCount());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Taken with the watcher already started, so the watcher is normally part of this figure and not
  // of the difference printed.
  const int before = ThreadCount();
  const auto found = ResolveHosts(names, std::chrono::seconds(60), CountedLookups::Of(counted));
  // Stopped and joined before the first ASSERT, since leaving the test with a joinable thread
  // would end the whole program.
  watching = false;
  watcher.join();
  ASSERT_EQ(found.size(), names.size());
  EXPECT_EQ(found.at("n1234-4"), "192.0.2.4");
  EXPECT_LE(counted->most.load(), static_cast<int>(kResolveWorkers));
  std::cout << "5500 names: at most " << mostThreads.load() - before
            << " threads beside the test's own " << before << "\n";
}

// One worker finishes at most about five lookups of 20 ms within 100 ms, so all 2000 names would
// take some 400 workers.
TEST(NodeAddresses, TheDeadlineEndsTheWaitAndNoFurtherNameIsTaken) {
  auto counted = std::make_shared<CountedLookups>();
  counted->delay = std::chrono::milliseconds(20);
  const auto found =
      ResolveHosts(Names(2000), std::chrono::milliseconds(100), CountedLookups::Of(counted));
  EXPECT_LT(found.size(), 2000u);
  // The lookups still running at the deadline end on their own, and take no new name.
  while (counted->running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Gives a worker that wrongly went on to another name time to show up in begun.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Beyond the names found, each worker may have had one lookup under way when the wait ended.
  EXPECT_LE(counted->begun.load(), static_cast<int>(found.size() + kResolveWorkers));
}

}  // namespace
}  // namespace tervane
