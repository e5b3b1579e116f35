// Parsing a large subscription: 2,000 nodes of all three kinds, about 1 MB of YAML in the block
// style that providers generate. The ratio reported is the time per node against the time of
// merely reading the same text as YAML, which shows what the node rules add on top.
#include <benchmark/benchmark.h>

#include <string>

#include "sources/clash/clash_parser.h"
#include "sources/clash/yaml_document.h"

namespace {

// Kind (i % 3) and region (i % 6) follow from the index alone, so the text is the same on each
// run. For 2,000 nodes that gives 667 vless, 667 trojan and 666 ss entries. A node in the last
// region is always an ss node, since i % 6 == 5 implies i % 3 == 2.
std::string subscription(int nodes) {
  static const char* const kRegions[] = {"香港", "Tokyo", "US-West", "SG", "London", "上海回国"};
  std::string text = "port: 7890\nmode: rule\nproxies:\n";
  for (int i = 0; i < nodes; ++i) {
    const std::string n = std::to_string(i);
    // The index keeps names distinct although the regions repeat: i = 7 gives "Tokyo 节点 7".
    const std::string name = std::string(kRegions[i % 6]) + " 节点 " + n;
    switch (i % 3) {
      case 0:
        text += "  - name: \"" + name +
                " VLESS + REALITY + Vision\"\n    type: vless\n    server: "
                "node" +
                n + ".example.net\n    port: 443\n    uuid: 0b4f6a52-1c1e-4b1a-9a59-" +
                "6f1f5c0e1a10\n    network: tcp\n    tls: true\n    udp: true\n    flow: "
                "xtls-rprx-vision\n    servername: www.example.com\n    client-fingerprint: "
                "chrome\n    reality-opts:\n      public-key: "
                "Zk8s2nQ1y3bT7pV5cX9wR4eL6aJ0hU2iO8dF1gK3mN5\n      short-id: 6ba85179e30d4fc2\n"
                "    skip-cert-verify: false\n    comment: padding text that the parser ignores "
                "entirely, like the many other keys real subscriptions carry for other clients\n";
        break;
      case 1:
        text += "  - name: \"" + name + "\"\n    type: trojan\n    server: node" + n +
                ".example.net\n    port: 443\n    password: c0ffee-" + n +
                "-trojan-password\n    sni: node" + n +
                ".example.net\n    network: ws\n"
                "    ws-opts:\n      path: /ws/" +
                n + "\n      headers:\n        Host: cdn" + n +
                ".example.net\n    skip-cert-verify: true\n    udp: true\n    comment: padding "
                "text that the parser ignores entirely, like the many other keys real "
                "subscriptions carry for other clients\n";
        break;
      default:
        // One flow mapping on a single line, unlike the two block-style kinds, so the reader meets
        // both YAML styles. The index is split to keep each address part in range: 1997 becomes 7
        // and 247.
        text += "  - {name: \"" + name + "\", type: ss, server: 10.1." + std::to_string(i / 250) +
                "." + std::to_string(i % 250) +
                ", port: 8388, cipher: chacha20-ietf-poly1305, "
                "password: \"ss-password-" +
                n +
                "\", udp: true, plugin-opts: {mode: websocket, "
                "host: cdn.example.net, path: /ss}, comment: padding text that the parser "
                "ignores entirely, like the many other keys real subscriptions carry}\n";
    }
  }
  text += "proxy-groups:\n  - name: 回国\n    type: select\n    proxies:\n";
  // Rebuilds the names of the last region's nodes, so it must keep to the name format used above.
  // The indexes 5, 11, ... 1997 make 333 members for 2,000 nodes.
  for (int i = 5; i < nodes; i += 6) {
    text += "      - \"" + std::string(kRegions[5]) + " 节点 " + std::to_string(i) + "\"\n";
  }
  text += "rules:\n";
  // The number of rules is fixed and does not follow `nodes`.
  for (int i = 0; i < 2000; ++i) {
    text += "  - DOMAIN-SUFFIX,site" + std::to_string(i) + ".example.com,Proxy\n";
  }
  return text;
}

const std::string& largeSubscription() {
  // Built on first use and kept. Both benchmarks fetch it before their timed loops, so generating
  // the text is not measured.
  static const std::string text = subscription(2000);
  return text;
}

void BM_ParseClash2000Nodes(benchmark::State& state) {
  const auto& text = largeSubscription();
  for (auto _ : state) {
    auto result = tervane::app::parseClash(text);
    benchmark::DoNotOptimize(result);
    // A parser that dropped nodes would look faster, so a wrong count marks the run as failed. The
    // number must match the one in largeSubscription().
    if (result.nodes.size() != 2000) state.SkipWithError("wrong node count");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseClash2000Nodes)->Unit(benchmark::kMillisecond);

// The baseline of the ratio: it reads the very same text, without building nodes from it.
void BM_ReadYamlOnly(benchmark::State& state) {
  const auto& text = largeSubscription();
  for (auto _ : state) {
    auto document = tervane::app::yaml::Document::read(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadYamlOnly)->Unit(benchmark::kMillisecond);

}  // namespace
