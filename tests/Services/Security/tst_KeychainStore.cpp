/*
 * Runs KeychainStore against a secret store held in memory and a clock that moves only when a test
 * advances it, so results, log lines and waiting times can be checked exactly. Tests of prompt
 * answers block on each task with awaitTask, while tests of a silent or late keyring start a
 * coroutine, move the clock, and then look at locals the coroutine fills in. Each test builds its
 * own store, clock and secrets, so nothing carries over between them.
 */
#include "Foundation/Logger.h"
#include "Foundation/UnfinishedWork.h"
#include "Services/Security/KeychainError.h"
#include "Services/Security/KeychainStore.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/InMemorySecretStore.h"
#include "support/LogCapture.h"
#include "support/TaskResult.h"

#include <QTest>

using Operation = InMemorySecretStore::Operation;

// Qt Test calls each private slot as a test and pairs a slot with the one of the same name ending
// in _data, whose rows it then runs one at a time. Renaming one of a pair without the other leaves
// QFETCH with no columns to read.
class TestKeychainStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storesReplacesAndDeletes();
    void textThatIsNotUtf8();
    void failures_data();
    void failures();
    void failedWriteKeepsTheOldValue();
    void silentKeyringFailsAfterFiveSeconds();
    void aPatientOperationTakesTheLateAnswer_data();
    void aPatientOperationTakesTheLateAnswer();
    void askingAgainIsCalledOff_data();
    void askingAgainIsCalledOff();
};

void TestKeychainStore::storesReplacesAndDeletes()
{
    InMemorySecretStore secrets;
    FakeClock clock;
    KeychainStore store(secrets, clock);
    LogCapture log;

    // A missing item reads as nullopt, which callers can tell apart from the stored empty text
    // checked further down.
    QCOMPARE(awaitTask(store.get(u"tavro.auth.accesstoken"_qs)), std::nullopt);
    awaitTask(store.set(u"first"_qs, u"tavro.auth.accesstoken"_qs));
    awaitTask(store.set(u"second"_qs, u"tavro.auth.accesstoken"_qs));
    QCOMPARE(secrets.count(), 1);
    QCOMPARE(secrets.item(u"tavro.auth.accesstoken"_qs), QByteArray("second"));
    QCOMPARE(awaitTask(store.get(u"tavro.auth.accesstoken"_qs)), u"second"_qs);
    // Replaced in one write, never deleted first.
    QCOMPARE(secrets.removals, 0);

    // A null QString is accepted as a value. Reading it back must give an optional that holds
    // empty text; nullopt would not compare equal to QString(). The comparison does not tell null
    // from empty text, as Qt treats the two as equal.
    awaitTask(store.set(QString(), u"empty"_qs));
    QCOMPARE(awaitTask(store.get(u"empty"_qs)), QString());

    // Deleting twice must succeed both times: the second call finds no item, and that still counts
    // as deleted.
    QVERIFY(awaitTask(store.deleteItem(u"tavro.auth.accesstoken"_qs)));
    QVERIFY(awaitTask(store.deleteItem(u"tavro.auth.accesstoken"_qs)));
    QCOMPARE(awaitTask(store.get(u"tavro.auth.accesstoken"_qs)), std::nullopt);
    // The capture has been running since before the first read, so this also covers the read of a
    // missing item and the repeated delete: neither may log.
    QVERIFY(log.lines().isEmpty());
    QCOMPARE(KeychainStore::service(), u"com.tavro.app"_qs);
}

void TestKeychainStore::textThatIsNotUtf8()
{
    InMemorySecretStore secrets;
    FakeClock clock;
    KeychainStore store(secrets, clock);

    // Stored by another program under the same service and account.
    secrets.put(u"tavro.auth.refreshtoken"_qs, QByteArray("\xff\xfe token", 8));
    // The explicit length of 8 is two invalid bytes plus the six of " token"; 0xff can't occur
    // anywhere in UTF-8. If get returned normally, QFAIL would record the failure and leave the
    // test.
    try {
        awaitTask(store.get(u"tavro.auth.refreshtoken"_qs));
        QFAIL("bytes that are not UTF-8 must not be read as text");
    } catch (const KeychainError &error) {
        QCOMPARE(error.kind(), KeychainError::Kind::decodingFailed);
        QCOMPARE(error.errorDescription(), u"Could not decode Keychain value."_qs);
    }

    // A lone surrogate has no UTF-8 form: the keyring is not touched.
    const QString broken = QString(QChar(0xD800)) + u"abc"_qs;
    try {
        awaitTask(store.set(broken, u"tavro.auth.accesstoken"_qs));
        QFAIL("text without a UTF-8 form must not be stored");
    } catch (const KeychainError &error) {
        QCOMPARE(error.kind(), KeychainError::Kind::encodingFailed);
        QCOMPARE(error.errorDescription(), u"Could not encode secret for Keychain."_qs);
    }
    // Zero even though an item was seeded above: put() bypasses this counter, so it reflects only
    // what the store itself attempted.
    QCOMPARE(secrets.writes, 0);
}

void TestKeychainStore::failures_data()
{
    // The enum travels through the table as an int, and failures() casts it back.
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("read") << int(Operation::read)
                          << LogCapture::line(QtCriticalMsg, KeychainStore::readFailedLog, u" <private>: 4");
    QTest::newRow("write") << int(Operation::write)
                           << LogCapture::line(QtCriticalMsg, KeychainStore::writeFailedLog, u" <private>: 4");
    // The log line is left empty because the delete case returns before it would be compared.
    QTest::newRow("delete") << int(Operation::remove) << QString();
}

// A locked or absent keyring: an error with its status, logged without the account name; a
// failed delete reports false and logs nothing.
void TestKeychainStore::failures()
{
    QFETCH(int, operation);
    QFETCH(QString, logLine);
    InMemorySecretStore secrets;
    FakeClock clock;
    KeychainStore store(secrets, clock);
    secrets.put(u"tavro.auth.accesstoken"_qs, "token");
    secrets.failAll(4);
    LogCapture log;

    // Delete reports failure through its bool result instead of throwing, so it is checked apart
    // from the try block that read and write share.
    if (Operation(operation) == Operation::remove) {
        QVERIFY(!awaitTask(store.deleteItem(u"tavro.auth.accesstoken"_qs)));
        QVERIFY(log.lines().isEmpty());
        return;
    }
    try {
        if (Operation(operation) == Operation::read)
            awaitTask(store.get(u"tavro.auth.accesstoken"_qs));
        else
            awaitTask(store.set(u"new"_qs, u"tavro.auth.accesstoken"_qs));
        QFAIL("the keyring's failure must be reported");
    } catch (const KeychainError &error) {
        QCOMPARE(error.kind(), KeychainError::Kind::operationFailed);
        QCOMPARE(error.status(), 4);
        QCOMPARE(error.errorDescription(), u"Keychain operation failed (error 4)."_qs);
    }
    // Comparing the whole list demands exactly one line, so a second message, or one that names
    // the account, fails the test too.
    QCOMPARE(log.lines(), QStringList { logLine });
}

void TestKeychainStore::failedWriteKeepsTheOldValue()
{
    InMemorySecretStore secrets;
    FakeClock clock;
    KeychainStore store(secrets, clock);
    awaitTask(store.set(u"old"_qs, u"tavro.auth.refreshtoken"_qs));
    // The hook returns a status for each operation, 0 meaning success. Only writes fail here, so a
    // store that replaced a value by deleting and then writing would get through the delete, fail
    // the write with 7 and lose "old".
    secrets.failure = [](Operation operation, const QString &) { return operation == Operation::write ? 7 : 0; };
    QVERIFY_THROWS_EXCEPTION(KeychainError, awaitTask(store.set(u"new"_qs, u"tavro.auth.refreshtoken"_qs)));
    secrets.failure = nullptr;
    QCOMPARE(awaitTask(store.get(u"tavro.auth.refreshtoken"_qs)), u"old"_qs);
}

void TestKeychainStore::silentKeyringFailsAfterFiveSeconds()
{
    InMemorySecretStore secrets;
    FakeClock clock;
    KeychainStore store(secrets, clock);
    secrets.put(u"tavro.auth.accesstoken"_qs, "token");
    secrets.silent = true;

    // The optional stays empty until the task ends, which separates "no answer yet" from an answer
    // of false.
    std::optional<bool> deleted;
    // Started without waiting: the keyring stays silent, and the time limit can pass only once the
    // clock is advanced below.
    captureResult(store.deleteItem(u"tavro.auth.accesstoken"_qs), &deleted);
    bool readFailed = false;
    // The lambda captures nothing and takes its variables as parameters, because the closure is
    // gone after this statement while the coroutine is still suspended. Parameters live in the
    // coroutine frame, and the referenced locals outlast it in this test.
    [](KeychainStore &store, bool &failed) -> QCoro::Task<> {
        try {
            co_await store.get(u"tavro.auth.accesstoken"_qs);
        } catch (const KeychainError &error) {
            failed = error.kind() == KeychainError::Kind::operationFailed
                && error.status() == KeychainStore::noAnswerStatus;
        }
    }(store, readFailed);

    // Checks both sides of the limit: at 4999 ms neither operation may have ended, and 1 ms later,
    // at 5000, both must. Posted events are delivered first so that an answer given too early
    // would show.
    clock.advance(std::chrono::milliseconds(4999));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!deleted.has_value());
    QVERIFY(!readFailed);
    clock.advance(std::chrono::milliseconds(1));
    QTRY_VERIFY(deleted.has_value());
    QCOMPARE(*deleted, false);
    QTRY_VERIFY(readFailed);
    // Unreadable is not missing: the item is still there.
    QCOMPARE(secrets.item(u"tavro.auth.accesstoken"_qs), QByteArray("token"));
}

void TestKeychainStore::aPatientOperationTakesTheLateAnswer_data()
{
    QTest::addColumn<bool>("writing"); // else reading
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("refusal"); // the keyring's failure code once it answers; 0: none
    QTest::addColumn<int>("givenUp"); // how often the keyring's library gives up first
    // Six cases with two counts each give twelve rows, with names such as "write refused, library
    // gave up 2 times".
    for (const int givenUp : { 0, 2 }) {
#define row(what) QTest::addRow("%s, library gave up %d times", what, givenUp)
        row("read: the item") << false << true << 0 << givenUp;
        row("read: no item") << false << false << 0 << givenUp;
        row("read: refused") << false << true << 4 << givenUp;
        row("write over the item") << true << true << 0 << givenUp;
        row("write, no item") << true << false << 0 << givenUp;
        row("write refused") << true << true << 4 << givenUp;
#undef row
    }
}

// A keyring that answers late (unlocking, starved of CPU) is waited for as long as it takes, once
// logged as late; its library's time-out is no answer, and the operation is asked again; the
// keyring's answer, a refusal included, is the operation's. The end of the run waits for a write
// all that time.
void TestKeychainStore::aPatientOperationTakesTheLateAnswer()
{
    QFETCH(bool, writing);
    QFETCH(bool, stored);
    QFETCH(int, refusal);
    QFETCH(int, givenUp);
    InMemorySecretStore secrets;
    FakeClock clock;
    KeychainStore store(secrets, clock);
    if (stored)
        secrets.put(u"tavro.auth.accesstoken"_qs, "token");
    // From here requests stay pending until timeOut() or release() ends them.
    secrets.hold();
    LogCapture log(Logger::security().categoryName());

    // Needed besides value and failure, since a read that finds no item ends with both of those
    // still empty.
    bool answered = false;
    std::optional<QString> value;
    std::optional<int> failure;
    [](KeychainStore &store, bool writing, bool &answered, std::optional<QString> &value,
        std::optional<int> &failure) -> QCoro::Task<> {
        constexpr KeychainStore::Patience patience = KeychainStore::Patience::untilAnswered;
        try {
            if (writing)
                co_await store.set(u"new"_qs, u"tavro.auth.accesstoken"_qs, patience);
            else
                value = co_await store.get(u"tavro.auth.accesstoken"_qs, patience);
        } catch (const KeychainError &error) {
            failure = error.status();
        }
        answered = true;
    }(store, writing, answered, value, failure);

    // Past the limit the operation waits on, once logged as late.
    clock.advance(KeychainStore::timeout * 3);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!answered);
    const QStringList late = log.messages(Logger::security().categoryName());
    // Three whole limits have passed, yet only one line may appear: lateness is logged once per
    // operation, not once per limit.
    QCOMPARE(late.size(), 1);
    QVERIFY(late.first().startsWith(QLatin1StringView(KeychainStore::lateLog)));
    // Only a write counts as unfinished work; a pending read does not hold up the end of the run.
    QCOMPARE(UnfinishedWork::count(), writing ? 1 : 0);
    // Each round ends the pending request with the library's time-out, so held() drops to 0. The
    // pause before the next request runs on the fake clock, so without the advance no new request
    // would come. The write stays counted as unfinished through the pause and the new request.
    for (int i = 0; i < givenUp; ++i) {
        secrets.timeOut();
        QTRY_COMPARE(secrets.timeOuts, i + 1);
        QCOMPARE(secrets.held(), 0);
        clock.advance(KeychainStore::askAgainPause);
        QTRY_COMPARE(secrets.held(), 1);
        QVERIFY(!answered);
        QCOMPARE(UnfinishedWork::count(), writing ? 1 : 0);
    }
    const QStringList waited = log.messages(Logger::security().categoryName());
    QCOMPARE(waited.filter(QLatin1StringView(KeychainStore::askAgainLog)).size(), givenUp);
    QCOMPARE(waited.filter(QLatin1StringView(KeychainStore::lateLog)).size(), 1);

    // The refusal is set only now, so the earlier rounds end in time-outs alone and the final
    // answer is the one carrying the code.
    if (refusal)
        secrets.failAll(refusal);
    secrets.release();
    QTRY_VERIFY(answered);
    QCOMPARE(failure, refusal ? std::optional(refusal) : std::nullopt);
    QCOMPARE(UnfinishedWork::count(), 0);
    if (writing) {
        // The keyring carried out the writes its library gave up on, whatever it answered last.
        const QByteArray kept = refusal && !givenUp ? QByteArray("token") : QByteArray("new");
        // Traced for "write refused": with no time-outs the single write is refused and "token"
        // stays; with two, the item is "new" although the caller receives error 4. A failed write
        // therefore does not prove that the old value is still there.
        QCOMPARE(secrets.item(u"tavro.auth.accesstoken"_qs),
            stored || !refusal || givenUp ? std::optional(kept) : std::nullopt);
        const QStringList security = log.messages(Logger::security().categoryName());
        QCOMPARE(security.filter(QLatin1StringView(KeychainStore::writeFailedLog)).size(), refusal ? 1 : 0);
    } else {
        // When a read is refused, the exception comes before the assignment, so value stays empty
        // although the item exists.
        QCOMPARE(value, stored && !refusal ? std::optional(u"token"_qs) : std::nullopt);
    }
}

void TestKeychainStore::askingAgainIsCalledOff_data()
{
    QTest::addColumn<bool>("writing"); // else reading
    QTest::newRow("read") << false;
    QTest::newRow("write") << true;
}

// The caller no longer wants the answer (a sign-in or sign-out overtook it): once the library has
// given up, the operation is not asked again and fails with the library's status. A read called off
// is no failure to log; a write's request made already is awaited first, and carried out by the
// keyring once it runs again.
void TestKeychainStore::askingAgainIsCalledOff()
{
    QFETCH(bool, writing);
    InMemorySecretStore secrets;
    FakeClock clock;
    KeychainStore store(secrets, clock);
    secrets.put(u"tavro.auth.accesstoken"_qs, "token");
    secrets.hold();
    LogCapture log(Logger::security().categoryName());
    CancelSource stop;
    // Empty while the operation is pending, 0 if it ends without an error, otherwise the error's
    // status.
    std::optional<int> failure;
    [](KeychainStore &store, bool writing, CancelToken stop, std::optional<int> &failure) -> QCoro::Task<> {
        constexpr KeychainStore::Patience patience = KeychainStore::Patience::untilAnswered;
        // Made before it is awaited: GCC 12 destroys the temporaries of a co_await expression
        // twice.
        QCoro::Task<> operation = [](KeychainStore &store, bool writing, CancelToken stop) -> QCoro::Task<> {
            if (writing) {
                QCoro::Task<> setting = store.set(u"new"_qs, u"tavro.auth.accesstoken"_qs, patience, stop);
                co_await std::move(setting);
            } else {
                QCoro::Task<std::optional<QString>> getting = store.get(u"tavro.auth.accesstoken"_qs, patience, stop);
                co_await std::move(getting);
            }
        }(store, writing, stop);
        try {
            co_await std::move(operation);
            failure = 0;
        } catch (const KeychainError &error) {
            failure = error.status();
        }
    }(store, writing, stop.token(), failure);
    // Reaches the limit with the request still held, then cancels. Cancelling alone must not end
    // the operation, so failure is still empty after events have run.
    clock.advance(KeychainStore::timeout);
    stop.cancel();
    QCoreApplication::processEvents();
    QVERIFY(!failure.has_value());
    secrets.timeOut();
    // 7 is the status that a held request receives from timeOut(), passed on unchanged to the
    // caller.
    QTRY_COMPARE(failure, std::optional(7));
    // One pause would be enough to bring a new request, as in the patient test; after three,
    // held() at 0 and a single time-out show that none was made.
    clock.advance(KeychainStore::askAgainPause * 3);
    QCOMPARE(secrets.held(), 0);
    QCOMPARE(secrets.timeOuts, 1);
    const QStringList security = log.messages(Logger::security().categoryName());
    QCOMPARE(security.filter(QLatin1StringView(KeychainStore::readFailedLog)).size(), 0);
    QCOMPARE(security.filter(QLatin1StringView(KeychainStore::writeFailedLog)).size(), writing ? 1 : 0);
    // The write has already failed for its caller with 7, yet releasing the keyring still leaves
    // "new" stored. A cancelled write may thus take effect later.
    secrets.release();
    QCOMPARE(secrets.item(u"tavro.auth.accesstoken"_qs), writing ? QByteArray("new") : QByteArray("token"));
}

// Supplies a main with a QCoreApplication and no GUI, which is enough for the event processing
// these tests rely on. The moc include after it is needed because the Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_KeychainStore.moc"
