#pragma once

#include <QDateTime>
#include <QTimeZone>

// The user's calendar: Gregorian, in a time zone, with weeks starting on a given weekday. Day,
// week and month arithmetic is wall-clock arithmetic in that time zone, so a week from 09:00
// is 09:00 a week later also across a daylight-saving change. Days are computed from the
// calendar date and the zone's transitions, so they hold where the clocks change at midnight.
class Calendar
{
public:
    explicit Calendar(const QTimeZone &timeZone, Qt::DayOfWeek firstWeekday = Qt::Sunday);

    // The calendar of this user now: the system time zone and the first weekday of the user's
    // locale. Read again at every call, so a changed setting takes effect at the next call.
    static Calendar current();

    QTimeZone timeZone() const { return m_timeZone; }
    Qt::DayOfWeek firstWeekday() const { return m_firstWeekday; }

    struct Components
    {
        int year = 0;
        int month = 0; // 1 to 12
        int day = 0; // 1 to 31
        int hour = 0;
        int minute = 0;
        int second = 0;
        int weekday = 0; // 1 (Monday) to 7 (Sunday)
    };
    // The local date and time of an instant; all zero for an invalid instant.
    Components components(const QDateTime &date) const;
    // The first instant at which the local clock shows this date and time: a time the clocks
    // skip gives the end of the gap, a time they repeat its first occurrence. Invalid when the
    // date does not exist.
    QDateTime date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;

    // The first instant of the day, and of the week (by the first weekday), that hold `date`.
    QDateTime startOfDay(const QDateTime &date) const;
    QDateTime startOfWeek(const QDateTime &date) const;
    // The same local time so many calendar days or weeks later (earlier when negative); the
    // first instant of a day gives the first instant of the other day. Invalid when `date` is
    // invalid. Every day and week step of the program goes through here.
    QDateTime addingDays(const QDateTime &date, int days) const;
    QDateTime addingWeeks(const QDateTime &date, int weeks) const;

private:
    QDate localDay(const QDateTime &date) const;
    QDateTime firstInstantAtOrAfter(QDate day, QTime time) const;

    QTimeZone m_timeZone;
    Qt::DayOfWeek m_firstWeekday;
};
