#pragma once

#include <QObject>
#include <QString>

#include <optional>

class AccountStore;
class ModelContext;
class UserDefaults;

namespace LocalDataOwnership {

enum class Verdict {
    claim, // no owner yet: the account signing in becomes the owner
    sameOwner, // the owner again (also the answer for an empty e-mail)
    differentAccount, // another account owns the local data
};

// `owner` as stored under "localDataOwner"; `signingIn` is normalised here.
Verdict verdict(const std::optional<QString> &owner, const QString &signingIn);

} // namespace LocalDataOwnership

// Who owns this computer's local data (the history, the dictionary and the user's own voices):
// the first account that signs in. Another account signing in is held as pending, with its
// collection counters started clean, until the user keeps the data for it or starts fresh.
// Main thread.
class LocalDataGuard final : public QObject
{
    Q_OBJECT
public:
    using Verdict = LocalDataOwnership::Verdict;

    explicit LocalDataGuard(UserDefaults &defaults, QObject *parent = nullptr);

    // The normalised e-mail of a different account waiting for the user's decision.
    std::optional<QString> pendingEmail() const { return m_pendingEmail; }
    void setPendingEmail(const std::optional<QString> &email);
    // The stored owner; none when nothing (or an empty text) is stored.
    std::optional<QString> owner() const;

    // Called for every sign-in and every collection sync. A different account is flagged, and
    // its counters started clean, once per pending spell however often it is reported; the
    // owner signing in again clears a pending account.
    Verdict accountSignedIn(const QString &email, AccountStore &store);
    void accountSignedOut() { setPendingEmail(std::nullopt); }
    // The account of `from` is named `to` now (its owner changed its address): it owns, or waits
    // for the decision, under its new address. Never the arrival of another account.
    void accountRenamed(const QString &from, const QString &to);
    // The pending account becomes the owner; nothing is deleted.
    void keepLocalData();
    // Deletes the history, the dictionary and the voices the user made (the built-in ones stay),
    // all in one save, then hands ownership to the pending account. Throws the store's error;
    // after a failure nothing is deleted, not even by a later save, what waited to be saved still
    // waits, and the question stays open.
    void startFresh(ModelContext &context);

Q_SIGNALS:
    void pendingEmailChanged();

private:
    void setOwner(const QString &email);

    UserDefaults &m_defaults;
    std::optional<QString> m_pendingEmail;
};
