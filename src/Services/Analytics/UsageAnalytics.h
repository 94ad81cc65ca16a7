#pragma once

#include "Platform/Calendar.h"

#include <QDateTime>
#include <QString>

// The anonymous daily counts. For now only the day key they are kept by, which the collection
// counters use for the last dictation day as well.
class UsageAnalytics
{
public:
    UsageAnalytics() = delete;

    // "%04d-%02d-%02d": the date's year, month and day in the calendar (zeros for an invalid
    // date). As text it sorts in date order.
    static QString dayString(const QDateTime &date, const Calendar &calendar);
};
