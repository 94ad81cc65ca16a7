/*
 * Exercises the account record that counts dictated words, streaks, months, applications and
 * voices, and its exchange with a server. Most tests build a Fixture, attach its store to a model
 * context, set the record's fields directly to a starting state, make one call and compare the
 * record. Attaching loads or creates the record and seeds it from the history; recording words or
 * skills changes it, saves it and may return an unlock. For the exchange the order is to bind an
 * address, take a push, and apply the reply together with the number of words that push carried,
 * so that words recorded in between stay unsent. Expected days depend on the calendar passed in,
 * while the current week follows the store's clock.
 */
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/NormalizedEmail.h"
#include "Services/Account/WordCounter.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/StoreSql.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// kNow below is computed through kBerlin during static initialisation, which runs in the order of
// definition within a file, so the calendar has to stay above it. kUtc serves to show that the
// same instant gets another day key under another calendar.
const Calendar kBerlin(QTimeZone("Europe/Berlin"), Qt::Monday);
const Calendar kUtc(QTimeZone::utc(), Qt::Monday);

// The default hour is noon, well away from any day boundary and from the hours that earn an
// unlock. Pass hour 0 where the start of a day is meant, as the stored last dictation day is.
QDateTime berlin(int year, int month, int day, int hour = 12, int minute = 0)
{
    return kBerlin.date(year, month, day, hour, minute);
}

// Wednesday 4 March 2026, noon in Berlin: no special's rule holds then.
const QDateTime kNow = berlin(2026, 3, 4);

// Lets a data row say "no value" with a null string. The test is for null and not for empty, so an
// empty string that is not null is still passed on as a value.
std::optional<QString> optionalText(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// The same for dates: a default-constructed QDateTime is invalid and stands for "none" in a data
// row.
std::optional<QDateTime> optionalDate(const QDateTime &date)
{
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// A store in memory, a clock stopped at kNow and the Berlin calendar as the user's.
struct Fixture
{
    explicit Fixture(const ModelConfiguration &configuration = ModelConfiguration::inMemory())
        : container(tavroSchema(), configuration)
    { }

    ModelContext &context() { return container.mainContext(); }
    // Dereferences the loaded account, so it fits only where loading succeeds; the test with the
    // unreadable table calls the store's attach itself. Calling it again on the same context runs
    // the seeding once more on the record already loaded.
    Account &attach()
    {
        store.attach(context());
        return *store.account();
    }
    // Writes to the history directly and not through the store, so no counter of the account
    // moves. Only the seeding during an attach picks these words and their month up.
    void addSession(const QDateTime &at, const QString &cleanTranscript)
    {
        context().insert(std::make_shared<DictationSession>(QUuid::createUuid(), at, cleanTranscript, cleanTranscript,
            std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
        context().save();
    }
    // An account record already in the store, as an earlier run left it.
    std::shared_ptr<Account> addAccount(qint64 wordsThisWeek, qint64 wordsAllTime, bool seeded = false)
    {
        // The week start is that of kNow's week, so the words given count as this week's while the
        // clock stands at kNow.
        auto account = std::make_shared<Account>(std::nullopt, wordsThisWeek, kBerlin.startOfWeek(kNow), kNow, kNow);
        account->setWordsAllTime(wordsAllTime);
        account->setWordsAllTimeSeeded(seeded);
        context().insert(account);
        context().save();
        return account;
    }

    // The order of these members matters. The store is given the clock's address and works on the
    // container's context, so it is declared last and therefore destroyed first.
    ModelContainer container;
    FakeClock clock { kNow };
    AccountStore store { AccountStore::Environment { &clock, [] { return kBerlin; } } };
};

// What a milestone's unlock says.
QString milestoneReason(const QString &title)
{
    return u"You've now written "_qs + title;
}

} // namespace

// The slots share no record: each builds the stores it needs, so they can run alone or in any
// order. Qt Test calls a slot ending in _data first, to fill the rows of the slot it is named
// after.
class TestAccountStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void attachCreatesOneRecordAndSeedsItAtTheNextLoad();
    void allTimeSeedTakesTheLargest_data();
    void allTimeSeedTakesTheLargest();
    void monthSeedRunsOnlyWhileTheListIsEmpty();
    void countsAndWeekFollowTheClock();
    void streak_data();
    void streak();
    void daysWhereClocksChangeAtMidnight_data();
    void daysWhereClocksChangeAtMidnight();
    void milestones_data();
    void milestones();
    void specials_data();
    void specials();
    void skills_data();
    void skills();
    void unlockOnlyOnce();
    void progressAnnouncedAfterTheSave_data();
    void progressAnnouncedAfterTheSave();
    void withoutAnAccountNothingHappens();
    void failedSaveKeepsTheChangesAndStillAnnounces();
    void unreadableAccountIsNotReplaced();
    void wordCounterRecordsOnlyTextWithWords();
    void binding_data();
    void binding();
    void unsentWordsOfAnotherAccountWaitForIt();
    void pushCarriesTheRecordAsItIs();
    void applyCollectionWords_data();
    void applyCollectionWords();
    void applyCollectionMergesListsWithoutDuplicates();
    void applyCollectionDay_data();
    void applyCollectionDay();
    void wordsRecordedDuringAPushGoWithTheNext();
};

void TestAccountStore::attachCreatesOneRecordAndSeedsItAtTheNextLoad()
{
    Fixture f;
    // Three words stand in the history before the first attach. They must leave the new record at
    // 0 and appear only at the second attach, which tells creating a record apart from seeding it.
    f.addSession(berlin(2026, 1, 20), u"one two three"_qs);
    // The spies and the log capture are set up before the first attach, because the signals and
    // the log line of that very call are counted.
    QSignalSpy accountChanged(&f.store, &AccountStore::accountChanged);
    QSignalSpy contextChanged(&f.store, &AccountStore::modelContextChanged);
    LogCapture log("com.tavro.app.Account");

    f.store.attach(f.context());
    const std::shared_ptr<Account> created = f.store.account();
    QVERIFY(created);
    QCOMPARE(f.store.modelContext(), &f.context());
    QCOMPARE(accountChanged.size(), 1);
    QCOMPARE(contextChanged.size(), 1);
    QCOMPARE(f.context().fetchCount<Account>(), 1);
    // Attaching saves the new record itself; nothing is left for the caller to save.
    QVERIFY(!f.context().hasChanges());
    QCOMPARE(created->email(), std::nullopt);
    // kNow is a Wednesday and the calendar's week begins on Monday, so the week starts on 2 March
    // at midnight.
    QCOMPARE(created->weekStartsAt(), berlin(2026, 3, 2, 0));
    QCOMPARE(created->dateCreated(), kNow);
    QCOMPARE(created->dateModified(), kNow);
    QCOMPARE(created->wordsThisWeek(), 0);
    QCOMPARE(created->wordsAllTime(), 0);
    QCOMPARE(created->wordsUnsynced(), 0);
    QCOMPARE(created->streakDays(), 0);
    QCOMPARE(created->lastDictationDay(), std::nullopt);
    QCOMPARE(created->collectionAccount(), std::nullopt);
    // A new record waits for its next load to be seeded.
    QVERIFY(!created->wordsAllTimeSeeded());
    QVERIFY(created->monthsUsed().isEmpty());
    QCOMPARE(log.lines().size(), 1);

    // Attaching the same context again keeps the record and emits neither signal, but it does the
    // seeding: all-time words go from 0 to the 3 in the history, and January becomes a used month.
    f.store.attach(f.context());
    QCOMPARE(f.store.account(), created);
    QCOMPARE(accountChanged.size(), 1);
    QCOMPARE(contextChanged.size(), 1);
    QCOMPARE(f.context().fetchCount<Account>(), 1);
    QVERIFY(created->wordsAllTimeSeeded());
    QCOMPARE(created->wordsAllTime(), 3);
    QCOMPARE(created->monthsUsed(), QStringList { u"2026-01"_qs });
    QVERIFY(!f.context().hasChanges());
    QCOMPARE(log.lines().size(), 2);

    // Another store's context brings its own record.
    Fixture other;
    // A different context changes both the context and the account, so each signal fires a second
    // time, and a record is created there since that store is empty.
    f.store.attach(other.context());
    QCOMPARE(contextChanged.size(), 2);
    QCOMPARE(accountChanged.size(), 2);
    QVERIFY(f.store.account() != created);
    QCOMPARE(other.context().fetchCount<Account>(), 1);
}

void TestAccountStore::allTimeSeedTakesTheLargest_data()
{
    // The seed is the largest of three numbers: this week's words, the words of the stored
    // dictations and the all-time count so far. With three sessions of 10 words the history gives
    // 30, so 40 this week wins over 30 and 25, while 31 all-time words win over 30 and 10. A
    // record already marked as seeded keeps its 5, whatever the history holds.
    QTest::addColumn<int>("storedSessions"); // of 10 words each
    QTest::addColumn<qint64>("wordsThisWeek");
    QTest::addColumn<qint64>("wordsAllTime");
    QTest::addColumn<bool>("seeded");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("this week is largest") << 3 << qint64(40) << qint64(25) << false << qint64(40);
    QTest::newRow("stored dictations are largest") << 3 << qint64(10) << qint64(25) << false << qint64(30);
    QTest::newRow("all time is largest") << 3 << qint64(10) << qint64(31) << false << qint64(31);
    QTest::newRow("no stored dictations") << 0 << qint64(0) << qint64(0) << false << qint64(0);
    QTest::newRow("seeded before") << 3 << qint64(0) << qint64(5) << true << qint64(5);
}

void TestAccountStore::allTimeSeedTakesTheLargest()
{
    QFETCH(int, storedSessions);
    QFETCH(qint64, wordsThisWeek);
    QFETCH(qint64, wordsAllTime);
    QFETCH(bool, seeded);
    Fixture f;
    for (int i = 0; i < storedSessions; ++i)
        f.addSession(berlin(2026, 2, 1 + i), u"one two three four five, six seven eight nine ten."_qs);
    const auto stored = f.addAccount(wordsThisWeek, wordsAllTime, seeded);

    Account &account = f.attach();
    // Comparing addresses shows that attach loaded the stored record and did not create another
    // beside it.
    QCOMPARE(&account, stored.get());
    QTEST(account.wordsAllTime(), "expected");
    QVERIFY(account.wordsAllTimeSeeded());
    QVERIFY(!f.context().hasChanges());

    // Seeding happens once per record: later dictations in the history are not counted again.
    f.addSession(kNow, u"a hundred more words, say"_qs);
    // In the row where the history's 30 words won, counting again would give 35 with the five
    // words just added.
    f.attach();
    QTEST(account.wordsAllTime(), "expected");
}

void TestAccountStore::monthSeedRunsOnlyWhileTheListIsEmpty()
{
    Fixture f;
    // The sessions are added out of order and March comes twice, yet the expected list is sorted
    // and names each month once. 23:30 on 31 December in Berlin stays in December, which a slip
    // into the next day would turn into January.
    f.addSession(berlin(2026, 3, 1), u"a"_qs);
    f.addSession(berlin(2025, 12, 31, 23, 30), u"b"_qs);
    f.addSession(berlin(2026, 3, 20), u"c"_qs);
    // 23:30 UTC on 31 January is already February in Berlin.
    f.addSession(QDateTime(QDate(2026, 1, 31), QTime(23, 30), QTimeZone::utc()), u"d"_qs);
    // The record is marked as seeded, so this also shows that the month list is filled
    // independently of the all-time flag.
    const auto stored = f.addAccount(0, 0, true);

    f.attach();
    QCOMPARE(stored->monthsUsed(), QStringList({ u"2025-12"_qs, u"2026-02"_qs, u"2026-03"_qs }));

    // One entry is enough to stop the seeding: none of the history's three months may be added to
    // the list.
    stored->setMonthsUsed({ u"2026-04"_qs });
    f.attach();
    QCOMPARE(stored->monthsUsed(), QStringList { u"2026-04"_qs });
}

void TestAccountStore::countsAndWeekFollowTheClock()
{
    Fixture f;
    Account &account = f.attach();
    f.store.recordWords(7, kNow, kBerlin);
    f.store.recordWords(3, kNow, kBerlin);
    QCOMPARE(account.wordsThisWeek(), 10);
    QCOMPARE(account.wordsAllTime(), 10);
    QCOMPARE(account.wordsUnsynced(), 10);

    // The week rolls by the store's clock and the user's calendar, whatever time the dictation
    // is recorded with.
    f.clock.setNow(berlin(2026, 3, 9, 0, 0));
    // Midnight on Monday is the first instant of the new week and already belongs to it. The
    // week's count starts again and holds only these 4 words, while the all-time and unsent counts
    // run on from 10 to 14.
    f.store.recordWords(4, kNow, kBerlin);
    QCOMPARE(account.weekStartsAt(), berlin(2026, 3, 9, 0, 0));
    QCOMPARE(account.wordsThisWeek(), 4);
    QCOMPARE(account.wordsAllTime(), 14);
    QCOMPARE(account.wordsUnsynced(), 14);
    QCOMPARE(account.dateModified(), berlin(2026, 3, 9, 0, 0));
    QVERIFY(!f.context().hasChanges());
}

void TestAccountStore::streak_data()
{
    // The streak grows by one when the dictation falls on the day after the last one, stays as it
    // is on the same day, and starts again at 1 in any other case. The last day is stored as the
    // first instant of the dictation's day, not as the time of the dictation.
    QTest::addColumn<QDateTime>("lastDay"); // invalid: no dictation yet
    QTest::addColumn<qint64>("streakBefore");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<qint64>("streakAfter");
    QTest::addColumn<QDateTime>("lastDayAfter");
    const QDateTime none;
    QTest::newRow("first dictation") << none << qint64(0) << berlin(2026, 3, 4) << qint64(1) << berlin(2026, 3, 4, 0);
    QTest::newRow("same day") << berlin(2026, 3, 4, 0) << qint64(3) << berlin(2026, 3, 4, 23, 59) << qint64(3)
                              << berlin(2026, 3, 4, 0);
    // One minute past midnight is enough for the next day: what counts is the calendar day, not
    // the hours since the last dictation.
    QTest::newRow("next day") << berlin(2026, 3, 3, 0) << qint64(3) << berlin(2026, 3, 4, 0, 1) << qint64(4)
                              << berlin(2026, 3, 4, 0);
    QTest::newRow("next month") << berlin(2026, 2, 28, 0) << qint64(9) << berlin(2026, 3, 1) << qint64(10)
                                << berlin(2026, 3, 1, 0);
    QTest::newRow("a day missed") << berlin(2026, 3, 2, 0) << qint64(8) << berlin(2026, 3, 4) << qint64(1)
                                  << berlin(2026, 3, 4, 0);
    // A dictation dated before the last recorded day also breaks the streak, and the last day
    // moves back with it, from 10 to 8 March. The next day's dictation can then build on it.
    QTest::newRow("clock set back") << berlin(2026, 3, 10, 0) << qint64(8) << berlin(2026, 3, 8) << qint64(1)
                                    << berlin(2026, 3, 8, 0);
    // Clocks go forward in Berlin on 29 March 2026: that day has 23 hours.
    QTest::newRow("into the short day") << berlin(2026, 3, 28, 0) << qint64(2) << berlin(2026, 3, 29, 23, 30)
                                        << qint64(3) << berlin(2026, 3, 29, 0);
    // Only 23 hours lie between the start of 29 March and the start of 30 March. Counting whole
    // spans of 24 hours would give 0 days between them and leave the streak at 3, so days have to
    // be compared through the calendar.
    QTest::newRow("out of the short day")
        << berlin(2026, 3, 29, 0) << qint64(3) << berlin(2026, 3, 30, 0, 30) << qint64(4) << berlin(2026, 3, 30, 0);
    // 23:30 UTC on 4 March is already 5 March in Berlin: the calendar passed in decides.
    QTest::newRow("the calendar's day") << berlin(2026, 3, 4, 0) << qint64(5)
                                        << QDateTime(QDate(2026, 3, 4), QTime(23, 30), QTimeZone::utc()) << qint64(6)
                                        << berlin(2026, 3, 5, 0);
}

void TestAccountStore::streak()
{
    QFETCH(QDateTime, lastDay);
    QFETCH(qint64, streakBefore);
    QFETCH(QDateTime, at);
    Fixture f;
    Account &account = f.attach();
    // The starting state is set after attaching, since attach creates the record. It is not saved
    // here; the save made by recordWords writes it along with the new count.
    account.setLastDictationDay(optionalDate(lastDay));
    account.setStreakDays(streakBefore);

    f.store.recordWords(1, at, kBerlin);
    QTEST(account.streakDays(), "streakAfter");
    QFETCH(QDateTime, lastDayAfter);
    QCOMPARE(account.lastDictationDay(), lastDayAfter);
}

void TestAccountStore::daysWhereClocksChangeAtMidnight_data()
{
    // Where a clock change touches midnight, a day may start at 01:00 or hold an hour twice. The
    // dictations are given in UTC so that each row names exact instants, and the zone alone
    // decides which local days they fall on.
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QList<QDateTime>>("dictations"); // one a day, in UTC
    QTest::addColumn<qint64>("streak");
    QTest::addColumn<QDateTime>("lastDay"); // the first instant of the last dictation's day
    QTest::addColumn<QString>("dayKey");
    const auto utc = [](int y, int m, int d, int h, int min = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
    };
    // Midnight of 30 March 2025 is skipped in the Azores: that day starts at 01:00.
    QTest::newRow("Azores, across the skipped midnight")
        << u"Atlantic/Azores"_qs << QList<QDateTime> { utc(2025, 3, 29, 11), utc(2025, 3, 30, 10), utc(2025, 3, 31, 9) }
        << qint64(3) << utc(2025, 3, 31, 0) << u"2025-03-31"_qs;
    // At 01:00 UTC the clocks there jump from 00:00 to 01:00, so 30 March begins at 01:00 UTC and
    // the dictation comes five minutes into it. The expected last day is that instant, because
    // local midnight does not exist.
    QTest::newRow("Azores, ending on the short day")
        << u"Atlantic/Azores"_qs << QList<QDateTime> { utc(2025, 3, 29, 11), utc(2025, 3, 30, 1, 5) } << qint64(2)
        << utc(2025, 3, 30, 1) << u"2025-03-30"_qs;
    // 00:00 to 01:00 comes twice on 26 October 2025 there; 00:30 the second time is 01:30 UTC.
    QTest::newRow("Azores, 00:30 on the repeated midnight")
        << u"Atlantic/Azores"_qs << QList<QDateTime> { utc(2025, 10, 25, 20), utc(2025, 10, 26, 1, 30) } << qint64(2)
        << utc(2025, 10, 26, 0) << u"2025-10-26"_qs;
    // Midnight of 7 September 2025 is skipped in Santiago; on 5 April 23:00 to midnight repeats.
    QTest::newRow("Santiago, across the skipped midnight")
        << u"America/Santiago"_qs
        << QList<QDateTime> { utc(2025, 9, 6, 15), utc(2025, 9, 7, 15), utc(2025, 9, 8, 3, 30) } << qint64(3)
        << utc(2025, 9, 8, 3) << u"2025-09-08"_qs;
    // The local times are 23:30 on 4 April, 23:30 on 5 April in the repeated hour, and 00:10 on 6
    // April. The last two are only 40 minutes apart but lie on two days, so the streak is 3.
    QTest::newRow("Santiago, across the repeated hour")
        << u"America/Santiago"_qs
        << QList<QDateTime> { utc(2025, 4, 5, 2, 30), utc(2025, 4, 6, 3, 30), utc(2025, 4, 6, 4, 10) } << qint64(3)
        << utc(2025, 4, 6, 4) << u"2025-04-06"_qs;
    // Here the clocks change at 01:00 and every midnight exists once. 22:30 UTC on 30 March is
    // 23:30 in summer time, and 23:30 UTC is already 00:30 on the 31st.
    QTest::newRow("London, unchanged") << u"Europe/London"_qs
                                       << QList<QDateTime> { utc(2025, 3, 29, 23), utc(2025, 3, 30, 22, 30),
                                              utc(2025, 3, 30, 23, 30) }
                                       << qint64(3) << utc(2025, 3, 30, 23) << u"2025-03-31"_qs;
    // The second dictation is at 01:00 on 9 March, an hour before the clocks go forward, and the
    // third at 01:00 summer time on the 10th. That day starts at 04:00 UTC, not 05:00, because the
    // offset has changed.
    QTest::newRow("New York, unchanged") << u"America/New_York"_qs
                                         << QList<QDateTime> { utc(2025, 3, 8, 12), utc(2025, 3, 9, 6),
                                                utc(2025, 3, 10, 5) }
                                         << qint64(3) << utc(2025, 3, 10, 4) << u"2025-03-10"_qs;
}

void TestAccountStore::daysWhereClocksChangeAtMidnight()
{
    QFETCH(QString, zone);
    QFETCH(QList<QDateTime>, dictations);
    QFETCH(QDateTime, lastDay);
    QFETCH(QString, dayKey);
    const Calendar calendar(QTimeZone(zone.toLatin1()), Qt::Sunday);
    // Confirms that the zone was found. Without its time zone data the calendar would have other
    // days than the row expects, and the failure would look like a wrong streak.
    QVERIFY(calendar.timeZone().id() == zone.toLatin1());
    Fixture f;
    Account &account = f.attach();
    for (const QDateTime &at : dictations)
        f.store.recordWords(1, at, calendar);
    QTEST(account.streakDays(), "streak");
    QCOMPARE(account.lastDictationDay(), lastDay);

    // The day key goes to the server and comes back as the same first instant.
    QCOMPARE(f.store.collectionPush(calendar)->lastDay, dayKey);
    // With the local day cleared, the server's day and its streak of 9 are taken over. The day can
    // then come only from parsing the key, which must give the day's first instant even where that
    // is not midnight.
    account.setLastDictationDay(std::nullopt);
    f.store.applyCollection(CollectionReply { 0, 9, dayKey, {}, {}, {} }, 0, calendar);
    QCOMPARE(account.lastDictationDay(), lastDay);
    QCOMPARE(account.streakDays(), 9);
}

void TestAccountStore::milestones_data()
{
    // A milestone is reached when the count was below its threshold before and is at or above it
    // afterwards. The first lies at 12 words: 10 plus 5 crosses it and 11 plus 1 lands on it, but
    // starting from 12 does not earn it again. The second lies at 50, so 13 plus 36 stops one word
    // short and 12 plus 38 reaches it.
    QTest::addColumn<qint64>("before");
    QTest::addColumn<qint64>("words");
    QTest::addColumn<QString>("character"); // empty: no unlock
    QTest::addColumn<QString>("reason");
    const QList<Milestone> &table = Milestones::all();
    // The expected character and reason are taken from the table, so a reworded title need not be
    // repeated in the rows. Only the first title is pinned as text, just below.
    const auto row = [](const char *name, qint64 before, qint64 words, const Milestone &milestone) {
        QTest::newRow(name) << before << words << milestone.character.id << milestoneReason(milestone.title);
    };
    QCOMPARE(table.first().title, u"a haiku"_qs);
    row("crossing the first", 10, 5, table[0]);
    row("landing on the first", 11, 1, table[0]);
    QTest::newRow("already on the first") << qint64(12) << qint64(5) << QString() << QString();
    QTest::newRow("between two") << qint64(13) << qint64(36) << QString() << QString();
    // A single dictation of 500 words passes several thresholds, but one call returns one unlock,
    // the highest; those passed on the way are not reported.
    row("several crossed: only the highest", 0, 500, table[5]);
    row("from one onto the next", 12, 38, table[1]);
    row("the last one", table.last().words - 1, 1, table.last());
    QTest::newRow("past the last") << table.last().words << qint64(1000) << QString() << QString();
}

void TestAccountStore::milestones()
{
    QFETCH(qint64, before);
    QFETCH(qint64, words);
    QFETCH(QString, character);
    Fixture f;
    Account &account = f.attach();
    account.setWordsAllTime(before);

    const std::optional<Unlock> unlock = f.store.recordWords(words, kNow, kBerlin);
    QCOMPARE(account.wordsAllTime(), before + words);
    QCOMPARE(unlock.has_value(), !character.isEmpty());
    if (unlock) {
        QCOMPARE(unlock->character.id, character);
        QTEST(unlock->reason, "reason");
    }
    // Milestones are worked out from the word count and are not written to the list of unlocked
    // specials.
    QVERIFY(account.specialsUnlocked().isEmpty());
}

void TestAccountStore::specials_data()
{
    // Each row sets up the record and the moment of one dictation of 5 words. The lists afterwards
    // are checked as well as the returned unlock, because a call returns at most one unlock while
    // it may add several entries to the record.
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<qint64>("wordsBefore");
    QTest::addColumn<qint64>("streakBefore"); // with a dictation the day before
    QTest::addColumn<QStringList>("monthsBefore");
    QTest::addColumn<QStringList>("unlockedBefore");
    QTest::addColumn<QString>("character"); // of the unlock; empty: none
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("unlockedAfter");
    QTest::addColumn<QStringList>("monthsAfter");
    const QStringList none;
    const QStringList march { u"2026-03"_qs };
    // These rows mark out the hours: 4:59 is still night, 5:00 is the early bird's, and 7:30 is
    // already outside it.
    QTest::newRow("night owl") << berlin(2026, 3, 4, 4, 59) << qint64(0) << qint64(0) << none << none << u"nightowl"_qs
                               << u"You dictated after midnight"_qs << QStringList { u"nightowl"_qs } << march;
    QTest::newRow("early bird") << berlin(2026, 3, 4, 5, 0) << qint64(0) << qint64(0) << none << none << u"earlybird"_qs
                                << u"You dictated before 7:30am"_qs << QStringList { u"earlybird"_qs } << march;
    QTest::newRow("too late for the early bird") << berlin(2026, 3, 4, 7, 30) << qint64(0) << qint64(0) << none << none
                                                 << QString() << QString() << none << march;
    QTest::newRow("already unlocked") << berlin(2026, 3, 4, 1) << qint64(0) << qint64(0) << none
                                      << QStringList { u"nightowl"_qs } << QString() << QString()
                                      << QStringList { u"nightowl"_qs } << march;
    // Both specials are added to the record in table order, behind the one already there, but only
    // the first is returned. The other is not announced by this call and can be seen in the list
    // alone.
    QTest::newRow("two at once: the first in table order")
        << berlin(2026, 12, 25, 3) << qint64(0) << qint64(0) << none << QStringList { u"dj"_qs } << u"nightowl"_qs
        << u"You dictated after midnight"_qs << QStringList { u"dj"_qs, u"nightowl"_qs, u"christmas"_qs }
        << QStringList { u"2026-12"_qs };
    // 10 words plus the 5 dictated pass the milestone at 12. The milestone takes the single return
    // value, and the night special is still added to the list.
    QTest::newRow("a milestone wins, the special is still kept")
        << berlin(2026, 3, 4, 3) << qint64(10) << qint64(0) << none << none << Milestones::all().first().character.id
        << milestoneReason(u"a haiku"_qs) << QStringList { u"nightowl"_qs } << march;
    // The 29 days before include yesterday, so this dictation makes 30. The streak is therefore
    // updated before the specials are tried; the next row stops at 29 and earns nothing.
    QTest::newRow("thirtieth day in a row")
        << berlin(2026, 3, 4) << qint64(0) << qint64(29) << march << none << u"marathon"_qs
        << u"You dictated 30 days in a row"_qs << QStringList { u"marathon"_qs } << march;
    QTest::newRow("twenty-ninth day in a row")
        << berlin(2026, 3, 4) << qint64(0) << qint64(28) << march << none << QString() << QString() << none << march;
    // The new month is added to the list before the rule is tried, so the dictation in May
    // completes the season itself. New months go to the end and the list is not sorted here, which
    // the expected order shows.
    QTest::newRow("spring completed in May")
        << berlin(2026, 5, 20) << qint64(0) << qint64(0) << QStringList { u"2026-04"_qs, u"2026-03"_qs } << none
        << u"spring"_qs << u"You dictated all through spring"_qs << QStringList { u"spring"_qs }
        << QStringList { u"2026-04"_qs, u"2026-03"_qs, u"2026-05"_qs };
    // All three months must belong to one year: March 2025 does not go with April and May 2026.
    QTest::newRow("spring of another year does not count")
        << berlin(2026, 5, 20) << qint64(0) << qint64(0) << QStringList { u"2025-03"_qs, u"2026-04"_qs } << none
        << QString() << QString() << none << QStringList { u"2025-03"_qs, u"2026-04"_qs, u"2026-05"_qs };
    // Easter Sunday is on 5 April in 2026, so this dictation on the 14th shows that the special is
    // not tied to the holiday itself.
    QTest::newRow("April is Easter") << berlin(2026, 4, 14) << qint64(0) << qint64(0) << none << none << u"easter"_qs
                                     << u"You dictated at Easter"_qs << QStringList { u"easter"_qs }
                                     << QStringList { u"2026-04"_qs };
    // A winter spans two calendar years: December 2026 goes with January and February 2027, so the
    // year of the dictation cannot simply be applied to all three months.
    QTest::newRow("winter completed across the new year")
        << berlin(2027, 2, 10) << qint64(0) << qint64(0) << QStringList { u"2026-12"_qs, u"2027-01"_qs } << none
        << u"snowy"_qs << u"You dictated all through winter"_qs << QStringList { u"snowy"_qs }
        << QStringList { u"2026-12"_qs, u"2027-01"_qs, u"2027-02"_qs };
    // November is in the list already and must not be added a second time.
    QTest::newRow("bonfire week, month already listed")
        << berlin(2026, 11, 7, 20) << qint64(0) << qint64(0) << QStringList { u"2026-11"_qs } << none << u"bonfire"_qs
        << u"You dictated on Bonfire Night week"_qs << QStringList { u"bonfire"_qs } << QStringList { u"2026-11"_qs };
    QTest::newRow("Halloween") << berlin(2026, 10, 31, 18) << qint64(0) << qint64(0) << none << none << u"halloween"_qs
                               << u"You dictated on Halloween"_qs << QStringList { u"halloween"_qs }
                               << QStringList { u"2026-10"_qs };
}

void TestAccountStore::specials()
{
    QFETCH(QDateTime, at);
    QFETCH(qint64, wordsBefore);
    QFETCH(qint64, streakBefore);
    QFETCH(QStringList, monthsBefore);
    QFETCH(QStringList, unlockedBefore);
    QFETCH(QString, character);
    Fixture f;
    Account &account = f.attach();
    account.setWordsAllTime(wordsBefore);
    // A streak means something only together with its last day. That is set to the start of the
    // day before the dictation, so that the dictation continues the streak instead of starting it
    // again.
    if (streakBefore > 0) {
        account.setStreakDays(streakBefore);
        account.setLastDictationDay(kBerlin.startOfDay(kBerlin.addingDays(at, -1)));
    }
    account.setMonthsUsed(monthsBefore);
    account.setSpecialsUnlocked(unlockedBefore);

    // Five words from a count of 0 stay below the first milestone at 12, so the special is what
    // gets returned, except in the row that starts from 10.
    const std::optional<Unlock> unlock = f.store.recordWords(5, at, kBerlin);
    QCOMPARE(unlock.has_value(), !character.isEmpty());
    if (unlock) {
        QCOMPARE(unlock->character.id, character);
        QTEST(unlock->reason, "reason");
    }
    QTEST(account.specialsUnlocked(), "unlockedAfter");
    QTEST(account.monthsUsed(), "monthsAfter");
}

void TestAccountStore::skills_data()
{
    // As with the specials, one call may add several skills but returns only the first in table
    // order. Applications and voices are gathered in lists on the record, and reaching a certain
    // number of different ones earns a skill.
    QTest::addColumn<QStringList>("appsBefore");
    QTest::addColumn<QStringList>("voicesBefore");
    QTest::addColumn<QStringList>("unlockedBefore");
    QTest::addColumn<UsageFacts>("facts");
    QTest::addColumn<QString>("skill"); // returned; empty: none
    QTest::addColumn<QStringList>("unlockedAfter");
    QTest::addColumn<QStringList>("appsAfter");
    QTest::addColumn<QStringList>("voicesAfter");
    const QStringList none;
    // One short of the five applications that earn a skill; the voices below are likewise one
    // short of four.
    const QStringList fourApps { u"org.gnome.gedit"_qs, u"firefox"_qs, u"kate"_qs, u"code"_qs };
    const QStringList threeVoices { u"Professional"_qs, u"Casual"_qs, u"Executive"_qs };

    UsageFacts wordForWord;
    wordForWord.wordForWord = true;
    QTest::newRow("parrot") << none << none << none << wordForWord << u"parrot"_qs << QStringList { u"parrot"_qs }
                            << none << none;
    QTest::newRow("parrot again") << none << none << QStringList { u"parrot"_qs } << wordForWord << QString()
                                  << QStringList { u"parrot"_qs } << none << none;

    // These facts together add two skills to the record and only the first is returned. The entry
    // that was there before keeps its place at the front.
    UsageFacts several;
    several.translated = true;
    several.locked = true;
    several.seconds = 120.0;
    QTest::newRow("several at once: the first in table order")
        << none << none << QStringList { u"dj"_qs } << several << u"globetrotter"_qs
        << QStringList { u"dj"_qs, u"globetrotter"_qs, u"opera"_qs } << none << none;

    // The new application is added to the list before the number is checked, so the fifth one
    // earns the skill in the same call.
    UsageFacts fifthApp;
    fifthApp.appBundleID = u"org.kde.konsole"_qs;
    QTest::newRow("fifth application") << fourApps << none << none << fifthApp << u"jetsetter"_qs
                                       << QStringList { u"jetsetter"_qs }
                                       << fourApps + QStringList { u"org.kde.konsole"_qs } << none;
    // Using a listed application again leaves four entries, so a repeated name does not bring the
    // skill closer.
    UsageFacts knownApp;
    knownApp.appBundleID = u"firefox"_qs;
    QTest::newRow("a known application is not listed twice")
        << fourApps << none << none << knownApp << QString() << none << fourApps << none;

    UsageFacts fourthVoice;
    fourthVoice.voiceName = u"Creative"_qs;
    QTest::newRow("all four voices") << none << threeVoices << none << fourthVoice << u"chameleon"_qs
                                     << QStringList { u"chameleon"_qs } << none
                                     << threeVoices + QStringList { u"Creative"_qs };
    UsageFacts knownVoice;
    knownVoice.voiceName = u"Casual"_qs;
    QTest::newRow("a known voice") << none << threeVoices << none << knownVoice << QString() << none << none
                                   << threeVoices;
}

void TestAccountStore::skills()
{
    QFETCH(QStringList, appsBefore);
    QFETCH(QStringList, voicesBefore);
    QFETCH(QStringList, unlockedBefore);
    QFETCH(UsageFacts, facts);
    QFETCH(QString, skill);
    Fixture f;
    Account &account = f.attach();
    account.setAppsUsed(appsBefore);
    account.setVoicesUsed(voicesBefore);
    account.setSpecialsUnlocked(unlockedBefore);

    const std::optional<Special> earned = f.store.recordSkills(facts);
    QCOMPARE(earned.has_value(), !skill.isEmpty());
    if (earned)
        QCOMPARE(earned->character.id, skill);
    QTEST(account.specialsUnlocked(), "unlockedAfter");
    QTEST(account.appsUsed(), "appsAfter");
    QTEST(account.voicesUsed(), "voicesAfter");
    QFETCH(QStringList, unlockedAfter);
    // The store hands out the unlocked ids as a set, so they are compared without regard to order,
    // unlike the record's list above.
    QCOMPARE(f.store.specialsUnlocked(), QSet<QString>(unlockedAfter.cbegin(), unlockedAfter.cend()));
    // The starting lists were set without a save, so recordSkills has to leave the record saved
    // even when it returns no skill.
    QVERIFY(!f.context().hasChanges());
}

void TestAccountStore::unlockOnlyOnce()
{
    Fixture f;
    Account &account = f.attach();
    // Set up after the attach, so the save that created the record is not counted.
    QSignalSpy saved(&f.context(), &ModelContext::didSave);
    int announced = 0;
    f.store.setOnProgressChanged([&] { ++announced; });
    const Special welcome = Skills::all().first();

    QVERIFY(f.store.unlock(welcome));
    QCOMPARE(account.specialsUnlocked(), QStringList { welcome.id() });
    QCOMPARE(saved.size(), 1);
    QCOMPARE(announced, 1);

    // A second unlock of the same special returns false and does nothing further: no duplicate
    // entry, no save and no announcement.
    QVERIFY(!f.store.unlock(welcome));
    QCOMPARE(account.specialsUnlocked(), QStringList { welcome.id() });
    QCOMPARE(saved.size(), 1);
    QCOMPARE(announced, 1);
}

void TestAccountStore::progressAnnouncedAfterTheSave_data()
{
    // The number of saves is compared inside the callback, at the moment of the announcement. In
    // the rows without announcements the callback does not run, so their 0 is not compared with
    // anything.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("announcements");
    QTest::addColumn<int>("savesBeforeAnnouncement"); // 0 when nothing changed
    QTest::newRow("words") << u"words"_qs << 1 << 1;
    QTest::newRow("skill") << u"skill"_qs << 1 << 1;
    // Recording a known voice changes nothing and saves nothing, yet it is announced. A new
    // application, in the next row, is the reverse: the list grows and is saved, but nobody is
    // told.
    QTest::newRow("known voice, no skill") << u"known voice"_qs << 1 << 0;
    QTest::newRow("only a new application") << u"new application"_qs << 0 << 0;
    QTest::newRow("attach and seed") << u"attach"_qs << 0 << 0;
    QTest::newRow("collection sync") << u"collection"_qs << 0 << 0;
}

void TestAccountStore::progressAnnouncedAfterTheSave()
{
    QFETCH(QString, operation);
    Fixture f;
    f.addSession(berlin(2026, 1, 5), u"words in the history"_qs);
    Account &account = f.attach();
    // The voice is stored and saved before the spy starts, so that using it again is no change to
    // the record and causes no save.
    account.setVoicesUsed({ u"Casual"_qs });
    f.context().save();

    QFETCH(int, savesBeforeAnnouncement);
    QSignalSpy saved(&f.context(), &ModelContext::didSave);
    int announced = 0;
    // A check that fails here leaves only the callback, not the test function, but Qt Test still
    // records the failure and the test fails.
    f.store.setOnProgressChanged([&] {
        ++announced;
        // Whoever is told reads the store as saved.
        QVERIFY(!f.context().hasChanges());
        QCOMPARE(saved.size(), savesBeforeAnnouncement);
    });

    UsageFacts facts;
    if (operation == u"words") {
        f.store.recordWords(3, kNow, kBerlin);
    } else if (operation == u"skill") {
        facts.translated = true;
        f.store.recordSkills(facts);
    } else if (operation == u"known voice") {
        facts.voiceName = u"Casual"_qs;
        // One voice is not enough for a skill, so nothing is returned although the progress is
        // announced.
        QCOMPARE(f.store.recordSkills(facts), std::nullopt);
    } else if (operation == u"new application") {
        facts.appBundleID = u"firefox"_qs;
        QCOMPARE(f.store.recordSkills(facts), std::nullopt);
        QCOMPARE(account.appsUsed(), QStringList { u"firefox"_qs });
        // The save is checked here because this row has no announcement whose callback could do
        // it.
        QCOMPARE(saved.size(), 1);
    } else if (operation == u"attach") {
        f.addAccount(0, 0); // a second record, which is not the one loaded
        // Undoes the seeding done by the first attach, so that the next one has to seed the words
        // and the months again. Without this the attach would have nothing to change and its
        // silence would prove little.
        account.setWordsAllTimeSeeded(false);
        account.setMonthsUsed({});
        f.attach();
        QVERIFY(account.wordsAllTimeSeeded());
    } else if (operation == u"collection") {
        // Goes through binding, pushing, applying a reply and switching to another address. Each
        // changes the record, and none of them may call the progress callback.
        f.store.prepareCollectionSync(u"ada@example.org"_qs);
        const std::optional<CollectionPush> push = f.store.collectionPush(kBerlin);
        QVERIFY(push);
        f.store.applyCollection(CollectionReply { 100, 2, u"2026-03-04"_qs, {}, {}, {} }, push->wordsDelta, kBerlin);
        f.store.startCollectionClean(u"bob@example.org"_qs);
    }
    QTEST(announced, "announcements");
}

void TestAccountStore::withoutAnAccountNothingHappens()
{
    // This store is never attached, so it has no context and no account. Every call below must
    // return its empty result and leave things as they are.
    AccountStore store;
    int announced = 0;
    store.setOnProgressChanged([&] { ++announced; });
    // With an account, these facts and the 500 words below would each earn an unlock, so the empty
    // results come from the missing account and not from too little input.
    UsageFacts facts;
    facts.wordForWord = true;
    facts.voiceName = u"Casual"_qs;

    QCOMPARE(store.recordWords(500, kNow, kBerlin), std::nullopt);
    QCOMPARE(store.recordSkills(facts), std::nullopt);
    QVERIFY(!store.unlock(Skills::all().first()));
    QVERIFY(store.specialsUnlocked().isEmpty());
    store.prepareCollectionSync(u"ada@example.org"_qs);
    store.startCollectionClean(u"ada@example.org"_qs);
    QCOMPARE(store.collectionPush(kBerlin), std::nullopt);
    store.applyCollection(CollectionReply { 100, 2, std::nullopt, {}, {}, {} }, 0, kBerlin);
    QCOMPARE(announced, 0);
    QVERIFY(!store.account());
    QVERIFY(!store.modelContext());
}

void TestAccountStore::failedSaveKeepsTheChangesAndStillAnnounces()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Tavro.store"_qs);
    ModelConfiguration configuration = ModelConfiguration::onDisk(path);
    // Keeps the wait for the locked database short, so that the save fails after 50 milliseconds
    // and the test does not stall.
    configuration.busyTimeout = std::chrono::milliseconds(50);
    // Held in an optional so that the store can be closed in the middle of the test, before its
    // file is opened again by another fixture.
    std::optional<Fixture> f;
    f.emplace(configuration);
    Account &account = f->attach();
    // From 10 words the 5 recorded below cross the milestone at 12. Saving now means that the
    // failing save later concerns only what recordWords changed.
    account.setWordsAllTime(10);
    f->context().save();
    int announced = 0;
    f->store.setOnProgressChanged([&] { ++announced; });

    // Another program holding the store's write lock makes the save fail.
    sqlite3 *holder = nullptr;
    // BEGIN IMMEDIATE takes the write lock at once, whereas a plain BEGIN would wait for the first
    // write and let the store's save through.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    LogCapture log("com.tavro.app.Account");
    const std::optional<Unlock> unlock = f->store.recordWords(5, kNow, kBerlin);
    QCOMPARE(log.lines().size(), 1);
    QVERIFY2(log.lines().first().startsWith(LogCapture::line(QtCriticalMsg, AccountStore::saveFailedLog, u": ")),
        qPrintable(log.lines().first()));
    // A failed save is logged but not passed on to the caller: the unlock is returned, the
    // progress is announced, and the account in memory holds 15 words that remain as unsaved
    // changes.
    QVERIFY(unlock && unlock->character.id == Milestones::all().first().character.id);
    QCOMPARE(announced, 1);
    QCOMPARE(account.wordsAllTime(), 15);
    QVERIFY(f->context().hasChanges());

    // The next save that succeeds writes them.
    QCOMPARE(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(holder);
    // Unlocking a skill saves the whole context, so the 5 words and the streak from the failed
    // save are written along with it.
    QVERIFY(f->store.unlock(Skills::all().first()));
    // Closes the first store, so that the values read next come from the file and not from objects
    // still in memory.
    f.reset();
    Fixture reopened(ModelConfiguration::onDisk(path));
    Account &stored = reopened.attach();
    QCOMPARE(stored.wordsAllTime(), 15);
    QCOMPARE(stored.streakDays(), 1);
    QCOMPARE(stored.specialsUnlocked(), QStringList { Skills::all().first().id() });
}

void TestAccountStore::unreadableAccountIsNotReplaced()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Tavro.store"_qs);
    // Declared after the temporary folder and so destroyed before it, which closes the database
    // before its file is deleted.
    Fixture f(ModelConfiguration::onDisk(path));
    f.addAccount(3, 40, true);

    // The account table cannot be read: the store must not get a second, empty account.
    QCOMPARE(runOnStore(path, "ALTER TABLE ZACCOUNT RENAME TO ZACCOUNT_AWAY"), QString());
    LogCapture log("com.tavro.app.Account");
    // Called on the store and not through the fixture's helper, which would dereference the
    // missing account. A record that cannot be read must lead to a warning and no account at all;
    // a new empty one would later stand beside the real one with its 40 words.
    f.store.attach(f.context());
    QVERIFY(!f.store.account());
    QVERIFY(!f.context().hasChanges());
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().startsWith(LogCapture::line(QtWarningMsg, AccountStore::notLoadedLog, u": ")));
    QCOMPARE(f.store.recordWords(5, kNow, kBerlin), std::nullopt);

    QCOMPARE(runOnStore(path, "ALTER TABLE ZACCOUNT_AWAY RENAME TO ZACCOUNT"), QString());
    // A failed load is not final: attaching the same context again tries once more and finds the
    // old record.
    f.store.attach(f.context());
    QVERIFY(f.store.account());
    QCOMPARE(f.store.account()->wordsAllTime(), 40);
    QCOMPARE(f.context().fetchCount<Account>(), 1);
}

void TestAccountStore::wordCounterRecordsOnlyTextWithWords()
{
    Fixture f;
    Account &account = f.attach();
    // Leaves exactly two words to the first milestone at 12, which is the number that "Hello,
    // world." contains.
    account.setWordsAllTime(10);
    f.context().save();
    LogCapture log("com.tavro.app.Account");

    // Text of spaces and punctuation alone has no words. It must not count as a dictation either:
    // no last day is set, nothing is left to save, and logging it writes no line.
    QCOMPARE(WordCounter::record(u"  ... , !? "_qs, f.store, f.clock, kBerlin), std::nullopt);
    WordCounter::logRecorded(u"  ... , !? "_qs, f.store);
    QCOMPARE(account.wordsAllTime(), 10);
    QCOMPARE(account.lastDictationDay(), std::nullopt);
    QVERIFY(!f.context().hasChanges());
    QVERIFY(log.lines().isEmpty());

    // 10 plus 2 lands on the milestone at 12, and the last day is set from the fixture's clock, 4
    // March.
    const std::optional<Unlock> unlock = WordCounter::record(u"Hello, world."_qs, f.store, f.clock, kBerlin);
    QVERIFY(unlock && unlock->reason == milestoneReason(u"a haiku"_qs));
    QCOMPARE(account.wordsAllTime(), 12);
    QCOMPARE(account.lastDictationDay(), berlin(2026, 3, 4, 0));
    // Said once they are saved, by whoever saves them.
    QVERIFY(log.lines().isEmpty());
    // Recording and logging are separate calls. The line names the words of the text and this
    // week's total, which is 2 and not 12 because only these words were recorded this week.
    WordCounter::logRecorded(u"Hello, world."_qs, f.store);
    QCOMPARE(log.lines(),
        QStringList { LogCapture::line(QtDebugMsg, WordCounter::recordedLog, u" 2 words (total this week: 2)") });

    AccountStore detached;
    log.clear();
    // Without an account nothing is recorded, but the log line is still written, with a week total
    // of 0.
    QCOMPARE(WordCounter::record(u"Hello, world."_qs, detached, f.clock, kBerlin), std::nullopt);
    WordCounter::logRecorded(u"Hello, world."_qs, detached);
    QCOMPARE(log.lines(),
        QStringList { LogCapture::line(QtDebugMsg, WordCounter::recordedLog, u" 2 words (total this week: 0)") });
}

void TestAccountStore::binding_data()
{
    // Binding ties the record to an address. What happens depends on the address bound before: the
    // same one keeps everything, another one empties the counters and lists, and an unbound record
    // is kept by a sync but emptied by a clean start.
    QTest::addColumn<bool>("clean"); // startCollectionClean instead of prepareCollectionSync
    QTest::addColumn<QString>("boundTo"); // null: never bound
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<qint64>("unsynced");
    QTest::addColumn<bool>("saved");
    // The record holds 5,000 all-time words, 200 of them not yet pushed.
    QTest::newRow("first sync sends every local word")
        << false << QString() << u"Ada@Example.org"_qs << false << qint64(5000) << true;
    // The address compares equal to the one bound, so nothing changes and no save is made.
    QTest::newRow("same account in other letter case")
        << false << u"ada@example.org"_qs << u"ADA@example.ORG"_qs << false << qint64(200) << false;
    QTest::newRow("another account's sync starts from nothing")
        << false << u"ada@example.org"_qs << u"bob@example.org"_qs << true << qint64(0) << true;
    // A clean start drops local counts that belong to no account yet, whereas the first sync above
    // takes over all 5,000 words as unsent.
    QTest::newRow("clean start when never bound")
        << true << QString() << u"Ada@Example.org"_qs << true << qint64(0) << true;
    QTest::newRow("clean start for the same account")
        << true << u"ada@example.org"_qs << u"Ada@example.org"_qs << false << qint64(200) << false;
    QTest::newRow("clean start for another account")
        << true << u"ada@example.org"_qs << u"bob@example.org"_qs << true << qint64(0) << true;
    // Replies name an address with stray white space and capitals: the same account, whichever
    // spelling was bound and whichever comes.
    for (const bool clean : { false, true }) {
        const char *call = clean ? "clean start" : "sync";
        QTest::addRow("%s: spaces, line breaks and capitals", call)
            << clean << u"ada@example.org"_qs << u" \tADA@EXAMPLE.ORG \r\n"_qs << false << qint64(200) << false;
        // The record is kept, but the stored spelling is replaced by the normalised one, and that
        // alone causes a save.
        QTest::addRow("%s: bound in another spelling", call)
            << clean << u" Ada@Example.ORG\n"_qs << u"ada@example.org"_qs << false << qint64(200) << true;
        QTest::addRow("%s: another account bound in another spelling", call)
            << clean << u" Ada@Example.ORG\n"_qs << u"bob@example.org"_qs << true << qint64(0) << true;
    }
}

void TestAccountStore::binding()
{
    QFETCH(bool, clean);
    QFETCH(QString, boundTo);
    QFETCH(QString, email);
    QFETCH(bool, reset);
    Fixture f;
    Account &account = f.attach();
    // Fills this week's count, its start and the last dictation day. It has to come before the
    // setters below, since it would add to the values they fix.
    f.store.recordWords(30, kNow, kBerlin);
    account.setWordsAllTime(5000);
    account.setWordsUnsynced(200);
    account.setStreakDays(4);
    account.setSpecialsUnlocked({ u"nightowl"_qs });
    account.setMonthsUsed({ u"2026-03"_qs });
    account.setAppsUsed({ u"firefox"_qs });
    account.setVoicesUsed({ u"Casual"_qs });
    account.setCollectionAccount(optionalText(boundTo));
    account.setWordsAllTimeSeeded(true);
    f.context().save();
    const QDateTime weekStart = account.weekStartsAt();
    // Set up after the preparing save, so that it counts only what the binding call saves.
    QSignalSpy saved(&f.context(), &ModelContext::didSave);

    if (clean)
        f.store.startCollectionClean(email);
    else
        f.store.prepareCollectionSync(email);

    // Whatever spelling comes in, the normalised address is stored; later comparisons can rely on
    // that form.
    QCOMPARE(account.collectionAccount(), normalizedEmail(email));
    QTEST(account.wordsUnsynced(), "unsynced");
    QTEST(saved.size() == 1, "saved");
    QCOMPARE(account.wordsAllTime(), reset ? 0 : 5000);
    QCOMPARE(account.streakDays(), reset ? 0 : 4);
    QCOMPARE(account.lastDictationDay(), reset ? std::nullopt : std::optional(berlin(2026, 3, 4, 0)));
    QCOMPARE(account.specialsUnlocked().isEmpty(), reset);
    QCOMPARE(account.monthsUsed().isEmpty(), reset);
    QCOMPARE(account.appsUsed().isEmpty(), reset);
    QCOMPARE(account.voicesUsed().isEmpty(), reset);
    // This week's count and the seed belong to this computer, not to an account.
    QCOMPARE(account.wordsThisWeek(), 30);
    QCOMPARE(account.weekStartsAt(), weekStart);
    QVERIFY(account.wordsAllTimeSeeded());

    // The push is built from the record as the binding left it. After a reset it must carry
    // neither words nor specials of the account bound before.
    const std::optional<CollectionPush> push = f.store.collectionPush(kBerlin);
    QVERIFY(push);
    QTEST(push->wordsDelta, "unsynced");
    QCOMPARE(push->specials.isEmpty(), reset);
}

// Another account's counters taking the record's place leave the unsent words of the account
// bound before waiting for it, in the store's file and off the record shown, until it is bound
// again, whoever was bound between and under whatever address it has by then.
void TestAccountStore::unsentWordsOfAnotherAccountWaitForIt()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Tavro.store"_qs);
    const QString ada = u"ada@example.org"_qs;
    const QString bob = u"bob@example.org"_qs;
    {
        // The inner scope ends this store's life, so the second half of the test sees only what
        // was written to the file.
        Fixture f(ModelConfiguration::onDisk(path));
        Account &account = f.attach();
        f.store.prepareCollectionSync(ada);
        account.setWordsUnsynced(200);
        f.context().save();
        // Binding Bob empties the record, but Ada's 200 unsent words are set aside under her
        // address instead of being lost.
        f.store.startCollectionClean(bob);
        QCOMPARE(account.wordsUnsynced(), 0);
        QCOMPARE(account.wordsAllTime(), 0);
        QCOMPARE(f.store.wordsWaitingFor(ada), 200);
        f.store.recordWords(7, kNow, kBerlin);
        // The same happens to Bob's 7 words when a third address is bound, so words can wait for
        // several accounts at once.
        f.store.prepareCollectionSync(u"cal@example.org"_qs);
        QCOMPARE(f.store.wordsWaitingFor(bob), 7);
        QVERIFY(!f.context().hasChanges());
    }
    Fixture f(ModelConfiguration::onDisk(path));
    Account &account = f.attach();
    // The waiting words are kept as further Account records in the same store. Attaching must pick
    // the record that is shown and not one of those, which the address bound last confirms.
    QCOMPARE(account.email(), std::nullopt);
    QCOMPARE(account.collectionAccount(), u"cal@example.org"_qs);
    QCOMPARE(f.store.wordsWaitingFor(ada), 200);

    const QString renamed = u"ada.new@example.org"_qs;
    // Renaming moves the waiting words to the new address. Binding that address then brings them
    // back into the emptied record, so both the unsent and the all-time count are 200 and nothing
    // waits there any more.
    f.store.renameAccount(ada, renamed);
    f.store.prepareCollectionSync(renamed);
    QCOMPARE(account.wordsUnsynced(), 200);
    QCOMPARE(account.wordsAllTime(), 200);
    QCOMPARE(f.store.wordsWaitingFor(renamed), 0);
    // The third account had no unsent words and so left no record behind, and Ada's went away once
    // its words were back.
    QCOMPARE(f.context().fetchCount<Account>(), 2); // the record shown, and Bob's words
    QCOMPARE(f.store.collectionPush(kBerlin)->wordsDelta, 200);

    // Words a refused push gives back go to their account, bound here or not.
    f.store.keepWordsFor(bob, 5);
    // This address is the one bound, so its words go straight to the unsent count, 200 plus 3. Bob
    // is not bound, so his 5 join the 7 already waiting.
    f.store.keepWordsFor(renamed, 3);
    QCOMPARE(f.store.wordsWaitingFor(bob), 12);
    QCOMPARE(account.wordsUnsynced(), 203);
    QVERIFY(!f.context().hasChanges());
}

void TestAccountStore::pushCarriesTheRecordAsItIs()
{
    Fixture f;
    Account &account = f.attach();
    account.setWordsUnsynced(42);
    account.setStreakDays(3);
    // The lists are out of alphabetical order on purpose: the push carries them as stored and does
    // not sort them.
    account.setSpecialsUnlocked({ u"spring"_qs, u"dj"_qs });
    account.setMonthsUsed({ u"2026-03"_qs, u"2026-01"_qs });
    account.setVoicesUsed({ u"Executive"_qs, u"Casual"_qs });
    f.context().save();

    const CollectionPush withoutDay { 42, 3, std::nullopt, { u"spring"_qs, u"dj"_qs }, { u"2026-03"_qs, u"2026-01"_qs },
        { u"Executive"_qs, u"Casual"_qs } };
    QCOMPARE(f.store.collectionPush(kBerlin), withoutDay);

    // Midnight in Berlin is still the day before in UTC: the calendar passed in names the day.
    account.setLastDictationDay(berlin(2026, 3, 10, 0));
    f.context().save();
    // Midnight in Berlin on 10 March is 23:00 UTC on the 9th, so the two calendars give different
    // day keys for the same stored instant.
    QCOMPARE(f.store.collectionPush(kBerlin)->lastDay, u"2026-03-10"_qs);
    QCOMPARE(f.store.collectionPush(kUtc)->lastDay, u"2026-03-09"_qs);
    // Building a push is a pure read. The unsent count goes down only when a reply is applied, so
    // a push that fails can be built again with the same words.
    QCOMPARE(account.wordsUnsynced(), 42);
    QVERIFY(!f.context().hasChanges());
}

void TestAccountStore::applyCollectionWords_data()
{
    // The pushed words are taken off the unsent count, which does not go below 0, and the all-time
    // count becomes the server's total plus what is still unsent. In the first row 150 minus 120
    // leaves 30, and 1000 plus 30 gives 1030.
    QTest::addColumn<qint64>("allTimeBefore");
    QTest::addColumn<qint64>("unsyncedBefore");
    QTest::addColumn<qint64>("pushed");
    QTest::addColumn<qint64>("serverTotal");
    QTest::addColumn<qint64>("unsyncedAfter");
    QTest::addColumn<qint64>("allTimeAfter");
    QTest::newRow("30 words recorded during the push")
        << qint64(1030) << qint64(150) << qint64(120) << qint64(1000) << qint64(30) << qint64(1030);
    QTest::newRow("everything acknowledged")
        << qint64(800) << qint64(120) << qint64(120) << qint64(1000) << qint64(0) << qint64(1000);
    // The server's total also replaces a larger local one: 5000 becomes 3000, not the higher of
    // the two.
    QTest::newRow("server total lower than the local one")
        << qint64(5000) << qint64(0) << qint64(0) << qint64(3000) << qint64(0) << qint64(3000);
    QTest::newRow("server total higher than the local one")
        << qint64(100) << qint64(10) << qint64(10) << qint64(9000) << qint64(0) << qint64(9000);
    // Only 50 words are unsent although 120 were pushed, because the record was emptied meanwhile.
    // The difference of minus 70 is held at 0, since it would otherwise pull the total down to
    // 630.
    QTest::newRow("a reset during the push")
        << qint64(50) << qint64(50) << qint64(120) << qint64(700) << qint64(0) << qint64(700);
}

void TestAccountStore::applyCollectionWords()
{
    QFETCH(qint64, allTimeBefore);
    QFETCH(qint64, unsyncedBefore);
    QFETCH(qint64, pushed);
    QFETCH(qint64, serverTotal);
    Fixture f;
    Account &account = f.attach();
    account.setWordsAllTime(allTimeBefore);
    account.setWordsUnsynced(unsyncedBefore);
    f.context().save();

    f.store.applyCollection(CollectionReply { serverTotal, 0, std::nullopt, {}, {}, {} }, pushed, kBerlin);
    QTEST(account.wordsUnsynced(), "unsyncedAfter");
    QTEST(account.wordsAllTime(), "allTimeAfter");
    QVERIFY(!f.context().hasChanges());
}

void TestAccountStore::applyCollectionMergesListsWithoutDuplicates()
{
    Fixture f;
    Account &account = f.attach();
    account.setSpecialsUnlocked({ u"b"_qs, u"a"_qs });
    account.setMonthsUsed({ u"2026-03"_qs, u"2025-12"_qs });
    account.setVoicesUsed({ u"Casual"_qs });
    account.setAppsUsed({ u"firefox"_qs });
    f.context().save();

    // The reply repeats an entry within its own list and shares others with the record. The result
    // is the sorted union with each entry once; the applications are not part of the reply and
    // stay as they are.
    const CollectionReply reply { 0, 0, std::nullopt, { u"c"_qs, u"a"_qs, u"c"_qs }, { u"2026-01"_qs, u"2026-03"_qs },
        { u"Professional"_qs, u"Casual"_qs, u"Creative"_qs } };
    f.store.applyCollection(reply, 0, kBerlin);
    QCOMPARE(account.specialsUnlocked(), QStringList({ u"a"_qs, u"b"_qs, u"c"_qs }));
    QCOMPARE(account.monthsUsed(), QStringList({ u"2025-12"_qs, u"2026-01"_qs, u"2026-03"_qs }));
    QCOMPARE(account.voicesUsed(), QStringList({ u"Casual"_qs, u"Creative"_qs, u"Professional"_qs }));
    QCOMPARE(account.appsUsed(), QStringList { u"firefox"_qs });

    // An empty reply sorts the local lists and keeps them.
    account.setSpecialsUnlocked({ u"dj"_qs, u"chameleon"_qs });
    // A default reply has empty lists. They are merged like any others, so they remove nothing,
    // but the local list still comes out sorted.
    f.store.applyCollection(CollectionReply {}, 0, kBerlin);
    QCOMPARE(account.specialsUnlocked(), QStringList({ u"chameleon"_qs, u"dj"_qs }));
}

void TestAccountStore::applyCollectionDay_data()
{
    // The later day decides, together with its streak: a server day equal to or after the local
    // one replaces both, and an earlier one changes neither. A day that cannot be read counts as
    // none and leaves the local day and streak alone.
    QTest::addColumn<QDateTime>("localDay"); // invalid: none
    QTest::addColumn<QString>("serverDay"); // null: none in the reply
    QTest::addColumn<QDateTime>("dayAfter");
    QTest::addColumn<qint64>("streakAfter");
    // The local streak is 6 and the server's 2.
    const QDateTime march10 = berlin(2026, 3, 10, 0);
    const QDateTime none;
    // On equal days the server's streak is taken, even though 2 is less than the local 6.
    QTest::newRow("same day: the server's streak even when smaller")
        << march10 << u"2026-03-10"_qs << march10 << qint64(2);
    QTest::newRow("server a day behind") << march10 << u"2026-03-09"_qs << march10 << qint64(6);
    QTest::newRow("server a day ahead") << march10 << u"2026-03-11"_qs << berlin(2026, 3, 11, 0) << qint64(2);
    QTest::newRow("no local day") << none << u"2026-03-09"_qs << berlin(2026, 3, 9, 0) << qint64(2);
    // The numbers need no leading zeros, but the separator must be a hyphen, as the next row
    // shows.
    QTest::newRow("unpadded numbers") << none << u"2026-3-9"_qs << berlin(2026, 3, 9, 0) << qint64(2);
    QTest::newRow("slashes cannot be read") << march10 << u"2026/03/11"_qs << march10 << qint64(6);
    QTest::newRow("no day in the reply") << march10 << QString() << march10 << qint64(6);
    QTest::newRow("a date that does not exist") << march10 << u"2026-02-30"_qs << march10 << qint64(6);
    QTest::newRow("two numbers") << march10 << u"2026-03"_qs << march10 << qint64(6);
    QTest::newRow("four numbers") << march10 << u"2026-03-11-01"_qs << march10 << qint64(6);
    // Parts that are not numbers are dropped before counting, so 2026, 3 and 11 remain and make a
    // day. The rows above with two and with four numbers are refused.
    QTest::newRow("a word among the numbers is passed over")
        << march10 << u"2026-03-x-11"_qs << berlin(2026, 3, 11, 0) << qint64(2);
    // The last part is too large for a 32-bit integer and must not be cut down to some valid day.
    QTest::newRow("a huge number") << march10 << u"2026-03-99999999999"_qs << march10 << qint64(6);
}

void TestAccountStore::applyCollectionDay()
{
    QFETCH(QDateTime, localDay);
    QFETCH(QString, serverDay);
    Fixture f;
    Account &account = f.attach();
    account.setLastDictationDay(optionalDate(localDay));
    // Without a last day there can be no streak, so the local 6 is set only where the row has a
    // day.
    account.setStreakDays(localDay.isValid() ? 6 : 0);
    f.context().save();

    const CollectionReply reply { 900, 2, optionalText(serverDay), { u"dj"_qs }, {}, {} };
    f.store.applyCollection(reply, 0, kBerlin);
    QFETCH(QDateTime, dayAfter);
    QCOMPARE(account.lastDictationDay(), optionalDate(dayAfter));
    QTEST(account.streakDays(), "streakAfter");
    // Counters and lists are merged whatever the day.
    QCOMPARE(account.wordsAllTime(), 900);
    QCOMPARE(account.specialsUnlocked(), QStringList { u"dj"_qs });
}

void TestAccountStore::wordsRecordedDuringAPushGoWithTheNext()
{
    Fixture f;
    Account &account = f.attach();
    int announced = 0;
    f.store.setOnProgressChanged([&] { ++announced; });
    // One dictation on 3 March and one on the 4th make a streak of 2 and 120 words in all, each of
    // them still unsent when the address is first bound.
    f.store.recordWords(100, berlin(2026, 3, 3), kBerlin);
    f.store.recordWords(20, kNow, kBerlin);

    f.store.prepareCollectionSync(u"Ada@example.org"_qs);
    const std::optional<CollectionPush> push = f.store.collectionPush(kBerlin);
    QVERIFY(push);
    QCOMPARE(push->wordsDelta, 120);
    QCOMPARE(push->streakDays, 2);
    QCOMPARE(push->lastDay, u"2026-03-04"_qs);

    // While the request is under way: 30 more words, after 4:59 the next morning.
    f.store.recordWords(30, berlin(2026, 3, 5, 4, 59), kBerlin);
    // 4:59 still counts as night, so the words recorded during the push also bring an unlock that
    // the push did not carry.
    QCOMPARE(account.specialsUnlocked(), QStringList { u"nightowl"_qs });
    // One announcement for each of the three recordings; binding and building the push add none.
    QCOMPARE(announced, 3);

    // The server knew this account on another computer with a 5-day streak ending yesterday.
    const CollectionReply reply { 1000, 5, u"2026-03-04"_qs, { u"dj"_qs }, { u"2026-02"_qs }, { u"Casual"_qs } };
    // The number passed is what the push carried, not what is unsent now. Of 150 unsent words 120
    // are settled, so 30 remain, and the total becomes 1000 plus 30.
    f.store.applyCollection(reply, push->wordsDelta, kBerlin);
    QCOMPARE(announced, 3);
    QCOMPARE(account.wordsUnsynced(), 30);
    QCOMPARE(account.wordsAllTime(), 1030);
    // The local day is later than the server's, so the local streak stands.
    QCOMPARE(account.lastDictationDay(), berlin(2026, 3, 5, 0));
    // The server's streak of 5 ends on 4 March and the local one on the 5th, so the local 3 is
    // kept, not lengthened by the server's days.
    QCOMPARE(account.streakDays(), 3);
    QCOMPARE(account.specialsUnlocked(), QStringList({ u"dj"_qs, u"nightowl"_qs }));
    QCOMPARE(account.monthsUsed(), QStringList({ u"2026-02"_qs, u"2026-03"_qs }));

    // The next push carries only the 30 words that the reply did not settle, with the later day.
    const std::optional<CollectionPush> next = f.store.collectionPush(kBerlin);
    QVERIFY(next);
    QCOMPARE(next->wordsDelta, 30);
    QCOMPARE(next->lastDay, u"2026-03-05"_qs);
    // A failed sync applies nothing: the same words go again.
    QCOMPARE(f.store.collectionPush(kBerlin)->wordsDelta, 30);
}

QTEST_GUILESS_MAIN(TestAccountStore)
#include "tst_AccountStore.moc"
