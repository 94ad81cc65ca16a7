/*
 * Turns the account's stored name into a display name and initials. The instance methods fetch a
 * name from m_source and hand it to the static overloads, which work on the given text alone. The
 * default source, accountFullName(), asks the passwd database. Nothing is cached, so initials()
 * and fullName() each query the source anew.
 */
#include "Platform/UserIdentity.h"

#include "Foundation/TextSegments.h"

#include <QByteArray>

#include <pwd.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

UserIdentity::UserIdentity(NameSource source)
    : m_source(std::move(source))
{ }

QString UserIdentity::fullName() const
{
    // An empty std::function would throw when called, so it counts as an empty name and gives
    // "You", whose initial is "Y".
    return fullName(m_source ? m_source() : QString());
}

QString UserIdentity::initials() const
{
    return initials(fullName());
}

QString UserIdentity::fullName(const QString &accountName)
{
    const QString trimmed = accountName.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("You") : trimmed;
}

QString UserIdentity::initials(QStringView fullName)
{
    QString result;
    int words = 0;
    for (QStringView word : fullName.tokenize(u' ', Qt::SkipEmptyParts)) {
        const QList<QStringView> characters = TextSegments::graphemes(word);
        icu::UnicodeString first(
            reinterpret_cast<const UChar *>(characters.first().utf16()), int32_t(characters.first().size()));
        // The root locale: a name's letters are cased the same whatever the user's language.
        first.toUpper(icu::Locale::getRoot());
        result += QString(reinterpret_cast<const QChar *>(first.getBuffer()), first.length());
        if (++words == 2)
            break;
    }
    return result;
}

QString UserIdentity::accountFullName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    QByteArray buffer(size, Qt::Uninitialized);
    passwd entry {};
    passwd *found = nullptr;
    // ERANGE means the entry did not fit. From 16384 bytes, six doublings reach the 1 MiB cap,
    // which is still tried once.
    while (getpwuid_r(getuid(), &entry, buffer.data(), size_t(buffer.size()), &found) == ERANGE
        && buffer.size() < (1 << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_gecos)
        return {};
    const QByteArray gecos(found->pw_gecos);
    const qsizetype comma = gecos.indexOf(',');
    return QString::fromUtf8(comma < 0 ? gecos : gecos.left(comma));
}
