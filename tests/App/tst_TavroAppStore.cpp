/*
 * Checks where the app keeps its history and what it does when that place is new, inherited,
 * damaged, locked, read-only, a link or impossible to create. Most cases prepare files in a
 * temporary home, call TavroApp::makeModelContainer, and then compare the store kind, the recovery
 * message, the Persistence log lines and the files left on disk. Cases that need a fresh process
 * run this executable with "--open-store" and read the one line it prints; one case starts the
 * real program. The recovery message is static, so init clears it before each case.
 */
#include "App/TavroApp.h"
#include "Models/DictationSession.h"
#include "Models/Persona.h"
#include "Models/TavroSchema.h"
#include "support/FileModesApply.h"
#include "support/LogCapture.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Cases count the lines in this category, so an expected size of one also shows that no other step
// logged a problem there.
const QString kPersistence = u"com.tavro.app.Persistence"_qs;
// The three user-facing texts are compared whole, so a change of wording in the app must be made
// here too. This one belongs to a data folder that cannot be made or is itself a link.
const QString kNoFolder
    = u"Tavro couldn't create its data folder. Dictation works, but history won't be kept after you quit."_qs;
// For a damaged or foreign store that was moved aside; the new store is on disk, so history is
// kept again.
const QString kStartedFresh
    = u"Your history couldn't be loaded, so Tavro started fresh. The old data was kept in a backup file."_qs;
// For a store that is locked, read-only or reached through a link: the file stays in place and the
// run works in memory.
const QString kCannotSave
    = u"Tavro couldn't save to disk. Dictation works, but history won't be kept after you quit."_qs;

// QVERIFY returns only from this helper. After a failed open the test is marked as failed, but the
// caller carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as empty, so a comparison of two results means something only
// where the file is known to exist.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void addSession(ModelContext &context, const QString &text)
{
    // The same text fills both text arguments; sessionTexts reads it back through rawTranscript.
    context.insert(std::make_shared<DictationSession>(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), text, text,
        std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
    context.save();
}

// Keeps the order in which fetch returns the sessions, and callers compare whole lists, so that
// order is part of what they check.
QStringList sessionTexts(ModelContext &context)
{
    QStringList texts;
    for (const auto &session : context.fetch<DictationSession>())
        texts.append(session->rawTranscript());
    return texts;
}

// A store written by an earlier version at the legacy place, with its last session only in
// the write-ahead log (no checkpoint yet) and no shared-memory file, as a crash leaves it.
void makeLegacyStoreWithWalOnly(const QString &legacyPath)
{
    QTemporaryDir staging;
    const QString source = staging.filePath(u"source.store"_qs);
    {
        // The container stays open until both files are copied. When the last connection closes,
        // SQLite merges the log into the main file and deletes it, and the "log only" state would
        // be lost.
        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(source));
        addSession(container.mainContext(), u"checkpointed"_qs);
        // A second connection forces the checkpoint: TRUNCATE moves the first session into the
        // main file and cuts the log to zero bytes. The session added afterwards is then the only
        // content of the log.
        sqlite3 *raw = nullptr;
        sqlite3_open(QFile::encodeName(source).constData(), &raw);
        sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_close(raw);
        addSession(container.mainContext(), u"only in the log"_qs);
        QVERIFY(QFile::copy(source, legacyPath));
        QVERIFY(QFile::copy(source + u"-wal"_qs, legacyPath + u"-wal"_qs));
    }
    QVERIFY(QFile::exists(legacyPath + u"-wal"_qs));
    QVERIFY(!QFile::exists(legacyPath + u"-shm"_qs));
}

// A store that opens but cannot be used this run: the history of the run is kept in memory,
// with the message and one log line, and nothing is moved aside.
void openedInMemoryLeavingTheFile(const TemporaryHome &home)
{
    // Capturing starts before the container is made, because the expected line is written while
    // the store is being opened.
    LogCapture log;
    auto container = TavroApp::makeModelContainer();
    QVERIFY(container->mainContext().isStoredInMemoryOnly());
    QCOMPARE(TavroApp::storeRecoveryMessage, std::optional<QString>(kCannotSave));
    const QStringList lines = log.messages(kPersistence);
    // Checked before lines[0] is read, since an empty list has no first element.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(LogCapture::message(TavroApp::inMemoryStoreLog, u": ")), qPrintable(lines[0]));
    // A ".corrupt-" name would mean that a store which is merely unusable for now had been treated
    // as damaged.
    QVERIFY(QDir(home.dataHome() + u"/Tavro"_qs).entryList({ u"*.corrupt-*"_qs }).isEmpty());
    addSession(container->mainContext(), u"this run only"_qs);
    QCOMPARE(sessionTexts(container->mainContext()), QStringList { u"this run only"_qs });
}

// The user's own file, readable by others on purpose, that a link at the store's place points at.
const QByteArray kOtherFile = "The user's own notes, readable by others on purpose.";

// Returns the permission bits, including setuid, setgid and sticky, without the file type, or -1
// when stat fails. stat follows links, so a link yields the mode of its target.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Plants at `at` a link to `target`, in a folder of its own: another file of the user's (0644),
// or, when `dangling`, one that does not exist.
bool plantLink(const QString &at, const QString &target, bool dangling)
{
    // The target's folder is made even for a dangling link, so that linkUntouched can later see
    // whether anything was created in it.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    if (!dangling) {
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(kOtherFile) != kOtherFile.size())
            return false;
        file.close();
        // Set explicitly, because the mode of a newly created file depends on the umask of whoever
        // runs the tests.
        if (::chmod(QFile::encodeName(target).constData(), 0644) != 0)
            return false;
    }
    // Frees the name, since QFile::link does not replace an existing file. There is often nothing
    // to remove, so the result is not checked.
    QFile::remove(at);
    return QFile::link(target, at);
}

// Whether the link at `at` still points at `target`, which is as plantLink left it.
bool linkUntouched(const QString &at, const QString &target, bool dangling)
{
    // For anything that is not a link the target is empty, so this also catches a link replaced by
    // an ordinary file. Qt reports absolute targets, so callers pass absolute paths.
    if (QFileInfo(at).symLinkTarget() != target)
        return false;
    // Opening a dangling link for writing can create the file it points at. An empty folder shows
    // that this did not happen.
    if (dangling)
        return QDir(QFileInfo(target).absolutePath()).isEmpty();
    return readFile(target) == kOtherFile && modeOf(target) == 0644;
}

// When finished is false the child ran out of time or did not start, and output may be empty or
// cut short.
struct ChildResult
{
    bool finished = false;
    QString output;
};

// Opens the store in a child process (this executable with "--open-store"), for what must not
// depend on this process: the test switch, and a legacy file that would block anyone reading it.
ChildResult openStoreInChild(const QString &dataHome, bool testSwitch, int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_qs, dataHome);
    // Removes a value inherited from the test's own environment, so that testSwitch alone decides
    // what the child sees.
    environment.remove(u"XCTestConfigurationFilePath"_qs);
    if (testSwitch)
        environment.insert(u"XCTestConfigurationFilePath"_qs, QString());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), { u"--open-store"_qs });
    ChildResult result;
    result.finished = child.waitForFinished(timeoutMs);
    if (!result.finished) {
        // A child blocked on a pipe does not end by itself. It is killed and waited for, so that
        // it is gone before its output is read.
        child.kill();
        child.waitForFinished();
    }
    result.output = QString::fromUtf8(child.readAllStandardOutput());
    return result;
}

} // namespace

class TestTavroAppStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void firstLaunchCreatesTheFolderAndAnEmptyStore();
    void legacyStoreWithLogAndNoSharedMemoryIsImported();
    void legacyImportIsOnlyForAStoreOfOurs_data();
    void legacyImportIsOnlyForAStoreOfOurs();
    void existingStoreIsNeitherImportedNorProbed();
    void failedLegacyCopyLeavesNoPartialStore();
    void damagedStoreIsMovedAsideAndReplaced_data();
    void damagedStoreIsMovedAsideAndReplaced();
    void busyStoreIsNotDamaged();
    void storeIsPrivateToTheUser_data();
    void storeIsPrivateToTheUser();
    void readOnlyStoreIsTreatedLikeABusyOne();
    void linkAtTheStoreIsNeitherFollowedNorChanged_data();
    void linkAtTheStoreIsNeitherFollowedNorChanged();
    void dataFolderThatIsALinkIsRefused();
    void realProgramLeavesALinkAtTheStoreAlone_data();
    void realProgramLeavesALinkAtTheStoreAlone();
    void missingDataFolderGivesMemoryStore_data();
    void missingDataFolderGivesMemoryStore();
    void testSwitchKeepsTheStoreInMemory();
};

void TestTavroAppStore::init()
{
    // Qt Test calls init before each test function and each data row, so a message left by one row
    // cannot satisfy or break the next.
    TavroApp::storeRecoveryMessage.reset();
}

void TestTavroAppStore::firstLaunchCreatesTheFolderAndAnEmptyStore()
{
    TemporaryHome home;
    LogCapture log;
    auto container = TavroApp::makeModelContainer();
    const QString storePath = home.dataHome() + u"/Tavro/Tavro.store"_qs;
    QCOMPARE(container->configuration().path, storePath);
    QVERIFY(!container->mainContext().isStoredInMemoryOnly());
    QVERIFY(QFileInfo(storePath).isFile());
    QCOMPARE(container->mainContext().fetchCount<DictationSession>(), 0);
    QVERIFY(!TavroApp::storeRecoveryMessage);
    QVERIFY(log.messages(kPersistence).isEmpty());

    // The next launch opens the same store.
    addSession(container->mainContext(), u"kept"_qs);
    // The first container is closed before the second opens, so "kept" has to come from the file
    // and not from a store still in use.
    container.reset();
    container = TavroApp::makeModelContainer();
    QCOMPARE(sessionTexts(container->mainContext()), QStringList { u"kept"_qs });
    QVERIFY(!TavroApp::storeRecoveryMessage);
}

void TestTavroAppStore::legacyStoreWithLogAndNoSharedMemoryIsImported()
{
    TemporaryHome home;
    const QString legacy = home.dataHome() + u"/default.store"_qs;
    makeLegacyStoreWithWalOnly(legacy);
    // Read before anything opens the store, because opening it could change the files that the
    // copies are compared with.
    const QByteArray legacyBytes = readFile(legacy);
    const QByteArray legacyLog = readFile(legacy + u"-wal"_qs);
    const QString store = home.dataHome() + u"/Tavro/Tavro.store"_qs;
    // The import is called directly here, without makeModelContainer to prepare the folder, so the
    // folder must already exist.
    QVERIFY(QDir().mkpath(home.dataHome() + u"/Tavro"_qs));

    LogCapture log;
    TavroApp::importLegacyStoreIfNeeded(store);
    QCOMPARE(readFile(store), legacyBytes);
    QCOMPARE(readFile(store + u"-wal"_qs), legacyLog);
    QCOMPARE(log.messages(kPersistence), QStringList { LogCapture::message(TavroApp::legacyImportedLog) });
    // The legacy files stay where they were, unchanged.
    QCOMPARE(readFile(legacy), legacyBytes);
    QCOMPARE(readFile(legacy + u"-wal"_qs), legacyLog);

    auto container = TavroApp::makeModelContainer();
    QVERIFY(!TavroApp::storeRecoveryMessage);
    QCOMPARE(container->configuration().path, store);
    // The second text exists only in the log, so finding it shows that the log was copied under
    // the name SQLite looks for and was replayed.
    QCOMPARE(sessionTexts(container->mainContext()), QStringList({ u"checkpointed"_qs, u"only in the log"_qs }));
    // Once a store exists the import is never tried again.
    QCOMPARE(log.messages(kPersistence).size(), 1);
}

void TestTavroAppStore::legacyImportIsOnlyForAStoreOfOurs_data()
{
    QTest::addColumn<QByteArray>("legacySql");
    QTest::addColumn<bool>("imported");
    // Only a database with both tables counts as the app's own. One of the two, as in the next
    // rows, is not enough, because another program could have a table of that name.
    QTest::newRow("both tables") << QByteArray("CREATE TABLE ZPERSONA (x); CREATE TABLE ZDICTATIONSESSION (x);")
                                 << true;
    QTest::newRow("voices only") << QByteArray("CREATE TABLE ZPERSONA (x);") << false;
    QTest::newRow("history only") << QByteArray("CREATE TABLE ZDICTATIONSESSION (x);") << false;
    QTest::newRow("other tables") << QByteArray("CREATE TABLE notes (x); CREATE TABLE people (x);") << false;
    // Empty SQL tells the test to write plain text in place of a database.
    QTest::newRow("not a database") << QByteArray() << false;
}

void TestTavroAppStore::legacyImportIsOnlyForAStoreOfOurs()
{
    QFETCH(QByteArray, legacySql);
    QFETCH(bool, imported);
    TemporaryHome home;
    const QString legacy = home.dataHome() + u"/default.store"_qs;
    if (legacySql.isEmpty()) {
        writeFile(legacy, "This is not a database, just some text in a file with the legacy name.");
    } else {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(legacy).constData(), &db);
        QCOMPARE(sqlite3_exec(db, legacySql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    QCOMPARE(TavroApp::legacyStoreHasTavroData(legacy), imported);

    QVERIFY(QDir().mkpath(home.dataHome() + u"/Tavro"_qs));
    LogCapture log;
    TavroApp::importLegacyStoreIfNeeded(home.dataHome() + u"/Tavro/Tavro.store"_qs);
    // For a refused file nothing may appear at the store's path, and the refusal is silent: no log
    // line is expected.
    QCOMPARE(QFile::exists(home.dataHome() + u"/Tavro/Tavro.store"_qs), imported);
    QCOMPARE(log.messages(kPersistence).size(), imported ? 1 : 0);
}

void TestTavroAppStore::existingStoreIsNeitherImportedNorProbed()
{
    TemporaryHome home;
    {
        // The store has to be created before the pipe is planted. A first launch does look at the
        // legacy file and would hang in this process.
        auto container = TavroApp::makeModelContainer();
        addSession(container->mainContext(), u"mine"_qs);
    }
    // Anyone who opens this legacy file to read it waits for a writer that never comes, so the
    // child below only finishes if nothing looks at the legacy file at all.
    const QString legacy = home.dataHome() + u"/default.store"_qs;
    QCOMPARE(mkfifo(QFile::encodeName(legacy).constData(), 0600), 0);

    // The time limit turns a blocked read into a failed check: a child still waiting after 20
    // seconds is killed and finished stays false.
    const ChildResult result = openStoreInChild(home.dataHome(), false, 20000);
    QVERIFY2(result.finished, "opening the store looked at the legacy file");
    QCOMPARE(result.output.trimmed(), u"message=none memory=0 sessions=mine"_qs);
    QCOMPARE(QDir(home.dataHome() + u"/Tavro"_qs).entryList({ u"*.corrupt-*"_qs }), QStringList());
}

void TestTavroAppStore::failedLegacyCopyLeavesNoPartialStore()
{
    TemporaryHome home;
    const QString legacy = home.dataHome() + u"/default.store"_qs;
    makeLegacyStoreWithWalOnly(legacy);
    const QString store = home.dataHome() + u"/Tavro/Tavro.store"_qs;
    // A folder where the log's copy must go makes that copy fail after the main file was copied.
    QVERIFY(QDir().mkpath(store + u"-wal"_qs));

    LogCapture log;
    auto container = TavroApp::makeModelContainer();
    const QStringList lines = log.messages(kPersistence);
    QCOMPARE(lines.size(), 1);
    const QString importFailed = LogCapture::message(TavroApp::legacyImportFailedLog, u": ");
    QVERIFY2(lines[0].startsWith(importFailed), qPrintable(lines[0]));
    // Something must follow the prefix, so the line also gives a reason for the failed copy.
    QVERIFY(lines[0].size() > importFailed.size());
    // Nothing half-imported: the store opens empty in its place, with no message.
    QVERIFY(!TavroApp::storeRecoveryMessage);
    QVERIFY(!container->mainContext().isStoredInMemoryOnly());
    // The copied main file holds the session "checkpointed", so a count of 0 shows that it was
    // removed again and not opened without its log.
    QCOMPARE(container->mainContext().fetchCount<DictationSession>(), 0);
    QVERIFY(QFile::exists(legacy));
}

void TestTavroAppStore::damagedStoreIsMovedAsideAndReplaced_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a database") << QByteArray(8192, '\x5a') << u"file is not a database"_qs;
    // The word "sql" is a marker, not file content: the test builds a real SQLite database with a
    // foreign table for this row.
    QTest::newRow("another program's database") << QByteArray("sql") << u"not made by Tavro"_qs;
    // These 15 bytes begin like a database header but stop before the 16-byte signature is
    // complete, far short of the 100-byte header.
    QTest::newRow("truncated") << QByteArray("SQLite format 3") << u"file is not a database"_qs;
}

void TestTavroAppStore::damagedStoreIsMovedAsideAndReplaced()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    TemporaryHome home;
    const QString folder = home.dataHome() + u"/Tavro"_qs;
    const QString store = folder + u"/Tavro.store"_qs;
    QVERIFY(QDir().mkpath(folder));
    if (content == "sql") {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(store).constData(), &db);
        sqlite3_exec(
            db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me');", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    } else {
        writeFile(store, content);
    }
    // Taken before the launch, to show later that the moved file is the original, byte for byte.
    const QByteArray storeBytes = readFile(store);
    writeFile(store + u"-wal"_qs, "wal bytes");
    writeFile(store + u"-shm"_qs, "shm bytes");

    LogCapture log;
    // The backup names carry the time of the launch in seconds. Reading the clock on both sides
    // gives a range to check against without fixing the time.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    auto container = TavroApp::makeModelContainer();
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const QStringList lines = log.messages(kPersistence);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(LogCapture::message(TavroApp::recoveringStoreLog, u": ")) && lines[0].contains(reason),
        qPrintable(lines[0]));
    QCOMPARE(TavroApp::storeRecoveryMessage, std::optional<QString>(kStartedFresh));

    // All three moved aside with one and the same number of seconds, their contents intact.
    const QStringList moved = QDir(folder).entryList({ u"*.corrupt-*"_qs }, QDir::Files, QDir::Name);
    QCOMPARE(moved.size(), 3);
    // Takes what follows ".corrupt-": "Tavro.store-shm.corrupt-1700" would give "1700". Text that
    // is no number converts to 0 and fails the lower bound.
    const QString seconds = moved[0].section(u".corrupt-"_qs, 1);
    QVERIFY(seconds.toLongLong() >= before && seconds.toLongLong() <= after);
    // In name order "-" comes before ".", so the two side files precede the store itself.
    QCOMPARE(moved,
        QStringList({ u"Tavro.store-shm.corrupt-"_qs + seconds, u"Tavro.store-wal.corrupt-"_qs + seconds,
            u"Tavro.store.corrupt-"_qs + seconds }));
    QCOMPARE(readFile(store + u".corrupt-"_qs + seconds), storeBytes);
    QCOMPARE(readFile(store + u"-wal.corrupt-"_qs + seconds), QByteArray("wal bytes"));
    QCOMPARE(readFile(store + u"-shm.corrupt-"_qs + seconds), QByteArray("shm bytes"));

    // A fresh store in their place, which keeps what is saved to it.
    QVERIFY(!container->mainContext().isStoredInMemoryOnly());
    addSession(container->mainContext(), u"after recovery"_qs);
    container.reset();
    container = TavroApp::makeModelContainer();
    // Nothing in this test cleared the message from the first launch, so makeModelContainer itself
    // must drop it when a store opens normally.
    QVERIFY(!TavroApp::storeRecoveryMessage);
    QCOMPARE(sessionTexts(container->mainContext()), QStringList { u"after recovery"_qs });
}

void TestTavroAppStore::busyStoreIsNotDamaged()
{
    TemporaryHome home;
    const QString store = home.dataHome() + u"/Tavro/Tavro.store"_qs;
    {
        auto container = TavroApp::makeModelContainer();
        addSession(container->mainContext(), u"precious"_qs);
    }
    // Read after the container has closed, when the log has been merged and the main file holds
    // the whole store.
    const QByteArray storeBytes = readFile(store);
    // Another program holds the file's lock until it closes its connection.
    const auto lockStore = [&store] {
        // The store uses a write-ahead log, where BEGIN EXCLUSIVE alone still lets others read.
        // The exclusive locking mode shuts them out as well. The result is null if the lock could
        // not be taken.
        sqlite3 *holder = nullptr;
        sqlite3_open(QFile::encodeName(store).constData(), &holder);
        const int rc = sqlite3_exec(holder,
            "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE ZACCOUNT SET ZSTREAKDAYS = 0;", nullptr, nullptr,
            nullptr);
        return rc == SQLITE_OK ? holder : nullptr;
    };

    // A lock released soon is waited for: the user's store opens as usual.
    sqlite3 *holder = lockStore();
    QVERIFY(holder);
    // Closing the connection rolls back its open update and frees the lock after 300 ms, while
    // makeModelContainer is already trying to open the store.
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_close(holder);
    });
    {
        LogCapture log;
        auto container = TavroApp::makeModelContainer();
        // Joined before the checks: a failing check returns at once, and destroying a thread that
        // was not joined ends the whole process.
        release.join();
        QVERIFY(!TavroApp::storeRecoveryMessage);
        QCOMPARE(sessionTexts(container->mainContext()), QStringList { u"precious"_qs });
        QVERIFY(log.messages(kPersistence).isEmpty());
    }

    // A lock that is kept: this run works in memory and the file is left exactly as it is.
    holder = lockStore();
    QVERIFY(holder);
    openedInMemoryLeavingTheFile(home);
    // The pending update is undone before closing, so the lock holder itself leaves no change and
    // the byte comparison judges only the app.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    QCOMPARE(readFile(store), storeBytes);
}

void TestTavroAppStore::storeIsPrivateToTheUser_data()
{
    QTest::addColumn<bool>("upgrade");
    QTest::newRow("first run") << false;
    QTest::newRow("an earlier install readable by others") << true;
}

void TestTavroAppStore::storeIsPrivateToTheUser()
{
    QFETCH(bool, upgrade);
    TemporaryHome home;
    const QString folder = home.dataHome() + u"/Tavro"_qs;
    const QString store = folder + u"/Tavro.store"_qs;
    const QStringList files { store, store + u"-wal"_qs, store + u"-shm"_qs };
    if (upgrade) {
        // What an earlier version left: everything readable by everyone, the log not yet merged.
        QVERIFY(QDir().mkpath(folder));
        {
            // Builds the old store directly, without makeModelContainer, so that the app's own
            // tightening of permissions has not touched it yet.
            ModelContainer earlier(tavroSchema(), ModelConfiguration::onDisk(store));
            addSession(earlier.mainContext(), u"from before"_qs);
            for (const QString &file : files)
                QVERIFY(QFile::copy(file, file + u".kept"_qs));
        }
        for (const QString &file : files) {
            // Closing the container merged the log and may have removed the side files. The
            // leftovers are deleted first because QFile::rename does not overwrite, and then the
            // copies made while it was open take their places.
            QFile::remove(file);
            QVERIFY(QFile::rename(file + u".kept"_qs, file));
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    }

    // Stays open until the modes are read, because the log and shared-memory files exist only
    // while a connection is open.
    auto container = TavroApp::makeModelContainer();
    QVERIFY(!container->mainContext().isStoredInMemoryOnly());
    addSession(container->mainContext(), u"new"_qs);
    // After an upgrade "from before" must still be there beside "new", so tightening the
    // permissions must not cost the unmerged log.
    QCOMPARE(sessionTexts(container->mainContext()).size(), upgrade ? 2 : 1);
    QVERIFY(!TavroApp::storeRecoveryMessage);

    const auto mode = [](const QString &path) {
        struct stat info
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    // Only the owner may enter the folder. An earlier 0755 folder has to be narrowed, not just
    // created with the right mode.
    QCOMPARE(mode(folder), 0700);
    // The failure text shows the mode in octal, so a file left readable by others appears as 644.
    for (const QString &file : files)
        QVERIFY2(mode(file) == 0600, qPrintable(u"%1: %2"_qs.arg(file).arg(mode(file), 0, 8)));
}

void TestTavroAppStore::readOnlyStoreIsTreatedLikeABusyOne()
{
    TemporaryHome home;
    const QString store = home.dataHome() + u"/Tavro/Tavro.store"_qs;
    {
        auto container = TavroApp::makeModelContainer();
        addSession(container->mainContext(), u"precious"_qs);
    }
    // With no log left over, the main file holds everything, and comparing its bytes alone is
    // enough.
    QVERIFY(!QFile::exists(store + u"-wal"_qs));
    // Takes the right to write from the owner too, while reading still works for the comparison.
    QVERIFY(::chmod(QFile::encodeName(store).constData(), 0444) == 0);
    const QByteArray storeBytes = readFile(store);

    FileModesApply modes;
    openedInMemoryLeavingTheFile(home);
    QCOMPARE(readFile(store), storeBytes);
}

void TestTavroAppStore::linkAtTheStoreIsNeitherFollowedNorChanged_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("dangling");
    QTest::addColumn<bool>("storeBefore"); // a store of the user's beside the link
    // An empty suffix puts the link at the store's own name; the others put it at a side file.
    QTest::newRow("store: to another file of the user's") << QString() << false << false;
    // The data folder moved to a disk that is not mounted: the link points into nowhere.
    QTest::newRow("store: dangling into another folder") << QString() << true << false;
    QTest::newRow("log: to another file of the user's") << u"-wal"_qs << false << true;
    QTest::newRow("shared memory: dangling into another folder") << u"-shm"_qs << true << true;
    // With no store present the link at a side file's name is the only obstacle, and it must be
    // enough to keep the run in memory.
    QTest::newRow("log, no store yet: to another file of the user's") << u"-wal"_qs << false << false;
    QTest::newRow("shared memory, no store yet: dangling into another folder") << u"-shm"_qs << true << false;
}

void TestTavroAppStore::linkAtTheStoreIsNeitherFollowedNorChanged()
{
    QFETCH(QString, suffix);
    QFETCH(bool, dangling);
    QFETCH(bool, storeBefore);
    TemporaryHome home;
    const QString folder = home.dataHome() + u"/Tavro"_qs;
    const QString store = folder + u"/Tavro.store"_qs;
    if (storeBefore) {
        // A store of the user's, with its side file's name taken by the link.
        auto container = TavroApp::makeModelContainer();
        // The container closes at the end of this block, which merges the log and frees the side
        // file's name for the link.
        addSession(container->mainContext(), u"kept"_qs);
    }
    // Without an earlier launch nobody has made the folder yet; if it already exists, mkpath
    // simply succeeds.
    QVERIFY(QDir().mkpath(folder));
    const QString target = home.path() + u"/elsewhere/notes.txt"_qs;
    QVERIFY(plantLink(store + suffix, target, dangling));
    // Compared only when a store was made before. Otherwise there is no store of the user's, and
    // this may even read through the link.
    const QByteArray storeBytes = readFile(store);

    openedInMemoryLeavingTheFile(home);
    QVERIFY(linkUntouched(store + suffix, target, dangling));
    if (storeBefore) {
        QCOMPARE(readFile(store), storeBytes);
    } else {
        // Nothing is made beside the refused link.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList { u"Tavro.store"_qs + suffix });
    }
}

void TestTavroAppStore::dataFolderThatIsALinkIsRefused()
{
    TemporaryHome home;
    const QString elsewhere = home.path() + u"/shared-folder"_qs;
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0755) == 0);
    // The link takes the place of the data folder itself, not of a file inside it.
    QVERIFY(QFile::link(elsewhere, home.dataHome() + u"/Tavro"_qs));

    LogCapture log;
    auto container = TavroApp::makeModelContainer();
    QVERIFY(container->mainContext().isStoredInMemoryOnly());
    // The folder message is expected here, not the one about saving, because the refusal comes
    // before any store file is considered.
    QCOMPARE(TavroApp::storeRecoveryMessage, std::optional<QString>(kNoFolder));
    QCOMPARE(log.messages(kPersistence),
        QStringList { LogCapture::message(TavroApp::noDataFolderLog, u": it is a link, not a folder") });
    QVERIFY(QDir(elsewhere).isEmpty());
    // The app narrows its own folder to 0700. An unchanged 0755 shows that this was not applied
    // through the link.
    QCOMPARE(modeOf(elsewhere), 0755);
}

void TestTavroAppStore::realProgramLeavesALinkAtTheStoreAlone_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("to another file of the user's") << false;
    QTest::newRow("dangling into another folder") << true;
}

// The program itself, started on a home whose store is a link: it runs on a store in memory,
// and the link and what it points at are as they were when it has ended.
void TestTavroAppStore::realProgramLeavesALinkAtTheStoreAlone()
{
    QFETCH(bool, dangling);
    // The program is looked up relative to the test executable, so both must lie in the expected
    // build layout and the program must be built first.
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(u"../src/tavro"_qs);
    QVERIFY2(QFile::exists(program), qPrintable(program));
    TemporaryHome home;
    QTemporaryDir runtime;
    // A runtime directory must be accessible to its owner alone, and Qt complains about one with
    // wider permissions.
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString folder = home.dataHome() + u"/Tavro"_qs;
    QVERIFY(QDir().mkpath(folder));
    const QString target = home.path() + u"/unmounted-disk/Tavro.store"_qs;
    QVERIFY(plantLink(folder + u"/Tavro.store"_qs, target, dangling));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With this variable present the program would choose a memory store for another reason, and
    // the expected refusal would not be logged.
    environment.remove(u"XCTestConfigurationFilePath"_qs);
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    environment.insert(u"XDG_DATA_HOME"_qs, home.dataHome());
    environment.insert(u"XDG_CONFIG_HOME"_qs, home.configHome());
    // Turns on the app's log categories, whatever the defaults are, since the test waits for one
    // of their lines.
    environment.insert(u"QT_LOGGING_RULES"_qs, u"com.tavro.app.*=true"_qs);
    QProcess tavro;
    tavro.setProcessEnvironment(environment);
    // Qt usually logs to standard error, so both channels are merged and a single read finds the
    // line.
    tavro.setProcessChannelMode(QProcess::MergedChannels);
    tavro.start(program, {});
    QByteArray output;
    const QByteArray refused
        = QByteArray(TavroApp::inMemoryStoreLog) + ": Tavro.store is a link, not the store's own file";
    // The expression is evaluated again on each try, and the output is added up because the line
    // may arrive in pieces. The wait ends as soon as it is complete, or fails after 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT((output += tavro.readAll()).contains(refused), 20000);
    // On Unix this sends SIGTERM. The program must end in time with code 0, so the link is
    // examined after the shutdown as well as the start.
    tavro.terminate();
    QVERIFY(tavro.waitForFinished(10000));
    QCOMPARE(tavro.exitCode(), 0);

    QVERIFY(linkUntouched(folder + u"/Tavro.store"_qs, target, dangling));
    // QDir::System is needed because Qt otherwise leaves a dangling link out of the listing.
    // Exactly one name may be there: no side file and no backup.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
        QStringList { u"Tavro.store"_qs });
}

void TestTavroAppStore::missingDataFolderGivesMemoryStore_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::newRow("data home is a file") << QString();
    QTest::newRow("a file named Tavro") << u"Tavro"_qs;
}

void TestTavroAppStore::missingDataFolderGivesMemoryStore()
{
    QFETCH(QString, blocker);
    TemporaryHome home;
    if (blocker.isEmpty()) {
        // The temporary home provides a folder here, which has to go before a file can take its
        // name.
        QVERIFY(QDir(home.dataHome()).removeRecursively());
        writeFile(home.dataHome(), "a file where the data folder should be");
    } else {
        writeFile(home.dataHome() + u'/' + blocker, "a file where the store folder should be");
    }
    LogCapture log;
    // With no usable folder the result is empty, and this call alone already writes the one log
    // line.
    QVERIFY(!TavroApp::dedicatedStoreURL());
    const QStringList lines = log.messages(kPersistence);
    QCOMPARE(lines.size(), 1);
    // Requires some visible text after the colon, whatever the system's wording of the reason is.
    QVERIFY2(QRegularExpression(u"^"_qs + LogCapture::message(TavroApp::noDataFolderLog, u": \\S.*"))
                 .match(lines[0])
                 .hasMatch(),
        qPrintable(lines[0]));

    auto container = TavroApp::makeModelContainer();
    QVERIFY(container->mainContext().isStoredInMemoryOnly());
    QCOMPARE(TavroApp::storeRecoveryMessage, std::optional<QString>(kNoFolder));
    addSession(container->mainContext(), u"this run only"_qs);
    QCOMPARE(sessionTexts(container->mainContext()), QStringList { u"this run only"_qs });
}

void TestTavroAppStore::testSwitchKeepsTheStoreInMemory()
{
    TemporaryHome home;
    const QString folder = home.dataHome() + u"/Tavro"_qs;
    QVERIFY(QDir().mkpath(folder));
    // Outside the test switch this store would be moved aside as damaged, and without it the
    // legacy store below would be imported. Both are bait for the second child.
    writeFile(folder + u"/Tavro.store"_qs, QByteArray(4096, 'x'));
    makeLegacyStoreWithWalOnly(home.dataHome() + u"/default.store"_qs);
    const QString inTests = home.path() + u"/tests-data"_qs;

    const ChildResult result = openStoreInChild(inTests, true, 20000);
    QVERIFY(result.finished);
    QCOMPARE(result.output.trimmed(), u"message=none memory=1 sessions="_qs);
    // The data home given to the first child did not exist and still must not: in memory mode not
    // even the folder is created.
    QVERIFY(!QFileInfo::exists(inTests));
    // Even with a damaged store and a legacy one on disk: nothing moved, nothing imported.
    QVERIFY(openStoreInChild(home.dataHome(), true, 20000).output.contains(u"memory=1"_qs));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { u"Tavro.store"_qs });
}

int main(int argc, char *argv[])
{
    // Child mode is handled before the variable is removed below, because the parent has set the
    // child's environment on purpose.
    if (argc == 2 && std::strcmp(argv[1], "--open-store") == 0) {
        QCoreApplication app(argc, argv);
        auto container = TavroApp::makeModelContainer();
        // The cases compare this line as a whole, for example "message=none memory=0
        // sessions=mine", so its format and the tests have to change together.
        std::printf("message=%s memory=%d sessions=%s\n",
            TavroApp::storeRecoveryMessage ? qPrintable(*TavroApp::storeRecoveryMessage) : "none",
            container->mainContext().isStoredInMemoryOnly() ? 1 : 0,
            qPrintable(sessionTexts(container->mainContext()).join(u',')));
        return 0;
    }
    // The switch is decided once per process, so an inherited variable must go before the first
    // container is made. Otherwise the disk cases would get memory stores.
    qunsetenv("XCTestConfigurationFilePath");
    QCoreApplication app(argc, argv);
    TestTavroAppStore test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_TavroAppStore.moc"
