#pragma once

#include <QString>

// An e-mail as the account guards store and compare it: white space and line breaks trimmed from
// both ends, then lower-cased. Empty means no e-mail.
inline QString normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}
