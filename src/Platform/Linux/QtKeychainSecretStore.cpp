#include "Platform/Linux/QtKeychainSecretStore.h"

#include <glib.h>
#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QPointer>

#include <algorithm>
#include <iterator>

namespace {

// GLib's time-out of a D-Bus call (libsecret's path), and the D-Bus errors of a call left without
// a reply (QtDBus, KWallet's path).
constexpr const char *kTimedOut = "Timeout was reached";
constexpr const char *kNoReply[] = { "org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
    "org.freedesktop.DBus.Error.TimedOut", "Did not receive a reply" };

// Whether a failure is the library giving up on a keyring that has not answered: its D-Bus call
// timed out. QtKeychain reports that as any other failure (OtherError) and keeps only the
// message, so the message tells it, GLib's words in the user's language or not.
bool isNoAnswer(const QString &message)
{
    if (message.contains(QLatin1StringView(kTimedOut))
        || message.contains(QString::fromUtf8(g_dgettext("glib20", kTimedOut))))
        return true;
    return std::any_of(std::begin(kNoReply), std::end(kNoReply),
        [&message](const char *name) { return message.contains(QLatin1StringView(name)); });
}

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
        if (isNoAnswer(result.message))
            result.outcome = SecretStore::Result::Outcome::noAnswer;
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
