// The local store over the real platform stores: QSettings in an INI file and qtkeychain talking
// to a Secret Service, large secrets sealed in files beside the preferences. Run through
// with_secret_service.sh, which provides a private keyring.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include "core/failures.h"
#include "core/secure_storage/keychain_secure_store.h"
#include "core/secure_storage/large_value_secure_store.h"
#include "core/secure_storage/local_store.h"
#include "core/secure_storage/settings_preference_store.h"
#include "core/secure_storage/store_keys.h"
#include "support/run_task.h"

namespace tervane::app {
namespace {

using testing::runTask;

// Each test opens stores over the same home folder but with a keychain service name of its own, so
// secrets of one test are not seen by another. The preference file and the sealed folder are
// shared by path.
class RealStores : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = qEnvironmentVariable("TERVANE_TEST_HOME");
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so nothing is written
    // when the home is unknown.
    ASSERT_FALSE(home_.isEmpty()) << "run this test through with_secret_service.sh";
    iniPath_ = home_ + QStringLiteral("/config/tervane/preferences.ini");
    sealedFolder_ = home_ + QStringLiteral("/config/tervane/sealed");
    service_ = QStringLiteral("tervane-test-") + QUuid::createUuid().toString(QUuid::Id128);
  }

  // Each call builds a new stack of objects, so two stores have only the files and the keyring in
  // common, and a value read through a second one was really stored. The returned store owns the
  // whole stack.
  std::unique_ptr<LocalStore> openStore() const {
    return std::make_unique<LocalStore>(
        std::make_unique<SettingsPreferenceStore>(iniPath_),
        std::make_unique<LargeValueSecureStore>(std::make_unique<KeychainSecureStore>(service_),
                                                sealedFolder_));
  }

  // Every file below the test's home whose bytes contain `needle`.
  QStringList filesContaining(const QByteArray& needle) const {
    QStringList found;
    // Without the Hidden and System flags the iterator would pass over dot files, and a secret
    // left in one would go unnoticed.
    QDirIterator files(home_, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      // A file that can't be opened is passed over. The match is on raw bytes, so text stored in
      // another encoding needs a search of its own.
      if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
        found << file.fileName();
      }
    }
    return found;
  }

  QString home_;
  QString iniPath_;
  QString sealedFolder_;
  QString service_;
};

TEST_F(RealStores, ValuesSurviveANewStoreAndSecretsStayEncrypted) {
  // The token is new on each run, so a match can't come from an earlier run's files.
  const QString token = QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::Id128);
  const QString session =
      QStringLiteral(R"({"email":"","origin":"https://api.example.net","token":"%1",)"
                     R"("needsLogin":false,"userId":null})")
          .arg(token);
  const QString plainMarker = QStringLiteral("plain-") + QUuid::createUuid().toString(QUuid::Id128);
  // Quotes, commas, '=' and ';' have a meaning in INI files, so these values test the escaping.
  // ordered_json compares members in sequence, so the key order must survive as well.
  const QList<nlohmann::ordered_json> journeys{
      nlohmann::ordered_json::parse(R"({"name":"东京, \"01\"","oversea":1})"),
      nlohmann::ordered_json{{"name", "a=b;c"}, {"id", plainMarker.toStdString()}}};
  {
    // The store is destroyed at the end of this block, before the files are examined, so the
    // checks below see what reached the disk.
    auto store = openStore();
    runTask(store->putSecret(storeKeys::accountSession, session));
    store->writeSetting(storeKeys::mode, QStringLiteral("global"));
    store->writeSetting(storeKeys::selection(Direction::home), QStringLiteral("香港 01"));
    runTask(store->writeList(storeKeys::journeys, journeys));
    ASSERT_TRUE(store->preferences().setTruth(storeKeys::legacyAccountMigrated, true));
  }

  EXPECT_TRUE(QFile::exists(iniPath_));
  EXPECT_TRUE(QDir(home_ + QStringLiteral("/data/keyrings")).entryList(QDir::Files).size() > 0)
      << "the keyring kept the secret in memory only; the check below would prove nothing";
  // The scan does find what is stored in the clear: the preferences.
  EXPECT_EQ(filesContaining(plainMarker.toUtf8()), QStringList{iniPath_});
  EXPECT_EQ(filesContaining(token.toUtf8()), QStringList());
  EXPECT_EQ(filesContaining(token.toUtf8().toBase64()), QStringList());

  auto store = openStore();
  EXPECT_EQ(runTask(store->secret(storeKeys::accountSession)), session);
  EXPECT_EQ(store->preferences().text(storeKeys::mode), QStringLiteral("global"));
  // The literal key pins the name that selection(Direction::home) is stored under. A change to it
  // would lose the users' saved choice.
  EXPECT_EQ(store->preferences().text(QStringLiteral("selection.home")), QStringLiteral("香港 01"));
  EXPECT_EQ(store->readList(storeKeys::journeys), journeys);
  EXPECT_EQ(store->preferences().truth(storeKeys::legacyAccountMigrated), true);
  // The stored text is "global", which is no truth value, so the answer must be empty and not
  // false.
  EXPECT_EQ(store->preferences().truth(storeKeys::mode), std::nullopt);

  runTask(store->deleteSecret(storeKeys::accountSession));
  runTask(store->deleteSecret(storeKeys::accountSession));  // deleting an absent key is fine
  // Read through another store, so the deletion must have reached the keyring and not just the
  // first store's memory.
  EXPECT_EQ(runTask(openStore()->secret(storeKeys::accountSession)), std::nullopt);
  ASSERT_TRUE(store->preferences().remove(storeKeys::mode));
  EXPECT_EQ(openStore()->preferences().text(storeKeys::mode), std::nullopt);
}

TEST_F(RealStores, LargeSecretIsSealedAndSurvivesANewStore) {
  const QByteArray marker = "sub-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
  QString subscription = QStringLiteral("proxies:\n");
  // The text is pure ASCII, so its count of characters is also its count of UTF-8 bytes, at least
  // 2,097,152. The marker is repeated on every entry, so almost any piece left in the clear would
  // contain it.
  for (int i = 0; subscription.size() < 2 * 1024 * 1024; ++i) {
    subscription += QStringLiteral("  - {name: 'n%1', password: %2}\n").arg(i).arg(marker);
  }
  // The temporary store lives until the end of the full statement, which is after runTask has
  // finished, and is then destroyed. Each step here therefore starts from what is on disk.
  runTask(openStore()->putSecret(storeKeys::linkSubscription, subscription));

  EXPECT_EQ(QDir(sealedFolder_).entryList(QDir::Files).size(), 1);
  EXPECT_EQ(filesContaining(marker), QStringList());
  EXPECT_EQ(filesContaining(marker.toBase64()), QStringList());
  EXPECT_EQ(runTask(openStore()->secret(storeKeys::linkSubscription)), subscription);

  // Small again: the file goes; removed: nothing is left.
  runTask(openStore()->putSecret(storeKeys::linkSubscription, QStringLiteral("{}")));
  // The small value replaces the large one under the same key, and the old sealed file must not
  // stay behind.
  EXPECT_TRUE(QDir(sealedFolder_).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(runTask(openStore()->secret(storeKeys::linkSubscription)), QStringLiteral("{}"));
  // Sealed once more, so that the deletion on the next line has a file to remove.
  runTask(openStore()->putSecret(storeKeys::linkSubscription, subscription));
  runTask(openStore()->deleteSecret(storeKeys::linkSubscription));
  EXPECT_TRUE(QDir(sealedFolder_).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(runTask(openStore()->secret(storeKeys::linkSubscription)), std::nullopt);
  // The plain keychain store is asked directly, past the large-value layer. The key of the sealed
  // file sits under the secret's own key plus "/file-key" and must go along with the file.
  EXPECT_EQ(runTask(KeychainSecureStore(service_).read(
                secureStorageKey(storeKeys::linkSubscription) + QStringLiteral("/file-key"))),
            std::nullopt);
}

TEST_F(RealStores, UnwritablePreferenceFileReportsFailure) {
  // A regular file where the folder should be: the INI file can never be written.
  const QString blocker = home_ + QStringLiteral("/blocker");
  // Opening for writing creates the file. A path below a regular file can't be created whatever
  // the user's rights, so this also holds when the test runs as root.
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  LocalStore store(std::make_unique<SettingsPreferenceStore>(blocker + QStringLiteral("/p.ini")),
                   std::make_unique<KeychainSecureStore>(service_));
  try {
    // The failure must come out of this very call, not at some later sync, and its message must
    // name the theme setting that was being saved.
    store.writeSetting(storeKeys::themeMode, QStringLiteral("dark"));
    ADD_FAILURE() << "the write did not fail";
  } catch (const StateFailure& failure) {
    EXPECT_EQ(failure.message(), QStringLiteral("无法保存主题设置"));
  }
}

}  // namespace
}  // namespace tervane::app
