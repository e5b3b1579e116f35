/*
 * Drives ControlHandler without a network: request heads go to Admit, bodies go through DecodeCall
 * and then Dispatch, and replies are mostly compared as whole strings. The session and the core
 * are doubles that the handler refers to rather than copies, so a test can change them between two
 * requests and see the next reply follow. Failures come in two forms: a body that cannot be
 * decoded gets status 400 in plain text and never reaches the session, while a decoded call gets
 * 200 and JSON, with any failure in its "error" member.
 */
#include "cmd/control_handler.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tervane {
namespace {

// As long as the all-'b' token below, so that case differs in content alone and the "one short"
// case in length alone.
const std::string kToken(64, 'a');

// Records what the handler asked of the session, with a scripted outcome.
class ScriptedSession final : public SessionControl {
 public:
  // Logs the call before deciding the outcome, so failed attempts are counted too. A failure
  // leaves the status as it was; success sets a fixed start time that replies can be compared
  // with.
  Fault Start(std::string_view profile) override {
    calls.push_back("Start:" + std::string(profile));
    if (!startFailure.empty()) return Failure(startFailure);
    status = {"connected", 1700000000123, std::nullopt};
    return std::nullopt;
  }
  // Success returns the status to its defaults; a failure keeps the one the test has set.
  Fault Stop() override {
    calls.push_back("Stop");
    if (!stopFailure.empty()) return Failure(stopFailure);
    status = {};
    return std::nullopt;
  }
  StatusRecord Status() const override { return status; }

  std::vector<std::string> calls;
  // Empty means that Start succeeds; otherwise this is the text it fails with. stopFailure does
  // the same for Stop.
  std::string startFailure;
  std::string stopFailure;
  // Public so that tests can set states that Start and Stop do not produce here, such as
  // "disconnecting".
  StatusRecord status;
};

// Traffic and Observation hand out JSON as text, which is why their quotes appear escaped inside
// the replies.
class FixedCore final : public CoreControl {
 public:
  bool Running() const override { return running; }
  // Port 0 means that no core is running.
  int HTTPPort() const override { return running ? 18080 : 0; }
  std::string Traffic() const override { return R"({"up":0,"down":0})"; }
  std::string Observation() const override { return R"({"current":"","delays":{}})"; }
  bool running = false;
};

// A head that is admitted as it stands; the false says that no Origin header was present.
RequestHead Post(std::string authorization = "Bearer " + kToken) {
  return RequestHead{"POST", "/rpc", false, std::move(authorization)};
}

// What the server does with an admitted request's body: a call, or "invalid request".
ControlReply Answer(ControlHandler& handler, std::string_view body) {
  auto call = ControlHandler::DecodeCall(body);
  // Returning here keeps an undecodable body away from Dispatch, and so from the session and the
  // core.
  if (!call) return ControlHandler::InvalidRequest();
  return handler.Dispatch(call.value());
}

TEST(ControlHandler, AdmissionByMethodPathOriginAndToken) {
  struct Case {
    const char* label;
    RequestHead head;
    bool admitted;
  };
  // The token may stand alone or after exactly one "Bearer ", spelled in that case. The path is
  // compared without its query or host, so "/rpc?x=1" passes, but "/rpc/" does not.
  const Case cases[] = {
      {"POST /rpc", Post(), true},
      {"bare token", Post(kToken), true},
      {"query ignored", {"POST", "/rpc?x=1", false, "Bearer " + kToken}, true},
      {"absolute form", {"POST", "http://127.0.0.1:9/rpc", false, "Bearer " + kToken}, true},
      {"GET", {"GET", "/rpc", false, "Bearer " + kToken}, false},
      {"trailing slash", {"POST", "/rpc/", false, "Bearer " + kToken}, false},
      {"other path", {"POST", "/", false, "Bearer " + kToken}, false},
      {"origin present", {"POST", "/rpc", true, "Bearer " + kToken}, false},
      {"wrong token", Post("Bearer " + std::string(64, 'b')), false},
      {"token one short", Post("Bearer " + kToken.substr(1)), false},
      {"lower-case scheme", Post("bearer " + kToken), false},
      {"Bearer twice", Post("Bearer Bearer " + kToken), false},
      {"no token", Post(""), false},
  };
  ScriptedSession session;
  FixedCore core;
  const ControlHandler handler(kToken, session, core);
  for (const auto& c : cases) {
    const auto refused = handler.Admit(c.head);
    // Admit returns a reply only when it refuses; an empty result means the request may go on.
    EXPECT_EQ(!refused, c.admitted) << c.label;
    if (refused) {
      // Each refusal gives the same status, text and type, whichever of the checks turned the
      // request down.
      EXPECT_EQ(refused->status, 401) << c.label;
      EXPECT_EQ(refused->body, "unauthorized\n") << c.label;
      EXPECT_EQ(refused->contentType, "text/plain; charset=utf-8") << c.label;
    }
  }
}

TEST(ControlHandler, BodiesAndTheirReplies) {
  struct Case {
    const char* label;
    std::string body;
    int status;
    std::string reply;
  };
  // The status of a session that never started. Keys come in alphabetical order, and "checks" is
  // left out while there are no findings.
  const std::string disconnected =
      R"({"available":true,"protocolVersion":1,"startedAt":0,"state":"disconnected"})";
  // A key outside the known set is refused even when its value is null. "Status" has the right
  // shape, so it decodes and fails only in Dispatch, which makes it a 200 with an error. Reading
  // stops after the first JSON value, so the broken text behind it does no harm.
  const Case cases[] = {
      {"status", R"({"method":"status"})", 200, R"({"result":)" + disconnected + "}\n"},
      {"unknown key", R"({"method":"status","params":{}})", 400, "invalid request\n"},
      {"non-string value", R"({"method":1})", 400, "invalid request\n"},
      {"malformed", R"({"method":)", 400, "invalid request\n"},
      {"empty body", "", 400, "invalid request\n"},
      {"array", R"(["status"])", 400, "invalid request\n"},
      {"only the first value is read", R"({"method":"status"} trailing {)", 200,
       R"({"result":)" + disconnected + "}\n"},
      {"method is case-sensitive", R"({"method":"Status"})", 200,
       "{\"error\":\"unknown method\",\"result\":null}\n"},
      {"traffic as a string", R"({"method":"traffic"})", 200,
       R"({"result":"{\"up\":0,\"down\":0}"})"
       "\n"},
      {"observation as a string", R"({"method":"observation"})", 200,
       R"({"result":"{\"current\":\"\",\"delays\":{}}"})"
       "\n"},
      {"httpPort idle", R"({"method":"httpPort"})", 200, "{\"result\":0}\n"},
      {"unknown key with a null value", R"({"method":"status","params":null})", 400,
       "invalid request\n"},
      {"null inside an array", "[null]", 400, "invalid request\n"},
      {"clear while idle", R"({"method":"clearSavedConfiguration"})", 200, "{\"result\":null}\n"},
  };
  for (const auto& c : cases) {
    // New doubles for each case, so the list of calls checked below belongs to this body alone.
    ScriptedSession session;
    FixedCore core;
    ControlHandler handler(kToken, session, core);
    const ControlReply reply = Answer(handler, c.body);
    EXPECT_EQ(reply.status, c.status) << c.label;
    EXPECT_EQ(reply.body, c.reply) << c.label;
    EXPECT_EQ(reply.contentType, c.status == 200 ? "application/json" : "text/plain; charset=utf-8")
        << c.label;
    if (c.status != 200) {
      EXPECT_TRUE(session.calls.empty()) << c.label;
    }
  }
}

// JSON null is "no value": each body with nulls is answered exactly as the same body without them.
TEST(ControlHandler, NullReadsAsAnAbsentValue) {
  struct Pair {
    std::string withNull;
    std::string without;
  };
  // In the second pair the null is itself the first value, so the status call after it is not read
  // and the body counts as {}.
  const Pair pairs[] = {
      {"null", "{}"},
      {" null {\"method\":\"status\"}", "{}"},
      {R"({"method":null})", "{}"},
      {R"({"method":null,"profile":null})", "{}"},
      {R"({"profile":null,"method":"status"})", R"({"method":"status"})"},
      {R"({"method":"connect","profile":null})", R"({"method":"connect"})"},
  };
  for (const auto& pair : pairs) {
    std::vector<std::string> calls[2];
    std::string replies[2];
    for (int i = 0; i < 2; ++i) {
      ScriptedSession session;
      // Makes connect fail, so the compared replies carry an error as well as a status.
      session.startFailure = "invalid profile";
      FixedCore core;
      ControlHandler handler(kToken, session, core);
      const ControlReply reply = Answer(handler, i == 0 ? pair.withNull : pair.without);
      EXPECT_EQ(reply.status, 200) << pair.withNull;
      replies[i] = reply.body;
      calls[i] = session.calls;
    }
    // Replies and session calls must both match: equal replies alone would not show that Start got
    // the same profile.
    EXPECT_EQ(replies[0], replies[1]) << pair.withNull;
    EXPECT_EQ(calls[0], calls[1]) << pair.withNull;
  }

  ScriptedSession session;
  FixedCore core;
  ControlHandler handler(kToken, session, core);
  // The loop only proves that both forms agree; these checks pin down what the answer is. Null
  // gives an empty method, which is unknown, and a null profile reaches Start as empty text.
  EXPECT_EQ(Answer(handler, "null").body, "{\"error\":\"unknown method\",\"result\":null}\n");
  Answer(handler, R"({"method":"connect","profile":null})");
  EXPECT_EQ(session.calls, std::vector<std::string>{"Start:"});
}

// The steps share one session and build on each other: a failed start, a successful one, a refused
// clear, then a failed stop. Their order matters, because the start time set by the second step
// appears in the later replies.
TEST(ControlHandler, ConnectAndDisconnectReportTheStatusAfterTheAttempt) {
  ScriptedSession session;
  FixedCore core;
  ControlHandler handler(kToken, session, core);

  session.startFailure = "没有可用节点";
  auto reply = Answer(handler, R"({"method":"connect","profile":"{\"mode\":\"rule\"}"})");
  EXPECT_EQ(reply.body, R"({"error":"没有可用节点","result":{"available":true,"protocolVersion":1,)"
                        R"("startedAt":0,"state":"disconnected"}})"
                        "\n");
  ASSERT_EQ(session.calls.size(), 1u);
  // The profile is a JSON string that contains JSON. Start gets it with one level of escaping
  // removed and otherwise unparsed.
  EXPECT_EQ(session.calls[0], "Start:{\"mode\":\"rule\"}");

  session.startFailure.clear();
  reply = Answer(handler, R"({"method":"connect"})");  // absent profile: empty text
  EXPECT_EQ(session.calls.back(), "Start:");
  EXPECT_EQ(reply.body,
            R"({"result":{"available":true,"protocolVersion":1,"startedAt":1700000000123,)"
            R"("state":"connected"}})"
            "\n");
  // The self-check's findings once it has run: a member older readers skip.
  session.status.checks = LeakChecks{"ok", "blocked", "ok"};
  EXPECT_EQ(Answer(handler, R"({"method":"status"})").body,
            R"({"result":{"available":true,"checks":{"dns":"ok","ipv6":"blocked","tcp":"ok"},)"
            R"("protocolVersion":1,"startedAt":1700000000123,"state":"connected"}})"
            "\n");
  // Without this reset the disconnect reply at the end would carry "checks" too.
  session.status.checks.reset();

  // A running core is what blocks the clear. The refusal leaves the session connected, and
  // httpPort now gives 18080 instead of 0.
  core.running = true;
  reply = Answer(handler, R"({"method":"clearSavedConfiguration"})");
  EXPECT_EQ(reply.body, "{\"error\":\"请先断开连接\",\"result\":null}\n");
  EXPECT_EQ(session.Status().state, "connected");
  EXPECT_EQ(Answer(handler, R"({"method":"httpPort"})").body, "{\"result\":18080}\n");

  session.stopFailure = "Remove-NetRoute: failed";
  // Puts the session in the middle of a stop. As Stop fails, the reply must show this state beside
  // the error, with the start time kept.
  session.status.state = "disconnecting";
  reply = Answer(handler, R"({"method":"disconnect"})");
  EXPECT_EQ(reply.body, R"({"error":"Remove-NetRoute: failed","result":{"available":true,)"
                        R"("protocolVersion":1,"startedAt":1700000000123,"state":"disconnecting"}})"
                        "\n");
}

TEST(ControlHandler, ErrorTextsWithBrokenUtf8StillMakeValidReplies) {
  ScriptedSession session;
  // The byte 0xff cannot occur in UTF-8. It must come out as U+FFFD, the bytes ef bf bd, with the
  // text around it intact.
  session.startFailure = "bad \xff byte";
  FixedCore core;
  ControlHandler handler(kToken, session, core);
  const auto reply = Answer(handler, R"({"method":"connect","profile":""})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("bad \xef\xbf\xbd byte"), std::string::npos);
}

// A session and core whose every operation throws, as when a thread or memory cannot be had.
class ThrowingSession final : public SessionControl {
 public:
  Fault Start(std::string_view) override {
    throw std::system_error(EAGAIN, std::generic_category());
  }
  Fault Stop() override { throw std::runtime_error("stop threw"); }
  // Does not throw, so a failed connect or disconnect can still report a status.
  StatusRecord Status() const override { return {}; }
};
class ThrowingCore final : public CoreControl {
 public:
  bool Running() const override { throw std::runtime_error("running threw"); }
  // Not a std::exception, so there is no text to pass on and the reply falls back to "internal
  // error".
  int HTTPPort() const override { throw 42; }
  std::string Traffic() const override { throw std::bad_alloc(); }
  std::string Observation() const override { throw std::runtime_error("observation threw"); }
};

TEST(ControlHandler, AMethodThatThrowsFailsWithTheExceptionsText) {
  ThrowingSession session;
  ThrowingCore core;
  ControlHandler handler(kToken, session, core);
  const std::string disconnected =
      R"({"available":true,"protocolVersion":1,"startedAt":0,"state":"disconnected"})";
  // The wording of this error differs between systems, so it is taken from an equal exception
  // instead of being written out.
  const std::string eagain = std::system_error(EAGAIN, std::generic_category()).what();
  // Connect and disconnect carry the status next to the error; the other methods give a null
  // result.
  const std::pair<const char*, std::string> cases[] = {
      {"connect", R"({"error":")" + eagain + R"(","result":)" + disconnected + "}\n"},
      {"disconnect", R"({"error":"stop threw","result":)" + disconnected + "}\n"},
      {"clearSavedConfiguration", "{\"error\":\"running threw\",\"result\":null}\n"},
      {"httpPort", "{\"error\":\"internal error\",\"result\":null}\n"},
      {"traffic", "{\"error\":\"std::bad_alloc\",\"result\":null}\n"},
      {"observation", "{\"error\":\"observation threw\",\"result\":null}\n"},
  };
  for (const auto& [method, body] : cases) {
    // Builds the call directly, without decoding a body. The exception must end inside Dispatch
    // and still give a 200 reply.
    const auto reply = handler.Dispatch(ControlCall{method, ""});
    EXPECT_EQ(reply.status, 200) << method;
    EXPECT_EQ(reply.body, body) << method;
  }
}

TEST(ControlHandler, TargetPathAndTokenComparison) {
  EXPECT_EQ(TargetPath("/rpc?a=b"), "/rpc");
  // %72 is the letter r, so the path is compared after decoding. In "/rpc%" no hex digits follow
  // the sign, and the text stays as it is.
  EXPECT_EQ(TargetPath("/%72pc"), "/rpc");
  EXPECT_EQ(TargetPath("http://127.0.0.1:9/rpc"), "/rpc");
  EXPECT_EQ(TargetPath("/rpc%"), "/rpc%");
  EXPECT_TRUE(TokenMatches("abc", "abc"));
  EXPECT_FALSE(TokenMatches("abd", "abc"));
  // A matching beginning is not enough; the lengths must agree too.
  EXPECT_FALSE(TokenMatches("ab", "abc"));
}

}  // namespace
}  // namespace tervane
