#pragma once

#include <QString>
#include <QStringView>

#include <functional>

// The local user's name for display (the avatar, the account screen) and the initials made from
// it. The name comes from the user's account, read afresh on every call; tests give their own.
class UserIdentity
{
public:
    // The account's full name as the system keeps it, untrimmed and possibly empty.
    using NameSource = std::function<QString()>;

    explicit UserIdentity(NameSource source = accountFullName);

    // The account's name without white space at either end; "You" when nothing is left.
    QString fullName() const;
    // The first character of each of the first two words of fullName(), upper-cased.
    QString initials() const;

    static QString fullName(const QString &accountName);
    // Words are separated by spaces only; each initial is a whole character (a letter with its
    // accents), upper-cased with full case mapping, so "ß" gives "SS".
    static QString initials(QStringView fullName);

    // The full name of this process's user: the passwd entry's GECOS field up to its first
    // comma (the rest holds office and telephone fields); empty when there is none.
    static QString accountFullName();

private:
    NameSource m_source;
};
