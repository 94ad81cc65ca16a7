/*
 * Checks the search over dictation sessions and their grouping into day sections. Search rows
 * share one fixture and name their hits by index; grouping rows build sessions from timestamps and
 * compare sections written out as a label with indices. The grouping rows fix the time zone, the
 * current time and the locale, so their labels don't depend on the machine. A further test holds
 * the joined search text to the same answers as the direct search.
 */
#include "Models/SessionSupport/SessionGrouping.h"

#include <QTest>

namespace {

using Sessions = SessionGrouping::Sessions;

// Both the timestamps and the grouping use this zone, so they agree on where a day begins.
// Midnight on 12 March here is still 23:00 on 11 March in UTC.
const QTimeZone kBerlin("Europe/Berlin");

// The default hour is noon, well away from both ends of the day, so rows that give only a date
// can't slip into a neighbouring one.
QDateTime berlin(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    return Calendar(kBerlin).date(year, month, day, hour, minute, second);
}

// Takes the clean text before the raw one, the reverse of the constructor it calls. Each call
// draws a new id, so sessions with equal text are still separate records.
std::shared_ptr<DictationSession> session(const QString &clean, const QString &raw = {},
    std::optional<QString> app = std::nullopt, std::optional<QString> voice = std::nullopt,
    const QDateTime &timestamp = berlin(2026, 3, 12, 9), std::optional<QString> structured = std::nullopt)
{
    return std::make_shared<DictationSession>(QUuid::createUuid(), timestamp, raw, clean, structured, OutputMode::clean,
        std::nullopt, app, 1.0, std::nullopt, voice);
}

// The fixture the search rows run over; each row names the sessions it expects by index.
Sessions searchFixture()
{
    // Positions are part of the expected results: inserting in the middle shifts the indices in
    // the rows, and an added session must also join the full list in matching_data.
    return {
        session(u"Meet at the Straße corner"_qs), // 0
        session(u"Café with Zoë"_qs), // 1
        session(u"cafe plans"_qs, u"um cafe plans"_qs), // 2
        session(u"Lunch"_qs, u"lunch"_qs, u"Slack"_qs), // 3
        session(u"Budget"_qs, u"budget"_qs, std::nullopt, u"Executive"_qs), // 4
        session(u"two  spaces"_qs, u"two spaces"_qs), // 5
        session(u"Tabs"_qs, u"tabs"_qs, std::nullopt, std::nullopt, berlin(2026, 3, 12), u"hidden words"_qs), // 6
        session(u"Ende"_qs, u"ende"_qs, u"Kate"_qs, u"Casual"_qs), // 7
        // U+0065 U+0301: an accent written as a separate mark.
        session(u"Re\u0301sume\u0301 sent"_qs), // 8
    };
}

// Looks items up by shared pointer, so it compares addresses, not contents, and a copied session
// would give -1. The result keeps the order of the found list, so a comparison checks order as
// well.
QList<int> indices(const Sessions &all, const Sessions &found)
{
    QList<int> result;
    for (const auto &item : found)
        result.append(int(all.indexOf(item)));
    return result;
}

} // namespace

class TestSessionGrouping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matching_data();
    void matching();
    void searchTextAgreesWithMatching();
    void byDay_data();
    void byDay();
    void emptyLists();
};

void TestSessionGrouping::matching_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("expected");
    // A query that is empty after trimming filters nothing out and must return the whole list in
    // its own order.
    const QList<int> all { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
    QTest::newRow("empty") << QString() << all;
    QTest::newRow("spaces and tabs only") << u" \t  \t"_qs << all;
    QTest::newRow("spaces and tabs around a word") << u" \tlunch\t "_qs << QList<int> { 3 };
    // Only spaces and tabs are trimmed. The line break stays in the query, and no text in the
    // fixture contains one.
    QTest::newRow("a line break is not trimmed") << u"lunch\n"_qs << QList<int> {};
    QTest::newRow("capitals") << u"LUNCH"_qs << QList<int> { 3 };
    // Session 5 has one space in its raw text and two in its clean text, so this query and the
    // next reach the same session through different fields.
    QTest::newRow("inner space must match as typed") << u"two spaces"_qs << QList<int> { 5 };
    QTest::newRow("two inner spaces") << u"two  spaces"_qs << QList<int> { 5 };
    QTest::newRow("words in another order") << u"spaces two"_qs << QList<int> {};
    QTest::newRow("accent significant") << u"cafe"_qs << QList<int> { 2 };
    QTest::newRow("accent found") << u"CAFÉ"_qs << QList<int> { 1 };
    // The letter e followed by U+0301 is canonically equal to é, so both spellings must reach the
    // same form before they are compared. Session 2, "cafe plans", must stay out.
    QTest::newRow("decomposed query finds composed text") << u"cafe\u0301"_qs << QList<int> { 1 };
    QTest::newRow("composed query finds decomposed text") << u"résumé"_qs << QList<int> { 8 };
    QTest::newRow("no accent, decomposed text") << u"resume"_qs << QList<int> {};
    // Full case folding turns ß into ss, so both sides become "strasse". Plain lowercasing would
    // keep the ß and miss this hit.
    QTest::newRow("Straße by STRASSE") << u"STRASSE"_qs << QList<int> { 0 };
    QTest::newRow("strasse by Straße") << u"straße"_qs << QList<int> { 0 };
    QTest::newRow("Zoë") << u"zoë"_qs << QList<int> { 1 };
    QTest::newRow("raw only") << u"um cafe"_qs << QList<int> { 2 };
    QTest::newRow("application alone") << u"slack"_qs << QList<int> { 3 };
    QTest::newRow("voice alone") << u"executive"_qs << QList<int> { 4 };
    QTest::newRow("structured transcript is not searched") << u"hidden"_qs << QList<int> {};
    // Clean "Ende", raw "ende", app "Kate", voice "Casual": no hit across two fields.
    QTest::newRow("no match spans fields") << u"endeende"_qs << QList<int> {};
    QTest::newRow("no match spans app and voice") << u"katecasual"_qs << QList<int> {};
    QTest::newRow("nothing") << u"zebra"_qs << QList<int> {};
    // Session 7 has "Ende" as clean and "ende" as raw text. Even a query that spells out U+FFFF
    // between the two must not bridge them.
    QTest::newRow("separator character in the query") << u"ende\uFFFFende"_qs << QList<int> {};
}

void TestSessionGrouping::matching()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, expected);
    const Sessions all = searchFixture();
    const Sessions found = SessionGrouping::matching(all, query);
    QCOMPARE(indices(all, found), expected);
    // The very records, not copies.
    for (const auto &item : found)
        QVERIFY(all.contains(item));
}

void TestSessionGrouping::searchTextAgreesWithMatching()
{
    // The list model searches the joined, folded text; it must find exactly what matching does.
    const Sessions all = searchFixture();
    // The mix covers several hits, a single hit and none. "endeende" would be found in session 7
    // if the joined text ran its fields together with nothing between them.
    const QStringList queries { u"lunch"_qs, u"CAFÉ"_qs, u"cafe"_qs, u"STRASSE"_qs, u"endeende"_qs, u"e"_qs,
        u"katecasual"_qs, u"résumé"_qs, u"resume"_qs, u"executive"_qs, u"two  spaces"_qs };
    for (const QString &query : queries) {
        // The needle has to be trimmed and folded first because the text it is sought in is
        // already folded; "CAFÉ" left in capitals would find nothing there.
        const SessionSearch::Needle needle(SessionSearch::folded(SessionSearch::trimmedQuery(query)));
        QList<int> joined;
        for (int i = 0; i < all.size(); ++i) {
            if (needle.isIn(SessionGrouping::searchText(*all[i])))
                joined.append(i);
        }
        // The joined list is built in ascending order, so equality also requires matching to keep
        // the order of the sessions.
        QCOMPARE(joined, indices(all, SessionGrouping::matching(all, query)));
    }
}

void TestSessionGrouping::byDay_data()
{
    QTest::addColumn<QList<QDateTime>>("stamps");
    // Each section as its label and the indices of its sessions.
    QTest::addColumn<QStringList>("sections");

    QTest::newRow("midnight today, a second before it") << QList<QDateTime> { berlin(2026, 3, 12, 0, 0, 0),
        berlin(2026, 3, 11, 23, 59, 59) } << QStringList { u"Today: 0"_qs, u"Yesterday: 1"_qs };
    // Only today and yesterday go by name. Other days show weekday and date, without the year
    // while it is the current one.
    QTest::newRow("two days ago") << QList<QDateTime> { berlin(2026, 3, 10, 8) }
                                  << QStringList { u"Tuesday, March 10: 0"_qs };
    QTest::newRow("newest first") << QList<QDateTime> { berlin(2026, 3, 12, 9), berlin(2026, 3, 12, 8),
        berlin(2026, 3, 11, 20), berlin(2026, 3, 1, 10), berlin(2026, 3, 1, 9) }
                                  << QStringList { u"Today: 0 1"_qs, u"Yesterday: 2"_qs, u"Sunday, March 1: 3 4"_qs };
    // A coming day gets its date as the label and keeps the place its session has in the list.
    QTest::newRow("the future") << QList<QDateTime> { berlin(2026, 3, 14, 9), berlin(2026, 3, 12, 9) }
                                << QStringList { u"Saturday, March 14: 0"_qs, u"Today: 1"_qs };
    // Sections follow the first appearance of their day, not the calendar. Session 0 opens 5
    // March, and session 4 joins that section although other days lie between them.
    QTest::newRow("out of order") << QList<QDateTime> {
        berlin(2026, 3, 5), berlin(2026, 3, 12, 7), berlin(2026, 3, 4), berlin(2026, 3, 12, 9), berlin(2026, 3, 5, 8)
    } << QStringList { u"Thursday, March 5: 0 4"_qs, u"Today: 1 3"_qs, u"Wednesday, March 4: 2"_qs };
    // Berlin skips 02:00 to 03:00 on 29 March 2026: a 23-hour day.
    QTest::newRow("daylight-saving day") << QList<QDateTime> { berlin(2026, 3, 30, 0, 30), berlin(2026, 3, 29, 23, 30),
        berlin(2026, 3, 29, 3, 30), berlin(2026, 3, 29, 1, 30), berlin(2026, 3, 28, 23, 30) }
                                         << QStringList { u"Monday, March 30: 0"_qs, u"Sunday, March 29: 1 2 3"_qs,
                                                u"Saturday, March 28: 4"_qs };
    // 10 March was a Tuesday in 2015 and in 2020: two days, two sections, each with its year.
    QTest::newRow("same weekday, day and month in two years")
        << QList<QDateTime> { berlin(2020, 3, 10), berlin(2015, 3, 10), berlin(2020, 3, 10, 9) }
        << QStringList { u"Tuesday, March 10, 2020: 0 2"_qs, u"Tuesday, March 10, 2015: 1"_qs };
    QTest::newRow("new year: last year's day shows its year") << QList<QDateTime> { berlin(2025, 12, 31, 23, 59, 59) }
                                                              << QStringList { u"Wednesday, December 31, 2025: 0"_qs };
}

void TestSessionGrouping::byDay()
{
    // A row needs at least one stamp, because the first one decides which "now" is used below.
    QFETCH(QList<QDateTime>, stamps);
    QFETCH(QStringList, sections);
    // "Now" is 12 March 2026 unless a row is about the end of March.
    const QDateTime now = stamps.first() >= berlin(2026, 3, 28, 0) ? berlin(2026, 4, 2, 10) : berlin(2026, 3, 12, 10);
    // US English gives labels such as "Sunday, March 1". With "now" at 2 April, the days of the
    // daylight-saving row all lie before yesterday and so show dates.
    const SessionDates dates(Calendar(kBerlin), now, QLocale(QLocale::English, QLocale::UnitedStates));
    Sessions sessions;
    for (const QDateTime &stamp : stamps)
        sessions.append(session(u"x"_qs, {}, std::nullopt, std::nullopt, stamp));
    // Each section becomes a string such as "Today: 0 1", so one comparison covers the labels, the
    // order of the sections and the order of sessions within them.
    QStringList got;
    for (const SessionGrouping::DaySection &section : SessionGrouping::byDay(sessions, dates)) {
        QStringList members;
        for (const auto &item : section.sessions)
            members.append(QString::number(sessions.indexOf(item)));
        got.append(section.label + u": "_qs + members.join(u' '));
    }
    QCOMPARE(got, sections);
}

void TestSessionGrouping::emptyLists()
{
    // No sessions must give no sections at all, not an empty one for today. The second call also
    // covers byDay without dates passed in.
    QVERIFY(SessionGrouping::matching({}, u"x"_qs).isEmpty());
    QVERIFY(SessionGrouping::byDay({}).isEmpty());
}

QTEST_GUILESS_MAIN(TestSessionGrouping)
#include "tst_SessionGrouping.moc"
