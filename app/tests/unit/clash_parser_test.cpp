/*
 * Feeds YAML text to parseClash and checks either the nodes it returns or the message it fails
 * with. Most tests build a small document through config(), read a single node through onlyNode(),
 * or turn a refusal into comparable text through failureOf(). They move from field mapping to
 * dropped entries, names and directions, then to documents that must be refused as a whole. No
 * state is shared between tests, so they can run in any order.
 */
#include "sources/clash/clash_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "core/failures.h"

namespace tervane::app {
namespace {

// One proxy entry in flow style inside a minimal configuration.
std::string config(const std::string& entries, const std::string& extra = "") {
  // The two texts are joined as they stand: entries must bring their own indentation and final
  // newline, because extra starts right after them and has to begin in column one as another
  // top-level key.
  return "proxies:\n" + entries + extra;
}

// The count is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value. With no node, value() hands back an empty one, so the caller's own comparisons fail and
// nothing is read past the end of the list.
ProxyNode onlyNode(const std::string& text) {
  const auto result = parseClash(text);
  EXPECT_EQ(result.nodes.size(), 1) << text;
  return result.nodes.value(0, ProxyNode({}));
}

// Only FormatFailure becomes text; another exception type leaves the function and fails the test.
// The "<parsed>" marker matches none of the expected messages, so a text that parses by mistake
// shows up as a plain mismatch.
QString failureOf(const std::string& text) {
  try {
    parseClash(text);
  } catch (const FormatFailure& failure) {
    return failure.message();
  }
  return QStringLiteral("<parsed>");
}

// Whole field sets are compared, so a key that means nothing for an entry's kind must leave its
// field at the default. That is why the entries carry values such as "ignored", which appear in no
// expected set.
TEST(ParseClash, BuildsEachKindWithItsFields) {
  // Name and server have outer spaces to show that both are trimmed, and the id is the trimmed
  // name. The entry has no tls key, yet security is "tls" for this type. When both are given, sni
  // beats servername, and the lower-case host header does not replace Host.
  const auto trojan = onlyNode(config(
      "  - {name: ' Trojan A ', type: trojan, server: ' t.example.net ', port: 443, password: p,"
      " network: ws, ws-opts: {path: /ws, headers: {Host: cdn.example.net, host: no}},"
      " sni: sni.example.net, servername: ignored, skip-cert-verify: true,"
      " client-fingerprint: chrome, uuid: ignored, flow: ignored}\n"));
  EXPECT_EQ(trojan.fields(), (ProxyNodeFields{.id = "Trojan A",
                                              .name = "Trojan A",
                                              .type = "trojan",
                                              .server = "t.example.net",
                                              .port = 443,
                                              .direction = Direction::out,
                                              .password = "p",
                                              .security = "tls",
                                              .sni = "sni.example.net",
                                              .fingerprint = "chrome",
                                              .network = "ws",
                                              .path = "/ws",
                                              .host = "cdn.example.net",
                                              .insecure = true}));

  // The type is matched without regard to case and the quoted port still becomes the number 8443.
  // Reality options outrank "tls: true", and sni is filled from servername because no sni key is
  // present. With network grpc the path comes from grpc-service-name, so the path under ws-opts
  // must not appear.
  const auto reality = onlyNode(
      config("  - {name: R, type: VLESS, server: r.example.net, port: '8443', uuid: u, flow: f,"
             " servername: www.example.com, network: grpc, grpc-opts: {grpc-service-name: svc},"
             " ws-opts: {path: /not-this}, reality-opts: {public-key: pk, short-id: 0a}, tls: true,"
             " password: ignored}\n"));
  EXPECT_EQ(reality.fields(), (ProxyNodeFields{.id = "R",
                                               .name = "R",
                                               .type = "vless",
                                               .server = "r.example.net",
                                               .port = 8443,
                                               .direction = Direction::out,
                                               .uuid = "u",
                                               .flow = "f",
                                               .security = "reality",
                                               .sni = "www.example.com",
                                               .publicKey = "pk",
                                               .shortId = "0a",
                                               .network = "grpc",
                                               .path = "svc"}));
  EXPECT_TRUE(reality.isReality());

  // For ss the transport and TLS keys are left out entirely, so even skip-cert-verify does not set
  // insecure. The unquoted password 123 is a YAML number and has to arrive as the text "123".
  const auto ss = onlyNode(config(
      "  - {name: S, type: ss, server: 10.0.0.1, port: 8388, cipher: aes-128-gcm, password: 123,"
      " sni: ignored, network: ws, skip-cert-verify: true}\n"));
  EXPECT_EQ(ss.fields(), (ProxyNodeFields{.id = "S",
                                          .name = "S",
                                          .type = "ss",
                                          .server = "10.0.0.1",
                                          .port = 8388,
                                          .direction = Direction::out,
                                          .password = "123",
                                          .method = "aes-128-gcm"}));
}

TEST(ParseClash, FieldRulesOfVlessAndTrojan) {
  struct Case {
    const char* entry;  // merged into a valid VLESS entry
    const char* what;
    // A pointer to member lets each row name the one text field it is about; the other fields of
    // the node are not looked at.
    QString ProxyNodeFields::*field;
    const char* want;
  };
  // The sni rows separate three states: an empty string is a value and blocks the fallback, a
  // plain null or ~ counts as absent, and a quoted 'null' is ordinary text. In the GRPC rows the
  // upper-case name does not select grpc-opts, so the path is taken from ws-opts.
  const Case cases[] = {
      {"tls: true", "tls flag", &ProxyNodeFields::security, "tls"},
      {"tls: 'true'", "quoted tls is no flag", &ProxyNodeFields::security, "none"},
      {"tls: false", "no tls", &ProxyNodeFields::security, "none"},
      {"reality-opts: [pk]", "reality-opts must be a map", &ProxyNodeFields::security, "none"},
      {"network: GRPC, grpc-opts: {grpc-service-name: g}, ws-opts: {path: /w}",
       "network keeps its case", &ProxyNodeFields::path, "/w"},
      {"network: GRPC", "network text", &ProxyNodeFields::network, "GRPC"},
      {"sni: '', servername: s", "empty sni does not fall back", &ProxyNodeFields::sni, ""},
      {"sni: null, servername: s", "null sni falls back", &ProxyNodeFields::sni, "s"},
      {"sni: ~, servername: s", "tilde sni falls back", &ProxyNodeFields::sni, "s"},
      {"sni: 'null', servername: s", "quoted null is text", &ProxyNodeFields::sni, "null"},
      {"sni: 443", "number as text", &ProxyNodeFields::sni, "443"},
      {"sni: True", "boolean as text", &ProxyNodeFields::sni, "true"},
      {"ws-opts: {headers: {host: h}}", "Host needs its capital", &ProxyNodeFields::host, ""},
      {"ws-opts: [x]", "ws-opts must be a map", &ProxyNodeFields::path, ""},
      {"ws-opts: {headers: [Host]}", "headers must be a map", &ProxyNodeFields::host, ""},
      {"flow: {a: b}", "nested map gives no rule-relevant text", &ProxyNodeFields::flow, ""},
  };
  for (const auto& c : cases) {
    // The row's text goes last into a flow map that already has every required field, so a node
    // results whatever the row holds. A new row should not repeat one of the keys written here.
    const auto node = onlyNode(
        config(std::string("  - {name: N, type: vless, server: s.example, port: 1, uuid: u, ") +
               c.entry + "}\n"));
    EXPECT_EQ(node.fields().*c.field, QString::fromUtf8(c.want)) << c.what;
  }
}

// An unquoted true in three spellings or an explicit !!bool tag switches the flag on. A quoted
// 'true' is text, 1 is a number and yes is not read as a boolean, so all of these keep certificate
// checks on.
TEST(ParseClash, InsecureOnlyForTheBooleanTrue) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"True", true}, {"TRUE", true},   {"'true'", false},
      {"1", false},   {"yes", false}, {"false", false}, {"!!bool true", true},
  };
  for (const auto& [value, insecure] : cases) {
    const auto node =
        onlyNode(config(std::string("  - {name: T, type: trojan, server: s, port: 1, password: p, "
                                    "skip-cert-verify: ") +
                        value + "}\n"));
    EXPECT_EQ(node.insecure(), insecure) << value;
  }
}

// Each entry is readable YAML with a flaw that costs only that entry: the parse must end normally
// with an empty list. Ports 0 and 65536 sit just outside the range 1 to 65535. The vmess entry has
// everything a vless entry needs, so its type alone drops it, and the vless entry has a password
// where a uuid is required.
TEST(ParseClash, EntriesThatGiveNoNode) {
  const char* dropped[] = {
      "{name: A, type: ss, server: s, port: 0, cipher: c, password: p}",
      "{name: A, type: ss, server: s, port: 65536, cipher: c, password: p}",
      "{name: A, type: ss, server: s, cipher: c, password: p}",
      "{name: A, type: ss, server: s, port: 44x, cipher: c, password: p}",
      "{name: A, type: ss, server: s, port: 1, password: p}",
      "{name: A, type: ss, server: s, port: 1, cipher: c}",
      "{name: A, type: ss, server: '  ', port: 1, cipher: c, password: p}",
      "{name: ' ', type: ss, server: s, port: 1, cipher: c, password: p}",
      "{name: A, type: trojan, server: s, port: 1}",
      "{name: A, type: vless, server: s, port: 1, password: p}",
      "{name: A, type: vmess, server: s, port: 1, uuid: u}",
      "{name: [A], type: ss, server: s, port: 1, cipher: c, password: p}",
      "just text",
      "[name, A]",
  };
  for (const char* entry : dropped) {
    EXPECT_TRUE(parseClash(config(std::string("  - ") + entry + "\n")).nodes.isEmpty()) << entry;
  }
  // Counterpart to "port: 44x" above: digits in quotes are accepted, so that entry is dropped for
  // its letter and not for being text.
  EXPECT_EQ(onlyNode(config("  - {name: A, type: ss, server: s, port: '443', cipher: c, "
                            "password: p}\n"))
                .port(),
            443);
}

// Names are compared after trimming, so ' A ' is a second A and is dropped whole; nothing of it is
// merged into the first. Node B keeps its place behind A.
TEST(ParseClash, FirstEntryOfANameWinsInListOrder) {
  const auto result = parseClash(
      config("  - {name: A, type: ss, server: first, port: 1, cipher: c, password: p}\n"
             "  - {name: B, type: ss, server: b, port: 1, cipher: c, password: p}\n"
             "  - {name: ' A ', type: ss, server: second, port: 1, cipher: c, password: p}\n"
             "  - {name: A, type: vmess, server: third, port: 1}\n"));
  // ASSERT stops the test here, since the next lines index the list and would read past its end if
  // it were shorter.
  ASSERT_EQ(result.nodes.size(), 2);
  EXPECT_EQ(result.nodes[0].server(), QStringLiteral("first"));
  EXPECT_EQ(result.nodes[1].id(), QStringLiteral("B"));
}

// Three ways lead to home: membership in a group named 回国 (Tokyo 1), that word in the node's own
// name, and HK as a region mark. HK01 counts but HKT Premium does not, because another letter
// follows. Osaka 2 has a trailing space in the proxy list and none in the group, so the two do not
// match. Paris is in a group of another name, and the group that is a list is skipped without
// failing the parse.
TEST(ParseClash, HomeDirectionFromGroupNameOrHongKong) {
  const auto result = parseClash(
      config("  - {name: 'Tokyo 1', type: ss, server: s, port: 1, cipher: c, password: p}\n"
             "  - {name: 'Osaka 2 ', type: ss, server: s, port: 1, cipher: c, password: p}\n"
             "  - {name: '回国专线 1', type: ss, server: s, port: 1, cipher: c, password: p}\n"
             "  - {name: 'HK01', type: ss, server: s, port: 1, cipher: c, password: p}\n"
             "  - {name: 'HKT Premium', type: ss, server: s, port: 1, cipher: c, password: p}\n"
             "  - {name: 'Paris', type: ss, server: s, port: 1, cipher: c, password: p}\n",
             "proxy-groups:\n"
             "  - {name: 回国, proxies: ['Tokyo 1']}\n"
             "  - {name: 回国, proxies: ['Osaka 2']}\n"  // member texts are compared untrimmed
             "  - {name: Other, proxies: [Paris]}\n"
             "  - [not, a, map]\n"));
  ASSERT_EQ(result.nodes.size(), 6);
  const Direction want[] = {Direction::home, Direction::out, Direction::home,
                            Direction::home, Direction::out, Direction::out};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(result.nodes[i].direction(), want[i]) << result.nodes[i].name().toStdString();
  }
  // A proxy-groups value that is not a list is ignored.
  EXPECT_EQ(parseClash(config("  - {name: X, type: ss, server: s, port: 1, cipher: c, "
                              "password: p}\n",
                              "proxy-groups: {name: 回国, proxies: [X]}\n"))
                .nodes[0]
                .direction(),
            Direction::out);
}

// Both the proxy entry and the member list are reached only through aliases. The name Shared gives
// no hint of a region, so the home direction proves that the alias in the group was followed too.
TEST(ParseClash, AnchorsAndAliasesAreShared) {
  const auto result = parseClash(std::string(
      "common: &common {type: ss, server: s, port: 1, cipher: c, password: p, name: Shared}\n"
      "members: &members [Shared]\n"
      "proxies: [*common]\n"
      "proxy-groups: [{name: 回国, proxies: *members}]\n"));
  ASSERT_EQ(result.nodes.size(), 1);
  EXPECT_EQ(result.nodes[0].direction(), Direction::home);
}

// Subscriptions often keep the shared fields in one anchored map and merge it into every proxy.
TEST(ParseClash, MergeKeysFillProxiesFromSharedMaps) {
  // Own keys beat merged ones wherever the merge key stands: Tokyo 2 keeps "own" over "secret"
  // although its password comes after the merge. Merges also chain: fast takes common but sets
  // port 8443 over 443, and Tokyo 3 then gets 8443 from fast and the password from common two
  // steps away.
  const auto result = parseClash(std::string(
      "x-common: &common\n"
      "  type: trojan\n"
      "  port: 443\n"
      "  password: secret\n"
      "  sni: edge.example.net\n"
      "x-ws: &ws {network: ws, ws-opts: {path: /ray, headers: {Host: cdn.example.net}}}\n"
      "x-fast: &fast {<<: *common, port: 8443}\n"
      "proxies:\n"
      "  - {name: Tokyo 1, server: t1.example.net, <<: *common}\n"
      "  - name: Tokyo 2\n"
      "    <<: [*ws, *common]\n"
      "    server: t2.example.net\n"
      "    password: own\n"
      "  - {name: Tokyo 3, server: t3.example.net, <<: *fast}\n"));
  ASSERT_EQ(result.nodes.size(), 3);
  // Only values that differ between the nodes are listed here; type and sni come from common for
  // all three and are checked as constants in the loop.
  const struct {
    const char* name;
    int port;
    const char* password;
    const char* network;
    const char* host;
  } want[] = {
      {"Tokyo 1", 443, "secret", "", ""},
      {"Tokyo 2", 443, "own", "ws", "cdn.example.net"},
      {"Tokyo 3", 8443, "secret", "", ""},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& node = result.nodes[static_cast<qsizetype>(i)];
    // The checks below carry no message of their own, so this trace is what names the node when
    // one of them fails.
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(node.name(), QString::fromUtf8(want[i].name));
    EXPECT_EQ(node.type(), QStringLiteral("trojan"));
    EXPECT_EQ(node.port(), want[i].port);
    EXPECT_EQ(node.password(), QString::fromUtf8(want[i].password));
    EXPECT_EQ(node.sni(), QStringLiteral("edge.example.net"));
    EXPECT_EQ(node.network(), QString::fromUtf8(want[i].network));
    EXPECT_EQ(node.host(), QString::fromUtf8(want[i].host));
  }
}

// Embedding, override and isolate controls in a name could reverse what is drawn after it.
TEST(ParseClash, NamesLoseDirectionControls) {
  const struct {
    const char* written;
    const char16_t* name;
    Direction direction;
  } cases[] = {
      {"\u202eTokyo 1", u"Tokyo 1", Direction::out},
      {"Tokyo \u202a2\u202c", u"Tokyo 2", Direction::out},
      {"\u202bTokyo\u202d 3\u202c", u"Tokyo 3", Direction::out},
      {"\u2066Tokyo\u2069 4 \u2067x\u2068", u"Tokyo 4 x", Direction::out},
      {" \u202e H\u2068K 01 ", u"HK 01", Direction::home},  // trimmed after, region read after
      {"Grouped\u202e", u"Grouped", Direction::home},       // group member written without it
      {"日本\u200f 5", u"日本\u200f 5", Direction::out},    // marks do not override: kept
  };
  // All cases share one document and are matched by index later. Their cleaned names must
  // therefore differ, or the rule that the first of a name wins would drop one and shift those
  // after it.
  std::string entries;
  for (const auto& c : cases) {
    entries += "  - {name: \"" + std::string(c.written) +
               "\", type: ss, server: s, port: 1, cipher: c, password: p}\n";
  }
  const auto result =
      parseClash(config(entries, "proxy-groups:\n  - {name: 回国, proxies: [Grouped]}\n"));
  ASSERT_EQ(result.nodes.size(), static_cast<qsizetype>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& node = result.nodes[static_cast<qsizetype>(i)];
    EXPECT_EQ(node.name(), QString::fromUtf16(cases[i].name)) << cases[i].written;
    EXPECT_EQ(node.id(), node.name());
    EXPECT_EQ(node.direction(), cases[i].direction) << cases[i].written;
  }
  // Names that differ only by such controls are one node.
  EXPECT_EQ(parseClash(config("  - {name: \"A\", type: ss, server: s, port: 1, cipher: c, "
                              "password: p}\n  - {name: \"A\u202e\", type: ss, server: s, "
                              "port: 1, cipher: c, password: p}\n"))
                .nodes.size(),
            1);
}

TEST(ParseClash, NotAClashConfiguration) {
  const QString notClash = QStringLiteral("订阅内容不是有效的 Clash 配置");
  // All of these are readable YAML, so the fault lies in the shape: either the top level is not a
  // map, or proxies is missing, null, a map or a string where a list is needed.
  for (const char* text : {"", "just text", "- a\n- b\n", "proxies: {a: b}\n", "rules: []\n",
                           "proxies:\n", "proxies: 'x'\n", "# only a comment\n"}) {
    EXPECT_EQ(failureOf(text), notClash) << text;
  }
  // An empty list is still a list: the result has no nodes and there is no failure, which keeps an
  // empty subscription apart from a wrong text.
  EXPECT_TRUE(parseClash(std::string("proxies: []\n")).nodes.isEmpty());
}

// Besides broken syntax this covers aliases: one with no anchor, one that points at the list still
// being built around it, and one whose anchor stands in an earlier document, since anchors end
// with their document. Only the start of the message is compared; the rest is the reader's
// wording.
TEST(ParseClash, InvalidYamlFailsWithTheReadersMessage) {
  // Also in any later document of the text: none of it may be passed over unread.
  for (const char* text : {"proxies: [a, b\n", "a: b\n  c: d: e\n", "proxies: *nowhere\n",
                           "proxies: [a, b}\n", "a: &x [*x]\n", "proxies: []\n---\n[unclosed",
                           "proxies: []\n---\na: 1\n---\na: b\n  c: d: e\n",
                           "proxies: &p []\n---\nagain: *p\n", "proxies: []\n]\n", "}\n"}) {
    const auto message = failureOf(text);
    EXPECT_TRUE(message.startsWith(u"YAML error")) << text << " → " << message.toStdString();
  }
}

// Later documents must be readable but their content does not count: "just text" would be refused
// as a first document and is harmless as the third. The reverse holds as well, as a proper list in
// the second document does not rescue a first one that is plain text.
TEST(ParseClash, OnlyTheFirstDocumentIsTheSubscription) {
  const auto result = parseClash(std::string(
      "proxies: [{name: First, type: ss, server: s, port: 1, cipher: c, password: p}]\n"
      "---\n"
      "proxies: [{name: Second, type: ss, server: s, port: 1, cipher: c, password: p}]\n"
      "---\n"
      "just text\n"));
  ASSERT_EQ(result.nodes.size(), 1);
  EXPECT_EQ(result.nodes[0].id(), QStringLiteral("First"));
  EXPECT_EQ(failureOf("--- just text\n---\nproxies: []\n"),
            QStringLiteral("订阅内容不是有效的 Clash 配置"));
}

// Hostile documents must fail in bounded time and memory. Without the limits these build trees
// thousands of levels deep, queue a token for every opener of the run, or would cost 10^10 node
// visits for any consumer that walks the aliases.
TEST(ParseClash, HostileDocumentsFailCleanly) {
  // 20,000 openers stay below the limit of 100,000, so it has to be the nesting check that stops
  // this text, and it must do so before the missing closers are noticed.
  std::string flowMaps;
  for (int i = 0; i < 20'000; ++i) flowMaps += "{a: ";
  std::string blockLists;
  // Each dash stands one space further in than the last and so opens a list inside the previous
  // one. That gives 1,000 levels without a single bracket, which counting '[' and '{' could not
  // catch.
  for (int i = 0; i < 1'000; ++i)
    blockLists += std::string(static_cast<std::size_t>(i), ' ') + "-\n";
  // Ten levels of ten aliases each: 10^10 nodes once expanded.
  std::string aliasBomb = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  // Each list holds ten aliases of the one before: l0 has 10 scalars, l1 stands for 100, l2 for
  // 1,000. The written text stays under a kilobyte and far from 64 levels, so only counting nodes
  // as if the aliases were expanded can refuse it.
  for (int i = 1; i <= 10; ++i) {
    const auto previous = "*l" + std::to_string(i - 1);
    aliasBomb += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) aliasBomb += (j ? ", " : "") + previous;
    aliasBomb += "]\n";
  }
  aliasBomb += "proxies: [*l10]\n";

  // The first text is also far too deep, so its message shows that the opener count is applied
  // before the nesting limit. The last two put the hostile part after a valid first document: the
  // limits hold for documents whose content is not used.
  const std::pair<std::string, const char16_t*> cases[] = {
      {std::string(1'000'000, '['), u"more than 100000 '[' and '{' characters"},
      {"proxies: " + flowMaps, u"nesting deeper than 64 levels"},
      {blockLists, u"nesting deeper than 64 levels"},
      {aliasBomb, u"document too large once its aliases are expanded"},
      {"proxies: []\n---\n" + blockLists, u"nesting deeper than 64 levels"},
      {"proxies: []\n---\n" + aliasBomb, u"document too large once its aliases are expanded"},
  };
  for (const auto& [text, fragment] : cases) {
    const auto message = failureOf(text);
    EXPECT_TRUE(message.contains(QStringView(fragment))) << message.toStdString();
  }
}

// Guards the other side of the limits: an ordinary large list must pass. At roughly 160 bytes an
// entry, 2 MiB holds about 13,000 entries with one '{' each, well below the 100,000 allowed.
TEST(ParseClash, LargeSubscriptionParses) {
  std::string text = "proxies:\n";
  int count = 0;
  while (text.size() < 2 * 1024 * 1024) {
    // The running number keeps the names apart; equal names would collapse into one node and the
    // final count would not match.
    text += "  - {name: 'node " + std::to_string(count++) +
            "', type: trojan, server: n.example.net, port: 443, password: "
            "0123456789abcdef0123456789abcdef, sni: n.example.net, skip-cert-verify: false}\n";
  }
  EXPECT_EQ(parseClash(text).nodes.size(), count);
}

}  // namespace
}  // namespace tervane::app
