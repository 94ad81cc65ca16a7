/*
 * Exercises the record store against real SQLite files and in-memory databases: records go in
 * through a ModelContext and are read back through it, through a second container on the same
 * file, or through a plain SQLite connection. Inner blocks end a container's life so that the next
 * one must read the file. Much turns on the gap between waiting changes, which fetches already
 * see, and saved ones, which storedCount and the raw connection show. Failures come from triggers,
 * locks and a file size limit, after which the waiting changes must still be complete and be
 * written once.
 */
#include "Models/Account.h"
#include "Models/DictationSession.h"
#include "Models/DictionaryEntry.h"
#include "Models/LocalizedCollation.h"
#include "Models/ModelContainer.h"
#include "Models/Persona.h"
#include "Models/TavroSchema.h"
#include "support/FileSizeLimit.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// The 123 milliseconds matter: a store that kept whole seconds would fail the date comparisons
// after reopening.
const QDateTime kBase(QDate(2026, 3, 2), QTime(9, 15, 30, 123), QTimeZone::utc());

// Raw and clean transcript start out equal, so a later edit of the clean one stands out, as in
// "kept:changed". An app name also yields a bundle id, Mail giving org.example.Mail, and a persona
// id brings the name Casual with it; without them these fields stay absent.
std::shared_ptr<DictationSession> session(const QString &text, const QDateTime &timestamp,
    std::optional<QString> appName = std::nullopt, std::optional<QUuid> personaID = std::nullopt)
{
    return std::make_shared<DictationSession>(QUuid::createUuid(), timestamp, text, text, std::nullopt,
        OutputMode::clean, appName ? std::optional<QString>(u"org.example."_qs + *appName) : std::nullopt, appName, 1.5,
        personaID, personaID ? std::optional<QString>(u"Casual"_qs) : std::nullopt);
}

QStringList texts(const QList<std::shared_ptr<DictationSession>> &sessions)
{
    QStringList result;
    for (const auto &item : sessions)
        result.append(item->rawTranscript());
    return result;
}

// A plain SQLite connection beside the store's own, to look at or lock the file.
class RawConnection
{
public:
    explicit RawConnection(const QString &path)
    {
        // The create flag lets refusedFiles build foreign databases from nothing. No busy timeout
        // is set here, unlike on the store's side, where the tests shorten it.
        sqlite3_open_v2(
            QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    // text() and plan() finalize their statements before they return, so nothing holds the
    // connection open past this close. refusedFiles needs that when it reads the file's bytes
    // after a temporary connection.
    ~RawConnection() { sqlite3_close_v2(m_db); }
    int exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // Gives the first column of the first row. An SQL NULL, an empty result and an SQL error alike
    // end as a null QString; group_concat over no rows is such a NULL, which is how an emptied
    // table is recognised further down.
    QString text(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        QString result;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        // Reached after a failed prepare as well: SQLite leaves the statement null then, and
        // finalizing null does nothing.
        sqlite3_finalize(statement);
        return result;
    }
    // The details of a query plan, joined.
    QString plan(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        QStringList details;
        if (sqlite3_prepare_v2(m_db, (QByteArray("EXPLAIN QUERY PLAN ") + sql).constData(), -1, &statement, nullptr)
            == SQLITE_OK) {
            // Column 3 of EXPLAIN QUERY PLAN is the readable detail, such as a search using an
            // index. Joining the rows lets a caller look for a word anywhere in the plan.
            while (sqlite3_step(statement) == SQLITE_ROW)
                details.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 3))));
        }
        sqlite3_finalize(statement);
        return details.join(u"; ");
    }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace

// QtTest runs the slots in the order declared here, which is not quite the order of the
// definitions. Each test makes its own container, under a file name of its own in the shared
// folder, in a temporary folder of its own, or in memory, so no test depends on records another
// one left.
class TestModelContext : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyRecordSurvivesReopenFieldForField();
    void fileLayoutAndSchema();
    void changesAreVisibleAtOnceAndWrittenOnlyBySave();
    void identityIsTheStoredRow();
    void predicatesRunInSql_data();
    void predicatesRunInSql();
    void sortingAndPaging();
    void localizedCaselessSorting();
    void removeAllDeletesInOneStatement();
    void eachSaveReportsItsRows();
    void failedSaveKeepsEveryChangeForTheNextSave();
    void transactionIsWholeOrLeavesTheContextAsItWas_data();
    void transactionIsWholeOrLeavesTheContextAsItWas();
    void refusedFiles_data();
    void refusedFiles();
    void inMemoryStoreLeavesNoFile();

private:
    QTemporaryDir m_dir;
    // A name must stay unique to one test, because the folder lives as long as the test object and
    // a second user of the name would open the first one's records.
    QString storePath(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
};

void TestModelContext::everyRecordSurvivesReopenFieldForField()
{
    const QString path = storePath("roundtrip.store");
    const QUuid sessionID = QUuid::createUuid();
    const QUuid personaID = QUuid::createUuid();
    const QUuid entryID = QUuid::createUuid();
    {
        // The block destroys this container and its records before the file is opened again, so
        // the comparisons below are made with objects rebuilt from the file.
        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
        ModelContext &context = container.mainContext();
        context.insert(
            std::make_shared<DictationSession>(sessionID, kBase, u"raw text"_qs, u"Clean text."_qs, u"- structured"_qs,
                OutputMode::structured, u"org.kde.konsole"_qs, u"Konsole"_qs, 12.75, personaID, u"Creative"_qs));
        auto bare = session(u"bare"_qs, kBase.addSecs(1));
        bare->setOutputMode(u"Loud"_qs); // not a raw value
        context.insert(bare);
        context.insert(std::make_shared<DictionaryEntry>(
            entryID, u"Kubernetes"_qs, u"cube nets"_qs, u"work \u2603"_qs, kBase.addDays(-3)));
        context.insert(
            std::make_shared<DictionaryEntry>(QUuid::createUuid(), u"Tavro"_qs, std::nullopt, std::nullopt, kBase));
        auto persona = std::make_shared<Persona>(personaID, u"Creative"_qs, u"Vivid."_qs, u"paintbrush"_qs,
            u"#2D6A4F"_qs, PersonaTone::creative, PersonaFormality::neutral, PersonaLength::expansive, false, true,
            true, u"Be vivid."_qs, true, 3, kBase.addDays(-10), kBase.addDays(-1), kBase.addSecs(-60));
        context.insert(persona);
        auto account = std::make_shared<Account>(std::nullopt, 42, kBase.addDays(-1), kBase.addDays(-100), kBase);
        // Larger than 32 bits can hold, so a narrower column or conversion on the way would change
        // it.
        account->setWordsAllTime(123456789012LL);
        account->setWordsAllTimeSeeded(true);
        account->setStreakDays(31);
        account->setLastDictationDay(kBase.addDays(-1));
        // Not in alphabetical order, so a store that sorted the list or treated it as a set would
        // be caught by the comparison after reopening.
        account->setSpecialsUnlocked({ u"nightowl"_qs, u"christmas"_qs });
        account->setMonthsUsed({ u"2025-12"_qs, u"2026-01"_qs });
        account->setAppsUsed({ u"org.kde.konsole"_qs });
        // The apostrophe and the double quotes would break a list or a statement put together
        // without proper quoting.
        account->setVoicesUsed({ u"Casual"_qs, u"O'Brien \"quoted\""_qs });
        account->setWordsUnsynced(-5);
        account->setCollectionAccount(u"someone@example.com"_qs);
        context.insert(account);
        // Made by the constructor alone, with no setter called, to show after reopening which
        // values the other attributes start with.
        context.insert(std::make_shared<Account>(u"kept@example.com"_qs, 0, kBase, kBase, kBase));
        context.save();
        // Deleting the voice leaves the history that names it alone.
        context.remove(persona);
        // A save of its own makes this the deletion of a row already in the file. The session
        // still has to carry the persona's id and name afterwards, since it holds them as plain
        // values.
        context.save();
    }

    ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
    ModelContext &context = container.mainContext();

    // The sort decides the indexes below: the full session is at kBase and the bare one a second
    // later.
    const auto sessions = context.fetch<DictationSession>(
        FetchDescriptor<DictationSession> { .sortBy = { { &DictationSession::timestamp } } });
    QCOMPARE(sessions.size(), 2);
    const auto &full = sessions[0];
    QCOMPARE(full->id(), sessionID);
    QCOMPARE(full->timestamp(), kBase);
    QCOMPARE(full->rawTranscript(), u"raw text"_qs);
    QCOMPARE(full->cleanTranscript(), u"Clean text."_qs);
    QCOMPARE(full->structuredTranscript(), std::optional<QString>(u"- structured"_qs));
    QCOMPARE(full->outputMode(), u"structured"_qs);
    QCOMPARE(full->appBundleID(), std::optional<QString>(u"org.kde.konsole"_qs));
    QCOMPARE(full->appName(), std::optional<QString>(u"Konsole"_qs));
    QCOMPARE(full->durationSeconds(), 12.75);
    QCOMPARE(full->personaID(), std::optional<QUuid>(personaID));
    QCOMPARE(full->personaName(), std::optional<QString>(u"Creative"_qs));
    const auto &bare = sessions[1];
    QCOMPARE(bare->outputMode(), u"Loud"_qs);
    // An unknown mode is kept as text and comes back unchanged; only the conversion to the enum
    // yields nothing.
    QVERIFY(!fromRawValue<OutputMode>(bare->outputMode()));
    QVERIFY(!bare->structuredTranscript() && !bare->appBundleID() && !bare->appName());
    QVERIFY(!bare->personaID() && !bare->personaName());

    const auto entries = context.fetch<DictionaryEntry>(
        FetchDescriptor<DictionaryEntry> { .sortBy = { { &DictionaryEntry::dateAdded } } });
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0]->id(), entryID);
    QCOMPARE(entries[0]->word(), u"Kubernetes"_qs);
    QCOMPARE(entries[0]->pronunciation(), std::optional<QString>(u"cube nets"_qs));
    QCOMPARE(entries[0]->notes(), std::optional<QString>(u"work \u2603"_qs));
    QCOMPARE(entries[0]->dateAdded(), kBase.addDays(-3));
    QVERIFY(!entries[1]->pronunciation() && !entries[1]->notes());

    QCOMPARE(context.fetchCount<Persona>(), 0);

    const auto accounts = context.fetch<Account>();
    QCOMPARE(accounts.size(), 2);
    // This fetch has no sort, so the index relies on records coming back in the order in which
    // they were inserted.
    const auto &account = accounts[0];
    QVERIFY(!account->email());
    QCOMPARE(account->wordsThisWeek(), 42);
    QCOMPARE(account->weekStartsAt(), kBase.addDays(-1));
    QCOMPARE(account->wordsAllTime(), 123456789012LL);
    QCOMPARE(account->wordsAllTimeSeeded(), true);
    QCOMPARE(account->streakDays(), 31);
    QCOMPARE(account->lastDictationDay(), std::optional<QDateTime>(kBase.addDays(-1)));
    QCOMPARE(account->specialsUnlocked(), QStringList({ u"nightowl"_qs, u"christmas"_qs }));
    QCOMPARE(account->monthsUsed(), QStringList({ u"2025-12"_qs, u"2026-01"_qs }));
    QCOMPARE(account->appsUsed(), QStringList({ u"org.kde.konsole"_qs }));
    QCOMPARE(account->voicesUsed(), QStringList({ u"Casual"_qs, u"O'Brien \"quoted\""_qs }));
    QCOMPARE(account->wordsUnsynced(), -5);
    QCOMPARE(account->collectionAccount(), std::optional<QString>(u"someone@example.com"_qs));
    QCOMPARE(account->dateCreated(), kBase.addDays(-100));
    QCOMPARE(account->dateModified(), kBase);
    // A record made with the initializer has every other attribute at its declared default.
    const auto &fresh = accounts[1];
    QCOMPARE(fresh->email(), std::optional<QString>(u"kept@example.com"_qs));
    QCOMPARE(fresh->wordsAllTime(), 0);
    QCOMPARE(fresh->wordsAllTimeSeeded(), false);
    QCOMPARE(fresh->streakDays(), 0);
    QVERIFY(!fresh->lastDictationDay() && !fresh->collectionAccount());
    QVERIFY(fresh->specialsUnlocked().isEmpty() && fresh->monthsUsed().isEmpty());
    QVERIFY(fresh->appsUsed().isEmpty() && fresh->voicesUsed().isEmpty());
    QCOMPARE(fresh->wordsUnsynced(), 0);

    // Every Persona field, in a store of its own so the deletion above does not hide it.
    const QString personaPath = storePath("persona.store");
    {
        ModelContainer personaContainer(tavroSchema(), ModelConfiguration::onDisk(personaPath));
        // The three switches are true, false, true, so values swapped between neighbouring columns
        // would show. The second persona covers the other side: its switches are off and its last
        // use is absent.
        personaContainer.mainContext().insert(
            std::make_shared<Persona>(personaID, u"Mine"_qs, u"Mine."_qs, u"person.circle"_qs, u"#1A2842"_qs,
                PersonaTone::friendly, PersonaFormality::informal, PersonaLength::concise, true, false, true, QString(),
                false, 13, kBase.addDays(-10), kBase.addDays(-1), kBase.addSecs(-60)));
        personaContainer.mainContext().insert(std::make_shared<Persona>(QUuid::createUuid(), u"Unused"_qs, QString(),
            QString(), QString(), PersonaTone::neutral, PersonaFormality::inherit, PersonaLength::inherit, false, false,
            false, QString(), false, 23, kBase, kBase, std::nullopt));
        personaContainer.mainContext().save();
    }
    ModelContainer personaContainer(tavroSchema(), ModelConfiguration::onDisk(personaPath));
    // Sort orders 13 and 23 put the persona with the filled fields first.
    const auto personas = personaContainer.mainContext().fetch<Persona>(
        FetchDescriptor<Persona> { .sortBy = { { &Persona::sortOrder } } });
    QCOMPARE(personas.size(), 2);
    const auto &persona = personas[0];
    QCOMPARE(persona->id(), personaID);
    QCOMPARE(persona->name(), u"Mine"_qs);
    QCOMPARE(persona->personaDescription(), u"Mine."_qs);
    QCOMPARE(persona->iconName(), u"person.circle"_qs);
    QCOMPARE(persona->colorHex(), u"#1A2842"_qs);
    QCOMPARE(persona->toneRaw(), u"friendly"_qs);
    QCOMPARE(persona->formalityRaw(), u"informal"_qs);
    QCOMPARE(persona->lengthRaw(), u"concise"_qs);
    QCOMPARE(persona->expandContractions(), true);
    QCOMPARE(persona->stripFillerWords(), false);
    QCOMPARE(persona->addEmoji(), true);
    QCOMPARE(persona->customInstruction(), QString());
    QCOMPARE(persona->isBuiltIn(), false);
    QCOMPARE(persona->sortOrder(), 13);
    QCOMPARE(persona->dateCreated(), kBase.addDays(-10));
    QCOMPARE(persona->dateModified(), kBase.addDays(-1));
    QCOMPARE(persona->lastUsedAt(), std::optional<QDateTime>(kBase.addSecs(-60)));
    QVERIFY(!personas[1]->lastUsedAt());
}

void TestModelContext::fileLayoutAndSchema()
{
    const QString path = storePath("layout.store");
    ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
    container.mainContext().insert(session(u"one"_qs, kBase));
    container.mainContext().save();
    // Looked for while the container is open, because SQLite normally removes both side files when
    // the last connection closes.
    QVERIFY(QFile::exists(path + u"-wal"_qs));
    QVERIFY(QFile::exists(path + u"-shm"_qs));

    RawConnection raw(path);
    QCOMPARE(raw.text("PRAGMA journal_mode"), u"wal"_qs);
    // The number is 65536, a 1 above two zero bytes. refusedFiles_data uses the same value for a
    // store whose version fits but whose columns do not, and 131072, a 2 in that place, for
    // another version.
    QCOMPARE(raw.text("PRAGMA user_version"), QString::number((1 << 16) | (0 << 8) | 0));
    // Ordering sqlite_master by rowid gives the order of creation, and the exact list also shows
    // that there is no further table.
    QCOMPARE(raw.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                      "ORDER BY rowid)"),
        u"ZDICTATIONSESSION,ZDICTIONARYENTRY,ZPERSONA,ZACCOUNT"_qs);
    // Pins the column names and their order. Files already written have this layout, so a
    // difference here means that they may no longer be accepted.
    QCOMPARE(raw.text("SELECT group_concat(name, ',') FROM pragma_table_info('ZDICTATIONSESSION')"),
        u"Z_PK,ZID,ZTIMESTAMP,ZRAWTRANSCRIPT,ZCLEANTRANSCRIPT,ZSTRUCTUREDTRANSCRIPT,ZOUTPUTMODE,ZAPPBUNDLEID,"
        "ZAPPNAME,ZDURATIONSECONDS,ZPERSONAID,ZPERSONANAME"_qs);
    // Only Account declares defaults.
    QCOMPARE(
        raw.text("SELECT count(*) FROM pragma_table_info('ZDICTATIONSESSION') WHERE dflt_value IS NOT NULL"), u"0"_qs);
    QCOMPARE(raw.text("SELECT group_concat(name || '=' || dflt_value, ',') FROM pragma_table_info('ZACCOUNT') "
                      "WHERE dflt_value IS NOT NULL"),
        u"ZWORDSALLTIME=0,ZWORDSALLTIMESEEDED=0,ZSTREAKDAYS=0,ZSPECIALSUNLOCKED='[]',ZMONTHSUSED='[]',"
        "ZAPPSUSED='[]',ZVOICESUSED='[]',ZWORDSUNSYNCED=0"_qs);
    // Newest-first and purge-by-age queries read the timestamp index.
    QVERIFY2(raw.plan("SELECT Z_PK FROM ZDICTATIONSESSION WHERE ZTIMESTAMP < 5").contains(u"INDEX"_qs),
        qPrintable(raw.plan("SELECT Z_PK FROM ZDICTATIONSESSION WHERE ZTIMESTAMP < 5")));
    const char *newest = "SELECT * FROM ZDICTATIONSESSION ORDER BY ZTIMESTAMP DESC, Z_PK DESC LIMIT 200";
    // A TEMP B-TREE in the plan would mean that SQLite collects the rows and sorts them first. The
    // index has to give the order by itself, the Z_PK tie-break included, so that LIMIT 200 can
    // stop early.
    QVERIFY2(raw.plan(newest).contains(u"INDEX"_qs) && !raw.plan(newest).contains(u"TEMP B-TREE"_qs),
        qPrintable(raw.plan(newest)));
}

void TestModelContext::changesAreVisibleAtOnceAndWrittenOnlyBySave()
{
    const QString path = storePath("pending.store");
    {
        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
        ModelContext &context = container.mainContext();
        QSignalSpy saved(&context, &ModelContext::didSave);

        auto first = session(u"first"_qs, kBase);
        context.insert(first);
        QVERIFY(context.hasChanges());
        QCOMPARE(context.fetchCount<DictationSession>(), 1);
        // Compares pointers: the fetch must hand out the very object that was inserted, not a copy
        // with equal fields.
        QCOMPARE(context.fetch<DictationSession>().value(0), first);
        QCOMPARE(context.storedCount<DictationSession>(), 0); // the file has none yet
        context.save();
        QCOMPARE(context.storedCount<DictationSession>(), 1);
        QCOMPARE(saved.size(), 1);
        context.save();
        QCOMPARE(saved.size(), 1); // nothing to write, no signal
        QVERIFY(!context.hasChanges());

        // A change is seen by the next fetch, with its new value, before any save.
        first->setCleanTranscript(u"edited"_qs);
        // The predicate runs in SQL, so the edit must have reached the open transaction before the
        // query. Matching on the new text shows that it did.
        QCOMPARE(context.fetchCount<DictationSession>(key(&DictationSession::cleanTranscript) == u"edited"_qs), 1);
        auto second = session(u"second"_qs, kBase.addSecs(5));
        context.insert(second);
        context.remove(first);
        // An unsaved insertion and an unsaved deletion are both seen here: the second session is
        // in, the first is out, though the file still has it the other way round.
        QCOMPARE(texts(context.fetch<DictationSession>()), QStringList { u"second"_qs });
        QVERIFY(first->isDeleted());
        // Inserted and deleted before a save: never written at all.
        auto fleeting = session(u"fleeting"_qs, kBase);
        context.insert(fleeting);
        context.remove(fleeting);
        // Taking back an insertion detaches the record from the context again.
        QCOMPARE(fleeting->modelContext(), nullptr);
        QCOMPARE(saved.size(), 1);
        // The file holds what was saved, whatever waits, written to the open transaction or not.
        QCOMPARE(context.storedCount<DictationSession>(), 1);
        // Counts the second session alone: the first is already stored and the fleeting one was
        // taken back. Removing the second brings the count to 0, while the stored count stays at 1
        // because the deletion of the first is unsaved too.
        QCOMPARE(context.unsavedInsertions<DictationSession>(), 1);
        context.remove(second);
        QCOMPARE(context.unsavedInsertions<DictationSession>(), 0);
        QCOMPARE(context.fetchCount<DictationSession>(), 0);
        QCOMPARE(context.storedCount<DictationSession>(), 1);
        // The context goes away with these changes unsaved.
    }
    {
        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
        ModelContext &context = container.mainContext();
        const auto stored = context.fetch<DictationSession>();
        // Closing the container dropped the waiting edit and deletion, so the first session is
        // back with its old text.
        QCOMPARE(texts(stored), QStringList { u"first"_qs });
        QCOMPARE(stored[0]->cleanTranscript(), u"first"_qs);

        QSignalSpy saved(&context, &ModelContext::didSave);
        // Two edits of one record and an insertion go into a single save, so a signal per change
        // or per record would give more than one.
        stored[0]->setCleanTranscript(u"edited"_qs);
        stored[0]->setCleanTranscript(u"edited"_qs);
        context.insert(session(u"second"_qs, kBase.addSecs(5)));
        context.save();
        QCOMPARE(saved.size(), 1); // one signal for the whole save
    }
    ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
    const auto stored = container.mainContext().fetch<DictationSession>(
        FetchDescriptor<DictationSession> { .sortBy = { { &DictationSession::timestamp } } });
    QCOMPARE(texts(stored), QStringList({ u"first"_qs, u"second"_qs }));
    QCOMPARE(stored[0]->cleanTranscript(), u"edited"_qs);
}

void TestModelContext::identityIsTheStoredRow()
{
    ModelContainer container(tavroSchema(), ModelConfiguration::inMemory());
    ModelContext &context = container.mainContext();
    const QUuid shared = QUuid::createUuid();
    // Equal in each field given, the id included, so only the stored row can tell the two apart.
    auto a = std::make_shared<DictionaryEntry>(shared, u"same"_qs, std::nullopt, std::nullopt, kBase);
    auto b = std::make_shared<DictionaryEntry>(shared, u"same"_qs, std::nullopt, std::nullopt, kBase);
    context.insert(a);
    context.insert(b);
    context.insert(a); // already there: nothing changes
    context.save();

    // Two records with one id stay two records; each fetch gives the same objects back.
    const auto byId = context.fetch<DictionaryEntry>(key(&DictionaryEntry::id) == shared);
    QCOMPARE(byId.size(), 2);
    QVERIFY(byId[0] != byId[1]);
    // The store returns them in the order of insertion, and as the same objects, which holds only
    // if the context maps rows, not ids, to records.
    QCOMPARE(byId[0], a);
    QCOMPARE(byId[1], b);
    QVERIFY(a->persistentIdentifier() != b->persistentIdentifier());
    // List equality compares the pointers, so a second fetch must give the same two objects in the
    // same order.
    QCOMPARE(context.fetch<DictionaryEntry>(), byId);
}

void TestModelContext::predicatesRunInSql_data()
{
    // "which" is an index into the predicates array of the test function. The rows here and the
    // entries there must be kept in the same order.
    QTest::addColumn<int>("which");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("earlier than") << 0 << QStringList { u"a"_qs, u"b"_qs };
    QTest::newRow("absent optional") << 1 << QStringList { u"a"_qs, u"c"_qs };
    // In plain SQL a comparison with NULL is not true, so a simple inequality would drop a and c,
    // which have no app name. The predicate must add them.
    QTest::newRow("not equal also matches absent") << 2 << QStringList { u"a"_qs, u"b"_qs, u"c"_qs };
    QTest::newRow("and") << 3 << QStringList { u"b"_qs };
    QTest::newRow("or") << 4 << QStringList { u"a"_qs, u"d"_qs };
    QTest::newRow("not") << 5 << QStringList { u"c"_qs, u"d"_qs };
    QTest::newRow("filter in C++") << 6 << QStringList { u"b"_qs, u"d"_qs };
    QTest::newRow("text with quotes is a value") << 7 << QStringList { u"d"_qs };
}

void TestModelContext::predicatesRunInSql()
{
    QFETCH(int, which);
    QFETCH(QStringList, expected);
    ModelContainer container(tavroSchema(), ModelConfiguration::inMemory());
    ModelContext &context = container.mainContext();
    const QUuid voice = QUuid::createUuid();
    // The sessions lie 60 seconds apart, at 0, 60, 120 and 180. Sessions b and d have an app and a
    // voice; a and c have neither.
    context.insert(session(u"a"_qs, kBase));
    context.insert(session(u"b"_qs, kBase.addSecs(60), u"Mail"_qs, voice));
    context.insert(session(u"c"_qs, kBase.addSecs(120)));
    context.insert(session(u"d"_qs, kBase.addSecs(180), u"x' OR '1'='1"_qs, voice));
    context.save();

    using S = DictationSession;
    // For "and", the time leaves b, c and d, the voice leaves b and d, and the app leaves b. For
    // "not", the inner test takes a and b, so c and d remain. Pasted into the statement as it is,
    // the quoted app name would end its own literal and turn into a condition; only d may match
    // it.
    const Predicate<S> predicates[] = {
        key(&S::timestamp) < kBase.addSecs(120),
        key(&S::appName) == std::nullopt,
        key(&S::appName) != u"x' OR '1'='1"_qs,
        key(&S::timestamp) > kBase && key(&S::personaID) == voice && key(&S::appName) == u"Mail"_qs,
        key(&S::timestamp) == kBase || key(&S::timestamp) >= kBase.addSecs(180),
        !(key(&S::timestamp) <= kBase.addSecs(60)),
        Predicate<S>(),
        key(&S::appName) == u"x' OR '1'='1"_qs,
    };
    FetchDescriptor<S> descriptor { .predicate = predicates[which], .sortBy = { { &S::timestamp } } };
    // The predicate at this index is empty and matches all four sessions, so the result b and d is
    // due to the C++ filter alone.
    if (which == 6)
        descriptor.filter = [](const S &item) { return item.personaName().has_value(); };
    QCOMPARE(texts(context.fetch(descriptor)), expected);
    // The count has to go through the filter too: for that row it is 2, not the 4 that the SQL
    // part matches.
    QCOMPARE(context.fetchCount(descriptor), expected.size());
}

// In the filtered fetch the reversed app name puts the odd ones first and the absent ones last:
// t1a, t1b, t3, t0, t2. Dropping t3 and then taking three gives t1a, t1b, t0; a limit applied
// before the filter would leave two.
void TestModelContext::sortingAndPaging()
{
    ModelContainer container(tavroSchema(), ModelConfiguration::inMemory());
    ModelContext &context = container.mainContext();
    // Two sessions share a timestamp; ties keep the order in which they were stored.
    for (const auto &[text, seconds] :
        { std::pair { u"t0"_qs, 0 }, { u"t3"_qs, 3 }, { u"t1a"_qs, 1 }, { u"t2"_qs, 2 }, { u"t1b"_qs, 1 } })
        context.insert(session(text, kBase.addSecs(seconds), seconds % 2 ? std::optional(u"Odd"_qs) : std::nullopt));
    context.save();

    using S = DictationSession;
    QCOMPARE(texts(context.fetch(FetchDescriptor<S> { .sortBy = { { &S::timestamp } } })),
        QStringList({ u"t0"_qs, u"t1a"_qs, u"t1b"_qs, u"t2"_qs, u"t3"_qs }));
    // Reversing the sort reverses the tie as well: t1b was stored after t1a and now comes before
    // it, which is why it is the third of the three.
    QCOMPARE(texts(context.fetch(
                 FetchDescriptor<S> { .sortBy = { { &S::timestamp, SortOrder::reverse } }, .fetchLimit = 3 })),
        QStringList({ u"t3"_qs, u"t2"_qs, u"t1b"_qs }));
    // The offset skips t3 and the limit then takes two, the same order as above moved on by one.
    QCOMPARE(texts(context.fetch(FetchDescriptor<S> {
                 .sortBy = { { &S::timestamp, SortOrder::reverse } }, .fetchLimit = 2, .fetchOffset = 1 })),
        QStringList({ u"t2"_qs, u"t1b"_qs }));
    // Several keys; the limit applies after the C++ filter.
    QCOMPARE(texts(context.fetch(
                 FetchDescriptor<S> { .filter = [](const S &item) { return item.rawTranscript() != u"t3"_qs; },
                     .sortBy = { { &S::appName, SortOrder::reverse }, { &S::timestamp } },
                     .fetchLimit = 3 })),
        QStringList({ u"t1a"_qs, u"t1b"_qs, u"t0"_qs }));
    // Counting honours limit and offset as fetching does: of five sessions the limit allows 2, and
    // an offset of 4 leaves 1.
    QCOMPARE(context.fetchCount(FetchDescriptor<S> { .fetchLimit = 2 }), 2);
    QCOMPARE(context.fetchCount(FetchDescriptor<S> { .fetchOffset = 4 }), 1);
}

void TestModelContext::localizedCaselessSorting()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Tavro.store"_qs);
    using E = DictionaryEntry;
    const auto words = [](const QList<std::shared_ptr<E>> &entries) {
        QStringList result;
        for (const auto &entry : entries)
            result.append(entry->word());
        return result;
    };
    // The first key sees Apple and apple as equal. The second compares plain text and settles it:
    // the capital A, U+0041, comes before the small a, U+0061. The word apple is inserted twice,
    // so for those two the row has to decide.
    const FetchDescriptor<E> alphabetical { .sortBy
        = { { &E::word, SortOrder::forward, TextComparison::localizedCaseInsensitive }, { &E::word } } };
    {
        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
        ModelContext &context = container.mainContext();
        for (const QString &word :
            { u"cherry"_qs, u"apple"_qs, u"Siobhán"_qs, u"Banana"_qs, u"Apple"_qs, u"siobhan"_qs, u"apple"_qs })
            context.insert(std::make_shared<E>(QUuid::createUuid(), word, std::nullopt, std::nullopt, kBase));
        // Unsaved records sort the same way: the order is the store's own.
        QCOMPARE(words(context.fetch(alphabetical)).first(3), QStringList({ u"Apple"_qs, u"apple"_qs, u"apple"_qs }));
        context.save();
    }
    // A reopened store sorts by it again; capitals do not decide the order, accents do, and the
    // code units then the row break ties.
    ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
    ModelContext &context = container.mainContext();
    // Plain code unit order would put Banana before apple and Siobhán before siobhan, so this
    // result needs the collation for both.
    QCOMPARE(words(context.fetch(alphabetical)),
        QStringList(
            { u"Apple"_qs, u"apple"_qs, u"apple"_qs, u"Banana"_qs, u"cherry"_qs, u"siobhan"_qs, u"Siobhán"_qs }));
    // The three apples fill positions 0 to 2, so the page starts at Banana. Paging must work on
    // the collated order, not on the order of insertion.
    auto page = alphabetical;
    page.fetchLimit = 2;
    page.fetchOffset = 3;
    QCOMPARE(words(context.fetch(page)), QStringList({ u"Banana"_qs, u"cherry"_qs }));
    const FetchDescriptor<E> byCaselessOnly { .sortBy
        = { { &E::word, SortOrder::reverse, TextComparison::localizedCaseInsensitive } } };
    // With the caseless key alone and reversed, the accent still separates the two names, now with
    // the accented one first.
    QCOMPARE(words(context.fetch(byCaselessOnly)).first(2), QStringList({ u"Siobhán"_qs, u"siobhan"_qs }));

    // Sorting in memory by the collation's keys gives the store's order.
    QStringList inMemory = words(context.fetch(FetchDescriptor<E> {}));
    // Comparing sort keys byte by byte stands in for the collation, and the plain text comparison
    // for the second sort key. Both apples are equal under it, so their order does not show in the
    // list of words.
    std::stable_sort(inMemory.begin(), inMemory.end(), [](const QString &a, const QString &b) {
        const QByteArray keyA = LocalizedCollation::sortKey(a);
        const QByteArray keyB = LocalizedCollation::sortKey(b);
        return keyA != keyB ? keyA < keyB : a < b;
    });
    QCOMPARE(inMemory, words(context.fetch(alphabetical)));
    QCOMPARE(LocalizedCollation::compare(u"APPLE", u"apple"), 0);
    QVERIFY(LocalizedCollation::compare(u"siobhan", u"Siobhán") < 0);
}

void TestModelContext::removeAllDeletesInOneStatement()
{
    const QString path = storePath("purge.store");
    {
        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
        ModelContext &context = container.mainContext();
        // One session a day, from day 0 to day 9, so a limit at day 4 splits them into four older
        // and six newer ones.
        for (int day = 0; day < 10; ++day)
            context.insert(session(QString::number(day), kBase.addDays(day)));
        context.save();

        const auto loaded = context.fetch<DictationSession>(
            FetchDescriptor<DictationSession> { .sortBy = { { &DictationSession::timestamp } } });
        // Not yet saved when the deletion runs: a deletion that looked at stored rows alone would
        // miss it.
        auto pending = session(u"pending old"_qs, kBase.addDays(-1));
        context.insert(pending);
        QSignalSpy saved(&context, &ModelContext::didSave);
        const qint64 removed
            = context.removeAll<DictationSession>(key(&DictationSession::timestamp) < kBase.addDays(4));
        QCOMPARE(removed, 5); // four stored ones and the unsaved one
        // The rows go by predicate, yet the objects already handed out must learn of it, the
        // unsaved one included.
        QVERIFY(loaded[0]->isDeleted() && loaded[3]->isDeleted() && pending->isDeleted());
        QVERIFY(!loaded[4]->isDeleted());
        // Ten stored sessions less days 0 to 3 leave days 4 to 9.
        QCOMPARE(context.fetchCount<DictationSession>(), 6);
        // A deleted record no longer takes changes.
        loaded[0]->setRawTranscript(u"ignored"_qs);
        context.save();
        QCOMPARE(saved.size(), 1);
    }
    ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
    QSignalSpy saved(&container.mainContext(), &ModelContext::didSave);
    QCOMPARE(container.mainContext().fetchCount<DictationSession>(), 6);
    // Nothing old enough: nothing to save.
    QCOMPARE(container.mainContext().removeAll<DictationSession>(key(&DictationSession::timestamp) < kBase), 0);
    QVERIFY(!container.mainContext().hasChanges());
    container.mainContext().save();
    QCOMPARE(saved.size(), 0);
    // Without a predicate the call takes each session that is left.
    QCOMPARE(container.mainContext().removeAll<DictationSession>(), 6);
    QCOMPARE(container.mainContext().fetchCount<DictationSession>(), 0);
}

void TestModelContext::failedSaveKeepsEveryChangeForTheNextSave()
{
    const QString path = storePath("failing.store");
    ModelConfiguration configuration = ModelConfiguration::onDisk(path);
    // Shortened because the test holds the write lock on purpose later on, and the save should
    // give up soon instead of waiting for it.
    configuration.busyTimeout = std::chrono::milliseconds(50);
    ModelContainer container(tavroSchema(), configuration);
    ModelContext &context = container.mainContext();
    auto kept = session(u"kept"_qs, kBase);
    auto doomed = session(u"doomed"_qs, kBase.addSecs(1));
    context.insert(kept);
    context.insert(doomed);
    context.save();

    // A rule in the file refuses one entry, so the save fails part-way through its writes.
    RawConnection raw(path);
    // The trigger sits in the file and not in the context, so the save meets the refusal as a real
    // SQLite error after other changes may already have been written to its transaction.
    QCOMPARE(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON ZDICTIONARYENTRY WHEN NEW.ZWORD = 'refused' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        SQLITE_OK);
    auto added = session(u"added"_qs, kBase.addSecs(2));
    context.insert(added);
    kept->setCleanTranscript(u"changed"_qs);
    context.remove(doomed);
    // Deletes the session added just above, while the one inserted next has the same text and must
    // survive. A retry that ran this deletion after all the insertions would take both.
    context.removeAll<DictationSession>(key(&DictationSession::rawTranscript) == u"added"_qs);
    auto again = session(u"added"_qs, kBase.addSecs(3));
    context.insert(again);
    auto entry
        = std::make_shared<DictionaryEntry>(QUuid::createUuid(), u"refused"_qs, std::nullopt, std::nullopt, kBase);
    context.insert(entry);
    QSignalSpy saved(&context, &ModelContext::didSave);
    // The error must reach the caller, with no signal sent and the changes still waiting.
    QVERIFY_THROWS_EXCEPTION(StoreError, context.save());
    QCOMPARE(saved.size(), 0);
    QVERIFY(context.hasChanges());
    // Seen from the other connection, the kept and the doomed session are still there and nothing
    // was added: the part already written was rolled back.
    QCOMPARE(raw.text("SELECT count(*) FROM ZDICTATIONSESSION"), u"2"_qs);

    // Another connection holding the write lock makes the next save fail as well.
    QCOMPARE(raw.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    // The new word satisfies the trigger, so the lock is the one obstacle left. It also shows that
    // a record whose save failed can still be edited.
    entry->setWord(u"accepted"_qs);
    try {
        context.save();
        QFAIL("the save should have been refused");
    } catch (const StoreError &error) {
        QCOMPARE(error.code(), StoreError::Code::busy);
        // A busy file is intact and worth another try, so it must not be reported as damaged.
        QVERIFY(!error.isDamage());
    }
    QCOMPARE(raw.exec("COMMIT"), SQLITE_OK);

    context.save();
    QCOMPARE(saved.size(), 1);
    QVERIFY(!context.hasChanges());
    // Replayed in the right order, the edit is there, the doomed session is gone, and one of the
    // two sessions named "added" is left. Its timestamp places it after the kept one.
    QCOMPARE(raw.text("SELECT group_concat(ZRAWTRANSCRIPT || ':' || ZCLEANTRANSCRIPT, ',') FROM (SELECT * FROM "
                      "ZDICTATIONSESSION ORDER BY ZTIMESTAMP)"),
        u"kept:changed,added:added"_qs);
    QCOMPARE(raw.text("SELECT group_concat(ZWORD) FROM ZDICTIONARYENTRY"), u"accepted"_qs);
    QVERIFY(added->isDeleted() && doomed->isDeleted());
    // Shows which of the two is left: the later object, and still the same instance after two
    // failed saves.
    QCOMPARE(context.fetch<DictationSession>(key(&DictationSession::rawTranscript) == u"added"_qs).value(0), again);
}

// What stands in the way when the transaction runs: a trigger that refuses deletions, the trigger
// on insertions left in place, or a file size limit that stops the commit.
enum class Obstacle { none, deletion, insertion, noRoom };

void TestModelContext::transactionIsWholeOrLeavesTheContextAsItWas_data()
{
    QTest::addColumn<Obstacle>("obstacle"); // what refuses the transaction
    // The waiting changes were read since they failed, which writes them to an open transaction.
    QTest::addColumn<bool>("readSince");
    QTest::newRow("nothing in the way") << Obstacle::none << false;
    QTest::newRow("the deletion refused") << Obstacle::deletion << false;
    QTest::newRow("the deletion refused, the waiting changes read since") << Obstacle::deletion << true;
    // Has no variant with a read in between, because reading would write the waiting insertions at
    // once and run into the trigger before the transaction starts.
    QTest::newRow("the waiting insertions refused again") << Obstacle::insertion << false;
    QTest::newRow("no room for the commit") << Obstacle::noRoom << false;
    QTest::newRow("no room for the commit, the waiting changes read since") << Obstacle::noRoom << true;
}

// A clear of the history with two dictations whose save failed: whole, or nothing of it, with
// every waiting change (the dictations, their words, an edit) saved by the next save, once.
void TestModelContext::transactionIsWholeOrLeavesTheContextAsItWas()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(bool, readSince);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Tavro.store"_qs);
    ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
    ModelContext &context = container.mainContext();
    auto account = std::make_shared<Account>(std::nullopt, 10, kBase, kBase, kBase);
    context.insert(account);
    context.insert(session(u"saved 1"_qs, kBase));
    context.insert(session(u"saved 2"_qs, kBase.addSecs(1)));
    context.save();
    const FetchDescriptor<DictationSession> inOrder { .sortBy = { { &DictationSession::timestamp } } };
    // Holds the two saved sessions, and gets the waiting ones appended in time order, so that it
    // can be compared with a sorted fetch at the end.
    QList<std::shared_ptr<DictationSession>> records = context.fetch<DictationSession>(inOrder);

    RawConnection raw(path);
    QCOMPARE(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON ZDICTATIONSESSION BEGIN SELECT RAISE(ABORT, 'no room'); "
                      "END"),
        SQLITE_OK);
    // Each round leaves one more insertion and 5 more words waiting, as its save is refused: after
    // two rounds the account object says 10, while the file still says 0.
    for (int i = 1; i <= 2; ++i) {
        records.append(session(u"waiting %1"_qs.arg(i), kBase.addSecs(1 + i)));
        context.insert(records.last());
        account->setWordsAllTime(account->wordsAllTime() + 5);
        QVERIFY_THROWS_EXCEPTION(StoreError, context.save());
    }
    records[0]->setCleanTranscript(u"edited"_qs);
    // The edit alone would be allowed, but the save carries the refused insertions along and so
    // fails as a whole.
    QVERIFY_THROWS_EXCEPTION(StoreError, context.save());
    // From here on the waiting changes could be saved, unless refusing them is the obstacle under
    // test.
    if (obstacle != Obstacle::insertion)
        QCOMPARE(raw.exec("DROP TRIGGER refuse"), SQLITE_OK);
    if (obstacle == Obstacle::deletion) {
        QCOMPARE(raw.exec("CREATE TRIGGER keep BEFORE DELETE ON ZDICTATIONSESSION BEGIN SELECT RAISE(ABORT, 'kept'); "
                          "END"),
            SQLITE_OK);
    }
    // Two saved and two waiting sessions. The read has the side effect wanted here: it moves the
    // waiting changes into an open transaction, which the clear must then cope with.
    if (readSince)
        QCOMPARE(context.fetchCount<DictationSession>(), 4);
    const char *rows = "SELECT group_concat(ZRAWTRANSCRIPT || ':' || ZCLEANTRANSCRIPT, ',') FROM (SELECT * FROM "
                       "ZDICTATIONSESSION ORDER BY ZTIMESTAMP)";
    const char *words = "SELECT ZWORDSALLTIME FROM ZACCOUNT";

    QSignalSpy saved(&context, &ModelContext::didSave);
    auto added = session(u"added"_qs, kBase.addSecs(9));
    // Inserts a session and then deletes the two saved, the two waiting and this new one, five in
    // all. The insertion gives a failed transaction something of its own to take back.
    const auto clear = [&] {
        context.insert(added);
        QCOMPARE(context.removeAll<DictationSession>(), 5);
    };
    if (obstacle == Obstacle::none) {
        context.transaction(clear);
        QCOMPARE(saved.size(), 1);
        QVERIFY(!context.hasChanges());
        // No rows are left, so group_concat yields NULL and text() a null string.
        QCOMPARE(raw.text(rows), QString());
        // Twice 5 words: the waiting account change is committed together with the clear, although
        // the sessions it came from are gone.
        QCOMPARE(raw.text(words), u"10"_qs); // the words of the cleared dictations were said
        for (const auto &record : std::as_const(records))
            QVERIFY(record->isDeleted());
        return;
    }
    {
        // No byte more in any file: the write-ahead log cannot take the commit.
        std::optional<FileSizeLimit> full;
        if (obstacle == Obstacle::noRoom) {
            // Set just before the transaction, because the set-up above still had to write. The
            // optional ends with the block, so the limit is gone before the next save.
            full.emplace(0);
            // Without a limit in force the transaction would succeed, and this row would fail for
            // a reason that has nothing to do with the store.
            QVERIFY(full->applies());
        }
        QVERIFY_THROWS_EXCEPTION(StoreError, context.transaction(clear));
    }

    // As it was: the saved records stored, the waiting ones waiting, the one the clear added
    // never inserted, and the file untouched.
    QCOMPARE(saved.size(), 0);
    QVERIFY(context.hasChanges());
    // The two waiting sessions count, the one inserted by the clear does not.
    QCOMPARE(context.unsavedInsertions<DictationSession>(), 2);
    QCOMPARE(context.storedCount<DictationSession>(), 2);
    QCOMPARE(added->modelContext(), nullptr);
    // 0 is the identifier of a record without a row, so a failed transaction must take back the
    // number along with the insertion.
    QCOMPARE(added->persistentIdentifier(), 0);
    // The clear had marked these records as deleted; each must be live again and belong to the
    // same context.
    for (const auto &record : std::as_const(records)) {
        QVERIFY(!record->isDeleted());
        QCOMPARE(record->modelContext(), &context);
    }
    // The edit of the first session is missing because it is still waiting, like the 10 words
    // checked next, where the file has 0.
    QCOMPARE(raw.text(rows), u"saved 1:saved 1,saved 2:saved 2"_qs);
    QCOMPARE(raw.text(words), u"0"_qs);

    // The way clear again: the next save writes every waiting change, once.
    if (obstacle == Obstacle::insertion)
        QCOMPARE(raw.exec("DROP TRIGGER refuse"), SQLITE_OK);
    if (obstacle == Obstacle::deletion)
        QCOMPARE(raw.exec("DROP TRIGGER keep"), SQLITE_OK);
    // Equal lists mean the same four objects in time order, the waiting ones among them.
    QCOMPARE(context.fetch<DictationSession>(inOrder), records);
    context.save();
    QCOMPARE(saved.size(), 1);
    QVERIFY(!context.hasChanges());
    // Each waiting session appears once and the edit has arrived. A replay that ran twice would
    // show here as repeated rows.
    QCOMPARE(raw.text(rows), u"saved 1:edited,saved 2:saved 2,waiting 1:waiting 1,waiting 2:waiting 2"_qs);
    // 10 and not 20: the account's value was written as it stands, not added again by the retry.
    QCOMPARE(raw.text(words), u"10"_qs);
    QCOMPARE(context.storedCount<DictationSession>(), 4);
}

void TestModelContext::refusedFiles_data()
{
    // Holds SQL that prepares the file, or one of the words "garbage" and "lock", which the test
    // function handles apart. The code is passed as an int to match the column type.
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<int>("code");
    QTest::newRow("not a database") << QByteArray("garbage") << int(StoreError::Code::notADatabase);
    QTest::newRow("another program's database")
        << QByteArray("CREATE TABLE notes (body TEXT);") << int(StoreError::Code::incompatibleSchema);
    QTest::newRow("another program's database in WAL mode")
        << QByteArray("PRAGMA journal_mode = WAL; CREATE TABLE notes (body TEXT);")
        << int(StoreError::Code::incompatibleSchema);
    // The version is 2 << 16 where the store expects 1 << 16, so the file must be refused although
    // it has a table name of this schema.
    QTest::newRow("another version") << QByteArray(
        "PRAGMA journal_mode = WAL; PRAGMA user_version = 131072; CREATE TABLE ZPERSONA (x);")
                                     << int(StoreError::Code::incompatibleSchema);
    // The version fits, but the table has its key column alone. The number by itself must
    // therefore not be enough to accept a file.
    QTest::newRow("a column missing") << QByteArray("PRAGMA journal_mode = WAL; PRAGMA user_version = 65536; "
                                                    "CREATE TABLE ZDICTATIONSESSION (Z_PK INTEGER PRIMARY KEY);")
                                      << int(StoreError::Code::incompatibleSchema);
    QTest::newRow("locked by another connection") << QByteArray("lock") << int(StoreError::Code::busy);
}

void TestModelContext::refusedFiles()
{
    QFETCH(QByteArray, setup);
    QFETCH(int, code);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"refused.store"_qs);
    std::unique_ptr<RawConnection> holder;
    if (setup == "garbage") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Long enough to contain a complete SQLite header, whose first bytes are a fixed text that
        // a run of x does not match.
        file.write(QByteArray(4096, 'x'));
    } else if (setup == "lock") {
        {
            // The unnamed container is destroyed at the end of the statement. It leaves a valid,
            // closed store behind, so the lock is the sole reason for refusing it.
            ModelContainer(tavroSchema(), ModelConfiguration::onDisk(path));
        }
        // Declared outside the branch so that the connection, and with it the lock, lasts until
        // the end of the test.
        holder = std::make_unique<RawConnection>(path);
        // In WAL mode BEGIN EXCLUSIVE would still let readers in, so the locking mode has to be
        // exclusive as well. The transaction is left open on purpose; the update matches no row in
        // the new store.
        QCOMPARE(holder->exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                              "UPDATE ZACCOUNT SET ZSTREAKDAYS = 0;"),
            SQLITE_OK);
    } else {
        // The connection is gone at the end of the statement, so content still in a write-ahead
        // log is moved into the main file before its bytes are read below.
        QCOMPARE(RawConnection(path).exec(setup.constData()), SQLITE_OK);
    }
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    // Taken after the set-up and before the store opens the file, as the reference for the
    // comparison at the end.
    const QByteArray before = original.readAll();

    ModelConfiguration configuration = ModelConfiguration::onDisk(path);
    // Keeps the row with the lock short, since opening would otherwise wait longer before giving
    // up.
    configuration.busyTimeout = std::chrono::milliseconds(100);
    try {
        ModelContainer container(tavroSchema(), configuration);
        QFAIL("the file should have been refused");
    } catch (const StoreError &error) {
        QCOMPARE(int(error.code()), code);
        // Of the cases in the table, the locked file is the one that does not count as damage.
        QCOMPARE(error.isDamage(), code != int(StoreError::Code::busy));
        QVERIFY(!error.description().isEmpty());
    }
    original.seek(0);
    // A refused file must keep its bytes: no change of journal mode, no new version number and no
    // added tables, so that the program it belongs to can go on using it.
    QCOMPARE(original.readAll(), before);
}

void TestModelContext::inMemoryStoreLeavesNoFile()
{
    QTemporaryDir dir;
    // Makes a stray file visible: one created under a relative name would land in this empty
    // folder. The change holds for the whole process, which is harmless to the other tests because
    // this slot is declared last.
    QVERIFY(QDir::setCurrent(dir.path()));
    {
        ModelContainer container(tavroSchema(), ModelConfiguration::inMemory());
        QVERIFY(container.mainContext().isStoredInMemoryOnly());
        container.mainContext().insert(session(u"kept in memory"_qs, kBase));
        container.mainContext().save();
        QCOMPARE(container.mainContext().fetchCount<DictationSession>(), 1);
    }
    // Opened after the first container is gone: finding no session shows that the saved one lived
    // in that container's memory and nowhere else.
    ModelContainer other(tavroSchema(), ModelConfiguration::inMemory());
    QCOMPARE(other.mainContext().fetchCount<DictationSession>(), 0);
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestModelContext::eachSaveReportsItsRows()
{
    ModelContainer container(tavroSchema(), ModelConfiguration::inMemory());
    ModelContext &context = container.mainContext();
    QList<ModelContext::SavedRows> saves;
    // Copies the report of each save into the list, so the number of entries is also the number of
    // signals sent.
    connect(&context, &ModelContext::didSaveRows, this,
        [&saves](const ModelContext::SavedRows &rows) { saves.append(rows); });
    // Call it after the save, when the new records have their row numbers; the report names rows
    // by the same identifier.
    const auto rowsOf = [](const QList<std::shared_ptr<DictationSession>> &records) {
        QSet<qint64> rows;
        for (const auto &record : records)
            rows.insert(record->persistentIdentifier());
        return rows;
    };
    const auto &sessions = DictationSession::entityDescription();

    QList<std::shared_ptr<DictationSession>> records;
    for (int i = 0; i < 6; ++i) {
        records.append(session(u"s%1"_qs.arg(i), kBase.addSecs(i)));
        context.insert(records.last());
    }
    auto entry = std::make_shared<DictionaryEntry>(QUuid::createUuid(), u"Tavro"_qs, std::nullopt, std::nullopt, kBase);
    context.insert(entry);
    context.save();
    QCOMPARE(saves.size(), 1);
    // Six sessions and one dictionary entry went into one save: the report keeps them apart by
    // entity, and an entity that was not touched has an empty part.
    QCOMPARE(saves[0].of(sessions).gained, rowsOf(records));
    QVERIFY(saves[0].of(sessions).changed.isEmpty() && saves[0].of(sessions).lost.isEmpty());
    QCOMPARE(saves[0].of(DictionaryEntry::entityDescription()).gained, QSet<qint64> { entry->persistentIdentifier() });
    QVERIFY(saves[0].of(Persona::entityDescription()).isEmpty());

    // A change, a deletion after a change, a record added and deleted again, and a deletion
    // by predicate: each row once, under what finally happened to it.
    records[0]->setCleanTranscript(u"changed"_qs);
    records[1]->setCleanTranscript(u"changed"_qs);
    context.remove(records[1]);
    auto passing = session(u"passing"_qs, kBase);
    context.insert(passing);
    context.fetchCount<DictationSession>(); // writes the insert into the open transaction
    context.remove(passing);
    // Takes records 4 and 5, at 4 and 5 seconds. They were loaded and unchanged, so they reach the
    // report through the deletion alone.
    const qint64 removed = context.removeAll<DictationSession>(key(&DictationSession::timestamp) >= kBase.addSecs(4));
    QCOMPARE(removed, 2);
    context.save();
    QCOMPARE(saves.size(), 2);
    // A reference into the list, good as long as nothing is appended; the checks that use it come
    // before the next save.
    const ModelContext::RowChanges &second = saves[1].of(sessions);
    // The passing session had a row inside the transaction for a while, but none before or after
    // it, so it counts neither as gained nor as lost.
    QCOMPARE(second.gained, QSet<qint64> {});
    QCOMPARE(second.changed, QSet<qint64> { records[0]->persistentIdentifier() });
    // Record 1 was changed and then deleted, and is listed here alone; listeners can take the
    // three sets as separate.
    QCOMPARE(second.lost, (rowsOf({ records[1], records[4], records[5] })));
    QVERIFY(saves[1].of(DictionaryEntry::entityDescription()).isEmpty());

    // A save with nothing to write reports nothing.
    context.save();
    QCOMPARE(saves.size(), 2);
}

QTEST_GUILESS_MAIN(TestModelContext)
#include "tst_ModelContext.moc"
