#include "Foundation/UnfinishedWork.h"
#include "Foundation/UserDefaults.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/CollectionSync.h"
#include "Services/Account/LocalDataGuard.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/SignedInBackend.h"
#include "support/TaskResult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString collection = u"functions/v1/collection"_qs;
const QString amy = u"amy@example.com"_qs;
const Calendar kUtc(QTimeZone::utc(), Qt::Monday);

// A collection sync of a signed-in account over an account record in memory, wired as the
// application does: every progress change schedules a sync 4 seconds later.
struct Rig
{
    explicit Rig(const std::optional<QString> &email = amy, bool withAccount = true)
    {
        if (email)
            b.signIn(*email);
        else
            b.signedOut();
        if (withAccount)
            store.attach(container.mainContext());
        sync = std::make_unique<CollectionSync>(*b.auth, store, b.clock, b.http);
        sync->setCalendar([] { return kUtc; });
        sync->setLocalData(&guard);
        store.setOnProgressChanged([this] { sync->scheduleSync(4.0); });
    }

    Account &account() { return *store.account(); }
    QList<BackendDouble::Request> pushes() const { return b.backend.requests(collection); }
    void record(qint64 words) { store.recordWords(words, b.clock.now(), kUtc); }
    // Lets replies and queued work arrive without moving the fake clock.
    static void settle() { QTest::qWait(50); }

    SignedInBackend b;
    ModelContainer container { tavroSchema(), ModelConfiguration::inMemory() };
    AccountStore store { AccountStore::Environment { &b.clock, [] { return kUtc; } } };
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(u"defaults.json"_qs) };
    LocalDataGuard guard { defaults };
    std::unique_ptr<CollectionSync> sync;
};

QByteArray replyBody(const QByteArray &members)
{
    return "{" + members + "}";
}

const QByteArray kFullReply
    = R"("words_all_time":1000,"streak_days":3,"last_dictation_day":"DAY","specials":["b"],"months":["2026-03"],"voices":["Calm"])";

} // namespace

// The collection sync against the backend double, its timers on the fake clock.
class TestCollectionSync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestAsSent();
    void bodyLeavesOutAnUnknownDayAndKeepsEmptyLists();
    void checksBeforeSending_data();
    void checksBeforeSending();
    void noAccountRecordSendsNothingAfterTheHeaders();
    void replies_data();
    void replies();
    void oneSyncAtATime();
    void activationSyncsAtMostOnceAMinute_data();
    void activationSyncsAtMostOnceAMinute();
    void progressChangesLeadToOneSyncFourSecondsAfterTheLast();
    void aPushUnderWayIsNeverCancelled();
    void aReplyForAnAccountNoLongerBoundIsDropped_data();
    void aReplyForAnAccountNoLongerBoundIsDropped();
    void aPushAtTheEndOfTheRunIsCountedOnce_data();
    void aPushAtTheEndOfTheRunIsCountedOnce();
    void aRefusedPushOfAnAccountNoLongerBoundKeepsItsWords_data();
    void aRefusedPushOfAnAccountNoLongerBoundKeepsItsWords();
    void aRefreshUnderANewAddressKeepsThePushUnderWay_data();
    void aRefreshUnderANewAddressKeepsThePushUnderWay();
};

void TestCollectionSync::requestAsSent()
{
    Rig rig;
    rig.record(120);
    QVERIFY(awaitTask(rig.sync->sync()));
    const QList<BackendDouble::Request> pushes = rig.pushes();
    QCOMPARE(pushes.size(), 1);
    const BackendDouble::Request &push = pushes.first();
    QCOMPARE(push.method, "POST");
    QCOMPARE(rig.b.manager.requestedTimeouts.last(), 20000);
    // "Content-Type" first, then the signed-in headers.
    QStringList ours;
    for (const auto &[name, value] : push.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0
            || name.compare("Authorization", Qt::CaseInsensitive) == 0
            || name.compare("apikey", Qt::CaseInsensitive) == 0)
            ours.append(QString::fromLatin1(name).toLower());
    }
    QCOMPARE(ours, QStringList({ u"content-type"_qs, u"authorization"_qs, u"apikey"_qs }));
    QCOMPARE(push.header("Content-Type"), "application/json");
    QVERIFY(push.header("Authorization").startsWith("Bearer ey"));
    QCOMPARE(push.header("apikey"), "anon-key");
    QCOMPARE(push.json().value(u"words_delta").toInteger(), 120);
    QCOMPARE(push.json().value(u"streak_days").toInteger(), 1);
    QCOMPARE(
        push.json().value(u"last_dictation_day").toString(), rig.b.clock.now().toUTC().date().toString(Qt::ISODate));

    // Acknowledged: the words went, and the server's total is the account's.
    QCOMPARE(rig.account().wordsUnsynced(), 0);
    QCOMPARE(rig.account().wordsAllTime(), 120);
    QCOMPARE(rig.account().collectionAccount(), amy);
    QVERIFY(!rig.sync->isSyncing());
}

void TestCollectionSync::bodyLeavesOutAnUnknownDayAndKeepsEmptyLists()
{
    const CollectionPush push { 0, 0, std::nullopt, {}, {}, {} };
    const QJsonObject body = QJsonDocument::fromJson(push.body()).object();
    QStringList keys = body.keys();
    keys.sort();
    QCOMPARE(keys, QStringList({ u"months"_qs, u"specials"_qs, u"streak_days"_qs, u"voices"_qs, u"words_delta"_qs }));
    QVERIFY(!push.body().contains(' ') && !push.body().contains('\n'));
    for (const QString &key : { u"specials"_qs, u"months"_qs, u"voices"_qs })
        QCOMPARE(body.value(key), QJsonValue(QJsonArray()));

    const CollectionPush full { -3, 7, u"2026-03-01"_qs, { u"b"_qs, u"a"_qs }, { u"2026-03"_qs }, { u"Calm"_qs } };
    const QJsonObject fullBody = QJsonDocument::fromJson(full.body()).object();
    QCOMPARE(fullBody.value(u"words_delta").toInteger(), -3);
    QCOMPARE(fullBody.value(u"streak_days").toInteger(), 7);
    QCOMPARE(fullBody.value(u"last_dictation_day").toString(), u"2026-03-01"_qs);
    QCOMPARE(fullBody.value(u"specials").toArray(), QJsonArray({ u"b"_qs, u"a"_qs })); // stored order
}

void TestCollectionSync::checksBeforeSending_data()
{
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<bool>("ownerConsulted");
    QTest::newRow("signed out") << std::optional<QString>() << false;
    QTest::newRow("empty address") << std::optional<QString>(u""_qs) << false;
}

void TestCollectionSync::checksBeforeSending()
{
    QFETCH(std::optional<QString>, email);
    QFETCH(bool, ownerConsulted);
    Rig rig(email);
    QVERIFY(!awaitTask(rig.sync->sync()));
    QVERIFY(rig.pushes().isEmpty());
    QCOMPARE(rig.guard.owner().has_value(), ownerConsulted);
    QCOMPARE(rig.account().collectionAccount(), std::nullopt);
}

void TestCollectionSync::noAccountRecordSendsNothingAfterTheHeaders()
{
    Rig rig(std::nullopt, false);
    // An access token about to expire: fetching the headers refreshes the session first.
    rig.b.signIn(amy, 30);
    CollectionSync sync(*rig.b.auth, rig.store, rig.b.clock, rig.b.http);
    sync.setLocalData(&rig.guard);
    LogCapture log("com.tavro.app.Account");
    QVERIFY(!awaitTask(sync.sync()));
    QCOMPARE(rig.b.backend.tokenRequests(), 1);
    QVERIFY(rig.pushes().isEmpty());
    QVERIFY(!sync.isSyncing());
    QCOMPARE(rig.guard.owner(), amy); // the first account to sync claims this computer
    QCOMPARE(log.lines(), QStringList());
}

void TestCollectionSync::replies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<bool>("withDay");
    QTest::newRow("200") << 200 << replyBody(kFullReply) << true << false << true;
    QTest::newRow("201 with a valid body") << 201 << replyBody(kFullReply) << false << false << false;
    QTest::newRow("401") << 401 << QByteArray(R"({"error":"unauthorized"})") << false << false << false;
    QTest::newRow("500") << 500 << replyBody(kFullReply) << false << false << false;
    QTest::newRow("day null") << 200 << replyBody(QByteArray(kFullReply).replace(R"("DAY")", "null")) << true << false
                              << false;
    QTest::newRow("day absent, unknown keys")
        << 200 << replyBody(QByteArray(kFullReply).replace(R"("last_dictation_day":"DAY",)", "") + R"(,"x":1)") << true
        << false << false;
    QTest::newRow("no months") << 200 << replyBody(QByteArray(kFullReply).replace(R"("months":["2026-03"],)", ""))
                               << false << true << false;
    QTest::newRow("words as text") << 200 << replyBody(QByteArray(kFullReply).replace("1000", R"("1000")")) << false
                                   << true << false;
    QTest::newRow("a special that is not text")
        << 200 << replyBody(QByteArray(kFullReply).replace(R"(["b"])", "[1]")) << false << true << false;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << true << false;
}

void TestCollectionSync::replies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, applied);
    QFETCH(bool, logged);
    QFETCH(bool, withDay);
    Rig rig;
    // The backend's day is today's, as the push told it.
    body.replace("DAY", rig.b.clock.now().toUTC().date().toString(Qt::ISODate).toLatin1());
    rig.b.backend.setReply(collection, BackendDouble::Reply { status, body });
    rig.record(120);
    const QDateTime localDay = *rig.account().lastDictationDay();
    LogCapture log("com.tavro.app.Account");
    QCOMPARE(awaitTask(rig.sync->sync()), applied);
    QVERIFY(!rig.sync->isSyncing());
    QCOMPARE(rig.pushes().size(), 1);
    const Account &account = rig.account();
    if (applied) {
        QCOMPARE(account.wordsUnsynced(), 0);
        QCOMPARE(account.wordsAllTime(), 1000);
        QVERIFY(account.monthsUsed().contains(u"2026-03"_qs)); // merged with this month
        QCOMPARE(account.voicesUsed(), QStringList { u"Calm"_qs });
        QVERIFY(account.specialsUnlocked().contains(u"b"_qs));
    } else {
        QCOMPARE(account.wordsUnsynced(), 120);
        QCOMPARE(account.wordsAllTime(), 120);
    }
    // With the backend's day come its streak; without one, the local day and streak stay.
    QCOMPARE(account.lastDictationDay(), localDay);
    QCOMPARE(account.streakDays(), withDay ? 3 : 1);
    if (logged) {
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith(LogCapture::line(QtCriticalMsg, CollectionSync::syncFailedLog, u": ")),
            qPrintable(log.lines().first()));
    } else {
        QCOMPARE(log.lines(), QStringList());
    }
}

void TestCollectionSync::oneSyncAtATime()
{
    Rig rig;
    rig.b.backend.setDelay(collection, 300);
    std::optional<bool> first;
    auto running = captureResult(rig.sync->sync(), &first);
    QVERIFY(rig.b.backend.waitForRequests(collection, 1));
    QVERIFY(rig.sync->isSyncing());
    QCOMPARE(awaitTask(rig.sync->sync()), false);
    QTRY_COMPARE(first, std::optional(true));
    QCOMPARE(rig.pushes().size(), 1);
    QVERIFY(!rig.sync->isSyncing());
}

void TestCollectionSync::activationSyncsAtMostOnceAMinute_data()
{
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<int>("pushes");
    QTest::newRow("30 s") << 30 << 1;
    QTest::newRow("exactly 60 s") << 60 << 1;
    QTest::newRow("61 s") << 61 << 2;
}

void TestCollectionSync::activationSyncsAtMostOnceAMinute()
{
    QFETCH(int, secondsLater);
    QFETCH(int, pushes);
    Rig rig;
    rig.sync->syncOnActivation();
    QVERIFY(rig.b.backend.waitForRequests(collection, 1));
    QTRY_VERIFY(!rig.sync->isSyncing());
    rig.b.clock.advance(std::chrono::seconds(secondsLater));
    rig.sync->syncOnActivation();
    Rig::settle();
    QTRY_VERIFY(!rig.sync->isSyncing());
    QCOMPARE(rig.pushes().size(), pushes);
    QCOMPARE(rig.sync->syncCount(), pushes);
}

void TestCollectionSync::progressChangesLeadToOneSyncFourSecondsAfterTheLast()
{
    Rig rig;
    for (int change = 0; change < 5; ++change) {
        if (change > 0)
            rig.b.clock.advance(std::chrono::seconds(1));
        rig.record(10);
    }
    rig.b.clock.advance(std::chrono::milliseconds(3900));
    Rig::settle();
    QVERIFY(rig.pushes().isEmpty());
    rig.b.clock.advance(std::chrono::milliseconds(100));
    QVERIFY(rig.b.backend.waitForRequests(collection, 1));
    QCOMPARE(rig.pushes().first().json().value(u"words_delta").toInteger(), 50);
    QTRY_COMPARE(rig.account().wordsUnsynced(), 0);
    rig.b.clock.advance(std::chrono::seconds(10));
    Rig::settle();
    QCOMPARE(rig.pushes().size(), 1);
    QCOMPARE(rig.sync->syncCount(), 1);
}

void TestCollectionSync::aPushUnderWayIsNeverCancelled()
{
    Rig rig;
    rig.record(10);
    rig.b.backend.setDelay(collection, 2000);
    rig.b.clock.advance(std::chrono::seconds(4));
    QVERIFY(rig.b.backend.waitForRequests(collection, 1));

    // A progress change while the push is held: it schedules the next sync, and the push
    // under way goes on to its reply.
    rig.record(5);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.sync->isSyncing(), 5000);
    QCOMPARE(rig.b.backend.collectionWords(), 10);
    QCOMPARE(rig.account().wordsUnsynced(), 5);
    QCOMPARE(rig.account().wordsAllTime(), 15);

    rig.b.backend.setDelay(collection, 0);
    rig.b.clock.advance(std::chrono::seconds(4));
    QVERIFY(rig.b.backend.waitForRequests(collection, 2));
    QTRY_COMPARE(rig.account().wordsUnsynced(), 0);
    QCOMPARE(rig.pushes().last().json().value(u"words_delta").toInteger(), 5);
    QCOMPARE(rig.b.backend.collectionWords(), 15);
    QCOMPARE(rig.account().wordsAllTime(), 15);
}

void TestCollectionSync::aReplyForAnAccountNoLongerBoundIsDropped_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another account started clean") << u"clean"_qs;
    QTest::newRow("signed out") << u"sign-out"_qs;
    QTest::newRow("signed out and in again") << u"sign-in"_qs;
}

void TestCollectionSync::aReplyForAnAccountNoLongerBoundIsDropped()
{
    QFETCH(QString, change);
    Rig rig;
    rig.guard.accountSignedIn(amy, rig.store); // amy owns this computer
    rig.record(120);
    rig.b.backend.setDelay(collection, 500);
    std::optional<bool> result;
    auto running = captureResult(rig.sync->sync(), &result);
    QVERIFY(rig.b.backend.waitForRequests(collection, 1));

    LogCapture log("com.tavro.app.Account");
    if (change == u"clean") {
        rig.guard.accountSignedIn(u"bob@example.com"_qs, rig.store);
    } else {
        rig.b.auth->signOut();
        if (change == u"sign-in")
            QVERIFY(awaitTask(rig.b.auth->verifyCode(amy, u"123456"_qs)));
    }
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, false);
    QVERIFY(!rig.sync->isSyncing());
    QVERIFY(log.lines().contains(LogCapture::line(QtWarningMsg, CollectionSync::replyDroppedLog)));
    const Account &account = rig.account();
    if (change == u"clean") {
        QCOMPARE(account.collectionAccount(), u"bob@example.com"_qs);
        QCOMPARE(account.wordsAllTime(), 0);
        QCOMPARE(account.wordsUnsynced(), 0);
    } else {
        // The backend counted the words as the push arrived: they are not pushed again, and
        // the totals of the dropped reply are not taken.
        QCOMPARE(account.wordsUnsynced(), 0);
        QCOMPARE(account.wordsAllTime(), 120);
    }
}

void TestCollectionSync::aPushAtTheEndOfTheRunIsCountedOnce_data()
{
    QTest::addColumn<bool>("answered"); // the reply comes while the end of the run waits
    QTest::addColumn<bool>("signedOut"); // signed out while the push was under way
    QTest::newRow("answered while the end waits") << true << false;
    QTest::newRow("never answered") << false << false;
    QTest::newRow("never answered, signed out meanwhile") << false << true;
}

// The end of a run waits for the reply of a push under way as unfinished work; one that never
// comes is given up, and the words the backend counted as the push arrived are not pushed again.
// They left the unsynced count in the store as the push went out: a run killed before the answer
// (kill -9) leaves them counted too.
void TestCollectionSync::aPushAtTheEndOfTheRunIsCountedOnce()
{
    QFETCH(bool, answered);
    QFETCH(bool, signedOut);
    Rig rig;
    rig.record(120);
    rig.b.backend.holdReplies(collection);
    std::optional<bool> result;
    auto running = captureResult(rig.sync->sync(), &result);
    QVERIFY(rig.b.backend.waitForRequests(collection, 1));
    QCOMPARE(rig.b.backend.collectionWords(), 120);
    QCOMPARE(UnfinishedWork::count(), 1);
    QTRY_COMPARE(rig.account().wordsUnsynced(), 0);
    QVERIFY(!rig.container.mainContext().hasChanges());
    // Dictated while the push is under way: not part of it.
    rig.record(5);
    if (signedOut)
        rig.b.auth->signOut();

    LogCapture log("com.tavro.app.Account");
    if (answered)
        rig.b.backend.releaseHeld(collection);
    QCOMPARE(
        UnfinishedWork::finish(answered ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(100)), answered);
    rig.sync->giveUpPushUnderWay();
    QCOMPARE(UnfinishedWork::count(), 0);
    QCOMPARE(log.lines().contains(LogCapture::line(QtWarningMsg, CollectionSync::unansweredPushLog)),
        !answered && !signedOut);
    // Signed out or not, what went out was counted by the backend, for the account it was bound
    // to: only the words dictated since wait for a push.
    QCOMPARE(rig.account().wordsUnsynced(), 5);
    QCOMPARE(rig.account().wordsAllTime(), 125);

    // A reply coming after all finds the push settled.
    rig.b.backend.releaseHeld(collection);
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, answered);
    QCOMPARE(rig.account().wordsUnsynced(), 5);
    if (signedOut)
        return;
    QVERIFY(awaitTask(rig.sync->sync()));
    QCOMPARE(rig.pushes().last().json().value(u"words_delta").toInteger(), 5);
    QCOMPARE(rig.b.backend.collectionWords(), 125);
    QCOMPARE(rig.account().wordsAllTime(), 125);
}

void TestCollectionSync::aRefusedPushOfAnAccountNoLongerBoundKeepsItsWords_data()
{
    QTest::addColumn<bool>("another"); // another account started clean, else only signed out
    QTest::newRow("another account started clean") << true;
    QTest::newRow("signed out") << false;
}

// The backend refuses a push after its account left: no backend has its words, which wait for
// that account on this computer, never for the account signed in now.
void TestCollectionSync::aRefusedPushOfAnAccountNoLongerBoundKeepsItsWords()
{
    QFETCH(bool, another);
    Rig rig;
    rig.guard.accountSignedIn(amy, rig.store);
    rig.record(120);
    rig.b.backend.setReply(collection, BackendDouble::Reply { 500, "{}", "application/json", 500 });
    std::optional<bool> result;
    auto running = captureResult(rig.sync->sync(), &result);
    QVERIFY(rig.b.backend.waitForRequests(collection, 1));
    rig.b.auth->signOut();
    if (another)
        rig.guard.accountSignedIn(u"bob@example.com"_qs, rig.store);
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, false);
    QCOMPARE(rig.store.wordsWaitingFor(amy), another ? 120 : 0);
    QCOMPARE(rig.account().wordsUnsynced(), another ? 0 : 120);
}

void TestCollectionSync::aRefreshUnderANewAddressKeepsThePushUnderWay_data()
{
    QTest::addColumn<int>("status"); // the collection's answer to the push
    QTest::newRow("the push taken") << 200;
    QTest::newRow("the push refused") << 500;
}

// The session is refreshed while a push waits for its answer, and the refresh names the account by
// a new address: still the account the push was bound to, so its answer is taken, or its words
// wait for the next push.
void TestCollectionSync::aRefreshUnderANewAddressKeepsThePushUnderWay()
{
    QFETCH(int, status);
    Rig rig;
    const QString renamed = u"amy.new@example.com"_qs;
    connect(rig.b.auth.get(), &AuthClient::accountRenamed, &rig.store,
        [&rig](const QString &from, const QString &to) { rig.store.renameAccount(from, to); });
    rig.record(120);
    rig.b.backend.setReply(collection,
        status == 200 ? BackendDouble::Reply { 200,
            replyBody(R"("words_all_time":1120,"streak_days":1,"specials":[],"months":[],"voices":[])"),
            "application/json", 500 }
                      : BackendDouble::Reply { status, "{}", "application/json", 500 });
    std::optional<bool> result;
    auto running = captureResult(rig.sync->sync(), &result);
    QVERIFY(rig.b.backend.waitForRequests(collection, 1));
    rig.b.backend.setReply(u"auth/v1/token"_qs, rig.b.backend.sessionReply(renamed, BackendDouble::userIDOf(amy)));
    LogCapture log("com.tavro.app.Account");
    QVERIFY(awaitTask(rig.b.auth->refreshSession()));
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, status == 200);
    QVERIFY(!log.lines().contains(LogCapture::line(QtWarningMsg, CollectionSync::replyDroppedLog)));
    QCOMPARE(rig.account().collectionAccount(), renamed);
    QCOMPARE(rig.account().wordsUnsynced(), status == 200 ? 0 : 120);
    QCOMPARE(rig.account().wordsAllTime(), status == 200 ? 1120 : 120);
}

QTEST_GUILESS_MAIN(TestCollectionSync)
#include "tst_CollectionSync.moc"
