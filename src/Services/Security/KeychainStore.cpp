#include "Services/Security/KeychainStore.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Foundation/UnfinishedWork.h"
#include "Services/Security/KeychainError.h"

#include <QPointer>
#include <QStringDecoder>

#include <QCoroSignal>

#include <memory>

QString KeychainError::errorDescription() const
{
    switch (m_kind) {
    case Kind::operationFailed:
        return PlatformTexts::keychainOperationFailed(m_status);
    case Kind::encodingFailed:
        return QStringLiteral("Could not encode secret for Keychain.");
    case Kind::decodingFailed:
        break;
    }
    return QStringLiteral("Could not decode Keychain value.");
}

KeychainStore::KeychainStore(SecretStore &secrets, Clock &clock)
    : m_secrets(secrets)
    , m_clock(clock)
{ }

KeychainStore &KeychainStore::shared()
{
    static KeychainStore &store = *new KeychainStore(SecretStore::system(), Clock::system());
    return store;
}

QString KeychainStore::service()
{
    return QStringLiteral("com.tavro.app");
}

QCoro::Task<std::optional<SecretStore::Result>> KeychainStore::within(QCoro::Task<SecretStore::Result> work)
{
    struct Race
    {
        std::optional<SecretStore::Result> result;
        QPointer<SleepWaiter> waiter = new SleepWaiter;
    };
    auto race = std::make_shared<Race>();
    // The work may outlive this wait (a keyring that answers late): it only fills the shared
    // record, which nobody reads any more.
    [](QCoro::Task<SecretStore::Result> work, std::shared_ptr<Race> race) -> QCoro::Task<> {
        race->result = co_await std::move(work);
        if (race->waiter)
            race->waiter->finish(true);
    }(std::move(work), race);

    SleepWaiter *waiter = race->waiter;
    if (!waiter->isFinished()) {
        CancelSource stopTimer;
        [](Clock &clock, CancelToken token, QPointer<SleepWaiter> waiter) -> QCoro::Task<> {
            if (co_await clock.sleep(timeout, token) && waiter)
                waiter->finish(false);
        }(m_clock, stopTimer.token(), waiter);
        if (!waiter->isFinished())
            co_await qCoro(waiter, &SleepWaiter::finished);
        stopTimer.cancel();
    }
    waiter->deleteLater();
    co_return race->result;
}

QCoro::Task<std::optional<SecretStore::Result>> KeychainStore::answer(
    std::function<QCoro::Task<SecretStore::Result>()> ask, Patience patience, QString account, CancelToken stop)
{
    // Each task is made before it is awaited: GCC 12 destroys the temporaries of a co_await
    // expression twice.
    if (patience == Patience::bounded) {
        QCoro::Task<std::optional<SecretStore::Result>> waiting = within(ask());
        co_return co_await std::move(waiting);
    }

    // Said once, at `timeout`, however many times the request is asked; a keyring that answers
    // at once starts no timer.
    CancelSource answered;
    QCoro::Task<SecretStore::Result> first = ask();
    if (!first.isReady())
        [](Clock &clock, CancelToken token, QString account) -> QCoro::Task<> {
            QCoro::Task<bool> sleeping = clock.sleep(timeout, token);
            if (co_await std::move(sleeping))
                qCWarning(Logger::security).noquote()
                    << QStringLiteral("%1 %2").arg(QLatin1StringView(lateLog), Logger::priv(account));
        }(m_clock, answered.token(), account);
    SecretStore::Result result = co_await std::move(first);
    // The library gives a request some 25 s per call to the keyring; a daemon still unlocking,
    // held still or starved takes longer. Its time-out says nothing about the item, and a keyring
    // that stopped answering at once (its daemon gone) is not asked again in a tight loop.
    while (result.outcome == SecretStore::Result::Outcome::noAnswer && !stop.isCancelled()) {
        qCInfo(Logger::security).noquote()
            << QStringLiteral("%1 %2").arg(QLatin1StringView(askAgainLog), Logger::priv(account));
        QCoro::Task<bool> pause = m_clock.sleep(askAgainPause, stop);
        if (!co_await std::move(pause))
            break;
        QCoro::Task<SecretStore::Result> again = ask();
        result = co_await std::move(again);
    }
    answered.cancel();
    co_return result;
}

QCoro::Task<std::optional<QString>> KeychainStore::get(QString account, Patience patience, CancelToken stop)
{
    QCoro::Task<std::optional<SecretStore::Result>> answering
        = answer([this, account] { return m_secrets.read(service(), account); }, patience, account, stop);
    const std::optional<SecretStore::Result> result = co_await std::move(answering);
    if (result && result->outcome == SecretStore::Result::Outcome::notFound)
        co_return std::nullopt;
    if (!result || result->outcome != SecretStore::Result::Outcome::done) {
        const int status = result ? result->code : noAnswerStatus;
        // A read called off while the keyring was still to answer has failed nobody.
        if (!stop.isCancelled())
            qCCritical(Logger::security).noquote()
                << QStringLiteral("%1 %2: %3").arg(QLatin1StringView(readFailedLog), Logger::priv(account)).arg(status);
        throw KeychainError::operationFailed(status);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(result->data);
    if (decoder.hasError())
        throw KeychainError::decodingFailed();
    co_return text;
}

QCoro::Task<> KeychainStore::set(QString value, QString account, Patience patience, CancelToken stop)
{
    // Only text with unpaired surrogates has no UTF-8 form.
    if (!value.isValidUtf16())
        throw KeychainError::encodingFailed();
    // The end of the run waits for the write, for as long as this waits for the keyring: a
    // session half stored is lost at the next launch.
    const UnfinishedWork::Hold writing;
    // One write replaces the item: deleting first would lose the old value when the write fails.
    QCoro::Task<std::optional<SecretStore::Result>> answering = answer(
        [this, account, value] { return m_secrets.write(service(), account, value); }, patience, account, stop);
    const std::optional<SecretStore::Result> result = co_await std::move(answering);
    if (!result || result->outcome != SecretStore::Result::Outcome::done) {
        const int status = result ? result->code : noAnswerStatus;
        qCCritical(Logger::security).noquote()
            << QStringLiteral("%1 %2: %3").arg(QLatin1StringView(writeFailedLog), Logger::priv(account)).arg(status);
        throw KeychainError::operationFailed(status);
    }
}

QCoro::Task<bool> KeychainStore::deleteItem(QString account)
{
    const UnfinishedWork::Hold deleting;
    QCoro::Task<std::optional<SecretStore::Result>> answering
        = answer([this, account] { return m_secrets.remove(service(), account); });
    const std::optional<SecretStore::Result> result = co_await std::move(answering);
    co_return result
        && (result->outcome == SecretStore::Result::Outcome::done
            || result->outcome == SecretStore::Result::Outcome::notFound);
}
