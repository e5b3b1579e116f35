// The pure parts of the engine launch: command texts per platform, how a launcher's exit is read,
// the bootstrap, and the control-call codec.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVariantList>

#include "bridges/desktop_tunnel/bootstrap_file.h"
#include "bridges/desktop_tunnel/engine_launcher.h"
#include "bridges/desktop_tunnel/engine_rpc.h"
#include "core/failures.h"

namespace tervane::app {
namespace {

TEST(EngineLaunchCommand, PowerShellScriptQuotesApostrophesInEveryPath) {
  // A typographic apostrophe ends a PowerShell literal as a plain one does.
  const QString executable =
      QString::fromUtf8("C:\\Users\\O\u2019Brien\\Tervane\\tervane-engine.exe");
  const QString bootstrap = QString::fromUtf8(
      "C:\\Users\\O\u2019Brien\\AppData\\Local\\Temp\\tervane-tun-a'b\\bootstrap.json");
  const LaunchCommand command = PowerShellLauncher().command(executable, bootstrap);

  EXPECT_EQ(command.program, QStringLiteral("powershell.exe"));
  ASSERT_EQ(command.arguments.size(), 4);
  EXPECT_EQ(command.arguments.mid(0, 3),
            (QStringList{"-NoProfile", "-NonInteractive", "-Command"}));
  EXPECT_EQ(command.arguments[3],
            QString::fromUtf8(
                R"([Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false); )"
                R"($ErrorActionPreference='Stop'; )"
                "$engine = Start-Process -FilePath "
                "'C:\\Users\\O\u2019\u2019Brien\\Tervane\\tervane-engine.exe' "
                "-ArgumentList '--bootstrap \"C:\\Users\\O\u2019\u2019Brien\\AppData\\Local\\Temp\\"
                "tervane-tun-a''b\\bootstrap.json\"' "
                "-Verb RunAs -PassThru; [Console]::Out.Write($engine.Id)"));
  EXPECT_TRUE(command.reportsOnOutput);
}

TEST(EngineLaunchCommand, EnginePidComesFromTheLauncherOrItsReport) {
  struct Case {
    const EngineLauncher& launcher;
    qint64 launcherPid;
    std::optional<int> exitCode;
    const char* output;
    std::optional<qint64> pid;
  };
  const PowerShellLauncher powerShell;
  const PkexecLauncher pkexec;
  const DirectLauncher direct;
  const Case cases[] = {
      // pkexec runs the engine in its own process; the direct launch is the engine.
      {pkexec, 4321, std::nullopt, "", 4321},
      {direct, 4321, std::nullopt, "", 4321},
      {direct, 0, std::nullopt, "", std::nullopt},  // not started
      // PowerShell tells the elevated process's id once it has ended well.
      {powerShell, 4321, std::nullopt, "", std::nullopt},
      {powerShell, 4321, 0, "9876\r\n", 9876},
      {powerShell, 4321, 1, "9876", std::nullopt},
      {powerShell, 4321, 0, "", std::nullopt},
      {powerShell, 4321, 0, "-5", std::nullopt},
      {powerShell, 4321, 0, "Id: 9876", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.launcher.enginePid(c.launcherPid, c.exitCode, c.output), c.pid) << c.output;
  }
}

// A quoted text is wrapped in single quotes and each quote character inside it is doubled.
// Backslashes, the dollar sign and characters beyond ASCII pass through unchanged, because a
// single-quoted PowerShell literal expands nothing.
TEST(EngineLaunchCommand, PowerShellQuotingKeepsTheTextAcrossTheUtf8Boundary) {
  // Quotes that are already doubled are doubled again: the two in a''b become four, so PowerShell
  // reads back two. An empty text still yields a pair of quotes, otherwise the argument would
  // vanish from the command.
  const std::pair<const char*, const char*> cases[] = {
      {"", "''"},
      {"a''b", "'a''''b'"},
      {"O\u2018Brien\u2019", "'O\u2018\u2018Brien\u2019\u2019'"},
      {"C:\\Users\\\u5F20\u4F1F\\\u20AC\\$x", "'C:\\Users\\\u5F20\u4F1F\\\u20AC\\$x'"},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(PowerShellLauncher::_ps(QString::fromUtf8(text)), QString::fromUtf8(quoted)) << text;
  }
}

TEST(EngineLaunchCommand, LinuxCommandsAreArgumentVectors) {
  // A path with spaces, quotes and shell syntax stays one argument: no shell is involved.
  const QString executable = QStringLiteral("/opt/it's here/tervane-engine");
  // A shell would end the command at the semicolon and expand the tilde. The expected vectors hold
  // this text unchanged.
  const QString bootstrap = QStringLiteral("/tmp/tervane-tun-x; rm -rf ~/bootstrap.json");
  EXPECT_EQ(DirectLauncher().command(executable, bootstrap),
            (LaunchCommand{executable, {"--bootstrap", bootstrap}}));
  // pkexec takes the program to run as its own first argument, so the executable moves from the
  // program slot into the argument list.
  EXPECT_EQ(PkexecLauncher().command(executable, bootstrap),
            (LaunchCommand{"pkexec", {executable, "--bootstrap", bootstrap}}));
}

// The exit code and the error text are read per launcher. PowerShell ends with 1 both for a
// declined prompt and for a missing file, so there the text decides. For pkexec, 126 and 127 count
// as declined and 1 does not. The direct launcher reports no decline even when the text speaks of
// one.
TEST(EngineLaunchCommand, WhichExitsMeanTheUserDeclined) {
  struct Case {
    // A reference keeps the call to cancelled() on the concrete launcher. The launchers are
    // declared before the table so that they outlive it.
    const EngineLauncher& launcher;
    int code;
    const char* error;
    bool cancelled;
  };
  const PowerShellLauncher powerShell;
  const PkexecLauncher pkexec;
  const DirectLauncher direct;
  // The second row has only the number -128 and no English sentence, so recognition must not
  // depend on the wording alone.
  const Case cases[] = {
      {powerShell, 1, "Start-Process : ... The operation was canceled by the user.", true},
      {powerShell, 1, "Win32Exception (0x80004005): -128", true},
      {powerShell, 1, "Start-Process : This command cannot be run: file not found", false},
      {pkexec, 126, "Error executing command as another user: Request dismissed", true},
      {pkexec, 127, "Error executing command as another user: Not authorized", true},
      {pkexec, 1, "invalid bootstrap values", false},
      {direct, 126, "canceled by the user", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.launcher.cancelled(c.code, QString::fromUtf8(c.error)), c.cancelled) << c.error;
  }
}

TEST(EngineLaunchCommand, EngineLivesBesideTheApp) {
  EXPECT_EQ(engineExecutableIn(QStringLiteral("/usr/lib/tervane")),
            QStringLiteral("/usr/lib/tervane/tervane-engine"));
}

TEST(Bootstrap, TokenIsSixtyFourLowercaseHexDigitsAndFresh) {
  // Leading zeros must survive: the bytes 00 0f a0 ff give eight digits. Dropping them would make
  // some tokens shorter than 64.
  EXPECT_EQ(hexOf(QByteArray::fromHex("000fa0ff")), QStringLiteral("000fa0ff"));
  const QString first = newBootstrapToken();
  EXPECT_EQ(first.size(), 64);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(first).hasMatch());
  // Two draws must differ; an accidental match among 64 hex digits is negligible.
  EXPECT_NE(first, newBootstrapToken());
}

// The text is compared, not the parsed value, so key order, missing spaces and unquoted numbers
// are all part of the expectation.
TEST(Bootstrap, JsonKeepsTheKeyOrder) {
  EXPECT_EQ(bootstrapJson(QStringLiteral("ab"), 40000, 1234),
            R"({"token":"ab","port":40000,"parent":1234})");
}

TEST(Bootstrap, FreePortIsUsableOnLoopback) {
  const quint16 port = freeLoopbackPort();
  EXPECT_GE(port, 1024);
  // Listening succeeds only if the helper has already let go of the port it found.
  QTcpServer server;
  EXPECT_TRUE(server.listen(QHostAddress::LocalHost, port));
}

TEST(Bootstrap, FileIsPrivateAndRemovedWithItsDirectory) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  QString directory;
  {
    // The object owns both the directory and the file. Leaving the inner scope destroys it, and
    // that is what the emptiness check afterwards measures.
    const auto file = BootstrapFile::create(root.path(), R"({"token":"x"})");
    directory = file->directory();
    EXPECT_TRUE(QFileInfo(directory).fileName().startsWith(QStringLiteral("tervane-tun-")));
    EXPECT_EQ(file->path(), directory + QStringLiteral("/bootstrap.json"));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(directory).constData(), &info), 0);
    // The mask strips the file type bits that st_mode also holds. With 0700 on the directory and
    // 0600 on the file, other ordinary users can neither list the directory nor read the token.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(file->path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile content(file->path());
    ASSERT_TRUE(content.open(QIODevice::ReadOnly));
    EXPECT_EQ(content.readAll(), QByteArray(R"({"token":"x"})"));
  }
  // Hidden entries are included, so a leftover dot file would fail the check too.
  EXPECT_TRUE(QDir(root.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

  // The engine usually deletes the file first; the directory still goes.
  {
    const auto file = BootstrapFile::create(root.path(), "{}");
    ASSERT_TRUE(QFile::remove(file->path()));
  }
  EXPECT_TRUE(QDir(root.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(Bootstrap, UnwritableRootFailsWithAStateFailure) {
  // A missing root has to be reported, not created along the way.
  EXPECT_THROW(BootstrapFile::create(QStringLiteral("/nonexistent/tervane"), "{}"), StateFailure);
}

// Without a profile the key is left out and not sent as null. A profile travels as a JSON string
// inside the JSON body, so its own quotes are escaped while the Chinese text stays plain UTF-8.
TEST(EngineRpc, RequestBodyCarriesTheProfileOnlyWhenGiven) {
  EXPECT_EQ(rpcRequestBody(QStringLiteral("status"), std::nullopt),
            QByteArray(R"({"method":"status"})"));
  EXPECT_EQ(rpcRequestBody(QStringLiteral("connect"), QStringLiteral(R"({"mode":"全局"})")),
            QByteArray(R"({"method":"connect","profile":"{\"mode\":\"全局\"}"})"));
}

TEST(EngineRpc, ReplyReading) {
  EXPECT_EQ(rpcResult(200, R"({"result":{"state":"connected"}})"),
            nlohmann::json::parse(R"({"state":"connected"})"));
  // A null error counts as no error, and a reply without a result reads as null.
  EXPECT_EQ(rpcResult(200, R"({"error":null,"result":5})"), 5);
  EXPECT_TRUE(rpcResult(200, R"({})").is_null());

  // The order of checks matters. The 401 body is not JSON yet gives the status message, so the
  // status is judged before the body is parsed. The 500 fails despite a usable result, and with
  // status 200 an error text wins over a result beside it.
  const std::tuple<int, const char*, const char*> stateFailures[] = {
      {401, "unauthorized\n", "加速引擎控制请求失败（401）"},
      {500, R"({"result":1})", "加速引擎控制请求失败（500）"},
      {200, R"({"error":"节点 a 缺少 UUID","result":{"state":"disconnected"}})",
       "节点 a 缺少 UUID"},
  };
  for (const auto& [status, body, message] : stateFailures) {
    try {
      rpcResult(status, body);
      ADD_FAILURE() << body;
    } catch (const StateFailure& failure) {
      EXPECT_EQ(failure.message(), QString::fromUtf8(message));
    }
  }
  // A 200 body must be a JSON object. An array or a string is refused just like text that does not
  // parse.
  for (const char* body : {"", "[1]", "not json", "\"text\""}) {
    EXPECT_THROW(rpcResult(200, body), FormatFailure) << body;
  }
}

TEST(EngineRpc, StatusMapsAndProtocol) {
  const auto record = nlohmann::json::parse(
      R"({"available":true,"protocolVersion":1,"startedAt":1700000000123,"state":"connected"})");
  const QVariantMap map = statusMapOf(record);
  EXPECT_EQ(map.value("state").toString(), QStringLiteral("connected"));
  EXPECT_EQ(map.value("available").toBool(), true);
  // This value does not fit in 32 bits, so the conversion has to keep 64.
  EXPECT_EQ(map.value("startedAt").toLongLong(), 1700000000123LL);
  EXPECT_EQ(map.value("protocolVersion").toInt(), 1);
  EXPECT_THROW(statusMapOf(nlohmann::json("connected")), FormatFailure);

  EXPECT_TRUE(speaksOurProtocol(record));
  // The version must be the number 1: the text "1" does not count. Null and an array must give
  // false and not throw.
  for (const char* other :
       {R"({"protocolVersion":2})", R"({"protocolVersion":"1"})", R"({})", "null", "[1]"}) {
    EXPECT_FALSE(speaksOurProtocol(nlohmann::json::parse(other))) << other;
  }
  // A JSON null stays in the list as an invalid QVariant, so the later positions do not shift.
  EXPECT_EQ(variantOf(nlohmann::json::parse(R"({"a":[1,"x",null]})")),
            QVariant(QVariantMap{{"a", QVariantList{qint64{1}, QStringLiteral("x"), QVariant()}}}));
}

// `depth` arrays around one number, inside the reply's "result" or "error".
std::string nestedReply(const char* key, int depth) {
  return std::string(R"({")") + key + R"(":)" + std::string(depth, '[') + "1" +
         std::string(depth, ']') + "}";
}

TEST(EngineRpc, DeepNestingIsAFormatFailureNotARecursion) {
  // The reply object is one level; the deepest accepted value fills the rest.
  const auto deepest =
      rpcResult(200, QByteArray::fromStdString(nestedReply("result", kReplyDepthLimit - 1)));
  EXPECT_EQ(variantOf(deepest).toList().size(), 1);
  for (const char* key : {"result", "error"}) {
    for (const int depth : {kReplyDepthLimit, 1'000'000}) {
      SCOPED_TRACE(std::string(key) + " " + std::to_string(depth));
      EXPECT_THROW(rpcResult(200, QByteArray::fromStdString(nestedReply(key, depth))),
                   FormatFailure);
    }
  }
  // A value made here rather than read from a reply is bounded as well.
  nlohmann::json value = 1;
  for (int level = 0; level <= kReplyDepthLimit; ++level) value = nlohmann::json::array({value});
  EXPECT_THROW(variantOf(value), FormatFailure);
  EXPECT_NO_THROW(variantOf(value[0]));
}

}  // namespace
}  // namespace tervane::app
