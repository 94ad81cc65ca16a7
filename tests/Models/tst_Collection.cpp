/*
 * Checks the rules for collecting characters: by total words, by date and streak, and by how the
 * program was used. The fixed tables are checked first, because the later tests rely on their
 * order, thresholds and ids. Specials::earned() and Skills::earned() take plain facts and return
 * rows in table order, which the tests reduce to lists of ids. The last test joins all sources
 * into one count. Dates are built and judged in one London calendar, so the machine's time zone
 * does not matter.
 */
#include "Models/DefaultPersonas.h"
#include "Models/Milestone.h"
#include "Models/Special.h"
#include "Models/Unlock.h"

#include <QSet>
#include <QTest>

#include <limits>

namespace {

// All rules are judged in this calendar, whatever the machine's own time zone.
const Calendar kCalendar(QTimeZone("Europe/London"), Qt::Monday);

// The default hour is noon, outside the night owl and early bird hours, so a row that gives just a
// date is not mixed up with rewards for the time of day.
QDateTime at(int year, int month, int day, int hour = 12, int minute = 0)
{
    return kCalendar.date(year, month, day, hour, minute);
}

// Keeps order and repeats, so comparing the result also checks the table order and would reveal a
// character returned twice.
QStringList ids(const QList<Special> &rows)
{
    QStringList result;
    for (const Special &row : rows)
        result.append(row.character.id);
    return result;
}

// Rows list months, apps and voices in readable order, but the functions under test receive them
// as sets, where order and repeats are lost.
QSet<QString> set(const QStringList &items)
{
    return QSet<QString>(items.cbegin(), items.cend());
}

} // namespace

class TestCollection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tables();
    void nextMilestone_data();
    void nextMilestone();
    void progress_data();
    void progress();
    void durationText_data();
    void durationText();
    void monthKeysAndSeasons_data();
    void monthKeysAndSeasons();
    void specialsEarned_data();
    void specialsEarned();
    void skillsEarned_data();
    void skillsEarned();
    void unlockEquality();
    void collectedCount_data();
    void collectedCount();
};

void TestCollection::tables()
{
    const QList<Milestone> &milestones = Milestones::all();
    QCOMPARE(milestones.size(), 45);
    QSet<QString> seen;
    // Word counts must rise strictly. Two equal thresholds, or one out of place, would leave the
    // next milestone unclear. The first row has no predecessor, hence the check on i.
    for (qsizetype i = 0; i < milestones.size(); ++i) {
        if (i > 0)
            QVERIFY(milestones[i].words > milestones[i - 1].words);
        seen.insert(milestones[i].id());
    }
    // The extra parentheses keep the commas inside the braces from being read as further arguments
    // of the macro.
    QCOMPARE(milestones.first(),
        (Milestone { 12, u"a haiku"_qs, u"leaf"_qs,
            { u"haiku"_qs, u"The Haiku Poet"_qs, u"Calligraphy brush and cherry blossom"_qs } }));
    QCOMPARE(milestones[9].title, u"the \"I Have a Dream\" speech"_qs);
    QCOMPARE(milestones.last().words, 1084000);
    QCOMPARE(milestones.last().character.id, u"archmage"_qs);
    // Compared as lists, so moving a row fails here. The tests that expect several characters at
    // once depend on this order.
    QCOMPARE(ids(Specials::all()),
        QStringList({ u"nightowl"_qs, u"earlybird"_qs, u"marathon"_qs, u"easter"_qs, u"spring"_qs, u"summer"_qs,
            u"halloween"_qs, u"autumn"_qs, u"bonfire"_qs, u"christmas"_qs, u"snowy"_qs }));
    QCOMPARE(ids(Skills::all()),
        QStringList({ u"parrot"_qs, u"globetrotter"_qs, u"librarian"_qs, u"dj"_qs, u"gamer"_qs, u"chameleon"_qs,
            u"tailor"_qs, u"jetsetter"_qs, u"opera"_qs }));
    // Every character of the collection has an id of its own.
    for (const Special &row : Specials::all() + Skills::all())
        seen.insert(row.id());
    // A set stores equal ids once, so a shared id, even between two tables, would bring the size
    // below 65.
    QCOMPARE(seen.size(), 45 + 11 + 9);
}

// The next milestone must lie strictly above the total: 12 words have reached the first, so the
// next is 50. The value -1 marks that none is left.
void TestCollection::nextMilestone_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("next");
    QTest::newRow("nothing yet") << qint64(0) << qint64(12);
    QTest::newRow("one short of the first") << qint64(11) << qint64(12);
    QTest::newRow("on the first") << qint64(12) << qint64(50);
    QTest::newRow("negative") << qint64(-5) << qint64(12);
    QTest::newRow("one short of the last") << qint64(1083999) << qint64(1084000);
    QTest::newRow("on the last") << qint64(1084000) << qint64(-1);
    // The largest possible total must simply find nothing further, with no overflow on the way.
    QTest::newRow("far beyond") << std::numeric_limits<qint64>::max() << qint64(-1);
}

void TestCollection::nextMilestone()
{
    QFETCH(qint64, total);
    QFETCH(qint64, next);
    const std::optional<Milestone> found = Milestones::next(total);
    QCOMPARE(found ? found->words : qint64(-1), next);
}

// The fraction is measured between the milestone last reached and the next one. With 31 words that
// is (31 - 12) / (50 - 12) = 19 / 38 = 0.5. Reaching a milestone therefore drops it back to 0,
// except for the last, where it stays at 1.
void TestCollection::progress_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("fraction");
    QTest::newRow("0") << qint64(0) << 0.0;
    QTest::newRow("6 of 12") << qint64(6) << 0.5;
    QTest::newRow("on a milestone") << qint64(12) << 0.0;
    QTest::newRow("19 of the 38 from 12 to 50") << qint64(31) << 0.5;
    // The gap before the last milestone is 200000 words, from 884000 to 1084000, and 199999 of
    // them are done.
    QTest::newRow("one short of the last") << qint64(1083999) << 199999.0 / 200000.0;
    QTest::newRow("the last") << qint64(1084000) << 1.0;
    QTest::newRow("beyond the last") << qint64(5000000) << 1.0;
    // Below zero the fraction is not clamped: -6 / 12 gives -0.5.
    QTest::newRow("negative") << qint64(-6) << -0.5;
}

void TestCollection::progress()
{
    QFETCH(qint64, total);
    QFETCH(double, fraction);
    // QCOMPARE allows doubles a tiny relative error. It is far smaller than the distance between
    // 0.999995 and 1, so the row just short of the last milestone stays distinct from the finished
    // one.
    QCOMPARE(Milestones::progress(total), fraction);
}

// Whole minutes are counted and the rest is cut off, so 3599 seconds give 59m and not 1h. A part
// that is zero is left out, as in 1h, and 7500 seconds split into 2 hours and 300 seconds, giving
// 2h 5m. Negative times read like very short ones.
void TestCollection::durationText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << u"under a minute"_qs;
    QTest::newRow("59.9") << 59.9 << u"under a minute"_qs;
    QTest::newRow("negative") << -120.0 << u"under a minute"_qs;
    QTest::newRow("60") << 60.0 << u"1m"_qs;
    QTest::newRow("3599") << 3599.0 << u"59m"_qs;
    QTest::newRow("3600") << 3600.0 << u"1h"_qs;
    QTest::newRow("3660") << 3660.0 << u"1h 1m"_qs;
    QTest::newRow("7500") << 7500.0 << u"2h 5m"_qs;
    // Hours are not turned into days, and no thousands separator is added.
    QTest::newRow("no grouping") << 3600.0 * 1234 << u"1234h"_qs;
}

void TestCollection::durationText()
{
    QFETCH(double, seconds);
    // QTEST fetches the expected value from the named column itself, so that column needs no
    // QFETCH.
    QTEST(Milestones::durationText(seconds), "text");
}

void TestCollection::monthKeysAndSeasons_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("monthKey");
    QTest::addColumn<QString>("season");
    QTest::addColumn<QStringList>("keys");
    // Winter belongs to two years: it takes December of the earlier one and January and February
    // of the later. The three winter rows below share this list, from whichever side of the new
    // year they look.
    const QStringList winter { u"2025-12"_qs, u"2026-01"_qs, u"2026-02"_qs };
    QTest::newRow("5 March 2025") << at(2025, 3, 5) << u"2025-03"_qs << u"spring"_qs
                                  << QStringList { u"2025-03"_qs, u"2025-04"_qs, u"2025-05"_qs };
    QTest::newRow("9 October 2031") << at(2031, 10, 9) << u"2031-10"_qs << u"autumn"_qs
                                    << QStringList { u"2031-09"_qs, u"2031-10"_qs, u"2031-11"_qs };
    QTest::newRow("15 January 2026") << at(2026, 1, 15) << u"2026-01"_qs << u"snowy"_qs << winter;
    QTest::newRow("1 December 2025") << at(2025, 12, 1) << u"2025-12"_qs << u"snowy"_qs << winter;
    QTest::newRow("last minute of February") << at(2026, 2, 28, 23, 59) << u"2026-02"_qs << u"snowy"_qs << winter;
    QTest::newRow("31 May") << at(2026, 5, 31, 23, 59) << u"2026-05"_qs << u"spring"_qs
                            << QStringList { u"2026-03"_qs, u"2026-04"_qs, u"2026-05"_qs };
    QTest::newRow("1 June") << at(2026, 6, 1, 0, 0) << u"2026-06"_qs << u"summer"_qs
                            << QStringList { u"2026-06"_qs, u"2026-07"_qs, u"2026-08"_qs };
    // 23:30 on 31 December in London is already the new year further east; the calendar decides.
    QTest::newRow("New Year's Eve, late") << at(2026, 12, 31, 23, 30) << u"2026-12"_qs << u"snowy"_qs
                                          << QStringList { u"2026-12"_qs, u"2027-01"_qs, u"2027-02"_qs };
}

// A season comes with the keys of its three months, and the year in each key must fit the date
// asked about. The last check uses 23:30 in London on New Year's Eve, which is 08:30 on 1 January
// in Tokyo, so the same instant has the key 2027-01 there.
void TestCollection::monthKeysAndSeasons()
{
    QFETCH(QDateTime, date);
    QFETCH(QStringList, keys);
    QTEST(Specials::monthKey(date, kCalendar), "monthKey");
    const Specials::Season season = Specials::season(date, kCalendar);
    QTEST(season.id, "season");
    QCOMPARE(season.monthKeys, keys);
    // The same instant in a calendar further east may fall in the next month.
    if (date == at(2026, 12, 31, 23, 30))
        QCOMPARE(Specials::monthKey(date, Calendar(QTimeZone("Asia/Tokyo"))), u"2027-01"_qs);
}

// Each row gives the moment, the streak and the months with dictation. A season is earned when all
// its months are in the set and the date lies in that same season. Holiday characters need just
// the date, and those for the time of day just the local clock.
void TestCollection::specialsEarned_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<qint64>("streak");
    QTest::addColumn<QStringList>("months");
    QTest::addColumn<QStringList>("earned");
    const QStringList none;
    // The early hours split at 05:00: 00:00 to 04:59 is the night owl, 05:00 to 07:29 the early
    // bird, and from 07:30 on neither.
    QTest::newRow("04:59 night owl") << at(2026, 3, 10, 4, 59) << qint64(1) << none << QStringList { u"nightowl"_qs };
    QTest::newRow("00:00 night owl") << at(2026, 3, 10, 0, 0) << qint64(1) << none << QStringList { u"nightowl"_qs };
    QTest::newRow("05:00 early bird") << at(2026, 3, 10, 5, 0) << qint64(1) << none << QStringList { u"earlybird"_qs };
    QTest::newRow("07:29 early bird") << at(2026, 3, 10, 7, 29) << qint64(1) << none << QStringList { u"earlybird"_qs };
    QTest::newRow("07:30 neither") << at(2026, 3, 10, 7, 30) << qint64(1) << none << none;
    QTest::newRow("local hour after the clocks go forward")
        << at(2026, 3, 29, 4, 30) << qint64(1) << none << QStringList { u"nightowl"_qs };
    QTest::newRow("streak 29") << at(2026, 3, 10) << qint64(29) << none << none;
    QTest::newRow("streak 30") << at(2026, 3, 10) << qint64(30) << none << QStringList { u"marathon"_qs };
    QTest::newRow("any day of April") << at(2026, 4, 17) << qint64(1) << none << QStringList { u"easter"_qs };
    QTest::newRow("31 October") << at(2026, 10, 31) << qint64(1) << none << QStringList { u"halloween"_qs };
    // Bonfire runs from 1 to 7 November inclusive, to the last minute. The row for 8 November
    // shows the end.
    QTest::newRow("7 November") << at(2026, 11, 7, 23, 59) << qint64(1) << none << QStringList { u"bonfire"_qs };
    QTest::newRow("8 November") << at(2026, 11, 8) << qint64(1) << none << none;
    QTest::newRow("1 November") << at(2026, 11, 1) << qint64(1) << none << QStringList { u"bonfire"_qs };
    QTest::newRow("24 December") << at(2026, 12, 24) << qint64(1) << none << none;
    QTest::newRow("25 December") << at(2026, 12, 25) << qint64(1) << none << QStringList { u"christmas"_qs };
    const QStringList winter { u"2025-12"_qs, u"2026-01"_qs, u"2026-02"_qs };
    QTest::newRow("winter across the new year")
        << at(2026, 2, 10) << qint64(1) << winter << QStringList { u"snowy"_qs };
    // All winter months are there, but on 1 March the current season is spring, and its months are
    // missing.
    QTest::newRow("winter complete, but March is spring") << at(2026, 3, 1) << qint64(1) << winter << none;
    QTest::newRow("two winter months") << at(2026, 1, 20) << qint64(1) << QStringList { u"2025-12"_qs, u"2026-01"_qs }
                                       << none;
    // December 2026 opens a new winter, which needs 2026-12, 2027-01 and 2027-02. The months of
    // the previous winter do not count towards it.
    QTest::newRow("December of the winter after") << at(2026, 12, 10) << qint64(1) << winter << none;
    // April brings easter by date alone, and spring joins it because its three months are
    // complete.
    QTest::newRow("spring in April") << at(2026, 4, 2) << qint64(1)
                                     << QStringList { u"2026-03"_qs, u"2026-04"_qs, u"2026-05"_qs }
                                     << QStringList { u"easter"_qs, u"spring"_qs };
    // September is no part of summer, and its presence in the set does no harm.
    QTest::newRow("summer") << at(2026, 8, 31) << qint64(1)
                            << QStringList { u"2026-06"_qs, u"2026-07"_qs, u"2026-08"_qs, u"2026-09"_qs }
                            << QStringList { u"summer"_qs };
    // The month names match autumn, but the year does not. Comparing months without their year
    // would wrongly award it.
    QTest::newRow("autumn with last year's months")
        << at(2026, 10, 1) << qint64(1) << QStringList { u"2025-09"_qs, u"2025-10"_qs, u"2025-11"_qs } << none;
    // One moment can satisfy several rules: 03:00, a streak of 30 and 25 December. The result
    // follows the table and is not sorted by date or name.
    QTest::newRow("several in table order") << at(2026, 12, 25, 3, 0) << qint64(30) << QStringList { u"2026-12"_qs }
                                            << QStringList { u"nightowl"_qs, u"marathon"_qs, u"christmas"_qs };
}

void TestCollection::specialsEarned()
{
    QFETCH(QDateTime, date);
    QFETCH(qint64, streak);
    QFETCH(QStringList, months);
    QTEST(ids(Specials::earned(date, streak, set(months), kCalendar)), "earned");
}

// Fields not named in the braces keep their defaults, so a row sets just the fact it is about. The
// limits are inclusive: 10 dictionary words, 5 apps and 120 seconds are enough, while 9, 4 and
// 119.9 are not.
void TestCollection::skillsEarned_data()
{
    QTest::addColumn<UsageFacts>("facts");
    QTest::addColumn<QStringList>("apps");
    QTest::addColumn<QStringList>("voices");
    QTest::addColumn<QStringList>("earned");
    const QStringList none;
    const QStringList fourApps { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs };
    QTest::newRow("nothing") << UsageFacts {} << none << none << none;
    QTest::newRow("word for word") << UsageFacts { .wordForWord = true } << none << none
                                   << QStringList { u"parrot"_qs };
    QTest::newRow("translated") << UsageFacts { .translated = true } << none << none
                                << QStringList { u"globetrotter"_qs };
    QTest::newRow("9 dictionary words") << UsageFacts { .dictionaryWords = 9 } << none << none << none;
    QTest::newRow("10 dictionary words") << UsageFacts { .dictionaryWords = 10 } << none << none
                                         << QStringList { u"librarian"_qs };
    QTest::newRow("locked") << UsageFacts { .locked = true } << none << none << QStringList { u"dj"_qs };
    QTest::newRow("mouse shortcut") << UsageFacts { .hasMouseShortcut = true } << none << none
                                    << QStringList { u"gamer"_qs };
    // Five names, but just three of the four required ones. "Mine" is not one of them, and
    // "executive" fails because the comparison respects upper and lower case.
    QTest::newRow("three voices and others")
        << UsageFacts {} << none
        << QStringList { u"Professional"_qs, u"Casual"_qs, u"Creative"_qs, u"Mine"_qs, u"executive"_qs } << none;
    // The extra voice does not get in the way, and the order of the names has no effect.
    QTest::newRow("all four voices") << UsageFacts {} << none
                                     << QStringList { u"Creative"_qs, u"Mine"_qs, u"Executive"_qs, u"Casual"_qs,
                                            u"Professional"_qs }
                                     << QStringList { u"chameleon"_qs };
    QTest::newRow("own voice") << UsageFacts { .hasCustomVoice = true } << none << none << QStringList { u"tailor"_qs };
    QTest::newRow("4 apps") << UsageFacts {} << fourApps << none << none;
    QTest::newRow("5 apps") << UsageFacts {} << fourApps + QStringList { u"e"_qs } << none
                            << QStringList { u"jetsetter"_qs };
    QTest::newRow("119.9 seconds") << UsageFacts { .seconds = 119.9 } << none << none << none;
    QTest::newRow("120 seconds") << UsageFacts { .seconds = 120.0 } << none << none << QStringList { u"opera"_qs };
    // C++ requires designated fields in the order of their declaration, which is why seconds
    // stands before hasCustomVoice. The result follows the skill table instead: tailor, then
    // opera.
    QTest::newRow("several in table order")
        << UsageFacts { .wordForWord = true, .seconds = 300, .hasCustomVoice = true } << none << none
        << QStringList { u"parrot"_qs, u"tailor"_qs, u"opera"_qs };
}

void TestCollection::skillsEarned()
{
    QFETCH(UsageFacts, facts);
    QFETCH(QStringList, apps);
    QFETCH(QStringList, voices);
    QTEST(ids(Skills::earned(facts, set(apps), set(voices))), "earned");
}

// Two unlocks are equal when the whole character and the reason agree. The same character with
// another reason differs, and so does a copy with the same id but another look.
void TestCollection::unlockEquality()
{
    const Milestone::Character haiku = Milestones::all().first().character;
    const Unlock unlock { haiku, u"You've now written a haiku"_qs };
    QVERIFY(unlock == (Unlock { haiku, u"You've now written a haiku"_qs }));
    QVERIFY(unlock != (Unlock { haiku, u"You dictated after midnight"_qs }));
    Milestone::Character renamed = haiku;
    renamed.look = u"Another outfit"_qs;
    QVERIFY(unlock != (Unlock { renamed, unlock.reason }));
    // These are the four names that the chameleon rows above need, so renaming one here would also
    // change what earns that skill.
    QCOMPARE(
        DefaultPersonas::names(), QStringList({ u"Professional"_qs, u"Casual"_qs, u"Executive"_qs, u"Creative"_qs }));
}

// The count adds the milestones reached by the word total, the welcome character "original", and
// the known specials and skills from the unlocked list. Milestones follow from the words alone, so
// 12 words count as 1 with an empty list.
void TestCollection::collectedCount_data()
{
    QTest::addColumn<qint64>("words");
    QTest::addColumn<QStringList>("unlocked");
    QTest::addColumn<int>("count");
    QTest::newRow("fresh") << qint64(0) << QStringList() << 0;
    QTest::newRow("welcome only") << qint64(0) << QStringList { u"original"_qs } << 1;
    QTest::newRow("first milestone") << qint64(12) << QStringList() << 1;
    QTest::newRow("just short of it") << qint64(11) << QStringList() << 0;
    // One milestone, "original" counted once despite being listed twice, and the first special
    // make 3. An id found in no table adds nothing, so a list holding unfamiliar entries does not
    // inflate the count.
    QTest::newRow("repeats and unknown ids")
        << qint64(12)
        << QStringList { u"original"_qs, u"original"_qs, Specials::all().first().id(), u"from-the-future"_qs } << 3;
    // Collects every id that can be unlocked, plus one unknown. The total is 45 milestones, 11
    // specials, 9 skills and the welcome character, which makes 66.
    QStringList everything { u"original"_qs, u"unknown"_qs };
    for (const Special &special : Specials::all())
        everything.append(special.id());
    for (const Special &skill : Skills::all())
        everything.append(skill.id());
    QTest::newRow("everything") << qint64(1'084'000) << everything << 66;
    // Words far past the last milestone, and beyond the range of 32 bits, leave the count at 66.
    QTest::newRow("far past the last") << qint64(9'000'000'000) << everything << 66;
}

void TestCollection::collectedCount()
{
    QFETCH(qint64, words);
    QFETCH(QStringList, unlocked);
    QFETCH(int, count);
    QCOMPARE(Collection::collectedCount(words, unlocked), count);
}

QTEST_GUILESS_MAIN(TestCollection)
#include "tst_Collection.moc"
