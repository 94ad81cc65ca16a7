/*
 * Does date arithmetic in one fixed time zone, with a chosen first day of the week. Each instant
 * is converted to that zone before its day is read, and invalid dates are turned away first.
 */
#include "Platform/Calendar.h"

#include <QLocale>

Calendar::Calendar(const QTimeZone &timeZone, Qt::DayOfWeek firstWeekday)
    : m_timeZone(timeZone.isValid() ? timeZone : QTimeZone::utc())
    , m_firstWeekday(firstWeekday)
{ }

Calendar Calendar::current()
{
    return Calendar(QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek());
}

Calendar::Components Calendar::components(const QDateTime &date) const
{
    if (!date.isValid())
        return {};
    const QDateTime local = date.toTimeZone(m_timeZone);
    const QDate day = local.date();
    const QTime time = local.time();
    return { day.year(), day.month(), day.day(), time.hour(), time.minute(), time.second(), day.dayOfWeek() };
}

QDateTime Calendar::date(int year, int month, int day, int hour, int minute, int second) const
{
    const QDate localDay(year, month, day);
    if (!localDay.isValid())
        return {};
    return QDateTime(localDay, QTime(hour, minute, second), m_timeZone);
}

QDateTime Calendar::startOfDay(const QDateTime &date) const
{
    if (!date.isValid())
        return {};
    return date.toTimeZone(m_timeZone).date().startOfDay(m_timeZone);
}

QDateTime Calendar::startOfWeek(const QDateTime &date) const
{
    if (!date.isValid())
        return date;
    const QDate day = date.toTimeZone(m_timeZone).date();
    // Days run from Monday 1 to Sunday 7; adding 7 keeps the remainder from going negative. With
    // weeks starting on Sunday, Wednesday gives (3 - 7 + 7) % 7 = 3 days back.
    const int back = (day.dayOfWeek() - int(m_firstWeekday) + 7) % 7;
    return day.addDays(-back).startOfDay(m_timeZone);
}

QDateTime Calendar::addingDays(const QDateTime &date, int days) const
{
    if (!date.isValid())
        return {};
    // Days are added to the local date, so the clock time carries over a daylight-saving change,
    // where a day is not 24 hours long.
    return date.toTimeZone(m_timeZone).addDays(days);
}

QDateTime Calendar::addingWeeks(const QDateTime &date, int weeks) const
{
    return addingDays(date, weeks * 7);
}
