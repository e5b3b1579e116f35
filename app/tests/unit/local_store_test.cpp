#include "core/secure_storage/local_store.h"

#include <gtest/gtest.h>

#include "core/domain/account_session.h"
#include "core/failures.h"
#include "core/secure_storage/legacy_session.h"
#include "core/secure_storage/store_keys.h"
#include "support/memory_stores.h"
#include "support/run_task.h"

namespace tervane::app {
namespace {

using testing::MemoryLocalStore;
using testing::runTask;

const QString kOrigin = QStringLiteral("https://api.example.net");

template <typename F>
QString stateFailureOf(F&& call) {
  try {
    call();
  } catch (const StateFailure& failure) {
    return failure.message();
  }
  return QStringLiteral("<no failure>");
}

TEST(LocalStore, SecretsLiveUnderTheAppNamespace) {
  MemoryLocalStore memory;
  auto& store = *memory.store;
  EXPECT_TRUE(isDesktopPlatform);
  EXPECT_EQ(secureStorageKey(storeKeys::accountSession),
            QStringLiteral("net.zandrivo.tervane.accountSession"));

  runTask(store.putSecret(storeKeys::accountSession, QStringLiteral("{}")));
  EXPECT_EQ(memory.secure->values().keys(),
            QStringList{QStringLiteral("net.zandrivo.tervane.accountSession")});
  EXPECT_EQ(runTask(store.secret(storeKeys::accountSession)), QStringLiteral("{}"));
  EXPECT_EQ(runTask(store.secret(storeKeys::linkSubscription)), std::nullopt);
  runTask(store.deleteSecret(storeKeys::accountSession));
  EXPECT_TRUE(memory.secure->values().isEmpty());
}

TEST(LocalStore, ReadListAcceptsOnlyArraysOfObjects) {
  MemoryLocalStore memory;
  auto& store = *memory.store;
  EXPECT_TRUE(store.readList(storeKeys::journeys).isEmpty());

  for (const char* bad : {"{}", "not json", "[1]", "[{}, []]", "null", ""}) {
    ASSERT_TRUE(memory.preferences->setText(storeKeys::journeys, QString::fromUtf8(bad)));
    EXPECT_THROW(store.readList(storeKeys::journeys), FormatFailure) << bad;
  }

  // Key order inside the objects survives a round trip.
  QList<nlohmann::ordered_json> list{nlohmann::ordered_json::parse(R"({"z":1,"a":"二"})"),
                                     nlohmann::ordered_json::parse(R"({"b":[]})")};
  runTask(store.writeList(storeKeys::journeys, list));
  EXPECT_EQ(memory.preferences->text(storeKeys::journeys),
            QString::fromUtf8(R"([{"z":1,"a":"二"},{"b":[]}])"));
  EXPECT_EQ(store.readList(storeKeys::journeys), list);
}

TEST(LocalStore, FailedWritesRaiseTheirMessages) {
  MemoryLocalStore memory;
  auto& store = *memory.store;
  memory.preferences->failWrites();

  try {
    runTask(store.writeList(storeKeys::speedHistory, {}));
    ADD_FAILURE() << "the write did not fail";
  } catch (const StateFailure& failure) {
    EXPECT_EQ(failure.message(), QStringLiteral("无法保存本地数据"));
  }

  const std::pair<QString, const char*> settings[] = {
      {storeKeys::mode, "无法保存连接模式"},
      {storeKeys::language, "无法保存语言设置"},
      {storeKeys::themeMode, "无法保存主题设置"},
      {storeKeys::selection(Direction::home), "无法保存节点选择"},
      {storeKeys::direction, "无法保存线路方向"},
  };
  for (const auto& [key, message] : settings) {
    EXPECT_EQ(stateFailureOf([&] { store.writeSetting(key, QStringLiteral("x")); }),
              QString::fromUtf8(message))
        << key.toStdString();
  }

  memory.preferences->failWrites(false);
  store.writeSetting(storeKeys::selection(Direction::out), QStringLiteral("auto"));
  EXPECT_EQ(memory.preferences->text(QStringLiteral("selection.out")), QStringLiteral("auto"));
}

TEST(LegacySession, OldTokenIsTakenOverOnce) {
  MemoryLocalStore memory;
  auto& store = *memory.store;
  ASSERT_TRUE(memory.preferences->setText(storeKeys::legacyToken, QStringLiteral("old-token")));

  const auto session = runTask(takeOverLegacySession(store, kOrigin));
  ASSERT_TRUE(session);
  EXPECT_EQ(*session,
            AccountSession(QString(), kOrigin, QStringLiteral("old-token"), false, std::nullopt));
  const auto stored = runTask(store.secret(storeKeys::accountSession));
  ASSERT_TRUE(stored);
  EXPECT_EQ(AccountSession::fromJson(nlohmann::json::parse(stored->toStdString())), *session);
  EXPECT_EQ(memory.preferences->truth(storeKeys::legacyAccountMigrated), true);
  EXPECT_EQ(memory.preferences->text(storeKeys::legacyToken), QStringLiteral("old-token"));

  // A later start does not take it over again, even with the encrypted store emptied.
  memory.secure->clear();
  EXPECT_EQ(runTask(takeOverLegacySession(store, kOrigin)), std::nullopt);
  EXPECT_TRUE(memory.secure->values().isEmpty());
}

TEST(LegacySession, NothingToTakeOver) {
  for (const auto& token : {std::optional<QString>(), std::optional<QString>(QString())}) {
    MemoryLocalStore memory;
    if (token) {
      ASSERT_TRUE(memory.preferences->setText(storeKeys::legacyToken, *token));
    }
    EXPECT_EQ(runTask(takeOverLegacySession(*memory.store, kOrigin)), std::nullopt);
    EXPECT_FALSE(memory.preferences->values().contains(storeKeys::legacyAccountMigrated));
    EXPECT_TRUE(memory.secure->values().isEmpty());
  }
}

TEST(LegacySession, UnsavedFlagFails) {
  MemoryLocalStore memory;
  ASSERT_TRUE(memory.preferences->setText(storeKeys::legacyToken, QStringLiteral("t")));
  memory.preferences->failWritesTo(storeKeys::legacyAccountMigrated);
  try {
    runTask(takeOverLegacySession(*memory.store, kOrigin));
    ADD_FAILURE() << "the take-over did not fail";
  } catch (const StateFailure& failure) {
    EXPECT_EQ(failure.message(), QStringLiteral("无法保存旧账号迁移状态"));
  }
}

}  // namespace
}  // namespace tervane::app
