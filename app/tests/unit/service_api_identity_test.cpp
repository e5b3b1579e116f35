/*
 * Checks how a device identifier is derived from the machine, pinned in a store, written into the
 * identity text and read back from it, and how a user ID is taken from a response. The steps are
 * tested one by one, then apiIdentity is compared with what the same helpers give. A memory store
 * stands in for secure storage. The last test reads the real /etc/machine-id, so the path it takes
 * depends on the machine it runs on.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/failures.h"
#include "core/secure_storage/local_store.h"
#include "service/api_identity/api_identity.h"
#include "support/failure_outcome.h"
#include "support/memory_stores.h"
#include "support/run_task.h"

namespace tervane::app {
namespace {

using nlohmann::json;
using testing::failureMessageOf;
using testing::MemorySecureStore;
using testing::runTask;

// Has to equal the key pinnedDeviceId uses, because the tests plant and inspect values under it
// directly.
const QString kStoredKey = QStringLiteral("net.zandrivo.tervane.apiDeviceIdV1");

TEST(ApiIdentity, DeviceIdIsReadBackFromTheIdentityText) {
  // The identifier runs from the first usable "DEVICE_ID(" to the next closing parenthesis, so
  // "a(b)c" is cut to "a(b". A line break inside disqualifies a match and the search goes on to
  // the next one. Where nothing is found the result is an empty string, not a failure.
  const struct {
    std::optional<QString> identity;
    const char* deviceId;
  } cases[] = {
      {std::nullopt, ""},
      {QString(), ""},
      {QStringLiteral("DEVICE_NAME(pc)"), ""},
      {QStringLiteral("DEVICE_ID(abc"), ""},
      {QStringLiteral("DEVICE_ID() DEVICE_NAME(pc)"), ""},
      {QStringLiteral("DEVICE_ID(abc) DEVICE_NAME(pc)"), "abc"},
      {QStringLiteral("x DEVICE_ID(a(b)c) DEVICE_ID(second)"), "a(b"},
      {QStringLiteral("DEVICE_ID(a\nb) DEVICE_ID(c)"), "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deviceIdFromAgent(c.identity), QString::fromUtf8(c.deviceId))
        << c.identity.value_or(QStringLiteral("<none>")).toStdString();
  }
  // The parentheses in the device name do no harm to the reading, as the identifier stands before
  // the name and has none itself.
  const auto text =
      identityText(QStringLiteral("0123abcd"), QStringLiteral("pc (home)"),
                   PackageInfo{QStringLiteral("p"), QStringLiteral("1"), QStringLiteral("2")});
  EXPECT_EQ(deviceIdFromAgent(text), QStringLiteral("0123abcd"));
}

TEST(ApiIdentity, IdentityTextNamesDeviceAndBuildUnescaped) {
  EXPECT_EQ(identityText(QStringLiteral("f9c6"), QStringLiteral("my pc (home)"),
                         PackageInfo{QStringLiteral("net.example.app"), QStringLiteral("1.2.3"),
                                     QStringLiteral("45")}),
            QStringLiteral("DEVICE_ID(f9c6) DEVICE_NAME(my pc (home)) DEVICE_TYPE(Linux) "
                           "PACKAGE_NAME(net.example.app) VERSION(1.2.3) BUILDNUMBER(45)"));
}

// The prefix is part of the hashed text, so changing it would change the candidate of every
// machine.
TEST(ApiIdentity, CandidateHashesThePlatformPrefixAndMachineId) {
  // Python: hashlib.md5(b"tervane:linux:0123456789abcdef0123456789abcdef").hexdigest()
  EXPECT_EQ(deviceIdCandidate(QStringLiteral("0123456789abcdef0123456789abcdef")),
            QStringLiteral("f9c63b7976652cb0bfb0190f90b12e9c"));
}

TEST(ApiIdentity, ResponseUserIdReadsUserThenUserInfo) {
  // A "user" that is present and not null decides alone: with "someone" or an object without an
  // ID, the 7 in "userInfo" is not used. A null "user" counts as absent and lets "userInfo"
  // answer. Numbers and digit strings both come back as text.
  const struct {
    const char* data;
    std::optional<QString> userId;
  } cases[] = {
      {R"({"user": {"id": 7}})", QStringLiteral("7")},
      {R"({"user": {"id": "42"}, "userInfo": {"id": 9}})", QStringLiteral("42")},
      {R"({"user": null, "userInfo": {"id": 7}})", QStringLiteral("7")},
      {R"({"userInfo": {"id": "8"}})", QStringLiteral("8")},
      {R"({"user": "someone", "userInfo": {"id": 7}})", std::nullopt},
      {R"({"user": {"name": "x"}, "userInfo": {"id": 7}})", std::nullopt},
      {R"({"user": {"id": null}})", std::nullopt},
      {R"({"userInfo": [{"id": 7}]})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(null)", std::nullopt},
      {R"([{"id": 7}])", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(responseUserId(json::parse(c.data)), c.userId) << c.data;
  }
  // An ID that is there but is not a positive decimal without leading zeros is a failure, unlike a
  // missing or null one, which gives no value.
  for (const char* data : {R"({"user": {"id": 0}})", R"({"userInfo": {"id": "07"}})",
                           R"({"user": {"id": -3}})", R"({"user": {"id": true}})"}) {
    EXPECT_EQ(failureMessageOf<FormatFailure>([&] { responseUserId(json::parse(data)); }),
              QStringLiteral("账号响应的用户 ID 无效"))
        << data;
  }
}

TEST(ApiIdentity, PinnedDeviceIdKeepsAValidStoredValue) {
  const auto candidate = QStringLiteral("f9c63b7976652cb0bfb0190f90b12e9c");
  const auto stored = QStringLiteral("0bf4f4706b38c7d493251d203fda1852");
  MemorySecureStore store;

  EXPECT_EQ(runTask(pinnedDeviceId(store, candidate)), candidate);
  // Comparing the whole map also shows that nothing is written under another key.
  EXPECT_EQ(store.values(), (QMap<QString, QString>{{kStoredKey, candidate}}));

  store.values()[kStoredKey] = stored;
  EXPECT_EQ(runTask(pinnedDeviceId(store, candidate)), stored);
  EXPECT_EQ(store.values().value(kStoredKey), stored);

  // Just 32 lower-case hexadecimal digits are accepted. These are upper case, 31 and 33
  // characters, a trailing line break, an empty text and 32 letters outside the hexadecimal range;
  // the candidate replaces each of them in the store.
  for (const auto& unusable : {stored.toUpper(), stored.chopped(1), stored + u'0', stored + u'\n',
                               QString(), QStringLiteral("g").repeated(32)}) {
    store.values()[kStoredKey] = unusable;
    EXPECT_EQ(runTask(pinnedDeviceId(store, candidate)), candidate) << unusable.toStdString();
    EXPECT_EQ(store.values().value(kStoredKey), candidate);
  }
}

TEST(ApiIdentity, IdentityOfThisMachineCarriesThePinnedId) {
  MemorySecureStore store;
  QFile machineIdFile(QStringLiteral("/etc/machine-id"));
  const auto machineId = machineIdFile.open(QIODevice::ReadOnly)
                             ? QString::fromUtf8(machineIdFile.readAll()).trimmed()
                             : QString();
  EXPECT_EQ(readDeviceInfo().machineId, machineId);
  // Without a machine ID there is no candidate to pin, so apiIdentity has to fail and the checks
  // after this block do not apply.
  if (machineId.isEmpty()) {
    EXPECT_EQ(failureMessageOf<StateFailure>([&] { runTask(apiIdentity(store)); }),
              QStringLiteral("无法读取设备身份"));
    return;
  }
  const auto identity = runTask(apiIdentity(store));
  // The store starts empty, so the pinned identifier is the candidate itself.
  EXPECT_EQ(deviceIdFromAgent(identity), deviceIdCandidate(machineId));
  EXPECT_EQ(store.values().value(kStoredKey), deviceIdCandidate(machineId));
  EXPECT_TRUE(identity.contains(QStringLiteral(" DEVICE_TYPE(Linux) PACKAGE_NAME(")));

  // Once pinned, the stored identifier wins over what the machine gives.
  const auto pinned = QStringLiteral("0bf4f4706b38c7d493251d203fda1852");
  store.values()[kStoredKey] = pinned;
  EXPECT_EQ(deviceIdFromAgent(runTask(apiIdentity(store))), pinned);
}

}  // namespace
}  // namespace tervane::app
