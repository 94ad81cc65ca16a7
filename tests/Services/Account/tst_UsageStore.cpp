/*
 * Runs the cloud allowance refresh against a backend double and checks which replies may change
 * the record shown. A refresh gets its headers from the AuthClient, sends one GET, and stores the
 * parsed record if the session it was sent for is still the current one. Otherwise the reply is
 * dropped with a warning, and the same rule holds for the allowance carried by a transcription
 * reply. The SignedInBackend supplies the network, keyring and clock, so tests can delay replies,
 * make the keyring fail or move time on. Several tests start a refresh, change the session while
 * it is under way, and await it afterwards.
 */
#include "Services/Transcription/WhisperCloudTranscriptionService.h"
#include "Services/Usage/UsageStore.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/SignedInBackend.h"
#include "support/SpeechTestData.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// Also the key under which the double is given replies and delays and is asked for the requests it
// received.
const QString usage = u"functions/v1/usage"_qs;
// Its numbers differ from those the double sends (10 used against 100), so a test can tell a
// record that was kept from one that was replaced.
const CloudQuota held { u"words"_qs, 10, 2000, 1990, std::nullopt, false };

// The double's default allowance: 100 of 2000 words used.
CloudQuota doubleDefault()
{
    return CloudQuota { u"words"_qs, 100, 2000, 1900, u"2026-03-09T00:00:00Z"_qs, false };
}

QByteArray quotaReply(const QByteArray &record)
{
    // The record is inserted as raw text and not built as JSON, so rows can pass incomplete ones.
    return R"({"quota":)" + record + "}";
}

} // namespace

// Lets Qt Test carry the type in a data column; it must stand outside any namespace and before its
// first use in a column.
Q_DECLARE_METATYPE(std::optional<CloudQuota>)

// The allowance refresh against the backend double.
class TestUsageStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutAccountNothingIsSentAndTheRecordIsCleared_data();
    void withoutAccountNothingIsSentAndTheRecordIsCleared();
    void requestAsSent();
    void replies_data();
    void replies();
    void equalRecordNotifiesNobody();
    void aRefreshWithoutHeadersKeepsTheAccountsAllowance_data();
    void aRefreshWithoutHeadersKeepsTheAccountsAllowance();
    void aRefreshWithoutHeadersIsTriedAgain();
    void aRefreshedSessionKeepsItsReply_data();
    void aRefreshedSessionKeepsItsReply();
    void replyForAnEarlierSessionIsDropped_data();
    void replyForAnEarlierSessionIsDropped();
    void allowanceOfATranscriptionIsForTheSessionThatSentIt_data();
    void allowanceOfATranscriptionIsForTheSessionThatSentIt();

private:
    // Signs out and in again as `signedInAfter` (out only when empty), as the application does it.
    static void switchAccounts(AuthClient &auth, UsageStore &store, const QStringList &signedInAfter);
};

// The store is cleared by hand after each sign-out. With two addresses the whole round runs twice,
// and with an empty list the loop is skipped and only the sign-out happens. A failing QVERIFY
// leaves this helper, not the calling test, which runs on although it is marked as failed.
void TestUsageStore::switchAccounts(AuthClient &auth, UsageStore &store, const QStringList &signedInAfter)
{
    for (const QString &email : signedInAfter) {
        auth.signOut();
        store.clear();
        QVERIFY(awaitTask(auth.verifyCode(email, u"123456"_qs)));
    }
    if (signedInAfter.isEmpty()) {
        auth.signOut();
        store.clear();
    }
}

void TestUsageStore::withoutAccountNothingIsSentAndTheRecordIsCleared_data()
{
    QTest::addColumn<bool>("withClient");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("no account client") << false << false;
    QTest::newRow("signed out") << true << false;
    // A session that can no longer be refreshed gives no headers.
    QTest::newRow("no headers") << true << true;
}

void TestUsageStore::withoutAccountNothingIsSentAndTheRecordIsCleared()
{
    QFETCH(bool, withClient);
    QFETCH(bool, signedIn);
    SignedInBackend b;
    // The -60 makes the access token already expired, so asking for headers forces a token
    // request, which the reply set below answers with status 400.
    AuthClient &auth = signedIn ? b.signIn(u"amy@example.com"_qs, -60) : b.signedOut();
    b.backend.setReply(u"auth/v1/token"_qs, BackendDouble::json({ { u"error"_qs, u"invalid_grant"_qs } }, 400));
    UsageStore store(b.http);
    if (withClient)
        store.setAuth(&auth);
    // Set before the spy exists, so the single change counted below is the clearing by refresh.
    store.setQuota(held);
    QSignalSpy changed(&store, &UsageStore::quotaChanged);
    awaitTask(store.refresh());
    QCOMPARE(store.quota(), std::nullopt);
    QCOMPARE(changed.size(), 1);
    // Clearing is decided without the server: no request for the allowance goes out when there are
    // no headers to send with it.
    QVERIFY(b.backend.requests(usage).isEmpty());
}

void TestUsageStore::requestAsSent()
{
    SignedInBackend b;
    UsageStore store(b.http);
    store.setAuth(&b.signIn(u"amy@example.com"_qs));
    awaitTask(store.refresh());
    QCOMPARE(store.quota(), doubleDefault());
    const QList<BackendDouble::Request> requests = b.backend.requests(usage);
    QCOMPARE(requests.size(), 1);
    const BackendDouble::Request &request = requests.first();
    QCOMPARE(request.method, "GET");
    QVERIFY(request.body.isEmpty());
    // A JSON Web Token starts with "ey", the Base64 form of an opening brace and quote, so this
    // shows that a real session token was sent.
    QVERIFY(request.header("Authorization").startsWith("Bearer ey"));
    QCOMPARE(request.header("apikey"), "anon-key");
    // A GET without a body must not announce a content type.
    QVERIFY(request.header("Content-Type").isEmpty());
    // The timeout is in milliseconds, so the request may take 15 seconds.
    QCOMPARE(b.manager.requestedTimeouts.last(), 15000);
}

void TestUsageStore::replies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<CloudQuota>>("expected");
    QTest::addColumn<bool>("logged");
    // Left without its outer braces so that each row can add fields or leave them out before
    // closing the object.
    const QByteArray base = R"("unit":"words","used":100,"limit":2000,"remaining":1900)";
    const CloudQuota words { u"words"_qs, 100, 2000, 1900, std::nullopt, false };
    QTest::newRow("resetsAt absent") << 200 << quotaReply("{" + base + R"(,"exhausted":false})") << std::optional(words)
                                     << false;
    // An explicit null means the same as an absent reset time, and unknown keys are ignored, so
    // the server can add fields without breaking the parsing.
    QTest::newRow("resetsAt null, extra keys")
        << 200 << QByteArray(R"({"quota":{)" + base + R"(,"resetsAt":null,"exhausted":false,"plan":1},"extra":[1]})")
        << std::optional(words) << false;
    QTest::newRow("any 2xx") << 203 << quotaReply("{" + base + R"(,"exhausted":false})") << std::optional(words)
                             << false;
    // The exhausted field is required: without it the record is rejected as a whole, the held one
    // stays, and the failure is logged.
    QTest::newRow("no exhausted") << 200 << quotaReply("{" + base + "}") << std::optional(held) << true;
    QTest::newRow("no quota") << 200 << QByteArray("{}") << std::optional(held) << true;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << std::optional(held) << true;
    // A refused status keeps the held record as well, but without a line in the log.
    QTest::newRow("401") << 401 << QByteArray(R"({"error":"unauthorized"})") << std::optional(held) << false;
    // The status decides before the body is considered: this body would parse, and still the held
    // record stays.
    QTest::newRow("500 with a record") << 500 << quotaReply("{" + base + R"(,"exhausted":false})")
                                       << std::optional(held) << false;
}

void TestUsageStore::replies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<CloudQuota>, expected);
    QFETCH(bool, logged);
    SignedInBackend b;
    b.backend.setReply(usage, BackendDouble::Reply { status, body });
    UsageStore store(b.http);
    store.setAuth(&b.signIn(u"amy@example.com"_qs));
    // Starting from a record makes "kept" visible; with an empty store a rejected reply and a
    // cleared record would look the same.
    store.setQuota(held);
    LogCapture log("com.tavro.app.Account");
    awaitTask(store.refresh());
    QCOMPARE(store.quota(), expected);
    if (logged) {
        QCOMPARE(log.lines().size(), 1);
        // Only the start of the line is compared, since the text after the colon depends on what
        // went wrong.
        QVERIFY2(log.lines().first().startsWith(LogCapture::line(QtCriticalMsg, UsageStore::refreshFailedLog, u": ")),
            qPrintable(log.lines().first()));
    } else {
        QCOMPARE(log.lines(), QStringList());
    }
}

void TestUsageStore::equalRecordNotifiesNobody()
{
    SignedInBackend b;
    UsageStore store(b.http);
    store.setAuth(&b.signIn(u"amy@example.com"_qs));
    // The store already holds what the double will send, so the refresh does ask the server but
    // has nothing to announce.
    store.setQuota(doubleDefault());
    QSignalSpy changed(&store, &UsageStore::quotaChanged);
    awaitTask(store.refresh());
    QCOMPARE(b.backend.requests(usage).size(), 1);
    QCOMPARE(store.quota(), doubleDefault());
    QCOMPARE(changed.size(), 0);

    // A transport failure keeps the record and says so.
    LogCapture log("com.tavro.app.Account");
    // The reply would take 2000 ms while the cap cuts the wait to 100 ms, so the request times out
    // and the test does not sit through the usual 15 seconds.
    b.backend.setDelay(usage, 2000);
    b.manager.timeoutCapMs = 100;
    awaitTask(store.refresh());
    QCOMPARE(store.quota(), doubleDefault());
    QCOMPARE(log.lines(),
        QStringList { LogCapture::line(QtCriticalMsg, UsageStore::refreshFailedLog, u": The request timed out.") });
}

void TestUsageStore::aRefreshWithoutHeadersKeepsTheAccountsAllowance_data()
{
    QTest::addColumn<bool>("replyFirst"); // the other refresh's reply came before the one without headers
    QTest::newRow("while another refresh's reply is on its way") << false;
    QTest::newRow("after another refresh's reply came") << true;
}

// A keyring that does not answer in time gives one refresh no headers while the account is still
// signed in: the allowance another refresh gets for it is shown, never dropped nor forgotten.
void TestUsageStore::aRefreshWithoutHeadersKeepsTheAccountsAllowance()
{
    QFETCH(bool, replyFirst);
    SignedInBackend b;
    AuthClient &auth = b.signIn(u"amy@example.com"_qs);
    UsageStore store(b.http);
    store.setAuth(&auth);
    // The delay leaves room for the second refresh to run to its end while the first reply is
    // still on its way.
    b.backend.setDelay(usage, 300);
    LogCapture log("com.tavro.app.Account");
    QCoro::Task<> answered = store.refresh();
    // The first request must have left with its headers before the keyring starts failing, or both
    // refreshes would go without.
    QVERIFY(b.backend.waitForRequests(usage, 1));
    if (replyFirst)
        awaitTask(std::move(answered));

    // Fails nothing but reading the access token; the 0 lets all other keyring operations go
    // through.
    b.secrets.failure = [](InMemorySecretStore::Operation operation, const QString &account) {
        return operation == InMemorySecretStore::Operation::read && account == AuthClient::accessTokenAccount
            ? KeychainStore::noAnswerStatus
            : 0;
    };
    // This refresh gets no headers, but the account is still signed in. Unlike a sign-out, it must
    // neither clear the record nor make the first refresh's reply count as outdated.
    awaitTask(store.refresh());
    b.secrets.failure = nullptr;
    QVERIFY(auth.isSignedIn());
    // The one request is the first refresh's; the second sent nothing.
    QCOMPARE(b.backend.requests(usage).size(), 1);
    if (!replyFirst)
        awaitTask(std::move(answered));
    QCOMPARE(store.quota(), doubleDefault());
    // A warning here would mean that the first reply was taken for one from an earlier session.
    QCOMPARE(log.count(LogCapture::line(QtWarningMsg, UsageStore::usageDroppedLog)), 0);
}

// The keyring does not answer in time for the only refresh of a launch: the allowance is asked for
// again a little later, and shown once the keyring answers, a few tries at most.
void TestUsageStore::aRefreshWithoutHeadersIsTriedAgain()
{
    SignedInBackend b;
    AuthClient &auth = b.signIn(u"amy@example.com"_qs);
    // The store is given the fake clock, so its retry delays pass by advancing that clock and not
    // by waiting.
    UsageStore store(b.http, b.clock);
    store.setAuth(&auth);
    b.secrets.failure = [](InMemorySecretStore::Operation, const QString &) { return KeychainStore::noAnswerStatus; };
    awaitTask(store.refresh());
    // Each round moves time on by one delay and lets the due retry run. The keyring still fails,
    // so each retry ends without a record and uses up one try.
    for (int retry = 0; retry < UsageStore::retries; ++retry) {
        QCOMPARE(store.quota(), std::nullopt);
        b.clock.advance(UsageStore::retryDelay);
        QCoreApplication::processEvents();
    }
    // The tries are spent: nothing more is asked for until the next refresh.
    b.secrets.failure = nullptr;
    b.clock.advance(UsageStore::retryDelay);
    QCoreApplication::processEvents();
    QCOMPARE(store.quota(), std::nullopt);
    // The keyring works again by now, so a further retry would have shown up as a request.
    QVERIFY(b.backend.requests(usage).isEmpty());

    // An explicit refresh is not held back by the spent tries.
    awaitTask(store.refresh());
    QCOMPARE(store.quota(), doubleDefault());

    // Once the keyring answers again within its tries, the allowance comes without another refresh.
    switchAccounts(auth, store, { u"bob@example.com"_qs });
    // Set after the switch because it fails every keyring operation, including those that signing
    // in may need.
    b.secrets.failure = [](InMemorySecretStore::Operation, const QString &) { return KeychainStore::noAnswerStatus; };
    awaitTask(store.refresh());
    QCOMPARE(store.quota(), std::nullopt);
    b.secrets.failure = nullptr;
    b.clock.advance(UsageStore::retryDelay);
    // The retry runs from the event loop and its reply arrives later still, so the comparison is
    // repeated until it holds.
    QTRY_COMPARE(store.quota(), doubleDefault());
    // One request came from the explicit refresh before the switch and one from the retry;
    // attempts without headers never reached the server.
    QCOMPARE(b.backend.requests(usage).size(), 2);
}

void TestUsageStore::aRefreshedSessionKeepsItsReply_data()
{
    QTest::addColumn<QString>("refreshedAs"); // the e-mail the refresh's reply names
    QTest::newRow("the reply names the same address") << u"amy@example.com"_qs;
    // The account's owner changed its address: still the one account.
    QTest::newRow("the reply names another address") << u"amy.new@example.com"_qs;
}

// An expired access token is refreshed as the allowance is asked for: the same account's
// session, whose reply is kept.
void TestUsageStore::aRefreshedSessionKeepsItsReply()
{
    QFETCH(QString, refreshedAs);
    SignedInBackend b;
    AuthClient &auth = b.signIn(u"amy@example.com"_qs, -60);
    // The renewed session names the address of the row, so the e-mail may change in the middle of
    // the refresh.
    b.backend.setReply(u"auth/v1/token"_qs, b.backend.sessionReply(refreshedAs));
    UsageStore store(b.http);
    store.setAuth(&auth);
    LogCapture log("com.tavro.app.Account");
    awaitTask(store.refresh());
    // One token request and one allowance request: the renewal happens inside the refresh, which
    // then goes on with the new token.
    QCOMPARE(b.backend.tokenRequests(), 1);
    QCOMPARE(auth.email(), refreshedAs);
    QCOMPARE(b.backend.requests(usage).size(), 1);
    // The session is not recognised by its e-mail. If it were, the row with another address would
    // drop a reply that belongs to the same account.
    QCOMPARE(store.quota(), doubleDefault());
    QCOMPARE(log.lines(), QStringList());
}

void TestUsageStore::replyForAnEarlierSessionIsDropped_data()
{
    QTest::addColumn<QStringList>("signedInAfter"); // the accounts signed in after the sign-out
    QTest::newRow("signed out") << QStringList();
    QTest::newRow("another account") << QStringList { u"bob@example.com"_qs };
    // Signing in again starts a new session even under the same address, so comparing addresses
    // would not be enough to find an outdated reply.
    QTest::newRow("the same account again") << QStringList { u"amy@example.com"_qs };
    QTest::newRow("another account, then the first again")
        << QStringList { u"bob@example.com"_qs, u"amy@example.com"_qs };
}

void TestUsageStore::replyForAnEarlierSessionIsDropped()
{
    QFETCH(QStringList, signedInAfter);
    SignedInBackend b;
    AuthClient &auth = b.signIn(u"amy@example.com"_qs);
    UsageStore store(b.http);
    store.setAuth(&auth);
    // Long enough for the sign-outs and sign-ins to finish before the reply comes.
    b.backend.setDelay(usage, 400);
    LogCapture log("com.tavro.app.Account");
    QCoro::Task<> late = store.refresh();
    // Makes sure that the request belongs to the first session; otherwise the switch could come
    // before anything was sent.
    QVERIFY(b.backend.waitForRequests(usage, 1));

    // Signing out and in again while the reply is on its way.
    switchAccounts(auth, store, signedInAfter);
    awaitTask(std::move(late));
    // The switch cleared the record and no new refresh was started, so any value here could only
    // come from the late reply.
    QCOMPARE(store.quota(), std::nullopt);
    QCOMPARE(log.lines(), QStringList { LogCapture::line(QtWarningMsg, UsageStore::usageDroppedLog) });
}

void TestUsageStore::allowanceOfATranscriptionIsForTheSessionThatSentIt_data()
{
    // Uses the same account changes as the refresh test, so a case added there is covered here
    // too.
    replyForAnEarlierSessionIsDropped_data();
    // The "-" is not an address but a marker that tells the test to skip the switch. An empty list
    // could not serve, as it already means signed out.
    QTest::newRow("still the same session") << QStringList { u"-"_qs };
}

// The cloud transcriber's replies carry the allowance too: a reply that comes back after the
// account changed says nothing about the new one.
void TestUsageStore::allowanceOfATranscriptionIsForTheSessionThatSentIt()
{
    QFETCH(QStringList, signedInAfter);
    const bool sameSession = signedInAfter == QStringList { u"-"_qs };
    SignedInBackend b;
    AuthClient &auth = b.signIn(u"amy@example.com"_qs);
    // Declared before the transcriber, whose callback refers to it, so the store is destroyed
    // after it. The callback hands over a function and not a finished report, so the current
    // session is looked up when the transcriber calls it.
    UsageStore store(b.http);
    store.setAuth(&auth);
    // Wired as the application wires it.
    WhisperCloudTranscriptionService cloud(WhisperCloudTranscriptionService::Endpoint::managed(auth), b.http,
        [&store] { return store.reportForCurrentSession(); });
    const AudioFormat format { 16000, 1 };
    cloud.setCapturedFormat(format);
    const QString transcribe = u"functions/v1/transcribe"_qs;
    b.backend.setDelay(transcribe, 400);
    LogCapture log("com.tavro.app.Account");
    QCoro::Task<TranscriptionResult> late = cloud.transcribe(SpeechTestData::tone(2.0, format, 0.3f), {});
    // The audio must be on its way under the first session before the account is switched.
    QVERIFY(b.backend.waitForRequests(transcribe, 1));

    if (!sameSession)
        switchAccounts(auth, store, signedInAfter);
    // The text is delivered in all rows, even after a sign-out: only the allowance that comes with
    // it depends on the session.
    QCOMPARE(awaitTask(std::move(late)).text, u"Hello from the cloud."_qs);
    // The report is written on the main thread's next turn.
    QTest::qWait(50);
    if (sameSession) {
        // The expected record is parsed from the double's own JSON, so it follows a change of the
        // double's default.
        QCOMPARE(store.quota(), CloudQuota::fromJSON(BackendDouble::quota()));
        QVERIFY(log.lines().isEmpty());
        return;
    }
    QCOMPARE(store.quota(), std::nullopt);
    // A different message from the one for a dropped refresh reply, so the log tells which way the
    // outdated allowance came.
    QCOMPARE(log.lines(), QStringList { LogCapture::line(QtWarningMsg, UsageStore::allowanceDroppedLog) });
}

// The tests need an event loop for replies and timers but no window, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(TestUsageStore)
#include "tst_UsageStore.moc"
