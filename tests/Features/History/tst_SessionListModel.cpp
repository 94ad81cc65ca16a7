/*
 * Exercises the history list model against an in-memory store of dictation sessions, from paging
 * and searching to following saves and date titles. Tests fill a store, build a model on its
 * context, then compare the rows with a separately computed list or with literal labels. The clock
 * and time zone are file-level variables that the model reaches through a function pointer, so a
 * test moves time by assigning them and calling refreshDates(). Searches finish asynchronously, so
 * results are read through a helper that waits for them first. In each test the store is declared
 * before the model, hence destroyed after it.
 */
#include "Features/History/SessionListModel.h"
#include "Models/ModelContainer.h"
#include "Models/SessionSupport/SessionGrouping.h"
#include "Models/TavroSchema.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

const QTimeZone kBerlin("Europe/Berlin");

struct Store
{
    Store()
        : container(tavroSchema(), ModelConfiguration::inMemory())
    { }
    ModelContext &context() { return container.mainContext(); }
    // `count` sessions from `newest` back, `minutesApart` apart; every 7th says "rare" only once.
    void fill(int count, const QDateTime &newest, int minutesApart = 10)
    {
        // Index 0 is the newest and times fall as i grows. The single "zebra" goes to index count
        // - 3, near the oldest end: with 3000 sessions that is note 2997, so a search running from
        // newest to oldest meets it almost last. Odd indexes carry the application "Mail", half of
        // an even count.
        for (int i = 0; i < count; ++i) {
            const QString text = u"note %1 about the budget"_qs.arg(i) + (i == count - 3 ? u" zebra"_qs : QString());
            context().insert(std::make_shared<DictationSession>(QUuid::createUuid(),
                newest.addSecs(-60LL * minutesApart * i), text, text, std::nullopt, OutputMode::clean, std::nullopt,
                i % 2 ? std::optional<QString>(u"Mail"_qs) : std::nullopt, 1.0, std::nullopt, std::nullopt));
        }
        context().save();
    }
    ModelContainer container;
};

// The initial values rely on kBerlin being defined earlier in this file, since namespace-scope
// objects are constructed in order of definition.
QDateTime now = Calendar(kBerlin).date(2026, 3, 12, 18);
QTimeZone zone = kBerlin;

// Reads now and zone afresh on each call, so a later assignment shows up the next time the model
// asks. The fixed US English locale keeps labels such as "Friday, March 13" independent of the
// machine.
SessionDates dates()
{
    return SessionDates(Calendar(zone), now, QLocale(QLocale::English, QLocale::UnitedStates));
}

// The model's session texts, all of them (asking for more until there is no more).
QStringList everything(SessionListModel &model)
{
    // qWait() runs the event loop, which lets a pending search go on. After 20 seconds the wait
    // gives up, so a stuck search ends in a failed comparison instead of a hang.
    QDeadlineTimer deadline(20000);
    while (model.isSearching() && !deadline.hasExpired())
        QTest::qWait(5);
    // Rows not yet fetched are missing from rowCount(), so paging has to be finished before the
    // loop below.
    while (model.canFetchMore({}))
        model.fetchMore({});
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.kind(row) == SessionListModel::Kind::session)
            texts.append(model.index(row).data(SessionListModel::CleanTextRole).toString());
    }
    return texts;
}

// The reference answer: fetches the whole history newest first and filters it in one go, with no
// paging or slices. Order counts too, because the string lists are compared element by element.
QStringList expected(ModelContext &context, const QString &query)
{
    const auto all = context.fetch<DictationSession>(FetchDescriptor<DictationSession> {
        .sortBy = { SortDescriptor<DictationSession>(&DictationSession::timestamp, SortOrder::reverse) } });
    QStringList texts;
    for (const auto &session : SessionGrouping::matching(all, query))
        texts.append(session->cleanTranscript());
    return texts;
}

} // namespace

class TestSessionListModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. It undoes the clock and zone
    // changes that the midnight test leaves behind.
    void init()
    {
        now = Calendar(kBerlin).date(2026, 3, 12, 18);
        zone = kBerlin;
    }
    void readsPagesAsTheViewAsks();
    void followsTheStoreRowByRow();
    void searchesInSlices_data();
    void searchesInSlices();
    void extendedQueriesFindTheSame();
    void sessionSavedDuringASearch();
    void titlesFollowMidnightAndTheTimeZone();
};

void TestSessionListModel::readsPagesAsTheViewAsks()
{
    Store store;
    // One minute apart from 17:59, 150 sessions reach back to 15:30 on the same day, so the full
    // list is 150 rows plus one header, 151.
    store.fill(150, now.addSecs(-60), 1);
    SessionListModel model(store.context(), &dates);
    QCOMPARE(model.rowCount(), SessionListModel::pageSize + 1); // one day, one header
    QVERIFY(model.canFetchMore({}));
    model.fetchMore({});
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 151);
    QVERIFY(!model.canFetchMore({}));
    QCOMPARE(everything(model), expected(store.context(), {}));
}

void TestSessionListModel::followsTheStoreRowByRow()
{
    Store store;
    // Two hours apart from 17:59 on 12 March gives 9 sessions that day, 12 on the 11th and 9 on
    // the 10th, the last at 07:59.
    store.fill(30, now.addSecs(-60), 120); // 18:00 back over three days
    SessionListModel model(store.context(), &dates);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    const QStringList before = everything(model);

    // A new dictation lands at the top of "Today".
    const auto fresh = std::make_shared<DictationSession>(QUuid::createUuid(), now, u"fresh"_qs, u"fresh"_qs,
        std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt);
    store.context().insert(fresh);
    store.context().save();
    // The spy was already watching during the full read above, so a count of one also needs the 30
    // sessions to fit in the first page; fetching another would have announced its own insertion.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.index(1).data(SessionListModel::CleanTextRole).toString(), u"fresh"_qs);
    QCOMPARE(model.index(0).data(SessionListModel::LabelRole).toString(), u"Today"_qs);

    // One from tomorrow (a clock set back) opens its own section above "Today".
    store.context().insert(std::make_shared<DictationSession>(QUuid::createUuid(), now.addDays(1), u"ahead"_qs,
        u"ahead"_qs, std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
    store.context().save();
    QCOMPARE(model.index(0).data(SessionListModel::LabelRole).toString(), u"Friday, March 13"_qs);
    QCOMPARE(model.index(2).data(SessionListModel::LabelRole).toString(), u"Today"_qs);

    // The purge of everything before yesterday takes whole sections, headers included.
    const QDateTime yesterday = Calendar(kBerlin).date(2026, 3, 11);
    // Drops the 9 sessions of 10 March. The check below asks for at least one removal signal,
    // leaving open how the rows are grouped into signals, but a model reset is not accepted.
    store.context().removeAll<DictationSession>(key(&DictationSession::timestamp) < yesterday);
    store.context().save();
    QVERIFY(removed.size() >= 1);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(everything(model), expected(store.context(), {}));
    QStringList labels;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.kind(row) == SessionListModel::Kind::day)
            labels.append(model.index(row).data(SessionListModel::LabelRole).toString());
    }
    QCOMPARE(labels, (QStringList { u"Friday, March 13"_qs, u"Today"_qs, u"Yesterday"_qs }));
    // A changed text is shown changed, in place.
    fresh->setCleanTranscript(u"fresher"_qs);
    store.context().save();
    // Row 3, because the section for 13 March takes rows 0 and 1 and the "Today" header row 2.
    QCOMPARE(model.index(3).data(SessionListModel::CleanTextRole).toString(), u"fresher"_qs);
    QCOMPARE(resets.size(), 0);
}

void TestSessionListModel::searchesInSlices_data()
{
    QTest::addColumn<QString>("query");
    // The rows differ in how much they match: "budget" is in all 3000 texts, "zebra" in one, and
    // "giraffe" in none, which covers hasNoResults(). "MAIL" is found only through the application
    // name, and only if case is ignored.
    QTest::newRow("common") << u"budget"_qs;
    QTest::newRow("rare") << u"zebra"_qs;
    QTest::newRow("application") << u"MAIL"_qs;
    QTest::newRow("nothing") << u"giraffe"_qs;
}

void TestSessionListModel::searchesInSlices()
{
    QFETCH(QString, query);
    Store store;
    store.fill(3000, now.addSecs(-60), 5);
    SessionListModel model(store.context(), &dates);
    QSignalSpy state(&model, &SessionListModel::searchStateChanged);
    model.setQuery(u"  "_qs + query + u"\t"_qs);
    // The first screenful comes from the first slices of the search; how soon is measured by
    // bench_History, as a slice is bounded in time and a busy computer does less in it.
    if (query == u"budget" || query == u"MAIL")
        QTRY_VERIFY(model.rowCount() >= SessionListModel::pageSize);
    // The query was set with blanks and a tab around it while the reference uses the bare word, so
    // padding must not affect the result.
    const QStringList found = everything(model);
    QCOMPARE(found, expected(store.context(), query));
    QCOMPARE(model.hasNoResults(), found.isEmpty());
    QVERIFY(state.size() >= 1);
    // Back to the whole history.
    model.setQuery(QString());
    // Checked without waiting: clearing the query has to bring rows back at once.
    QVERIFY(!model.hasNoResults());
    QCOMPARE(model.rowCount() > 0, true);
}

void TestSessionListModel::extendedQueriesFindTheSame()
{
    Store store;
    store.fill(2000, now.addSecs(-60), 5);
    SessionListModel model(store.context(), &dates);
    // Typed fast: each keystroke before the previous search has finished.
    for (const QString &query : { u"n"_qs, u"no"_qs, u"not"_qs, u"note 1"_qs, u"note 19"_qs })
        model.setQuery(query);
    // Only the last query may count; leftovers from "n" or "note 1" would add rows. Among notes 0
    // to 1999, 111 texts contain "note 19": 19, 190 to 199 and 1900 to 1999.
    QCOMPARE(everything(model), expected(store.context(), u"note 19"_qs));
    // And after a finished one, a longer query, then a shorter one again.
    model.setQuery(u"note 19 "_qs);
    QCOMPARE(everything(model), expected(store.context(), u"note 19 "_qs));
    model.setQuery(u"note 1999 a"_qs);
    QCOMPARE(everything(model), expected(store.context(), u"note 1999 a"_qs));
    model.setQuery(u"note"_qs);
    // Going from "note 1999 a" to a shorter query widens the result, so it cannot be had by
    // filtering the previous matches.
    QCOMPARE(everything(model).size(), 2000);
}

void TestSessionListModel::sessionSavedDuringASearch()
{
    Store store;
    store.fill(500, now.addSecs(-60), 5);
    SessionListModel model(store.context(), &dates);
    model.setQuery(u"zebra"_qs);
    // Saved right after the query is set, without waiting for the search. One text matches and one
    // does not, so a new session has to be tested against the query before it is listed.
    for (const QString &text : { u"zebra crossing"_qs, u"horse"_qs }) {
        store.context().insert(std::make_shared<DictationSession>(QUuid::createUuid(), now, text, text, std::nullopt,
            OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
        store.context().save();
    }
    QCOMPARE(everything(model), expected(store.context(), u"zebra"_qs));
    // Its timestamp is now, a minute after the newest filled session, so it comes before the old
    // "zebra" note.
    QCOMPARE(everything(model).first(), u"zebra crossing"_qs);
    // Once the search is done, too.
    store.context().insert(std::make_shared<DictationSession>(QUuid::createUuid(), now.addSecs(1), u"zebras"_qs,
        u"zebras"_qs, std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
    store.context().save();
    QCOMPARE(everything(model), expected(store.context(), u"zebra"_qs));
}

void TestSessionListModel::titlesFollowMidnightAndTheTimeZone()
{
    Store store;
    // 23:30 and 00:30 in Berlin.
    for (const QDateTime &stamp :
        { Calendar(kBerlin).date(2026, 3, 12, 0, 30), Calendar(kBerlin).date(2026, 3, 11, 23, 30) }) {
        store.context().insert(std::make_shared<DictationSession>(QUuid::createUuid(), stamp, u"x"_qs, u"x"_qs,
            std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
    }
    store.context().save();
    SessionListModel model(store.context(), &dates);
    const auto labels = [&model] {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.kind(row) == SessionListModel::Kind::day)
                result.append(model.index(row).data(SessionListModel::LabelRole).toString());
        }
        return result;
    };
    QCOMPARE(labels(), (QStringList { u"Today"_qs, u"Yesterday"_qs }));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Past midnight (or waking the next morning).
    now = Calendar(kBerlin).date(2026, 3, 13, 0, 0, 1);
    model.refreshDates();
    QCOMPARE(labels(), (QStringList { u"Yesterday"_qs, u"Wednesday, March 11"_qs }));
    // Both headers changed, yet a single dataChanged signal is expected to cover them.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(resets.size(), 0);
    model.refreshDates();
    QCOMPARE(changed.size(), 1); // nothing new, nothing said
    // In London both were on 11 March, and it is still the 12th there.
    zone = QTimeZone("Europe/London");
    model.refreshDates();
    // Berlin is one hour ahead of London in mid-March, so the sessions fall at 23:30 and 22:30 on
    // the 11th and the clock reads 23:00:01 on the 12th. Two sections must therefore merge into
    // one, not merely be renamed.
    QCOMPARE(labels(), (QStringList { u"Yesterday"_qs }));
    // Row 1 is the newer session, 00:30 in Berlin. The expected text has a narrow no-break space
    // before "PM", so an ordinary space would not compare equal.
    QCOMPARE(model.index(1).data(SessionListModel::TimeRole).toString(), u"11:30\u202fPM"_qs);
}

// Supplies main(), which runs the private slots as tests. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestSessionListModel)
#include "tst_SessionListModel.moc"
