/*
 * Keeps preferences and secrets in two maps, so tests can seed what the app reads and inspect what
 * it wrote. Preference calls answer at once, while secure reads and writes are coroutines that can
 * throw or wait on one shared wakeup. Both stores end up owned by a single LocalStore, with raw
 * pointers left for the test. The seeding helpers put serialized records straight into the secure
 * map, past any size limit or hold.
 */
#include "support/memory_stores.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "core/failures.h"
#include "core/secure_storage/store_keys.h"
#include "sources/link_subscription/link_subscription.h"

namespace tervane::app::testing {

std::optional<QString> MemoryPreferenceStore::text(const QString& key) const {
  const auto found = values_.constFind(key);
  // A value of another type counts as absent; without the type check, toString() would turn a
  // stored true into "true".
  if (found == values_.constEnd() || found->typeId() != QMetaType::QString) return std::nullopt;
  return found->toString();
}

std::optional<bool> MemoryPreferenceStore::truth(const QString& key) const {
  const auto found = values_.constFind(key);
  if (found == values_.constEnd() || found->typeId() != QMetaType::Bool) return std::nullopt;
  return found->toBool();
}

bool MemoryPreferenceStore::setText(const QString& key, const QString& value) {
  if (!writable(key)) return false;
  values_.insert(key, value);
  return true;
}

bool MemoryPreferenceStore::setTruth(const QString& key, bool value) {
  if (!writable(key)) return false;
  values_.insert(key, value);
  return true;
}

bool MemoryPreferenceStore::remove(const QString& key) {
  if (!writable(key)) return false;
  values_.remove(key);
  return true;
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
  if (failingReads_ > 0) {
    --failingReads_;
    throw StateFailure(QStringLiteral("the keyring is locked"));
  }
  const auto found = values_.constFind(key);
  // Copied before any wait: if "a" is stored now and "b" is written during the hold, the answer is
  // still "a".
  const std::optional<QString> value =
      found == values_.constEnd() ? std::nullopt : std::optional<QString>(*found);
  if (heldReadKey_ == key) {
    // Cleared before waiting, so the hold catches one read and later reads of the key pass.
    heldReadKey_.reset();
    ++holding_;
    co_await release_.wait();
    --holding_;
  }
  co_return value;
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value) {
  // The limit counts UTF-8 bytes, not characters: "中文" is 6 bytes and fails a limit of 5. A
  // negative limit means none. A refused write leaves a pending hold in place.
  if (maxValueBytes_ >= 0 && value.toUtf8().size() > maxValueBytes_) {
    throw StateFailure(QStringLiteral("value too large for the store"));
  }
  if (heldWriteKey_ == key) {
    heldWriteKey_.reset();
    ++holding_;
    co_await release_.wait();
    --holding_;
  }
  values_.insert(key, value);
  co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key) {
  values_.remove(key);
  co_return;
}

MemoryLocalStore::MemoryLocalStore() {
  auto ownedPreferences = std::make_unique<MemoryPreferenceStore>();
  auto ownedSecure = std::make_unique<MemorySecureStore>();
  // Taken before the moves, which leave both local pointers null.
  preferences = ownedPreferences.get();
  secure = ownedSecure.get();
  store = std::make_unique<LocalStore>(std::move(ownedPreferences), std::move(ownedSecure));
}

void MemoryLocalStore::storeLinkSubscription(const QString& clashText, bool enabled,
                                             const QString& url) {
  const LinkSubscription link(QDateTime::currentDateTime(), clashText, url);
  nlohmann::ordered_json stored;
  stored["enabled"] = enabled;
  stored["subscription"] = link.toJson();
  secure->values().insert(secureStorageKey(storeKeys::linkSubscription),
                          QString::fromStdString(stored.dump()));
}

void MemoryLocalStore::storeSession(const AccountSession& session) {
  secure->values().insert(secureStorageKey(storeKeys::accountSession),
                          QString::fromStdString(session.toJson().dump()));
}

void MemoryLocalStore::storeOfficial(const OfficialSubscription& subscription) {
  secure->values().insert(secureStorageKey(storeKeys::officialSubscription),
                          QString::fromStdString(subscription.toJson().dump()));
}

}  // namespace tervane::app::testing
