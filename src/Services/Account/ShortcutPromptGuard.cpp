#include "Services/Account/ShortcutPromptGuard.h"

#include "Platform/UserDefaults.h"

#include <algorithm>

namespace {
const QString askedKey = QStringLiteral("shortcutPromptedAccounts");
}

ShortcutPromptGuard::ShortcutPromptGuard(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{ }

void ShortcutPromptGuard::setPendingEmail(const std::optional<QString> &email)
{
    if (std::exchange(m_pendingEmail, email) != email)
        Q_EMIT pendingEmailChanged();
}

QSet<QString> ShortcutPromptGuard::asked() const
{
    const QStringList list = m_defaults.stringListValue(askedKey).value_or(QStringList());
    return QSet<QString>(list.begin(), list.end());
}

void ShortcutPromptGuard::setAsked(const QSet<QString> &accounts)
{
    QStringList list(accounts.begin(), accounts.end());
    std::sort(list.begin(), list.end());
    m_defaults.setValue(askedKey, list);
}

void ShortcutPromptGuard::accountSignedIn(const QString &email, bool onboardingCompleted)
{
    const QString normalized = email.trimmed().toLower();
    if (normalized.isEmpty() || !onboardingCompleted || asked().contains(normalized))
        return;
    setPendingEmail(normalized);
}

void ShortcutPromptGuard::dismiss()
{
    if (!m_pendingEmail)
        return;
    QSet<QString> accounts = asked();
    accounts.insert(*m_pendingEmail);
    setAsked(accounts);
    setPendingEmail(std::nullopt);
}
