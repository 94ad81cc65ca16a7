#pragma once

#include <QByteArray>
#include <QStringView>

// The order of words in the user's language with capitals and small letters equal and accents
// significant: one ICU collator for the process, shared by the store's connections (which sort
// by it in SQL) and by code that sorts the same words in memory, so both agree exactly.
namespace LocalizedCollation {

// Below zero, zero or above zero as `a` comes before, ties with or comes after `b`.
int compare(QStringView a, QStringView b);
// A key whose byte order is the order of compare(): cheaper when one text is compared often.
QByteArray sortKey(QStringView text);

} // namespace LocalizedCollation
