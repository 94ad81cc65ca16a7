/*
 * Each operation passes the hold, then the silence, then the injected failure before it touches
 * the map. A held operation is suspended on the current SleepWaiter until release() finishes it
 * with true or timeOut() with false. After a false it answers noAnswer, and a write or removal
 * leaves its work in a queue that the next release() runs first. Items are keyed by service and
 * account together; put() and item() reach them past the hold, the failures and the counters.
 */
#include "support/InMemorySecretStore.h"

#include <QCoroSignal>

std::optional<SecretStore::Result> InMemorySecretStore::fault(Operation operation, const QString &account) const
{
    const int code = failure ? failure(operation, account) : 0;
    if (code == 0)
        return std::nullopt;
    return Result::failure(code, QStringLiteral("The keyring failed with %1").arg(code));
}

QCoro::Task<SecretStore::Result> InMemorySecretStore::never()
{
    // The wait lasts as long as the store, since m_silence is a member and goes only with it.
    co_await qCoro(&m_silence, &QObject::destroyed);
    co_return Result::failure(-2, QStringLiteral("gone"));
}

void InMemorySecretStore::hold(std::optional<Operation> only)
{
    // A waiter already there is kept, as operations may be suspended on its signal. Only the kind
    // changes: hold(write) and then hold() widens the hold to every operation.
    if (!m_hold)
        m_hold = std::make_unique<SleepWaiter>();
    m_holdOnly = only;
}

void InMemorySecretStore::release()
{
    // The queue runs before the waiter finishes, so a held read resumed below already finds what
    // an earlier, given-up write stored. The exchange empties it first, so nothing is carried out
    // twice.
    for (const auto &carryOut : std::exchange(m_carriedOutAtRelease, {}))
        carryOut();
    // The waiter goes once the operations it resumes have run.
    if (SleepWaiter *held = m_hold.release()) {
        // m_hold is already null here, so an operation started by resumed code is not held again.
        held->finish(true);
        held->deleteLater();
    }
}

void InMemorySecretStore::timeOut()
{
    if (!m_hold)
        return;
    // Those asked from now on wait for a waiter of their own.
    SleepWaiter *givenUp = m_hold.release();
    m_hold = std::make_unique<SleepWaiter>();
    givenUp->finish(false);
    givenUp->deleteLater();
}

QCoro::Task<bool> InMemorySecretStore::whileHeld(Operation operation)
{
    bool released = true;
    // What the keyring still has to carry out of the operations given up on comes first, as a
    // daemon answers its requests in the order they came.
    if (m_hold && (!m_holdOnly || *m_holdOnly == operation || !m_carriedOutAtRelease.isEmpty())) {
        ++m_held;
        released = co_await qCoro(m_hold.get(), &SleepWaiter::finished);
        --m_held;
    }
    co_return released;
}

SecretStore::Result InMemorySecretStore::noAnswer()
{
    ++timeOuts;
    return Result { Result::Outcome::noAnswer, 7, QStringLiteral("Timeout was reached"), {} };
}

QCoro::Task<SecretStore::Result> InMemorySecretStore::read(QString service, QString account)
{
    // The hold is waited out before `silent` and `failure` are looked at, so a test can still
    // change them while an operation waits.
    if (!co_await whileHeld(Operation::read))
        co_return noAnswer();
    if (silent)
        co_return co_await never();
    if (const auto failed = fault(Operation::read, account))
        co_return *failed;
    const auto found = m_items.constFind({ service, account });
    if (found == m_items.constEnd())
        co_return Result { Result::Outcome::notFound, 0, {}, {} };
    co_return Result { Result::Outcome::done, 0, {}, *found };
}

QCoro::Task<SecretStore::Result> InMemorySecretStore::write(QString service, QString account, QString text)
{
    if (!co_await whileHeld(Operation::write)) {
        // The strings are captured by value because this coroutine ends long before the release.
        // `writes` rises only then, and neither `silent` nor `failure` is asked again.
        m_carriedOutAtRelease.append([this, service, account, text] {
            ++writes;
            m_items.insert({ service, account }, text.toUtf8());
        });
        co_return noAnswer();
    }
    if (silent)
        co_return co_await never();
    if (const auto failed = fault(Operation::write, account))
        co_return *failed;
    ++writes;
    m_items.insert({ service, account }, text.toUtf8());
    co_return Result {};
}

QCoro::Task<SecretStore::Result> InMemorySecretStore::remove(QString service, QString account)
{
    if (!co_await whileHeld(Operation::read)) {
        m_carriedOutAtRelease.append([this, service, account] {
            ++removals;
            m_items.remove({ service, account });
        });
        co_return noAnswer();
    }
    if (silent)
        co_return co_await never();
    if (const auto failed = fault(Operation::remove, account))
        co_return *failed;
    // An attempt counts even when there is no such item and the answer is notFound.
    ++removals;
    if (m_items.remove({ service, account }) == 0)
        co_return Result { Result::Outcome::notFound, 0, {}, {} };
    co_return Result {};
}

void InMemorySecretStore::failAll(int code)
{
    if (code == 0)
        failure = nullptr;
    else
        failure = [code](Operation, const QString &) { return code; };
}

void InMemorySecretStore::put(const QString &account, const QByteArray &data, const QString &service)
{
    m_items.insert({ service, account }, data);
}

std::optional<QByteArray> InMemorySecretStore::item(const QString &account, const QString &service) const
{
    const auto found = m_items.constFind({ service, account });
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}
