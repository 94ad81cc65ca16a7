/*
 * Decides at each reported sign-in whether the local data belongs to that account, and holds the
 * question open when it does not. The stored owner lives in UserDefaults, while the pending e-mail
 * lives only in memory and announces its changes by signal. accountSignedIn raises the question;
 * keepLocalData and startFresh settle it by making the pending account the owner.
 */
#include "Services/Account/LocalDataGuard.h"

#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Foundation/UserDefaults.h"
#include "Models/DictationSession.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/NormalizedEmail.h"

namespace {
const QString ownerKey = QStringLiteral("localDataOwner");
}

LocalDataOwnership::Verdict LocalDataOwnership::verdict(const std::optional<QString> &owner, const QString &signingIn)
{
    if (!owner || owner->isEmpty())
        return Verdict::claim;
    // Only signingIn is normalised here, so the owner has to be stored in normalised form to
    // match.
    return *owner == normalizedEmail(signingIn) ? Verdict::sameOwner : Verdict::differentAccount;
}

LocalDataGuard::LocalDataGuard(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{ }

void LocalDataGuard::setPendingEmail(const std::optional<QString> &email)
{
    // std::exchange stores the new value and returns the old one, so setting the same e-mail again
    // emits nothing, and slots already read the new value.
    if (std::exchange(m_pendingEmail, email) != email)
        Q_EMIT pendingEmailChanged();
}

std::optional<QString> LocalDataGuard::owner() const
{
    const std::optional<QString> stored = m_defaults.stringValue(ownerKey);
    return stored && !stored->isEmpty() ? stored : std::nullopt;
}

void LocalDataGuard::setOwner(const QString &email)
{
    m_defaults.setValue(ownerKey, email);
}

LocalDataGuard::Verdict LocalDataGuard::accountSignedIn(const QString &email, AccountStore &store)
{
    const QString normalized = normalizedEmail(email);
    // Returns before the pending e-mail, the owner or the store is touched.
    if (normalized.isEmpty())
        return Verdict::sameOwner;
    // With B pending, a sign-in by the owner or by a third account C drops B's question; for C a
    // new one is raised below.
    if (m_pendingEmail && *m_pendingEmail != normalized)
        setPendingEmail(std::nullopt);
    const Verdict verdict = LocalDataOwnership::verdict(owner(), normalized);
    switch (verdict) {
    case Verdict::claim:
        setOwner(normalized);
        break;
    case Verdict::sameOwner:
        break;
    case Verdict::differentAccount:
        // A repeated report, as from a later sync, stops here, so the counters are not started
        // clean again.
        if (m_pendingEmail == normalized)
            break;
        setPendingEmail(normalized);
        // The newcomer's counters start clean; this computer's words are not theirs.
        store.startCollectionClean(normalized);
        qCInfo(Logger::account).noquote() << PlatformTexts::Account::differentAccountSignedIn;
        break;
    }
    return verdict;
}

void LocalDataGuard::accountRenamed(const QString &from, const QString &to)
{
    const QString before = normalizedEmail(from);
    const QString after = normalizedEmail(to);
    if (before.isEmpty() || after.isEmpty() || before == after)
        return;
    // Owner and pending e-mail are tested separately, since the renamed account may be either.
    if (owner() == before)
        setOwner(after);
    if (m_pendingEmail == before)
        setPendingEmail(after);
}

void LocalDataGuard::keepLocalData()
{
    if (!m_pendingEmail)
        return;
    setOwner(*m_pendingEmail);
    setPendingEmail(std::nullopt);
}

void LocalDataGuard::startFresh(ModelContext &context)
{
    // Whole or not at all: a clean-up that fails leaves everything as it was, the dictations
    // waiting to be saved included, and the user may still choose to keep the data.
    context.transaction([&context] {
        context.removeAll<DictationSession>();
        context.removeAll<DictionaryEntry>();
        context.removeAll<Persona>(key(&Persona::isBuiltIn) == false);
    });
    // Not reached if the transaction throws. With no pending account the data is still deleted and
    // the owner stays.
    keepLocalData();
}
