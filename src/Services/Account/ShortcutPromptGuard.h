#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class UserDefaults;

// Offers each signed-in account the shortcut prompt once, after the first-run setup. The accounts
// already asked are kept, normalised and sorted, under "shortcutPromptedAccounts". Main thread.
class ShortcutPromptGuard final : public QObject
{
    Q_OBJECT
public:
    explicit ShortcutPromptGuard(UserDefaults &defaults, QObject *parent = nullptr);

    // The normalised e-mail of the account that should now see the prompt.
    std::optional<QString> pendingEmail() const { return m_pendingEmail; }
    void setPendingEmail(const std::optional<QString> &email);

    QSet<QString> asked() const;
    // Stored sorted.
    void setAsked(const QSet<QString> &accounts);

    // Marks the account pending when the setup is complete and it was never asked; otherwise
    // changes nothing (a pending account stays).
    void accountSignedIn(const QString &email, bool onboardingCompleted);
    // The first-run setup finished while this account was signed in: it is never prompted.
    void onboardingCompleted(const QString &email);
    // The prompt was closed, by any means: this account is not asked again.
    void promptDismissed();
    void accountSignedOut() { setPendingEmail(std::nullopt); }
    // The account of `from` is named `to` now: asked, or pending, under its new address.
    void accountRenamed(const QString &from, const QString &to);

Q_SIGNALS:
    void pendingEmailChanged();

private:
    void addAsked(const QString &email);

    UserDefaults &m_defaults;
    std::optional<QString> m_pendingEmail;
};
