#include "core/secure_storage/keychain_secure_store.h"

#include <qt6keychain/keychain.h>

#include <QScopeGuard>
#include <memory>

#include "core/async/wakeup.h"
#include "core/failures.h"

namespace tervane::app {
namespace {

// Jobs are deleted through the event loop, as QObjects that may still have events queued.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename JobType>
using JobPointer = std::unique_ptr<JobType, DeleteLater>;

template <typename JobType>
JobPointer<JobType> makeJob(const QString& service, const QString& key) {
  JobPointer<JobType> job(new JobType(service));
  job->setAutoDelete(false);  // its result is read after it finished
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

// Listens before starting, so that a job finishing at once is not missed. The waiter resumes from
// the event loop, never inside the job's signal.
QCoro::Task<void> finish(QKeychain::Job* job) {
  Wakeup finished;
  const auto connection =
      QObject::connect(job, &QKeychain::Job::finished, [&finished] { finished.wake(); });
  // A task destroyed while it waits must leave no handler pointing at its frame.
  const auto disconnect = qScopeGuard([connection] { QObject::disconnect(connection); });
  job->start();
  co_await finished.wait();
}

[[noreturn]] void fail(const QKeychain::Job& job) {
  throw StateFailure(job.errorString());
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
  co_await finish(job.get());
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) fail(*job);
  co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
  job->setTextData(value);
  co_await finish(job.get());
  if (job->error() != QKeychain::NoError) fail(*job);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
  co_await finish(job.get());
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) fail(*job);
}

}  // namespace tervane::app
