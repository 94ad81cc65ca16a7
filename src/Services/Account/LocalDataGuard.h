#pragma once

#include <QObject>
#include <QString>

#include <optional>

class AccountStore;
class UserDefaults;

// Who owns this computer's local history: the first account that signs in. Another account
// signing in is held as pending until the user decides what happens to the history. Main thread.
class LocalDataGuard final : public QObject
{
    Q_OBJECT
public:
    enum class Verdict { becameOwner, sameOwner, differentAccount };

    explicit LocalDataGuard(UserDefaults &defaults, QObject *parent = nullptr);

    std::optional<QString> pendingEmail() const { return m_pendingEmail; }
    void setPendingEmail(const std::optional<QString> &email);

    // Compares the trimmed, lower-cased e-mail with the recorded owner ("localDataOwner").
    Verdict accountSignedIn(const QString &email, AccountStore &store);
    void accountSignedOut() { setPendingEmail(std::nullopt); }

Q_SIGNALS:
    void pendingEmailChanged();

private:
    UserDefaults &m_defaults;
    std::optional<QString> m_pendingEmail;
};
