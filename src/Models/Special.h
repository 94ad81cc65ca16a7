#pragma once

#include "Models/Milestone.h"
#include "Models/UsageFacts.h"
#include "Platform/Calendar.h"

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
