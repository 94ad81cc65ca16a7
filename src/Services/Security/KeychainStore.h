#pragma once

#include "Platform/SecretStore.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class Clock;

// Short secret texts in the user's keyring, one item per account name under the service
// "com.tavro.app": the sign-in tokens, and nothing else of the program. Each operation waits at
// most `timeout` for the keyring unless asked to wait until it answers; a keyring that is locked,
// absent or silent fails the operation (KeychainError::operationFailed), which is never the same
// as a missing item.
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

    // How long an operation waits for the keyring.
    enum class Patience {
        // At most `timeout`: a silent keyring fails the operation (a write may still land later).
        bounded,
        // Until the keyring answers: one still unlocking at login, waiting for its password, or
        // starved of CPU answers late, and its answer is the truth about the item.
        untilAnswered,
    };

    KeychainStore(SecretStore &secrets, Clock &clock);

    // The store over the desktop's Secret Service and the system clock.
    static KeychainStore &shared();
    static QString service();

    // The stored text, or nothing when there is no item. Throws KeychainError.
    QCoro::Task<std::optional<QString>> get(QString account, Patience patience = Patience::bounded);
    // Stores `value`, replacing the account's item in one write. Throws KeychainError; a failed
    // write leaves the earlier value. The end of the run waits for the write while it waits for
    // the keyring.
    QCoro::Task<> set(QString value, QString account, Patience patience = Patience::bounded);
    // Removes the account's item: true when it is gone afterwards. Never throws.
    QCoro::Task<bool> deleteItem(QString account);

private:
    // The keyring's answer, or nothing when there was none within `timeout`. With `whenLate`, the
    // wait goes on past `timeout` until the answer comes, and `whenLate` is called at `timeout`.
    QCoro::Task<std::optional<SecretStore::Result>> answer(
        QCoro::Task<SecretStore::Result> work, std::function<void()> whenLate = {});
    // What `answer` is given for `patience`: nothing, or the logging of `account` as late.
    static std::function<void()> lateNotice(Patience patience, const QString &account);

    SecretStore &m_secrets;
    Clock &m_clock;
};
