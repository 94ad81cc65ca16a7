#include "Foundation/Calendar.h"

#include <QLocale>

#include <algorithm>

namespace {

// A local date and time counted in seconds as if the zone were UTC, so wall times compare and
// subtract like instants.
qint64 wallSeconds(QDate day, QTime time)
{
    return QDateTime(day, time, QTimeZone::utc()).toSecsSinceEpoch();
}

// Further than any zone's offset from UTC, so the window holds every instant of a wall time.
constexpr qint64 kWindow = 2 * 24 * 3600;

} // namespace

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

QDate Calendar::localDay(const QDateTime &date) const
{
    return date.toTimeZone(m_timeZone).date();
}

QDateTime Calendar::firstInstantAtOrAfter(QDate day, QTime time) const
{
    if (!day.isValid() || !time.isValid())
        return {};
    // Between two transitions the local time is the instant plus a fixed offset, so it only
    // grows; the first stretch whose local time reaches the wall time holds the answer. Where
    // the clocks skip the wall time, that is the end of the gap (01:00 for a skipped midnight);
    // where they repeat it, its first occurrence.
    const qint64 wall = wallSeconds(day, time);
    const QDateTime from = QDateTime::fromSecsSinceEpoch(wall - kWindow, QTimeZone::utc());
    const QDateTime to = QDateTime::fromSecsSinceEpoch(wall + kWindow, QTimeZone::utc());
    qint64 stretchStart = wall - kWindow;
    int offset = m_timeZone.offsetFromUtc(from);
    if (m_timeZone.hasTransitions()) {
        for (const QTimeZone::OffsetData &transition : m_timeZone.transitions(from, to)) {
            const qint64 at = transition.atUtc.toSecsSinceEpoch();
            if (at > stretchStart) {
                const qint64 candidate = std::max(stretchStart, wall - offset);
                if (candidate < at)
                    return QDateTime::fromSecsSinceEpoch(candidate, m_timeZone);
                stretchStart = at;
            }
            offset = transition.offsetFromUtc;
        }
    }
    return QDateTime::fromSecsSinceEpoch(std::max(stretchStart, wall - offset), m_timeZone);
}

QDateTime Calendar::date(int year, int month, int day, int hour, int minute, int second) const
{
    return firstInstantAtOrAfter(QDate(year, month, day), QTime(hour, minute, second));
}

QDateTime Calendar::startOfDay(const QDateTime &date) const
{
    if (!date.isValid())
        return {};
    return firstInstantAtOrAfter(localDay(date), QTime(0, 0));
}

QDateTime Calendar::startOfWeek(const QDateTime &date) const
{
    if (!date.isValid())
        return date;
    const QDate day = localDay(date);
    const int back = (day.dayOfWeek() - int(m_firstWeekday) + 7) % 7;
    return firstInstantAtOrAfter(day.addDays(-back), QTime(0, 0));
}

QDateTime Calendar::addingDays(const QDateTime &date, int days) const
{
    if (!date.isValid())
        return {};
    const QDateTime local = date.toTimeZone(m_timeZone);
    const QDate target = local.date().addDays(days);
    // The first instant of a day stands for the day itself: after a skipped midnight it is
    // 01:00, and a day later it is that day's own start, not 01:00.
    const bool startsDay = date == firstInstantAtOrAfter(local.date(), QTime(0, 0));
    return firstInstantAtOrAfter(target, startsDay ? QTime(0, 0) : local.time());
}

QDateTime Calendar::addingWeeks(const QDateTime &date, int weeks) const
{
    return addingDays(date, weeks * 7);
}
