#include "Services/Account/LocalDataGuard.h"

#include "Platform/UserDefaults.h"
#include "Services/Account/AccountStore.h"

namespace {
const QString ownerKey = QStringLiteral("localDataOwner");
}

LocalDataGuard::LocalDataGuard(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{ }

void LocalDataGuard::setPendingEmail(const std::optional<QString> &email)
{
    if (std::exchange(m_pendingEmail, email) != email)
        Q_EMIT pendingEmailChanged();
}

LocalDataGuard::Verdict LocalDataGuard::accountSignedIn(const QString &email, AccountStore &store)
{
    const QString normalized = email.trimmed().toLower();
    const std::optional<QString> owner = m_defaults.stringValue(ownerKey);
    if (!owner || owner->isEmpty()) {
        m_defaults.setValue(ownerKey, normalized);
        return Verdict::becameOwner;
    }
    if (*owner == normalized)
        return Verdict::sameOwner;
    // The newcomer's counters start clean; this computer's words are not theirs.
    store.startCollectionClean(normalized);
    setPendingEmail(normalized);
    return Verdict::differentAccount;
}
