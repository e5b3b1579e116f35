#include "core/secure_storage/local_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "core/domain/account_session.h"
#include "core/failures.h"
#include "core/secure_storage/large_value_secure_store.h"
#include "core/secure_storage/legacy_session.h"
#include "core/secure_storage/sealed_box.h"
#include "core/secure_storage/settings_preference_store.h"
#include "core/secure_storage/store_keys.h"
#include "support/failure_outcome.h"
#include "support/memory_stores.h"
#include "support/run_task.h"

namespace tervane::app {
namespace {

using testing::MemoryLocalStore;
using testing::MemorySecureStore;
using testing::runTask;

const QString kOrigin = QStringLiteral("https://api.example.net");

TEST(LocalStore, SecretsLiveUnderTheAppNamespace) {
  MemoryLocalStore memory;
  auto& store = *memory.store;
  EXPECT_TRUE(isDesktopPlatform);
  EXPECT_EQ(secureStorageKey(storeKeys::accountSession),
            QStringLiteral("net.zandrivo.tervane.accountSession"));

  runTask(store.putSecret(storeKeys::accountSession, QStringLiteral("{}")));
  // Looks past LocalStore into the memory store, to see the full key under which the secret really
  // lies.
  EXPECT_EQ(memory.secure->values().keys(),
            QStringList{QStringLiteral("net.zandrivo.tervane.accountSession")});
  EXPECT_EQ(runTask(store.secret(storeKeys::accountSession)), QStringLiteral("{}"));
  // An absent secret is an empty result, not a failure.
  EXPECT_EQ(runTask(store.secret(storeKeys::linkSubscription)), std::nullopt);
  runTask(store.deleteSecret(storeKeys::accountSession));
  EXPECT_TRUE(memory.secure->values().isEmpty());
}

TEST(LocalStore, ReadListAcceptsOnlyArraysOfObjects) {
  MemoryLocalStore memory;
  auto& store = *memory.store;
  // Nothing stored reads as an empty list. A stored empty text, the last case below, is damage and
  // throws.
  EXPECT_TRUE(store.readList(storeKeys::journeys).isEmpty());

  // One element that is not an object spoils the whole list; the valid entries beside it are not
  // returned.
  for (const char* bad : {"{}", "not json", "[1]", "[{}, []]", "null", ""}) {
    ASSERT_TRUE(memory.preferences->setText(storeKeys::journeys, QString::fromUtf8(bad)));
    EXPECT_THROW(store.readList(storeKeys::journeys), FormatFailure) << bad;
  }

  // Key order inside the objects survives a round trip.
  QList<nlohmann::ordered_json> list{nlohmann::ordered_json::parse(R"({"z":1,"a":"二"})"),
                                     nlohmann::ordered_json::parse(R"({"b":[]})")};
  runTask(store.writeList(storeKeys::journeys, list));
  // Compared as text, since "z" before "a" is an order that sorted keys would lose.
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
    // Reached only if nothing was thrown; without it a write that wrongly succeeds would pass the
    // test.
    ADD_FAILURE() << "the write did not fail";
  } catch (const StateFailure& failure) {
    EXPECT_EQ(failure.message(), QStringLiteral("无法保存本地数据"));
  }

  // The message depends on the key, so a failed setting tells the user what was not saved. The
  // selection key is built from a direction.
  const std::pair<QString, const char*> settings[] = {
      {storeKeys::mode, "无法保存连接模式"},
      {storeKeys::language, "无法保存语言设置"},
      {storeKeys::themeMode, "无法保存主题设置"},
      {storeKeys::selection(Direction::home), "无法保存节点选择"},
      {storeKeys::direction, "无法保存线路方向"},
  };
  for (const auto& [key, message] : settings) {
    EXPECT_EQ(testing::failureMessageOf<StateFailure>(
                  [&] { store.writeSetting(key, QStringLiteral("x")); }),
              QString::fromUtf8(message))
        << key.toStdString();
  }

  memory.preferences->failWrites(false);
  store.writeSetting(storeKeys::selection(Direction::out), QStringLiteral("auto"));
  // Read under the literal name, which pins how selection builds its key: users' saved choices
  // depend on it.
  EXPECT_EQ(memory.preferences->text(QStringLiteral("selection.out")), QStringLiteral("auto"));
}

TEST(LegacySession, OldTokenIsTakenOverOnce) {
  MemoryLocalStore memory;
  auto& store = *memory.store;
  ASSERT_TRUE(memory.preferences->setText(storeKeys::legacyToken, QStringLiteral("old-token")));

  const auto session = runTask(takeOverLegacySession(store, kOrigin));
  ASSERT_TRUE(session);
  // The old login knew just the token, so the email is empty and the user id absent; the origin
  // comes from the caller.
  EXPECT_EQ(*session,
            AccountSession(QString(), kOrigin, QStringLiteral("old-token"), false, std::nullopt));
  const auto stored = runTask(store.secret(storeKeys::accountSession));
  ASSERT_TRUE(stored);
  EXPECT_EQ(AccountSession::fromJson(nlohmann::json::parse(stored->toStdString())), *session);
  // The flag, not the removal of the old token, marks the take-over as done: the token stays in
  // the preferences. That is why the second call below finds a token and still does nothing.
  EXPECT_EQ(memory.preferences->truth(storeKeys::legacyAccountMigrated), true);
  EXPECT_EQ(memory.preferences->text(storeKeys::legacyToken), QStringLiteral("old-token"));

  // A later start does not take it over again, even with the encrypted store emptied.
  memory.secure->clear();
  EXPECT_EQ(runTask(takeOverLegacySession(store, kOrigin)), std::nullopt);
  EXPECT_TRUE(memory.secure->values().isEmpty());
}

TEST(LegacySession, NothingToTakeOver) {
  // An absent token and an empty one are treated alike. Neither sets the flag nor writes a secret.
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
  // Refuses writes to this key alone, so the session itself can be saved and the flag is what
  // fails. That must be reported: without the flag, a later start would take the old token over
  // again.
  memory.preferences->failWritesTo(storeKeys::legacyAccountMigrated);
  try {
    runTask(takeOverLegacySession(*memory.store, kOrigin));
    ADD_FAILURE() << "the take-over did not fail";
  } catch (const StateFailure& failure) {
    EXPECT_EQ(failure.message(), QStringLiteral("无法保存旧账号迁移状态"));
  }
}

// A file that cannot be opened gives the same empty result as an empty file, so callers that must
// tell them apart need another check.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because GoogleTest's ASSERT macros require it. A failed ASSERT leaves this helper
// but not the calling test. The file is closed on return, so the bytes are on disk before the
// caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A final newline yields one empty last element, which comparisons of the whole list have to
// include.
QList<QByteArray> linesOf(const QString& path) {
  return fileBytes(path).split('\n');
}

TEST(SettingsPreferenceStore, ADamagedLineDoesNotFailLaterWrites) {
  QTemporaryDir dir;
  const auto path = dir.filePath(QStringLiteral("preferences.ini"));
  const QByteArray damaged("[General]\nmode=rule\n[unclosed\n");
  // Checked on a copy: QSettings objects on one path share what they read.
  const auto copy = dir.filePath(QStringLiteral("copy.ini"));
  writeFile(copy, damaged);
  // Tests the precondition first: the section header without its closing bracket must make
  // QSettings report a format error.
  ASSERT_EQ(QSettings(copy, QSettings::IniFormat).status(), QSettings::FormatError)
      << "the line is not damaged in QSettings' eyes; the test would prove nothing";
  writeFile(path, damaged);

  SettingsPreferenceStore store(path);
  // The entry before the damaged line is still readable.
  EXPECT_EQ(store.text(storeKeys::mode), QStringLiteral("rule"));
  // The file had a format error before any of these writes. Success must be judged apart from that
  // error, or all three would report false for good.
  EXPECT_TRUE(store.setText(storeKeys::themeMode, QStringLiteral("dark")));
  EXPECT_TRUE(store.setTruth(storeKeys::legacyAccountMigrated, true));
  EXPECT_TRUE(store.remove(storeKeys::mode));
  // Reads the file itself instead of asking the store, which could answer from memory.
  const auto lines = linesOf(path);
  EXPECT_TRUE(lines.contains("themeMode=dark")) << fileBytes(path).toStdString();
  EXPECT_TRUE(lines.contains("legacyAccountMigrated=true"));
  EXPECT_FALSE(lines.contains("mode=rule"));
}

TEST(SettingsPreferenceStore, AFailedWriteDoesNotOutliveItsCause) {
  QTemporaryDir dir;
  // A regular file where the folder should be, removed later; permissions would not stop root.
  const auto folder = dir.filePath(QStringLiteral("config"));
  // With a regular file at this path, no folder of that name can be made, so the store cannot
  // create its file.
  writeFile(folder, QByteArray());
  const auto path = folder + QStringLiteral("/preferences.ini");
  SettingsPreferenceStore store(path);

  EXPECT_FALSE(store.setText(storeKeys::mode, QStringLiteral("global")));
  EXPECT_FALSE(store.setTruth(storeKeys::legacyAccountMigrated, true));
  // The refused value must also be gone from memory, or the store would report a setting that is
  // not on disk.
  EXPECT_EQ(store.text(storeKeys::mode), std::nullopt) << "a failed write changes nothing";

  ASSERT_TRUE(QFile::remove(folder));
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(store.setText(storeKeys::themeMode, QStringLiteral("dark")));
  // Removing a key that was not stored counts as success.
  EXPECT_TRUE(store.remove(storeKeys::language));
  // The whole file is compared, so neither the refused mode nor the refused flag can have been
  // written along with the later change.
  EXPECT_EQ(linesOf(path), (QList<QByteArray>{"[General]", "themeMode=dark", ""}));
}

TEST(SettingsPreferenceStore, WritesAreCheckedBesideTheFileNotInTheTemporaryFolder) {
  QTemporaryDir dir;
  const auto path = dir.filePath(QStringLiteral("preferences.ini"));
  SettingsPreferenceStore store(path);
  const QByteArray savedTemp = qgetenv("TMPDIR");
  // A temporary folder that cannot hold anything: a regular file in its place (permissions would
  // not stop root, and Qt takes a missing folder for the root folder).
  QTemporaryDir elsewhere;
  const auto notAFolder = elsewhere.filePath(QStringLiteral("tmp"));
  writeFile(notAFolder, QByteArray());
  qputenv("TMPDIR", notAFolder.toUtf8());
  const bool saved = store.setText(storeKeys::mode, QStringLiteral("global"));
  const bool removed = store.remove(storeKeys::mode);
  const bool flagged = store.setTruth(storeKeys::legacyAccountMigrated, true);
  if (savedTemp.isNull()) {
    qunsetenv("TMPDIR");
  } else {
    qputenv("TMPDIR", savedTemp);
  }
  EXPECT_TRUE(saved);
  EXPECT_TRUE(removed);
  EXPECT_TRUE(flagged);
  EXPECT_EQ(linesOf(path), (QList<QByteArray>{"[General]", "legacyAccountMigrated=true", ""}));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"preferences.ini"})
      << "the check leaves nothing behind";
}

TEST(Sealing, OpensWhatItSealed) {
  const auto key = sealing::newKey();
  EXPECT_EQ(key.size(), sealing::kKeySize);
  EXPECT_NE(sealing::newKey(), key);
  for (const QByteArray& plain : {QByteArray(), QByteArray("订阅 subscription text")}) {
    const auto sealed = sealing::seal(key, "linkSubscription", plain);
    // A 4-byte header, a 12-byte nonce, the cipher text, which is as long as the plain text, and a
    // 16-byte tag. Sealing nothing thus gives 32 bytes.
    EXPECT_EQ(sealed.size(), 4 + 12 + plain.size() + 16);
    EXPECT_NE(sealing::seal(key, "linkSubscription", plain), sealed) << "the nonce is fresh";
    EXPECT_EQ(sealing::open(key, "linkSubscription", sealed), plain);
    // An empty array is contained in every array, so the check would fail for the empty text.
    if (!plain.isEmpty()) {
      EXPECT_FALSE(sealed.contains(plain));
    }
  }
}

TEST(Sealing, AnythingAlteredDoesNotOpen) {
  const auto key = sealing::newKey();
  const QByteArray purpose("linkSubscription");
  const auto sealed = sealing::seal(key, purpose, "0123456789");
  // Flips the lowest bit of one byte in a copy. XOR guarantees that the byte changes, whatever it
  // was.
  const auto flipped = [&](qsizetype at) {
    auto copy = sealed;
    copy[at] = static_cast<char>(copy[at] ^ 0x01);
    return copy;
  };
  // The offsets follow the layout header, nonce, cipher text, tag: 0 lies in the header, 9 in the
  // nonce, 16 is the first byte of cipher text, and the last byte belongs to the tag. The final
  // two rows leave the value intact and change the key or the purpose, which are both bound to it.
  const std::tuple<const char*, QByteArray, QByteArray, QByteArray> cases[] = {
      {"header", key, purpose, flipped(0)},
      {"nonce", key, purpose, flipped(4 + 5)},
      {"cipher text", key, purpose, flipped(4 + 12)},
      {"tag", key, purpose, flipped(sealed.size() - 1)},
      {"cut short", key, purpose, sealed.chopped(1)},
      {"only a header", key, purpose, QByteArray("TVS1")},
      {"grown", key, purpose, sealed + "x"},
      {"another key", sealing::newKey(), purpose, sealed},
      {"another purpose", key, QByteArray("accountSession"), sealed},
  };
  for (const auto& [what, useKey, usePurpose, value] : cases) {
    EXPECT_THROW(sealing::open(useKey, usePurpose, value), FormatFailure) << what;
  }
  // A key of the wrong length is a StateFailure, kept apart from the FormatFailure that an altered
  // value gives.
  EXPECT_THROW(sealing::seal(key.left(16), purpose, "x"), StateFailure);
  EXPECT_THROW(sealing::open(key.left(16), purpose, sealed), StateFailure);
}

// The decorator over a memory store that, like the Windows credential store, refuses large values.
class LargeValues : public ::testing::Test {
 protected:
  // The folder is not created here; the store makes it when it first needs a file. The inner store
  // is handed over to store_, so its address is taken before the move.
  void SetUp() override {
    auto inner = std::make_unique<MemorySecureStore>();
    // Above the 2,000 bytes at which the store switches to files, so a large value passed straight
    // through would be refused while the store's own small values fit.
    inner->limitValueSize(2560);
    inner_ = inner.get();
    folder_ = dir_.filePath(QStringLiteral("sealed"));
    store_ = std::make_unique<LargeValueSecureStore>(std::move(inner), folder_);
  }

  // A folder that does not exist yet lists as empty, so this also works before the first large
  // write.
  QStringList files() const { return QDir(folder_).entryList(QDir::Files); }
  QStringList innerKeys() const { return inner_->values().keys(); }

  QTemporaryDir dir_;
  QString folder_;
  // Not owned: it points into store_ and is valid as long as store_ lives. Tests use it to look at
  // or change entries behind the store's back.
  MemorySecureStore* inner_ = nullptr;
  std::unique_ptr<LargeValueSecureStore> store_;
};

const QString kKey = QStringLiteral("net.zandrivo.tervane.linkSubscription");
// The inner entry that holds the key of the sealed file. It is built from kKey, which must be
// defined before it.
const QString kFileKey = kKey + QStringLiteral("/file-key");

TEST_F(LargeValues, SizeDecidesWhereAValueLives) {
  // The limit counts bytes of UTF-8: 667 of these characters are 2,001 bytes.
  const std::pair<QString, bool> cases[] = {
      {QString(2000, u'a'), false},
      {QString(2001, u'a'), true},
      {QString(667, u'秘'), true},
      {QString(), false},
  };
  // All rows write to the same key of the same store, so each step is also a switch: small to
  // large, large to large, large to empty. After each one, just the form now in use may remain,
  // with no stale file or file key.
  for (const auto& [value, sealed] : cases) {
    runTask(store_->write(kKey, value));
    EXPECT_EQ(runTask(store_->read(kKey)), value);
    EXPECT_EQ(innerKeys(), QStringList{sealed ? kFileKey : kKey}) << value.size();
    EXPECT_EQ(files().size(), sealed ? 1 : 0) << value.size();
  }
  EXPECT_EQ(runTask(store_->read(QStringLiteral("absent"))), std::nullopt);
}

TEST_F(LargeValues, LargeValueIsSealedInAPrivateFile) {
  // A text easy to search for, repeated until the value passes 2 MiB, so any unsealed stretch of
  // the file would show it.
  const QString marker = QStringLiteral("proxies-marker-7f3a");
  QString value;
  while (value.size() < 2 * 1024 * 1024) value += marker + QString::number(value.size());
  runTask(store_->write(kKey, value));

  const auto path = store_->filePath(kKey);
  EXPECT_EQ(files(), QStringList{QFileInfo(path).fileName()});
  EXPECT_FALSE(fileBytes(path).contains(marker.toUtf8()));
  // The file name must not reveal which value it holds; kKey contains "link".
  EXPECT_FALSE(QFileInfo(path).fileName().contains(u"link"));
#ifndef Q_OS_WIN
  // Covers the owner, group and other bits of Qt's permissions. The user bits in between, 0x0700,
  // are left out because Qt fills them in for the current user, which would upset the comparison.
  const QFileDevice::Permissions ownerGroupOther(0x7077);
  EXPECT_EQ(QFileInfo(path).permissions() & ownerGroupOther,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
  const auto fileKey = inner_->values().value(kFileKey);
  // The inner store holds text, so the key is saved as Base64; decoded, it must have the full key
  // length.
  EXPECT_EQ(QByteArray::fromBase64(fileKey.toLatin1()).size(), sealing::kKeySize);
  EXPECT_EQ(runTask(store_->read(kKey)), value);

  // Rewriting keeps the file's key, so the file is never under a key the store lacks.
  runTask(store_->write(kKey, value + u'!'));
  EXPECT_EQ(inner_->values().value(kFileKey), fileKey);
  EXPECT_EQ(runTask(store_->read(kKey)), value + u'!');

  // Removing takes away both parts, the file and its key.
  runTask(store_->remove(kKey));
  EXPECT_TRUE(innerKeys().isEmpty());
  EXPECT_TRUE(files().isEmpty());
  EXPECT_EQ(runTask(store_->read(kKey)), std::nullopt);
}

TEST_F(LargeValues, SmallEntryWinsOverALeftOverFile) {
  const QString large(5000, u'L');
  runTask(store_->write(kKey, large));
  // As if a switch to a small value had stopped right after writing it.
  inner_->values().insert(kKey, QStringLiteral("small"));
  EXPECT_EQ(runTask(store_->read(kKey)), QStringLiteral("small"));
  // A file whose key was never saved is not a value; one whose key was saved but not the file
  // neither.
  inner_->values().clear();
  // Clearing the inner store leaves the file on disk without its key, the state after a write that
  // stopped between the two.
  EXPECT_EQ(runTask(store_->read(kKey)), std::nullopt);
  runTask(store_->write(kKey, large));
  ASSERT_TRUE(QFile::remove(store_->filePath(kKey)));
  // The reverse: the key is saved, the file is gone. Both halves are needed for a value, and a
  // missing one means no value, not damage.
  EXPECT_EQ(runTask(store_->read(kKey)), std::nullopt);
}

TEST_F(LargeValues, DamageIsReportedNotHidden) {
  const QString other = QStringLiteral("net.zandrivo.tervane.officialSubscription");
  runTask(store_->write(kKey, QString(5000, u'x')));
  runTask(store_->write(other, QString(5000, u'y')));
  const auto path = store_->filePath(kKey);
  const auto good = fileBytes(path);

  auto altered = good;
  // The middle of the file lies within the cipher text: 5,000 characters make 5,032 bytes, so byte
  // 2,516 is changed.
  altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x20);
  writeFile(path, altered);
  EXPECT_THROW(runTask(store_->read(kKey)), FormatFailure);

  // The other value's file under this key's name, with the other's key: the name is bound too.
  writeFile(path, fileBytes(store_->filePath(other)));
  inner_->values().insert(kFileKey, inner_->values().value(other + QStringLiteral("/file-key")));
  // File and key match each other here, so the refusal can only come from the name bound into the
  // seal. Without that, one value could be put in place of another.
  EXPECT_THROW(runTask(store_->read(kKey)), FormatFailure);

  inner_->values().insert(kFileKey, QStringLiteral("not a key"));
  // An unusable saved key counts as damaged data, hence FormatFailure, although sealing itself
  // reports a key of the wrong length as StateFailure.
  EXPECT_THROW(runTask(store_->read(kKey)), FormatFailure);
  // Writing again replaces the unusable key.
  runTask(store_->write(kKey, QString(5000, u'z')));
  EXPECT_EQ(runTask(store_->read(kKey)), QString(5000, u'z'));
}

TEST_F(LargeValues, UnwritableFolderKeepsTheOldValue) {
  writeFile(folder_, QByteArray());  // a file where the folder should be
  // A small value goes to the inner store and needs no folder, so this write succeeds.
  runTask(store_->write(kKey, QStringLiteral("old")));
  // The large write fails at the file. The old small entry must therefore not be removed until the
  // file has been written, or both values would be lost.
  EXPECT_THROW(runTask(store_->write(kKey, QString(5000, u'n'))), StateFailure);
  EXPECT_EQ(runTask(store_->read(kKey)), QStringLiteral("old"));
}

}  // namespace
}  // namespace tervane::app
