#pragma once

#include "Foundation/Calendar.h"
#include "Models/Milestone.h"
#include "Models/UsageFacts.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// One row of the specials table or of the skills table. Identified by its character's id.
struct Special
{
    Milestone::Character character;
    QString how; // how to earn it, shown while it is locked
    QString done; // what the user did, shown once it is earned

    QString id() const { return character.id; }

    friend bool operator==(const Special &, const Special &) = default;
};

// The 11 specials, earned by when a dictation happens, and the rules that award them. All
// hours, days and months are those of the calendar passed in.
class Specials
{
public:
    Specials() = delete;

    struct Season
    {
        QString id; // "spring", "summer", "autumn" or "snowy"
        QStringList monthKeys; // its three months; a winter runs from December into the next year

        friend bool operator==(const Season &, const Season &) = default;
    };

    static const QList<Special> &all();
    // "%04d-%02d": the date's year and month.
    static QString monthKey(const QDateTime &date, const Calendar &calendar);
    static Season season(const QDateTime &date, const Calendar &calendar);
    // Every special whose rule holds for a dictation at `date` with that streak and set of
    // month keys (ones unlocked before included), in table order.
    static QList<Special> earned(
        const QDateTime &date, qint64 streak, const QSet<QString> &monthsUsed, const Calendar &calendar);
};

// The 9 skills, earned by using features.
class Skills
{
public:
    Skills() = delete;

    static const QList<Special> &all();
    // Every skill whose rule holds for these facts and sets, in table order.
    static QList<Special> earned(
        const UsageFacts &facts, const QSet<QString> &appsUsed, const QSet<QString> &voicesUsed);
};

// Counting the collection the one way every screen shows it.
namespace Collection {

// The 45 milestones, 11 specials, 9 skills and the welcome character.
inline constexpr int total = 66;
// The welcome character's identifier, unlocked at sign-in; it is in none of the tables.
inline const QString welcomeId = QStringLiteral("original");

// Milestones reached by `wordsAllTime`, plus each unlocked identifier that names a special, a
// skill or the welcome character, counted once. Identifiers no table knows are not counted, so
// the figure never passes `total`.
int collectedCount(qint64 wordsAllTime, const QStringList &unlocked);

} // namespace Collection
