/*
 * Remembers which accounts have dealt with the shortcut prompt and holds the one still to be
 * asked. A sign-in after onboarding makes an unlisted account pending; finishing onboarding or
 * dismissing the prompt lists the account and clears its pending state. The list persists in
 * UserDefaults, the pending e-mail only in memory.
 */
#include "Services/Account/ShortcutPromptGuard.h"

#include "Foundation/UserDefaults.h"
#include "Services/Account/NormalizedEmail.h"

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
    // A QSet has no fixed order; sorting makes equal sets store equal lists.
    std::sort(list.begin(), list.end());
    m_defaults.setValue(askedKey, list);
}

void ShortcutPromptGuard::addAsked(const QString &email)
{
    QSet<QString> accounts = asked();
    accounts.insert(email);
    setAsked(accounts);
}

void ShortcutPromptGuard::accountSignedIn(const QString &email, bool onboardingCompleted)
{
    const QString normalized = normalizedEmail(email);
    // An account still in onboarding is not made pending here; onboardingCompleted lists it later.
    if (normalized.isEmpty() || !onboardingCompleted || asked().contains(normalized))
        return;
    setPendingEmail(normalized);
}

void ShortcutPromptGuard::onboardingCompleted(const QString &email)
{
    const QString normalized = normalizedEmail(email);
    if (normalized.isEmpty())
        return;
    // Listed before the pending e-mail is cleared, so a slot on pendingEmailChanged already finds
    // the account recorded.
    addAsked(normalized);
    if (m_pendingEmail == normalized)
        setPendingEmail(std::nullopt);
}

void ShortcutPromptGuard::accountRenamed(const QString &from, const QString &to)
{
    const QString before = normalizedEmail(from);
    const QString after = normalizedEmail(to);
    if (before.isEmpty() || after.isEmpty() || before == after)
        return;
    // The old address stays listed beside the new one.
    if (asked().contains(before))
        addAsked(after);
    if (m_pendingEmail == before)
        setPendingEmail(after);
}

void ShortcutPromptGuard::promptDismissed()
{
    if (!m_pendingEmail)
        return;
    // Must come before the reset, which empties the e-mail read here.
    addAsked(*m_pendingEmail);
    setPendingEmail(std::nullopt);
}
