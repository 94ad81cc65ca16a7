/*
 * Checks how Account divides dictated words into calendar weeks and how Calendar finds the first
 * instant of a week. A FakeClock supplies the moment of dictation and a Calendar the time zone and
 * first weekday, so results do not depend on the machine. incrementWords() either adds to the
 * stored week or, once that week is over, starts a new count with a new start date; the all-time
 * total grows either way. The figures meant for display are worked out separately from the stored
 * counters and must leave those unchanged.
 */
#include "Models/Account.h"
#include "support/FakeClock.h"

#include <QTest>

namespace {

const Calendar kNewYorkSunday(QTimeZone("America/New_York"), Qt::Sunday);
const Calendar kBerlinMonday(QTimeZone("Europe/Berlin"), Qt::Monday);

// A new account with no words, whose week is the one containing now. Both trailing dates are now,
// so a later difference between creation and change comes from the test itself.
Account freshAccount(const Calendar &calendar, const QDateTime &now)
{
    return Account(std::nullopt, 0, calendar.startOfWeek(now), now, now);
}

} // namespace

class TestAccount : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startOfWeek_data();
    void startOfWeek();
    void weekRoll_data();
    void weekRoll();
    void incrementAddsToEveryCounter();
    void firstWeekdayChangeTakesEffectAtTheNextRoll();
    void shownFiguresAfterAQuietSpell_data();
    void shownFiguresAfterAQuietSpell();
};

void TestAccount::startOfWeek_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<int>("firstWeekday");
    QTest::addColumn<QDateTime>("start");
    // Builds local Berlin times. The first weekday of this calendar plays no part in that, so the
    // Sunday and Saturday rows can use it too.
    const auto berlin = [](int y, int m, int d, int h = 0, int min = 0) { return kBerlinMonday.date(y, m, d, h, min); };
    // Wednesday 4 March 2026.
    QTest::newRow("Monday weeks") << berlin(2026, 3, 4, 15, 30) << int(Qt::Monday) << berlin(2026, 3, 2);
    // Qt numbers Monday 1 to Sunday 7. Wednesday minus Sunday is 3 - 7 = -4, which wraps to 3 days
    // back, so the week starts on 1 March.
    QTest::newRow("Sunday weeks") << berlin(2026, 3, 4, 15, 30) << int(Qt::Sunday) << berlin(2026, 3, 1);
    QTest::newRow("on the first day, at midnight") << berlin(2026, 3, 2) << int(Qt::Monday) << berlin(2026, 3, 2);
    QTest::newRow("last minute of the week") << berlin(2026, 3, 8, 23, 59) << int(Qt::Monday) << berlin(2026, 3, 2);
    // The same instant as in the row above, but here Sunday opens the week instead of closing it.
    QTest::newRow("Sunday in Sunday weeks") << berlin(2026, 3, 8, 23, 59) << int(Qt::Sunday) << berlin(2026, 3, 8);
    QTest::newRow("across the new year") << berlin(2027, 1, 1, 9) << int(Qt::Monday) << berlin(2026, 12, 28);
    // Wednesday minus Saturday is 3 - 6 = -3, wrapped to 4 days back, which also crosses into
    // February.
    QTest::newRow("Saturday weeks") << berlin(2026, 3, 4) << int(Qt::Saturday) << berlin(2026, 2, 28);
    // A UTC instant late on Sunday is already Monday in Berlin.
    QTest::newRow("local day decides") << QDateTime(QDate(2026, 3, 8), QTime(23, 30), QTimeZone::utc())
                                       << int(Qt::Monday) << berlin(2026, 3, 9);
}

void TestAccount::startOfWeek()
{
    QFETCH(QDateTime, date);
    QFETCH(int, firstWeekday);
    QFETCH(QDateTime, start);
    // QDateTime compares instants, so the row given in UTC can be checked against a start given in
    // Berlin time.
    QCOMPARE(Calendar(QTimeZone("Europe/Berlin"), Qt::DayOfWeek(firstWeekday)).startOfWeek(date), start);
}

// Each row gives the stored week start, the moment of dictation and whether a new week begins. The
// boundary is a local calendar date and not a fixed 168 hours, which is why the rows around clock
// changes carry most of the weight here.
void TestAccount::weekRoll_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("firstWeekday");
    QTest::addColumn<QDateTime>("weekStart");
    QTest::addColumn<QDateTime>("dictation");
    QTest::addColumn<bool>("rolls");
    QTest::addColumn<QDateTime>("newStart");
    const auto ny = [](int y, int m, int d, int h = 0, int min = 0) { return kNewYorkSunday.date(y, m, d, h, min); };
    const auto berlin = [](int y, int m, int d, int h = 0, int min = 0) { return kBerlinMonday.date(y, m, d, h, min); };
    // An invalid date that fills the last column where no roll happens. The test then compares
    // with the old start and ignores it.
    const QDateTime unchanged;
    QTest::newRow("exactly one week later") << u"Europe/Berlin"_qs << int(Qt::Monday) << berlin(2026, 1, 5)
                                            << berlin(2026, 1, 12) << true << berlin(2026, 1, 12);
    QTest::newRow("a minute before") << u"Europe/Berlin"_qs << int(Qt::Monday) << berlin(2026, 1, 5)
                                     << berlin(2026, 1, 11, 23, 59) << false << unchanged;
    // The new week is the one containing the dictation, Monday 26 January, and not simply the week
    // after the stored one.
    QTest::newRow("three weeks without dictation") << u"Europe/Berlin"_qs << int(Qt::Monday) << berlin(2026, 1, 5)
                                                   << berlin(2026, 1, 29, 10) << true << berlin(2026, 1, 26);
    // A moment before the stored start must not open an older week, so the words join the stored
    // one.
    QTest::newRow("clock set back") << u"Europe/Berlin"_qs << int(Qt::Monday) << berlin(2026, 1, 5)
                                    << berlin(2025, 12, 20) << false << unchanged;
    // The clocks go forward on 8 March 2026 in New York: that week lasts 167 hours.
    QTest::newRow("spring forward: 167 hours is a week")
        << u"America/New_York"_qs << int(Qt::Sunday) << ny(2026, 3, 8) << ny(2026, 3, 15) << true << ny(2026, 3, 15);
    QTest::newRow("spring forward: a minute before")
        << u"America/New_York"_qs << int(Qt::Sunday) << ny(2026, 3, 8) << ny(2026, 3, 14, 23, 59) << false << unchanged;
    // ... and back on 25 October 2026 in Berlin: that week lasts 169 hours.
    QTest::newRow("fall back: 168 hours is not yet a week")
        << u"Europe/Berlin"_qs << int(Qt::Monday) << berlin(2026, 10, 19) << berlin(2026, 10, 19).addSecs(168 * 3600)
        << false << unchanged;
    // Starting from Monday 00:00 summer time, 168 hours lead to 23:00 on Sunday winter time. One
    // more hour reaches Monday, and the week rolls.
    QTest::newRow("fall back: 169 hours is") << u"Europe/Berlin"_qs << int(Qt::Monday) << berlin(2026, 10, 19)
                                             << berlin(2026, 10, 26) << true << berlin(2026, 10, 26);
    // Where the clocks change at midnight a week still rolls at the first instant of the next
    // week's first day (01:00 after a skipped midnight, the first 00:00 of a repeated one).
    const auto utc = [](int y, int m, int d, int h = 0, int min = 0, int s = 0) {
        // The rows below use UTC because a local time in a repeated hour names two instants and a
        // skipped one names none.
        return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
    };
    const QString azores = u"Atlantic/Azores"_qs;
    const QString santiago = u"America/Santiago"_qs;
    // The Azores move from UTC-1 to UTC on this day. At 01:00 UTC midnight would be due, but the
    // clock jumps to 01:00, so that instant opens the Sunday.
    QTest::newRow("Azores, into the skipped midnight")
        << azores << int(Qt::Sunday) << utc(2025, 3, 23, 1) << utc(2025, 3, 30, 1) << true << utc(2025, 3, 30, 1);
    QTest::newRow("Azores, a second before it")
        << azores << int(Qt::Sunday) << utc(2025, 3, 23, 1) << utc(2025, 3, 30, 0, 59, 59) << false << unchanged;
    // From 30 March 01:00 to 6 April 00:00 UTC is 167 hours. The dictation comes 167.5 hours after
    // the start and must roll, which a fixed count of 168 would miss.
    QTest::newRow("Azores, from the 01:00 start to midnight")
        << azores << int(Qt::Sunday) << utc(2025, 3, 30, 1) << utc(2025, 4, 6, 0, 30) << true << utc(2025, 4, 6);
    // Midnight occurs at 00:00 UTC and again at 01:00 UTC, when the clock goes back. The week
    // starts at the first.
    QTest::newRow("Azores, first 00:00 of a repeated midnight")
        << azores << int(Qt::Sunday) << utc(2025, 10, 19) << utc(2025, 10, 26) << true << utc(2025, 10, 26);
    QTest::newRow("Azores, a second before the repeated midnight")
        << azores << int(Qt::Sunday) << utc(2025, 10, 19) << utc(2025, 10, 25, 23, 59, 59) << false << unchanged;
    // Santiago goes from UTC-4 to UTC-3 here, so the skipped midnight lies at 04:00 UTC.
    QTest::newRow("Santiago, into the skipped midnight")
        << santiago << int(Qt::Sunday) << utc(2025, 8, 31, 4) << utc(2025, 9, 7, 4) << true << utc(2025, 9, 7, 4);
    QTest::newRow("Santiago, from the 01:00 start to midnight")
        << santiago << int(Qt::Sunday) << utc(2025, 9, 7, 4) << utc(2025, 9, 14, 3) << true << utc(2025, 9, 14, 3);
    // This is 168.5 hours after the start, but the clock went back from midnight to 23:00, so it
    // is still Saturday. Sunday begins at 04:00 UTC, after 169 hours, as the next row shows.
    QTest::newRow("Santiago, repeated 23:30 is not the next week")
        << santiago << int(Qt::Sunday) << utc(2025, 3, 30, 3) << utc(2025, 4, 6, 3, 30) << false << unchanged;
    QTest::newRow("Santiago, after the repeated hour")
        << santiago << int(Qt::Sunday) << utc(2025, 3, 30, 3) << utc(2025, 4, 6, 4) << true << utc(2025, 4, 6, 4);
}

void TestAccount::weekRoll()
{
    QFETCH(QString, zone);
    QFETCH(int, firstWeekday);
    QFETCH(QDateTime, weekStart);
    QFETCH(QDateTime, dictation);
    QFETCH(bool, rolls);
    QFETCH(QDateTime, newStart);
    const Calendar calendar(QTimeZone(zone.toLatin1()), Qt::DayOfWeek(firstWeekday));
    Account account(std::nullopt, 100, weekStart, weekStart, weekStart);
    account.setWordsAllTime(1000);
    FakeClock clock(dictation);
    account.incrementWords(7, clock, calendar);
    // The week starts with 100 words. A dictation of 7 gives 107 in the same week, or 7 alone in a
    // new one, as the old count is dropped and not carried over.
    QCOMPARE(account.wordsThisWeek(), rolls ? 7 : 107);
    QCOMPARE(account.weekStartsAt(), rolls ? newStart : weekStart);
    QCOMPARE(account.wordsAllTime(), 1007);
    // The change date follows the clock even when it was set back: in that row it becomes 20
    // December, earlier than the creation date.
    QCOMPARE(account.dateModified(), dictation);
}

void TestAccount::incrementAddsToEveryCounter()
{
    const QDateTime now = kBerlinMonday.date(2026, 3, 4, 10);
    FakeClock clock(now);
    Account account = freshAccount(kBerlinMonday, now);
    QCOMPARE(account.weekStartsAt(), kBerlinMonday.date(2026, 3, 2));
    QCOMPARE(account.wordsAllTime(), 0);
    QVERIFY(account.specialsUnlocked().isEmpty() && !account.lastDictationDay());
    // Starts at 3 so that the result shows adding and not overwriting: 3 + 12 + 8 = 23.
    account.setWordsUnsynced(3);
    // Moves the clock away from the creation time. Without this the two dates checked at the end
    // would be equal and prove nothing.
    clock.advance(std::chrono::minutes(5));
    account.incrementWords(12, clock, kBerlinMonday);
    account.incrementWords(8, clock, kBerlinMonday);
    QCOMPARE(account.wordsThisWeek(), 20);
    QCOMPARE(account.wordsAllTime(), 20);
    QCOMPARE(account.wordsUnsynced(), 23);
    QCOMPARE(account.dateModified(), now.addSecs(300));
    QCOMPARE(account.dateCreated(), now);
}

void TestAccount::firstWeekdayChangeTakesEffectAtTheNextRoll()
{
    // A week stored as starting on Monday still ends a week after that Monday, then the new
    // week starts on the user's new first weekday.
    const QDateTime monday = kBerlinMonday.date(2026, 3, 2);
    Account account(std::nullopt, 50, monday, monday, monday);
    const Calendar sundayWeeks(QTimeZone("Europe/Berlin"), Qt::Sunday);
    // Sunday 8 March already opens a new week under the new setting, but the stored week runs
    // until Monday 9 March, so the count goes from 50 to 51.
    FakeClock clock(kBerlinMonday.date(2026, 3, 8, 12));
    account.incrementWords(1, clock, sundayWeeks);
    QCOMPARE(account.wordsThisWeek(), 51);
    // The stored week is now over. The new one starts on Sunday 8 March, one day before this
    // dictation. The word dictated on that Sunday stays in the old week, so the count is 1 and not
    // 2.
    clock.setNow(kBerlinMonday.date(2026, 3, 9, 12));
    account.incrementWords(1, clock, sundayWeeks);
    QCOMPARE(account.wordsThisWeek(), 1);
    QCOMPARE(account.weekStartsAt(), kBerlinMonday.date(2026, 3, 8));
}

// The week figure and the streak expire separately. A streak lasts through the day after the last
// dictation and shows 0 from the midnight after that, here 6 March. The week figure holds until
// Monday 9 March.
void TestAccount::shownFiguresAfterAQuietSpell_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("week");
    QTest::addColumn<qint64>("streak");
    // The stored week starts Monday 2 March; the last dictation was on Wednesday 4 March.
    QTest::newRow("same day") << kBerlinMonday.date(2026, 3, 4, 20) << qint64(120) << qint64(3);
    QTest::newRow("next day") << kBerlinMonday.date(2026, 3, 5, 23, 59) << qint64(120) << qint64(3);
    QTest::newRow("two days on") << kBerlinMonday.date(2026, 3, 6) << qint64(120) << qint64(0);
    QTest::newRow("last moment of the week") << kBerlinMonday.date(2026, 3, 8, 23, 59) << qint64(120) << qint64(0);
    QTest::newRow("next week") << kBerlinMonday.date(2026, 3, 9) << qint64(0) << qint64(0);
    // Here now lies before both the week start and the last dictation. Neither figure is reset by
    // that.
    QTest::newRow("clock set back") << kBerlinMonday.date(2026, 3, 1) << qint64(120) << qint64(3);
}

void TestAccount::shownFiguresAfterAQuietSpell()
{
    QFETCH(QDateTime, now);
    QFETCH(qint64, week);
    QFETCH(qint64, streak);
    const QDateTime monday = kBerlinMonday.date(2026, 3, 2);
    Account account(std::nullopt, 120, monday, monday, monday);
    account.setStreakDays(3);
    account.setLastDictationDay(kBerlinMonday.date(2026, 3, 4));
    QCOMPARE(account.wordsThisWeekShown(now, kBerlinMonday), week);
    QCOMPARE(account.streakDaysShown(now, kBerlinMonday), streak);
    // The stored counters are left as they are.
    QCOMPARE(account.wordsThisWeek(), 120);
    QCOMPARE(account.streakDays(), 3);
}

QTEST_GUILESS_MAIN(TestAccount)
#include "tst_Account.moc"
