// The update check: its request, the service's answers and the reading of an announced build.
#include <gtest/gtest.h>

#include <memory>

#include "core/failures.h"
#include "service/updates/update_api.h"
#include "support/failure_outcome.h"
#include "support/run_task.h"
#include "support/scripted_http_client.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::apiFailure;
using testing::ExpectedRequest;
using testing::failureOf;
using testing::FailureOutcome;
using testing::formatFailure;
using testing::runTask;
using testing::ScriptedHttpClient;
using testing::stateFailure;

const QByteArray kIdentity = "DEVICE_ID(0123456789abcdef0123456789abcdef) VERSION(1.2.0)";
// 64 lower-case hex digits, the length of a SHA-256 value. Tests cut or alter it to get digests
// that are just barely wrong.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct Fixture {
  std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
  UpdateApi api{http, QUrl(QStringLiteral("https://api.example.net")), [] { return identity(); }};

  static QCoro::Task<QString> identity() { co_return QString::fromUtf8(kIdentity); }

  // Asks as build 100, so an answer has to announce a higher number to be offered.
  QCoro::Task<std::optional<AppUpdateInfo>> check() {
    return api.check(100, QStringLiteral("net.zandrivo.tervane"), QStringLiteral("windows"),
                     QStringLiteral("1.2.0"));
  }
};

// Starts from a complete, valid announcement and puts the given fields over it, so each case
// states only what differs. A discarded value removes its key; a null is stored as null.
json update(json fields) {
  json data{{"version", "1.3.0"},
            {"versionNum", 120},
            {"downUrl", "https://dl.example.net/tervane-1.3.0.exe"},
            {"desc", "修复若干问题"},
            {"forceUpdate", 0}};
  for (auto& [key, value] : fields.items()) {
    if (value.is_discarded()) {
      data.erase(key);
    } else {
      data[key] = value;
    }
  }
  return data;
}

const json kRemove = json(json::value_t::discarded);

TEST(UpdateApi, AsksTheServiceForANewerBuild) {
  Fixture f;
  f.http->answerJson({{"code", 0}, {"data", update({})}});
  const auto info = runTask(f.check());
  ASSERT_EQ(f.http->requests().size(), 1);
  // The build number is given as 100 but sent as the text "100", while the answer's versionNum is
  // a plain number.
  testing::expectRequest(
      f.http->requests()[0],
      ExpectedRequest{"POST",
                      "https://api.example.net/jiasu/appversion",
                      {{"x-user-agent", kIdentity}, {"content-type", "application/json"}},
                      ordered_json{{"version", "1.2.0"},
                                   {"versionNum", "100"},
                                   {"platform", "windows"},
                                   {"packageName", "net.zandrivo.tervane"},
                                   {"udid", ""}},
                      15s});
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (AppUpdateInfo{"1.3.0", 120, "https://dl.example.net/tervane-1.3.0.exe",
                                  "修复若干问题", false, std::nullopt}));
}

TEST(UpdateApi, ReadsTheServiceAnswer) {
  struct Case {
    int status;
    QByteArray body;
    FailureOutcome failure;
  };
  // Data that is null or missing means that there is no update, which is a success; an array or
  // text in its place is a format error. The status is checked before the body, so the 500 fails
  // in spite of its valid JSON. Only msg is used as the message, not message. The text code "5"
  // still appears in the default message but isn't passed on as a number.
  const std::vector<Case> cases{
      {200, R"({"code":0,"data":null})", {"none", {}, std::nullopt}},
      {200, R"({"code":0})", {"none", {}, std::nullopt}},
      {200, R"({"code":0,"data":[]})", formatFailure("更新数据格式错误")},
      {200, R"({"code":0,"data":"1.3.0"})", formatFailure("更新数据格式错误")},
      {200, "<html>", formatFailure("更新接口响应格式错误")},
      {200, "[]", formatFailure("更新接口响应格式错误")},
      {500, R"({"code":0,"data":null})", apiFailure("更新接口 HTTP 500")},
      {200, R"({"code":5,"msg":"维护中"})", apiFailure("维护中", 5)},
      {200, R"({"code":5,"message":"ignored"})", apiFailure("更新接口业务错误 5", 5)},
      {200, R"({"code":"5"})", apiFailure("更新接口业务错误 5")},
      {200, R"({"code":0,"data":{"versionNum":120,"downUrl":"http://dl.example.net/a.exe"}})",
       stateFailure("升级链接无效")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    Fixture f;
    f.http->answer(c.status, c.body);
    EXPECT_EQ(failureOf(f.check()), c.failure);
  }
}

TEST(AppUpdateInfo, OffersOnlyNewerBuilds) {
  struct Case {
    json versionNum;
    std::optional<qint64> offered;
  };
  // The number has to be above 100; 100 itself is not offered. Text is accepted if it is a whole
  // number after trimming, so " 121 " counts. "1.2e3" and the fraction type 120.0 are not read as
  // numbers of a build, and such an answer gives no offer instead of a failure.
  const std::vector<Case> cases{
      {120, 120},
      {"120", 120},
      {" 121 ", 121},
      {100, std::nullopt},
      {99, std::nullopt},
      {"1.2e3", std::nullopt},
      {120.0, std::nullopt},
      {kRemove, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto info = AppUpdateInfo::fromJson(update({{"versionNum", c.versionNum}}), 100);
    EXPECT_EQ(info ? std::optional(info->versionNum) : std::nullopt, c.offered)
        << c.versionNum.dump();
  }
}

TEST(AppUpdateInfo, ChecksTheLinkAndItsDigest) {
  struct Case {
    std::string downUrl;
    std::optional<QString> sha256;
    FailureOutcome failure;
  };
  const FailureOutcome none{"none", {}, std::nullopt};
  const QString digest = QString::fromStdString(kDigest);
  std::string upper = kDigest;
  // The cast to unsigned char matters because std::toupper is undefined for negative values, which
  // a plain char can have.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The digest comes in the fragment of the link. Its key may have any case, and its value is
  // trimmed and lower-cased. Another fragment is ignored, but once sha256= is there the value must
  // be right: 63 digits, 63 digits and a "g", or nothing at all are refused, not treated as a link
  // without a digest. The link itself needs https, a host and no user data.
  const std::vector<Case> cases{
      {" https://dl.example.net/a.exe ", std::nullopt, none},
      {"https://dl.example.net/a.exe#sha256=" + kDigest, digest, none},
      {"https://dl.example.net/a.exe#SHA256=" + upper, digest, none},
      {"https://dl.example.net/a.exe#sha256=%20" + kDigest + "%20", digest, none},
      {"https://dl.example.net/a.exe#download", std::nullopt, none},
      {"https://dl.example.net/a.exe#sha256=" + kDigest.substr(1), std::nullopt,
       stateFailure("升级校验值无效")},
      {"https://dl.example.net/a.exe#sha256=" + kDigest.substr(1) + "g", std::nullopt,
       stateFailure("升级校验值无效")},
      {"https://dl.example.net/a.exe#sha256=", std::nullopt, stateFailure("升级校验值无效")},
      {"http://dl.example.net/a.exe", std::nullopt, stateFailure("升级链接无效")},
      {"https://user:pw@dl.example.net/a.exe", std::nullopt, stateFailure("升级链接无效")},
      {"https:///a.exe", std::nullopt, stateFailure("升级链接无效")},
      {"", std::nullopt, stateFailure("升级链接无效")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.downUrl);
    try {
      const auto info = AppUpdateInfo::fromJson(update({{"downUrl", c.downUrl}}), 100);
      ASSERT_TRUE(info);
      // Reached only when nothing was thrown, so a case that expects a failure is caught here.
      EXPECT_EQ(c.failure, none);
      EXPECT_EQ(info->sha256, c.sha256);
      EXPECT_FALSE(info->downloadUri().hasFragment());
    } catch (const StateFailure& failure) {
      EXPECT_EQ(stateFailure(failure.message().toUtf8().constData()), c.failure);
    }
  }
  const auto info = AppUpdateInfo::fromJson(
      update({{"downUrl", "https://dl.example.net/a.exe?x=1#sha256=" + kDigest}}), 100);
  // Only the fragment is cut off; the query belongs to the address and has to stay.
  EXPECT_EQ(info->downloadUri(), QUrl(QStringLiteral("https://dl.example.net/a.exe?x=1")));
}

TEST(AppUpdateInfo, ReadsForceVersionAndNotes) {
  // The number 1, the text "1" and the boolean true force the update. The text "true" does not,
  // and neither does a missing or null value.
  const std::vector<std::pair<json, bool>> forces{
      {1, true},    {1.0, true},    {"1", true},     {true, true},     {0, false},
      {"0", false}, {false, false}, {"true", false}, {kRemove, false}, {nullptr, false},
  };
  for (const auto& [value, forced] : forces) {
    EXPECT_EQ(AppUpdateInfo::fromJson(update({{"forceUpdate", value}}), 100)->force, forced)
        << value.dump();
  }
  // The version is trimmed, but the notes keep their spaces.
  const auto info =
      AppUpdateInfo::fromJson(update({{"version", " 1.3.0 "}, {"desc", " 说明 "}}), 100);
  EXPECT_EQ(info->version, QStringLiteral("1.3.0"));
  EXPECT_EQ(info->desc, QStringLiteral(" 说明 "));
  const auto bare = AppUpdateInfo::fromJson(update({{"version", kRemove}, {"desc", nullptr}}), 100);
  EXPECT_EQ(bare->version, QString());
  EXPECT_EQ(bare->desc, QString());
  // A version sent as a number is read as its text and not dropped like a missing one.
  EXPECT_EQ(AppUpdateInfo::fromJson(update({{"version", 13}}), 100)->version, QStringLiteral("13"));
}

}  // namespace
}  // namespace tervane::app
