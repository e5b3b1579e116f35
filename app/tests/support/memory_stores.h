// Memory stand-ins for the two stores, for unit tests of the logic that uses them. Writes of the
// preference store can be made to fail, to exercise the paths that report unsaved settings.
#pragma once

#include <QMap>
#include <QSet>
#include <QVariant>
#include <memory>

#include "core/async/wakeup.h"
#include "core/domain/account_session.h"
#include "core/secure_storage/local_store.h"
#include "service/subscription/official_subscription.h"

namespace tervane::app::testing {

class MemoryPreferenceStore : public PreferenceStore {
 public:
  std::optional<QString> text(const QString& key) const override;
  std::optional<bool> truth(const QString& key) const override;
  bool setText(const QString& key, const QString& value) override;
  bool setTruth(const QString& key, bool value) override;
  bool remove(const QString& key) override;

  // Makes every later write fail (and change nothing), or only writes to the given keys.
  void failWrites(bool fail = true) { failAll_ = fail; }
  void failWritesTo(const QString& key) { failing_.insert(key); }

  const QMap<QString, QVariant>& values() const { return values_; }

 private:
  bool writable(const QString& key) const { return !failAll_ && !failing_.contains(key); }
  QMap<QString, QVariant> values_;
  QSet<QString> failing_;
  bool failAll_ = false;
};

class MemorySecureStore : public SecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  // Makes writes of values above `bytes` of UTF-8 fail with a StateFailure, as a credential
  // store with a size limit does.
  void limitValueSize(qsizetype bytes) { maxValueBytes_ = bytes; }
  // Makes the next `times` reads fail with a StateFailure, as a locked or busy keyring does.
  void failReads(int times) { failingReads_ = times; }
  // Holds the next write of `key` until `releaseHeld`, when it lands, as a slow keyring's does;
  // or the next read of `key`, which then answers with what was stored when it began.
  void holdNextWrite(const QString& key) { heldWriteKey_ = key; }
  void holdNextRead(const QString& key) { heldReadKey_ = key; }
  bool holding() const { return holding_ > 0; }
  void releaseHeld() { release_.wake(); }

  QMap<QString, QString>& values() { return values_; }
  const QMap<QString, QString>& values() const { return values_; }
  void clear() { values_.clear(); }

 private:
  QMap<QString, QString> values_;
  qsizetype maxValueBytes_ = -1;
  int failingReads_ = 0;
  std::optional<QString> heldWriteKey_;
  std::optional<QString> heldReadKey_;
  int holding_ = 0;
  Wakeup release_;
};

// A LocalStore over memory stores that the test can still reach.
struct MemoryLocalStore {
  MemoryLocalStore();
  // Stores a link subscription of `clashText` as the controller keeps it, in use or not.
  void storeLinkSubscription(const QString& clashText, bool enabled,
                             const QString& url = QStringLiteral("https://sub.example.test/clash"));
  // Stores the signed-in account and the service's routes as the controller keeps them.
  void storeSession(const AccountSession& session);
  void storeOfficial(const OfficialSubscription& subscription);

  MemoryPreferenceStore* preferences;
  MemorySecureStore* secure;
  std::unique_ptr<LocalStore> store;
};

}  // namespace tervane::app::testing
