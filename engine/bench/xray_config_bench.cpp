// Building the "rule" document for 50 nodes, the largest document a connection makes (it carries
// the mainland-China list twice). Goal: under 20 ms.
#include <benchmark/benchmark.h>

#include "config/xray_config.h"

namespace {

// The type repeats every three nodes and the address form and network every two, so six nodes in a
// row cover each pairing: node 0 is vless over ws with a host name, node 1 trojan over tcp with an
// IPv4 address.
tervane::Profile RuleProfile(int nodeCount) {
  tervane::Profile profile;
  profile.mode = "rule";
  profile.direction = "out";
  profile.selected = "auto";
  for (int i = 0; i < nodeCount; ++i) {
    tervane::Node node;
    node.id = "node" + std::to_string(i);
    node.name = "节点 " + std::to_string(i);
    node.type = i % 3 == 0 ? "vless" : (i % 3 == 1 ? "trojan" : "ss");
    node.server =
        i % 2 == 0 ? "n" + std::to_string(i) + ".example" : "198.51.100." + std::to_string(i);
    node.port = 443;
    // One digit is appended, so the text keeps the 36 characters of a UUID; the values repeat
    // every ten nodes.
    node.uuid = "8d2a3f9e-0000-4000-8000-00000000000" + std::to_string(i % 10);
    node.password = "secret";
    node.method = "aes-128-gcm";
    node.security = "tls";
    node.network = i % 2 == 0 ? "ws" : "tcp";
    node.path = "/ws";
    profile.nodes.push_back(node);
  }
  return profile;
}

void BM_RuleDocument50Nodes(benchmark::State& state) {
  // The profile is built once outside the loop, so only the making of the document is timed.
  const tervane::Profile profile = RuleProfile(50);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = tervane::BuildXrayConfig(profile, 10808, 10809);
    if (!text.ok()) state.SkipWithError(text.failure().text().c_str());
    bytes = text.ok() ? text->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  // This is the size from the last round, or 0 if that round failed.
  state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RuleDocument50Nodes)->Unit(benchmark::kMillisecond);

}  // namespace
