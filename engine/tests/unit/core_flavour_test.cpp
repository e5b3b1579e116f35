#include "core/core_flavour.h"

#include <gtest/gtest.h>

#include "config/xray_config.h"
#include "core/core_output.h"
#include "node_from_json.h"

namespace tervane {
namespace {

using nlohmann::json;

TEST(CoreFlavour, VersionOutputs) {
  struct Case {
    std::string output;
    bool ok;
    CoreVersion want;
  };
  const Case cases[] = {
      {"V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)\nA unified platform for "
       "anti-censorship.\n",
       true,
       {CoreFlavour::V2Ray, 4, 34, 0}},
      {"Xray 25.3.6 (Xray, Penetrates Everything.) abc123 (go1.24.1 linux/amd64)\nA unified "
       "platform for anti-censorship.\n",
       true,
       {CoreFlavour::Xray, 25, 3, 6}},
      {"Xray 1.8.24 (Xray, Penetrates Everything.) Custom (go1.22.5 windows/amd64)\r\n",
       true,
       {CoreFlavour::Xray, 1, 8, 24}},
      {"Xray v26.3.27-beta (Xray, Penetrates Everything.)", true, {CoreFlavour::Xray, 26, 3, 27}},
      {"V2Ray 5", true, {CoreFlavour::V2Ray, 5, 0, 0}},
      {"sing-box version 1.9.0\n", false, {}},
      {"Xray\n", false, {}},
      {"Xray four.1\n", false, {}},
      {"Xray -1.8.24\n", false, {}},
      {"Xray v-25.3.6\n", false, {}},
      {"V2Ray 4.-34.0\n", false, {}},
      {"V2Ray 4.34.-1\n", false, {}},
      {"Xray +1.8.24\n", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCoreVersion(c.output);
    ASSERT_EQ(parsed.ok(), c.ok) << c.output;
    if (c.ok) {
      EXPECT_EQ(*parsed, c.want) << c.output;
    }
  }
  EXPECT_EQ(ParseCoreVersion("clash v1\nmore").failure().text(),
            "无法识别代理核心的版本输出 \"clash v1\"");
}

TEST(CoreFlavour, CommandLinesReadTheDocumentFromStandardInput) {
  EXPECT_EQ(CoreRunArguments(CoreFlavour::Xray),
            (std::vector<std::string>{"run", "-config", "stdin:"}));
  EXPECT_EQ(CoreRunArguments(CoreFlavour::V2Ray), (std::vector<std::string>{"-config", "stdin:"}));
  // The limit is Xray 25.3.6 inclusive. It applies to Xray alone: V2Ray 26.0.0 has the higher
  // number and still does not qualify.
  EXPECT_TRUE(SupportsMetricsListen({CoreFlavour::Xray, 25, 3, 6}));
  EXPECT_FALSE(SupportsMetricsListen({CoreFlavour::Xray, 25, 3, 5}));
  EXPECT_FALSE(SupportsMetricsListen({CoreFlavour::Xray, 1, 8, 24}));
  EXPECT_FALSE(SupportsMetricsListen({CoreFlavour::V2Ray, 26, 0, 0}));
}

TEST(CoreFlavour, RefusesWhatTheCoreLacks) {
  // The first node is of type ss and asks for both REALITY and gRPC, yet no expected text names
  // it. The two nodes after it are the ones whose settings count, one for each feature.
  const Profile profile = ProfileFromJson({{"mode", "global"},
                                           {"direction", "out"},
                                           {"nodes",
                                            {{{"id", "s"},
                                              {"name", "影子"},
                                              {"type", "ss"},
                                              {"server", "a"},
                                              {"port", 1},
                                              {"password", "p"},
                                              {"method", "m"},
                                              {"security", "reality"},
                                              {"network", "grpc"}},
                                             {{"id", "g"},
                                              {"name", "管道"},
                                              {"type", "trojan"},
                                              {"server", "a"},
                                              {"port", 1},
                                              {"password", "p"},
                                              {"network", "grpc"}},
                                             {{"id", "r"},
                                              {"name", "现实"},
                                              {"type", "vless"},
                                              {"server", "a"},
                                              {"port", 1},
                                              {"uuid", "u"},
                                              {"security", "reality"},
                                              {"publicKey", "k"}}}}});
  const auto document = BuildXrayDocument(profile, 1, 2);
  ASSERT_TRUE(document.ok());

  struct Case {
    CoreVersion version;
    std::string want;  // empty: accepted
  };
  // V2Ray 4.34.0 lacks both features and is refused for the gRPC node, which comes first. 4.45.2
  // gets past that node and fails at the REALITY one. For Xray, REALITY begins with 1.8.0, so
  // 1.7.5 is just below the limit.
  const Case cases[] = {
      {{CoreFlavour::V2Ray, 4, 34, 0}, "代理核心不支持 gRPC 节点 管道"},
      {{CoreFlavour::V2Ray, 4, 45, 2}, "代理核心不支持 REALITY 节点 现实"},
      {{CoreFlavour::Xray, 1, 7, 5}, "代理核心不支持 REALITY 节点 现实"},
      {{CoreFlavour::Xray, 1, 8, 0}, ""},
  };
  for (const auto& c : cases) {
    // An empty Fault means the core can run the document, which the next line compares as empty
    // text.
    const Fault fault = CheckCoreSupports(c.version, *document, profile.nodes);
    EXPECT_EQ(fault ? fault->text() : "", c.want);
  }

  // In "direct" mode no node outbound is in the document, so nothing needs refusing.
  Profile direct = profile;
  // The nodes stay in the profile, so the acceptance below rests on the document and not on the
  // node list.
  direct.mode = "direct";
  const auto directDocument = BuildXrayDocument(direct, 1, 2);
  ASSERT_TRUE(directDocument.ok());
  EXPECT_FALSE(CheckCoreSupports({CoreFlavour::V2Ray, 4, 34, 0}, *directDocument, direct.nodes));
}

// Outputs as the cores print them (V2Ray 4.34 panics on some documents it cannot read).
const char kBanner[] =
    "V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)\n"
    "A unified platform for anti-censorship.\n";

TEST(CoreOutput, StageAndMessage) {
  struct Case {
    const char* label;
    int exitCode;
    std::string output;
    CoreStage stage;
    std::string message;
  };
  // What a run prints before its error: the banner and one log line. Neither may show up in the
  // message.
  const std::string reading = std::string(kBanner) +
                              "2026/12/15 08:27:36 [Info] v2ray.com/core/main/jsonem: Reading "
                              "config: stdin:\n";
  // The exit code does not tell the stage: 23 appears for Load and for Create, and the wording
  // decides between them. For a panic, the "panic: " prefix and the goroutine trace are cut away.
  // Output with no error in it counts as Start with an empty message.
  const Case cases[] = {
      {"rejected document", 23,
       reading + "main: failed to read config files: [stdin:] > v2ray.com/core/infra/conf: Config: "
                 "unknown transport protocol: grpc\n",
       CoreStage::Load,
       "main: failed to read config files: [stdin:] > v2ray.com/core/infra/conf: Config: unknown "
       "transport protocol: grpc"},
      {"panic while reading", 2,
       reading +
           "panic: v2ray.com/core/infra/conf/serial: failed to read config file > bad port\n\n"
           "goroutine 1 [running]:\nv2ray.com/core/common.Must(...)\n",
       CoreStage::Load, "v2ray.com/core/infra/conf/serial: failed to read config file > bad port"},
      {"Xray load", 23,
       "Failed to start: main: failed to load config files: [stdin:] > infra/conf: bad\n",
       CoreStage::Load,
       "Failed to start: main: failed to load config files: [stdin:] > infra/conf: bad"},
      {"create", 23, "Failed to start: main: failed to create server > app/dns: bad\n",
       CoreStage::Create, "Failed to start: main: failed to create server > app/dns: bad"},
      {"port taken", 255,
       reading +
           "Failed to start main: failed to listen TCP on 1080 > listen tcp 127.0.0.1:1080: bind: "
           "address already in use\n",
       CoreStage::Start,
       "Failed to start main: failed to listen TCP on 1080 > listen tcp 127.0.0.1:1080: bind: "
       "address already in use"},
      {"killed silently", 137, kBanner, CoreStage::Start, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyCoreExit(c.exitCode, c.output), c.stage) << c.label;
    // The banner is passed in so that it can be left out of the message; the Xray outputs here do
    // not contain it and come back whole, without the line end.
    EXPECT_EQ(CoreMessage(c.output, kBanner), c.message) << c.label;
  }
  // Each stage has its own prefix, and the message follows it unchanged.
  EXPECT_EQ(CoreFailure(CoreStage::Load, "x").text(), "加载 Xray 配置: x");
  EXPECT_EQ(CoreFailure(CoreStage::Create, "x").text(), "创建 Xray: x");
  EXPECT_EQ(CoreFailure(CoreStage::Start, "x").text(), "启动 Xray: x");
}

}  // namespace
}  // namespace tervane
