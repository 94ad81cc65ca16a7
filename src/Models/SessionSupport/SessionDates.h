#pragma once

#include "Foundation/Calendar.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The dates the history shows, read once for a given moment: which calendar day an instant
// falls on, that day's section title ("Today", "Yesterday", else the weekday, day and month,
// with the year for a day of another year) and the time of day of a row.
class SessionDates
{
public:
    SessionDates(const Calendar &calendar, const QDateTime &now, const QLocale &locale = QLocale());
    // This user's calendar and locale, now.
    static SessionDates current();

    QDate today() const { return m_today; }
    const Calendar &calendar() const { return m_calendar; }
    // The calendar day of `instant` in the calendar's time zone.
    QDate day(const QDateTime &instant) const;
    QString dayLabel(QDate day) const;
    // Hour and minute in the locale's clock.
    QString timeOfDay(const QDateTime &instant) const;
    // The abbreviated weekday with the hour and minute ("Tue 9:41 AM"), no date.
    QString weekdayAndTime(const QDateTime &instant) const;

    // `instant` in `zone` through ICU's best pattern for `skeleton` ("EEEEdMMM", "yMMM") in
    // `locale`. Main thread only.
    static QString formatted(
        const QLocale &locale, const QTimeZone &zone, const char *skeleton, const QDateTime &instant);
    // ICU's name of a Qt locale ("en_US"); the C locale reads as American English.
    static QByteArray icuLocaleName(const QLocale &locale);
    // The weekday of `instant` in its narrowest form ("M", "T", …).
    QString narrowWeekday(const QDateTime &instant) const;

private:
    Calendar m_calendar;
    QLocale m_locale;
    QDate m_today;
};
