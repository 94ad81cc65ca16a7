/*
 * Checks how Calendar turns instants into local days and back, mostly on dates when a zone's clock
 * jumps at or near midnight. A _data slot fills a table of rows, and the slot of the same name
 * then runs once per row, builds a Calendar through calendarIn and compares its answer with the
 * row. Expected instants are written in UTC, so they stay unambiguous where local time skips or
 * repeats an hour. The tests share no state, and a row can be added without touching the test
 * body.
 */
#include "Foundation/Calendar.h"

#include <QTest>

namespace {

// The explicit UTC zone matters: without it QDateTime would read the numbers in the machine's own
// time zone and the rows would mean different instants on different machines.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// Weeks begin on Sunday unless a caller passes another day; the weekStart column relies on that
// default.
Calendar calendarIn(const QString &zone, Qt::DayOfWeek firstWeekday = Qt::Sunday)
{
    const QTimeZone timeZone(zone.toLatin1());
    // An unknown zone id gives an invalid QTimeZone. qFatal ends the whole run, so a missing zone
    // can't pass for a wrong calendar result.
    if (!timeZone.isValid())
        qFatal("time zone %s missing", qPrintable(zone));
    return Calendar(timeZone, firstWeekday);
}

} // namespace

// The 2025 changes used below (local times):
// Atlantic/Azores   30 March 00:00 -01 -> 01:00 +00 (midnight skipped); 26 October 01:00 +00 -> 00:00 -01
//                   (00:00 to 01:00 repeated).
// America/Santiago  5 April 24:00 -03 -> 23:00 -04 (23:00 to midnight repeated); 7 September 00:00 -04 ->
//                   01:00 -03 (midnight skipped).
class TestCalendar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs slots by name, so startOfDay_data must keep the name of its test plus _data,
    // and both must stay slots.
    void startOfDay_data();
    void startOfDay();
    void addingDays_data();
    void addingDays();
    void localDate_data();
    void localDate();
};

void TestCalendar::startOfDay_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("weekStart"); // Sunday weeks
    // 30 March 2025 is a Sunday, so day and week start together. Local 00:00 doesn't exist, and
    // the first instant is 01:00 +00, which is 01:00 UTC.
    QTest::newRow("Azores, skipped midnight: 01:00")
        << u"Atlantic/Azores"_qs << utc(2025, 3, 30, 10) << utc(2025, 3, 30, 1) << utc(2025, 3, 30, 1);
    // 00:30 UTC is still 23:30 on Saturday 29 March at -01. That day began at 00:00 -01, or 01:00
    // UTC, and its week on 23 March.
    QTest::newRow("Azores, the evening before")
        << u"Atlantic/Azores"_qs << utc(2025, 3, 30, 0, 30) << utc(2025, 3, 29, 1) << utc(2025, 3, 23, 1);
    // Monday has a normal midnight, but its week start is the shortened Sunday, so it must land on
    // 01:00 as well.
    QTest::newRow("Azores, the day after")
        << u"Atlantic/Azores"_qs << utc(2025, 3, 31, 0, 30) << utc(2025, 3, 31) << utc(2025, 3, 30, 1);
    QTest::newRow("Azores, 00:30 first time: first 00:00")
        << u"Atlantic/Azores"_qs << utc(2025, 10, 26, 0, 30) << utc(2025, 10, 26) << utc(2025, 10, 26);
    // 01:30 UTC is 00:30 at -01, after the clock went back. The day still starts at the first
    // midnight, 00:00 UTC, not at the second one an hour later.
    QTest::newRow("Azores, 00:30 second time: first 00:00")
        << u"Atlantic/Azores"_qs << utc(2025, 10, 26, 1, 30) << utc(2025, 10, 26) << utc(2025, 10, 26);
    QTest::newRow("Santiago, skipped midnight: 01:00")
        << u"America/Santiago"_qs << utc(2025, 9, 7, 15) << utc(2025, 9, 7, 4) << utc(2025, 9, 7, 4);
    // 03:30 UTC on 6 April is 23:30 at -04 on Saturday 5 April. The day began under the earlier
    // offset, at 00:00 -03, or 03:00 UTC.
    QTest::newRow("Santiago, 23:30 second time")
        << u"America/Santiago"_qs << utc(2025, 4, 6, 3, 30) << utc(2025, 4, 5, 3) << utc(2025, 3, 30, 3);
    QTest::newRow("Santiago, after the repeated hour")
        << u"America/Santiago"_qs << utc(2025, 4, 6, 4, 30) << utc(2025, 4, 6, 4) << utc(2025, 4, 6, 4);
    QTest::newRow("Havana, skipped midnight")
        << u"America/Havana"_qs << utc(2025, 3, 9, 12) << utc(2025, 3, 9, 5) << utc(2025, 3, 9, 5);
    QTest::newRow("Beirut, skipped midnight")
        << u"Asia/Beirut"_qs << utc(2025, 3, 30, 9) << utc(2025, 3, 29, 22) << utc(2025, 3, 29, 22);
    QTest::newRow("London, change at 01:00")
        << u"Europe/London"_qs << utc(2025, 3, 30, 11) << utc(2025, 3, 30) << utc(2025, 3, 30);
    QTest::newRow("New York, change at 02:00")
        << u"America/New_York"_qs << utc(2025, 3, 9, 16) << utc(2025, 3, 9, 5) << utc(2025, 3, 9, 5);
    // The instant has offset -05 but midnight had -04, so the start is 04:00 UTC. Using the
    // instant's own offset would give 05:00.
    QTest::newRow("New York, fall back day")
        << u"America/New_York"_qs << utc(2025, 11, 2, 20) << utc(2025, 11, 2, 4) << utc(2025, 11, 2, 4);
}

void TestCalendar::startOfDay()
{
    QFETCH(QString, zone);
    QFETCH(QDateTime, instant);
    const Calendar calendar = calendarIn(zone);
    // QTEST compares with the named column of the current row, so the string must match the
    // addColumn name exactly.
    QTEST(calendar.startOfDay(instant), "start");
    QTEST(calendar.startOfWeek(instant), "weekStart");
}

// Adding days keeps the local time of day rather than adding 24 hours each. Where the target time
// is skipped the result is the end of the gap, and where it is repeated the first occurrence.
void TestCalendar::addingDays_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<int>("days");
    QTest::addColumn<QDateTime>("result");
    // The day before the day after a skipped midnight is that day: its first instant, 01:00.
    QTest::newRow("Azores, back onto the skipped midnight")
        << u"Atlantic/Azores"_qs << utc(2025, 3, 31) << -1 << utc(2025, 3, 30, 1);
    // The short day starts at 01:00 local, yet one day later the result is 00:00, not 01:00. An
    // instant that is the first of its day moves to the first of the target day.
    QTest::newRow("Azores, a day start stays a day start")
        << u"Atlantic/Azores"_qs << utc(2025, 3, 30, 1) << 1 << utc(2025, 3, 31);
    QTest::newRow("Azores, a week from the short day's start")
        << u"Atlantic/Azores"_qs << utc(2025, 3, 30, 1) << 7 << utc(2025, 4, 6);
    // 01:30 UTC is 00:30 at -01. The next day has no 00:30, so the result is 01:00 UTC, not 00:30
    // shifted to 01:30.
    QTest::newRow("Azores, 00:30 onto the gap: its end")
        << u"Atlantic/Azores"_qs << utc(2025, 3, 29, 1, 30) << 1 << utc(2025, 3, 30, 1);
    QTest::newRow("Azores, into the repeated hour: first 00:30")
        << u"Atlantic/Azores"_qs << utc(2025, 10, 25, 0, 30) << 1 << utc(2025, 10, 26, 0, 30);
    // Noon at +00 goes back to noon at -01, which is 13:00 UTC: 167 hours rather than 168.
    QTest::newRow("Azores, retention 7 days across spring")
        << u"Atlantic/Azores"_qs << utc(2025, 4, 2, 12) << -7 << utc(2025, 3, 26, 13);
    // The reverse case: noon at -01 goes back to noon at +00, so seven days span 169 hours.
    QTest::newRow("Azores, retention 7 days across autumn")
        << u"Atlantic/Azores"_qs << utc(2025, 10, 30, 13) << -7 << utc(2025, 10, 23, 12);
    QTest::newRow("Santiago, back onto the skipped midnight")
        << u"America/Santiago"_qs << utc(2025, 9, 8, 3) << -1 << utc(2025, 9, 7, 4);
    QTest::newRow("Santiago, retention 7 days across September")
        << u"America/Santiago"_qs << utc(2025, 9, 10, 15) << -7 << utc(2025, 9, 3, 16);
    QTest::newRow("Santiago, retention 7 days across April")
        << u"America/Santiago"_qs << utc(2025, 4, 8, 16) << -7 << utc(2025, 4, 1, 15);
    QTest::newRow("London, retention 7 days")
        << u"Europe/London"_qs << utc(2025, 4, 2, 11) << -7 << utc(2025, 3, 26, 12);
    QTest::newRow("London, retention 7 days in autumn")
        << u"Europe/London"_qs << utc(2025, 10, 30, 12) << -7 << utc(2025, 10, 23, 11);
    QTest::newRow("New York, retention 7 days")
        << u"America/New_York"_qs << utc(2025, 3, 12, 16) << -7 << utc(2025, 3, 5, 17);
    QTest::newRow("New York, a day start") << u"America/New_York"_qs << utc(2025, 3, 8, 5) << 1 << utc(2025, 3, 9, 5);
    // An invalid start must give an invalid result, not an instant counted from some default date.
    QTest::newRow("invalid") << u"UTC"_qs << QDateTime() << 1 << QDateTime();
}

void TestCalendar::addingDays()
{
    QFETCH(QString, zone);
    QFETCH(QDateTime, from);
    QFETCH(int, days);
    QTEST(calendarIn(zone).addingDays(from, days), "result");
}

void TestCalendar::localDate_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDateTime>("instant");
    QTest::newRow("Azores, skipped midnight")
        << u"Atlantic/Azores"_qs << QDate(2025, 3, 30) << QTime(0, 0) << utc(2025, 3, 30, 1);
    QTest::newRow("Azores, repeated midnight")
        << u"Atlantic/Azores"_qs << QDate(2025, 10, 26) << QTime(0, 0) << utc(2025, 10, 26);
    QTest::newRow("Santiago, skipped midnight")
        << u"America/Santiago"_qs << QDate(2025, 9, 7) << QTime(0, 0) << utc(2025, 9, 7, 4);
    QTest::newRow("Santiago, repeated 23:30")
        << u"America/Santiago"_qs << QDate(2025, 4, 5) << QTime(23, 30) << utc(2025, 4, 6, 2, 30);
    // 02:30 falls in the gap from 02:00 to 03:00. The expected 07:00 UTC is 03:00 at -04, the
    // gap's end, not 03:30.
    QTest::newRow("New York, skipped 02:30")
        << u"America/New_York"_qs << QDate(2025, 3, 9) << QTime(2, 30) << utc(2025, 3, 9, 7);
    QTest::newRow("London, midnight") << u"Europe/London"_qs << QDate(2025, 3, 30) << QTime(0, 0) << utc(2025, 3, 30);
    QTest::newRow("no such date") << u"Europe/London"_qs << QDate(2025, 2, 30) << QTime(0, 0) << QDateTime();
}

void TestCalendar::localDate()
{
    QFETCH(QString, zone);
    QFETCH(QDate, day);
    QFETCH(QTime, time);
    const QDateTime found = calendarIn(zone).date(day.year(), day.month(), day.day(), time.hour(), time.minute());
    QTEST(found, "instant");
    // An invalid result has no day to compare. For the others, converting back proves that a
    // skipped midnight moved forward within the requested day and not into the day before.
    if (found.isValid())
        QCOMPARE(calendarIn(zone).components(found).day, day.day());
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCalendar)
#include "tst_Calendar.moc"
