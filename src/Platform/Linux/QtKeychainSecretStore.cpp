#include "Platform/Linux/QtKeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QPointer>

namespace {

// Runs a prepared job and turns its answer into a result. The job is deleted once it has
// answered; one that never answers stays, so that the library never calls back into freed memory.
QCoro::Task<SecretStore::Result> run(QKeychain::Job *job, QString account)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);

    SecretStore::Result result;
    switch (job->error()) {
    case QKeychain::NoError:
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            result.data = read->binaryData();
        break;
    case QKeychain::EntryNotFound:
        result.outcome = SecretStore::Result::Outcome::notFound;
        break;
    default:
        result = SecretStore::Result::failure(int(job->error()), job->errorString());
        break;
    }
    job->deleteLater();
    co_return result;
}

} // namespace

QCoro::Task<SecretStore::Result> QtKeychainSecretStore::read(QString service, QString account)
{
    co_return co_await run(new QKeychain::ReadPasswordJob(service), account);
}

QCoro::Task<SecretStore::Result> QtKeychainSecretStore::write(QString service, QString account, QString text)
{
    // The library stores text under the same attributes each time, so the Secret Service
    // replaces the item in place.
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setTextData(text);
    co_return co_await run(job, account);
}

QCoro::Task<SecretStore::Result> QtKeychainSecretStore::remove(QString service, QString account)
{
    co_return co_await run(new QKeychain::DeletePasswordJob(service), account);
}
