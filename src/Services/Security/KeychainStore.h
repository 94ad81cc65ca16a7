#pragma once

#include "Foundation/CancelToken.h"
#include "Platform/SecretStore.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class Clock;

// Short secret texts in the user's keyring, one item per account name under the service
// "com.tavro.app": the sign-in session, and nothing else of the program. Each operation waits at
// most `timeout` for the keyring unless asked to wait until it answers; a keyring that is locked,
// absent or silent fails the operation (KeychainError::operationFailed), which is never the same
// as a missing item. Waiting until it answers, the library's own time-out is no answer: the
// operation is asked again.
// Main thread only.
class KeychainStore
{
public:
    static constexpr std::chrono::milliseconds timeout { 5000 };
    // The status of an operation that the keyring did not answer within `timeout`.
    static constexpr int noAnswerStatus = -1;
    // A read or a write the keyring refused: followed by " <account>: <status>", the account
    // private.
    static constexpr const char *readFailedLog = "Keychain get failed for";
    static constexpr const char *writeFailedLog = "Keychain set failed for";
    // A read or a write still unanswered at `timeout` that goes on waiting: followed by
    // " <account>", private.
    static constexpr const char *lateLog = "Keychain has not answered yet; waiting for";
    // An operation waiting until the keyring answers whose request the keyring's library gave up
    // on, asked again `askAgainPause` later: followed by " <account>", private.
    static constexpr const char *askAgainLog = "Keychain did not answer in its library's time; asking again for";
    static constexpr std::chrono::milliseconds askAgainPause { 1000 };

    // How long an operation waits for the keyring.
    enum class Patience {
        // At most `timeout`: a silent keyring fails the operation (a write may still land later).
        bounded,
        // Until the keyring answers: one still unlocking at login, waiting for its password, or
        // starved of CPU answers late, and its answer is the truth about the item. A request the
        // keyring's library gives up on is asked again, until `stop` is cancelled.
        untilAnswered,
    };

    KeychainStore(SecretStore &secrets, Clock &clock);

    // The store over the desktop's Secret Service and the system clock.
    static KeychainStore &shared();
    static QString service();

    // The stored text, or nothing when there is no item. Throws KeychainError, also when `stop`
    // ends the waiting of a patient read before the keyring answered (then nothing is logged).
    QCoro::Task<std::optional<QString>> get(
        QString account, Patience patience = Patience::bounded, CancelToken stop = {});
    // Stores `value`, replacing the account's item in one write. Throws KeychainError; a failed
    // write leaves the earlier value. The end of the run waits for the write while it waits for
    // the keyring. `stop` keeps a patient write from being asked again; a request already made
    // is still awaited, so that whatever the caller does next reaches the keyring after it.
    QCoro::Task<> set(QString value, QString account, Patience patience = Patience::bounded, CancelToken stop = {});
    // Removes the account's item: true when it is gone afterwards. Never throws.
    QCoro::Task<bool> deleteItem(QString account);

private:
    // The keyring's answer to what `ask` asks, or nothing when there was none within `timeout`.
    // Waiting `untilAnswered`, the wait goes on past `timeout` (logged once as late), and a
    // request the library gave up on is asked again until `stop` is cancelled; the result is then
    // the last `noAnswer`.
    QCoro::Task<std::optional<SecretStore::Result>> answer(std::function<QCoro::Task<SecretStore::Result>()> ask,
        Patience patience = Patience::bounded, QString account = {}, CancelToken stop = {});
    // The first answer of `work`, or nothing when there was none within `timeout`.
    QCoro::Task<std::optional<SecretStore::Result>> within(QCoro::Task<SecretStore::Result> work);

    SecretStore &m_secrets;
    Clock &m_clock;
};
