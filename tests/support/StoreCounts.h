/*
 * Takes four row counts from a store as one value, so that a test can compare two states of it in
 * a single QCOMPARE and see all the counts when they differ.
 */
#pragma once

#include "Models/DictationSession.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"

#include <QTest>

// What a store holds of the user's: dictations, dictionary words, and built-in and own voices.
struct StoreCounts
{
    qint64 sessions = 0;
    qint64 entries = 0;
    qint64 builtIn = 0;
    qint64 own = 0;

    static StoreCounts of(ModelContext &context)
    {
        // The values fill the fields by position, so the queries must keep the order in which the
        // fields are declared.
        return { context.fetchCount<DictationSession>(), context.fetchCount<DictionaryEntry>(),
            context.fetchCount<Persona>(key(&Persona::isBuiltIn) == true),
            context.fetchCount<Persona>(key(&Persona::isBuiltIn) == false) };
    }
    friend bool operator==(const StoreCounts &, const StoreCounts &) = default;
};

QT_BEGIN_NAMESPACE
namespace QTest {
// QTest releases the returned text with delete[], which is why it comes from qstrdup.
template <> inline char *toString(const StoreCounts &c)
{
    return qstrdup(QByteArray::number(c.sessions) + " sessions, " + QByteArray::number(c.entries) + " entries, "
        + QByteArray::number(c.builtIn) + " built-in, " + QByteArray::number(c.own) + " own");
}
} // namespace QTest
QT_END_NAMESPACE
