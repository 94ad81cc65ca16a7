#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class UserDefaults;

// Asks each signed-in account once about its shortcut, after the first-run setup. The accounts
// already asked are kept under "shortcutPromptedAccounts". Main thread.
class ShortcutPromptGuard final : public QObject
{
    Q_OBJECT
public:
    explicit ShortcutPromptGuard(UserDefaults &defaults, QObject *parent = nullptr);

    std::optional<QString> pendingEmail() const { return m_pendingEmail; }
    void setPendingEmail(const std::optional<QString> &email);

    QSet<QString> asked() const;
    // Stored sorted.
    void setAsked(const QSet<QString> &accounts);

    void accountSignedIn(const QString &email, bool onboardingCompleted);
    void accountSignedOut() { setPendingEmail(std::nullopt); }
    // The prompt was closed, by any means: this account is not asked again.
    void dismiss();

Q_SIGNALS:
    void pendingEmailChanged();

private:
    UserDefaults &m_defaults;
    std::optional<QString> m_pendingEmail;
};
