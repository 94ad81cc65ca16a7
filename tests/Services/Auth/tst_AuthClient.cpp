#include "Foundation/Logger.h"
#include "Foundation/UnfinishedWork.h"
#include "Foundation/UserDefaults.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Network/HTTPClient.h"
#include "Services/Security/KeychainStore.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"
#include "support/FakeClock.h"
#include "support/InMemorySecretStore.h"
#include "support/LogCapture.h"
#include "support/RecordingNetworkAccessManager.h"
#include "support/StoredSession.h"
#include "support/TaskResult.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

using Operation = InMemorySecretStore::Operation;

namespace {
const QString accessAccount = u"tavro.auth.accesstoken"_qs;
const QString refreshAccount = u"tavro.auth.refreshtoken"_qs;
const QString email = u"amy@example.com"_qs;
} // namespace

// The sign-in client against the backend double, with the keyring in memory and the clock at
// a whole second of the real time (the double dates its tokens by the real clock).
class TestAuthClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void configuration_data();
    void configuration();
    void restore_data();
    void restore();
    void aLateKeyringIsWaitedFor_data();
    void aLateKeyringIsWaitedFor();
    void aSignOutWhileTheKeyringIsLateStands();
    void aSignOutIsFinalAtTheNextLaunch_data();
    void aSignOutIsFinalAtTheNextLaunch();
    void anAbandonedSignInNeverCompletes_data();
    void anAbandonedSignInNeverCompletes();
    void sessionTokensAsStored();
    void addressesAreKeptNormalized_data();
    void addressesAreKeptNormalized();
    void tokenReading();
    void validAccessToken_data();
    void validAccessToken();
    void refreshOutcomes_data();
    void refreshOutcomes();
    void concurrentRefreshesShareOneRequest();
    void concurrentRejectedRefreshSignsOutOnce();
    void aRefreshStoredLateKeepsItsSession_data();
    void aRefreshStoredLateKeepsItsSession();
    void aKeyringThatNeverStoresHoldsNoRequest();
    void aSignOutWhileASessionIsStoredLateStands_data();
    void aSignOutWhileASessionIsStoredLateStands();
    void theEndOfARunWaitsForTheSessionUnderWay_data();
    void theEndOfARunWaitsForTheSessionUnderWay();
    void headers();
    void signOutWhenSignedOut();
    void onlyAnotherAccountIsAChangeOfAccount();
    void signInRequests_data();
    void signInRequests();
    void requestsAsSent();
    void verificationReplies();
    void loadingLastsUntilEveryRequestIsAnswered();
    void unconfiguredSendsNothing();
    void failedStorageLeavesNoMixedSession();
    void logsHoldNoSecrets();

private:
    std::unique_ptr<AuthClient> makeClient(QUrl url = {}, const QString &key = u"anon-key"_qs);
    // A client of the backend double that keeps its sign-outs in `settings`.
    std::unique_ptr<AuthClient> makeClientKeeping(UserDefaults &settings)
    {
        AuthClient::Configuration configuration { m_backend.baseURL().toString(), u"anon-key"_qs };
        configuration.signOuts = &settings;
        return std::make_unique<AuthClient>(*m_http, *m_keychain, configuration, *m_clock);
    }
    QString token(qint64 secondsAhead, const QString &who = email) const
    {
        return QString::fromLatin1(BackendDouble::jwt(who, m_clock->now().toSecsSinceEpoch() + secondsAhead));
    }
    // A stored session whose access token expires `secondsAhead` from now, with a refresh
    // token that the backend accepts once.
    void storeSession(qint64 secondsAhead)
    {
        StoredSession::put(*m_secrets, token(secondsAhead), m_backend.issueRefreshToken());
    }
    std::optional<QString> storedAccess() const { return StoredSession::accessToken(*m_secrets); }
    std::optional<QString> storedRefresh() const { return StoredSession::refreshToken(*m_secrets); }

    BackendDouble m_backend;
    std::unique_ptr<InMemorySecretStore> m_secrets;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<KeychainStore> m_keychain;
    std::unique_ptr<RecordingNetworkAccessManager> m_manager;
    std::unique_ptr<HTTPClient> m_http;
};

void TestAuthClient::init()
{
    m_backend.reset();
    m_secrets = std::make_unique<InMemorySecretStore>();
    m_clock = std::make_unique<FakeClock>(
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc()));
    m_keychain = std::make_unique<KeychainStore>(*m_secrets, *m_clock);
    m_manager = std::make_unique<RecordingNetworkAccessManager>();
    m_manager->timeoutCapMs = 500;
    m_http = std::make_unique<HTTPClient>(m_manager.get());
    Logger::setPrivateLoggingEnabled(false);
}

std::unique_ptr<AuthClient> TestAuthClient::makeClient(QUrl url, const QString &key)
{
    if (url.isEmpty())
        url = m_backend.baseURL();
    return std::make_unique<AuthClient>(
        *m_http, *m_keychain, AuthClient::Configuration { url.toString(), key }, *m_clock);
}

void TestAuthClient::configuration_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("logLine");
    const QString insecure = LogCapture::line(QtCriticalMsg, AuthClient::insecureURLLog);
    QTest::newRow("https") << u"https://project.example.co"_qs << u"key"_qs << true << QString();
    QTest::newRow("http on 127.0.0.1") << u"http://127.0.0.1:54321"_qs << u"key"_qs << true << QString();
    QTest::newRow("http on ::1") << u"http://[::1]:54321"_qs << u"key"_qs << true << QString();
    QTest::newRow("http on localhost") << u"http://localhost:54321"_qs << u"key"_qs << true << QString();
    QTest::newRow("http elsewhere") << u"http://project.example.co"_qs << u"key"_qs << false << insecure;
    QTest::newRow("http on a look-alike host") << u"http://127.0.0.1.example.co"_qs << u"key"_qs << false << insecure;
    QTest::newRow("another scheme") << u"ftp://project.example.co"_qs << u"key"_qs << false << insecure;
    QTest::newRow("no host") << u"backend"_qs << u"key"_qs << false
                             << LogCapture::line(QtCriticalMsg, AuthClient::malformedURLLog);
    QTest::newRow("no key") << u"https://project.example.co"_qs << QString() << false << QString();
    QTest::newRow("nothing") << QString() << QString() << false << QString();
}

void TestAuthClient::configuration()
{
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(bool, configured);
    QFETCH(QString, logLine);
    LogCapture log(Logger::auth().categoryName());
    AuthClient auth(*m_http, *m_keychain, AuthClient::Configuration { url, key }, *m_clock);
    QCOMPARE(auth.isConfigured(), configured);
    QCOMPARE(log.lines(), logLine.isEmpty() ? QStringList() : QStringList { logLine });
    QCOMPARE(auth.anonKey(), key.isEmpty() ? std::nullopt : std::optional<QString>(key));
    if (!configured) {
        QVERIFY(!auth.baseURL().host().isEmpty());
        // An address refused is not used for anything.
        if (!logLine.isEmpty())
            QVERIFY(auth.baseURL().host() != QUrl(url).host());
        QCOMPARE(awaitTask(auth.authorizedHeaders()), std::nullopt);
    }
}

void TestAuthClient::restore_data()
{
    QTest::addColumn<bool>("earlierForm"); // each token in an item of its own, as an earlier version wrote
    QTest::addColumn<QByteArray>("access"); // "live", "soon", "expired", "no dot", "no exp" or empty
    QTest::addColumn<bool>("hasRefresh");
    QTest::addColumn<int>("failingRead"); // the account whose read fails: 0 none, 1 access, 2 refresh
    QTest::addColumn<bool>("service"); // whether the build names an account service
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("itemsKept");
    QTest::addColumn<QString>("logLine");
    for (const bool earlierForm : { false, true }) {
        const char *form = earlierForm ? "earlier form" : "pair";
#define row(what) QTest::addRow("%s: %s", form, what) << earlierForm
        row("no session") << QByteArray() << false << 0 << true << false << true << QString();
        row("live token") << QByteArray("live") << true << 0 << true << true << true
                          << LogCapture::line(QtInfoMsg, AuthClient::restoredLog);
        row("30 s left") << QByteArray("soon") << true << 0 << true << true << true
                         << LogCapture::line(QtInfoMsg, AuthClient::restoredLog);
        row("expired with refresh token") << QByteArray("expired") << true << 0 << true << true << true
                                          << LogCapture::line(QtInfoMsg, AuthClient::expiredLog);
        const QString noRefresh = LogCapture::line(QtInfoMsg, AuthClient::expiredForGoodLog);
        row("no dot, no refresh token") << QByteArray("no dot") << false << 0 << true << false << false << noRefresh;
        row("no exp, no refresh token") << QByteArray("no exp") << false << 0 << true << false << false << noRefresh;
        row("access token unreadable") << QByteArray("live") << true << 1 << true << false << true << QString();
        // A session kept from a build that had an account service: there is no account to act
        // for, and the keyring keeps it for a build that has one.
        row("no service, live token") << QByteArray("live") << true << 0 << false << false << true << QString();
        row("no service, expired with refresh token")
            << QByteArray("expired") << true << 0 << false << false << true << QString();
        row("no service, no refresh token")
            << QByteArray("no exp") << false << 0 << false << false << true << QString();
#undef row
    }
    QTest::newRow("earlier form: refresh token unreadable")
        << true << QByteArray("expired") << true << 2 << true << false << true << QString();
}

void TestAuthClient::restore()
{
    QFETCH(bool, earlierForm);
    QFETCH(QByteArray, access);
    QFETCH(bool, hasRefresh);
    QFETCH(int, failingRead);
    QFETCH(bool, service);
    QFETCH(bool, signedIn);
    QFETCH(bool, itemsKept);
    QFETCH(QString, logLine);
    QByteArray stored;
    if (access == "live")
        stored = token(3600).toUtf8();
    else if (access == "soon")
        stored = token(30).toUtf8();
    else if (access == "expired")
        stored = token(-10).toUtf8();
    else if (access == "no dot")
        stored = "opaque-token";
    else if (access == "no exp")
        stored = "e30." + QByteArray("{\"email\":\"amy@example.com\"}").toBase64(QByteArray::Base64UrlEncoding) + ".s";
    const std::optional<QString> refresh
        = hasRefresh ? std::optional<QString>(m_backend.issueRefreshToken()) : std::nullopt;
    if (earlierForm)
        StoredSession::putEarlierForm(*m_secrets, QString::fromUtf8(stored), refresh);
    else if (!stored.isEmpty())
        StoredSession::put(*m_secrets, QString::fromUtf8(stored), refresh);
    if (failingRead) {
        m_secrets->failure = [failingRead](Operation operation, const QString &account) {
            const QString &failing = failingRead == 1 ? accessAccount : refreshAccount;
            return operation == Operation::read && account == failing ? 4 : 0;
        };
    }
    const int itemsBefore = m_secrets->count();

    LogCapture log(Logger::auth().categoryName());
    auto auth = service ? makeClient()
                        : std::make_unique<AuthClient>(*m_http, *m_keychain, AuthClient::Configuration {}, *m_clock);
    QVERIFY(!auth->isRestoring());
    QCOMPARE(auth->isSignedIn(), signedIn);
    QCOMPARE(auth->email(), signedIn ? std::optional<QString>(email) : std::nullopt);
    QCOMPARE(log.lines().value(0), logLine);
    QCOMPARE(m_secrets->removals, itemsKept ? 0 : 2);
    QCOMPARE(m_secrets->count(), itemsKept ? itemsBefore : 0);
    if (!service)
        QCOMPARE(m_secrets->writes, 0);

    if (access == "expired" && !failingRead && service) {
        // The refresh runs in the background; nothing waits for it. Its session is stored as a
        // pair, and an earlier form's refresh token, spent now, goes.
        QVERIFY(m_backend.waitForRequests(u"auth/v1/token"_qs, 1));
        QTRY_VERIFY(log.lines().contains(LogCapture::line(QtInfoMsg, AuthClient::refreshedLog)));
        const QString item = QString::fromUtf8(m_secrets->item(accessAccount).value_or(QByteArray()));
        const std::optional<SessionTokens> pair = SessionTokens::decode(item);
        QVERIFY2(pair, qPrintable(item));
        QVERIFY(pair->accessToken.toUtf8() != stored);
        QVERIFY(pair->refreshToken && *pair->refreshToken != *refresh);
        QTRY_COMPARE(m_secrets->item(refreshAccount), std::nullopt);
        QCOMPARE(m_secrets->count(), 1);
    } else {
        QCOMPARE(m_backend.tokenRequests(), 0);
    }
}

void TestAuthClient::aLateKeyringIsWaitedFor_data()
{
    QTest::addColumn<qint64>("secondsAhead"); // of the kept access token; 0: no session kept
    QTest::addColumn<bool>("hasRefresh");
    QTest::addColumn<int>("refusal"); // the keyring's failure code once it answers; 0: none
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("itemsLeft");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("live session") << qint64(3600) << true << 0 << true << 1
                                  << LogCapture::line(QtInfoMsg, AuthClient::restoredLog);
    QTest::newRow("expired session") << qint64(-60) << true << 0 << true << 1
                                     << LogCapture::line(QtInfoMsg, AuthClient::expiredLog);
    QTest::newRow("expired, no refresh token")
        << qint64(-60) << false << 0 << false << 0 << LogCapture::line(QtInfoMsg, AuthClient::expiredForGoodLog);
    QTest::newRow("no session") << qint64(0) << false << 0 << false << 0 << QString();
    QTest::newRow("refused (locked)") << qint64(3600) << true << 4 << false << 1 << QString();
}

void TestAuthClient::aLateKeyringIsWaitedFor()
{
    QFETCH(qint64, secondsAhead);
    QFETCH(bool, hasRefresh);
    QFETCH(int, refusal);
    QFETCH(bool, signedIn);
    QFETCH(int, itemsLeft);
    QFETCH(QString, logLine);
    if (secondsAhead != 0)
        StoredSession::put(*m_secrets, token(secondsAhead),
            hasRefresh ? std::optional<QString>(m_backend.issueRefreshToken()) : std::nullopt);

    // Held still across the launch, as a keyring still unlocking after login, past the time its
    // library gives a request, then past that again.
    m_secrets->hold();
    LogCapture securityLog(Logger::security().categoryName());
    LogCapture authLog(Logger::auth().categoryName());
    auto auth = makeClient();
    QSignalSpy finished(auth.get(), &AuthClient::restoreFinished);
    QVERIFY(!auth->waitForRestore(std::chrono::milliseconds(50)));
    m_clock->advance(KeychainStore::timeout);
    QTRY_VERIFY(!securityLog.messages(Logger::security().categoryName()).isEmpty());
    QVERIFY(securityLog.messages(Logger::security().categoryName()).first().startsWith(KeychainStore::lateLog));
    m_clock->advance(std::chrono::seconds(7));
    QCoreApplication::processEvents();
    for (int givenUp = 1; givenUp <= 2; ++givenUp) {
        // The library's time-out is no answer: the read is asked again, and nothing is logged as
        // failed.
        m_secrets->timeOut();
        QTRY_COMPARE(m_secrets->timeOuts, givenUp);
        QCOMPARE(m_secrets->held(), 0);
        m_clock->advance(KeychainStore::askAgainPause);
        QTRY_COMPARE(m_secrets->held(), 1);
    }
    QVERIFY(auth->isRestoring());
    QCOMPARE(finished.count(), 0);
    QVERIFY(!auth->isSignedIn());
    QVERIFY(authLog.lines().isEmpty());
    const QStringList waiting = securityLog.messages(Logger::security().categoryName());
    QCOMPARE(waiting.filter(QLatin1StringView(KeychainStore::lateLog)).size(), 1);
    QCOMPARE(waiting.filter(QLatin1StringView(KeychainStore::askAgainLog)).size(), 2);

    if (refusal)
        m_secrets->failAll(refusal);
    m_secrets->release();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!auth->isRestoring());
    QCOMPARE(auth->isSignedIn(), signedIn);
    QCOMPARE(auth->email(), signedIn ? std::optional<QString>(email) : std::nullopt);
    QCOMPARE(authLog.lines().value(0), logLine);
    QCOMPARE(m_secrets->count(), itemsLeft);
    // An expired session taken up late is refreshed as at any launch.
    if (logLine == LogCapture::line(QtInfoMsg, AuthClient::expiredLog))
        QTRY_VERIFY(authLog.lines().contains(LogCapture::line(QtInfoMsg, AuthClient::refreshedLog)));
    // No read was given up for failed: none is logged as one.
    const QStringList security = securityLog.messages(Logger::security().categoryName());
    QCOMPARE(security.filter(QLatin1StringView(KeychainStore::readFailedLog)).size(), refusal ? 1 : 0);
}

// A sign-out while the launch still waits for the keyring ends the restore at once and stands:
// the read is not asked again when the library gives up on it, and the deletions the keyring
// carries out once it runs again leave nothing.
void TestAuthClient::aSignOutWhileTheKeyringIsLateStands()
{
    storeSession(3600);
    m_secrets->hold();
    auto auth = makeClient();
    QSignalSpy finished(auth.get(), &AuthClient::restoreFinished);
    m_clock->advance(KeychainStore::timeout);
    QCoreApplication::processEvents();
    QVERIFY(auth->isRestoring());
    // Asked after the restore's read, so the keyring answers the read with the session first.
    auth->signOut();
    QVERIFY(!auth->isRestoring());
    QCOMPARE(finished.count(), 1);
    // The restore's read and the two deletions.
    m_secrets->timeOut();
    QTRY_COMPARE(m_secrets->timeOuts, 3);
    m_clock->advance(KeychainStore::askAgainPause * 3);
    QCoreApplication::processEvents();
    QCOMPARE(m_secrets->held(), 0);
    m_secrets->release();
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!auth->isSignedIn());
    QCOMPARE(auth->email(), std::nullopt);
    QTRY_COMPARE(m_secrets->count(), 0);
    QCOMPARE(m_backend.tokenRequests(), 0);
}

// Whatever the keyring makes of a sign-out's deletions (answers, says nothing until the run ends,
// refuses, or its library gives up), the next launch never takes up the session signed out of.
// The sign-out is kept in the settings only until the keyring confirms it, or a later session
// stands in its place.
void TestAuthClient::aSignOutIsFinalAtTheNextLaunch_data()
{
    QTest::addColumn<QString>("keyring"); // at the sign-out: answers, silent, refuses, gives up
    QTest::addColumn<bool>("signInAgain"); // in the same run, with the keyring well again
    QTest::addColumn<bool>("othersSession"); // another program stores bob's session before the next launch
    QTest::addColumn<bool>("keptAfterRun"); // the sign-out still in the settings as the run ends
    QTest::addColumn<QString>("nextLaunch"); // signed in as whom at the next launch; empty: nobody
    QTest::newRow("the keyring answers") << u"answers"_qs << false << false << false << QString();
    QTest::newRow("the keyring silent until the run ends") << u"silent"_qs << false << false << true << QString();
    QTest::newRow("the keyring refuses the deletion") << u"refuses"_qs << false << false << true << QString();
    QTest::newRow("the keyring's library gives up") << u"gives up"_qs << false << false << true << QString();
    QTest::newRow("signed in again in the same run")
        << u"refuses"_qs << true << false << false << u"bob@example.com"_qs;
    QTest::newRow("another account's session at the next launch")
        << u"silent"_qs << false << true << true << u"bob@example.com"_qs;
}

void TestAuthClient::aSignOutIsFinalAtTheNextLaunch()
{
    QFETCH(QString, keyring);
    QFETCH(bool, signInAgain);
    QFETCH(bool, othersSession);
    QFETCH(bool, keptAfterRun);
    QFETCH(QString, nextLaunch);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString settingsFile = folder.filePath(u"settings.json"_qs);
    storeSession(3600);
    {
        UserDefaults settings(settingsFile);
        auto auth = makeClientKeeping(settings);
        QVERIFY(auth->isSignedIn());
        QVERIFY(!settings.contains(AuthClient::signedOutKey));
        if (keyring == u"silent")
            m_secrets->silent = true;
        else if (keyring == u"gives up")
            m_secrets->hold();
        else if (keyring == u"refuses")
            m_secrets->failure
                = [](Operation operation, const QString &) { return operation == Operation::remove ? 4 : 0; };
        auth->signOut();
        QVERIFY(!auth->isSignedIn());
        if (keyring == u"gives up") {
            m_secrets->timeOut();
            QTRY_COMPARE(m_secrets->timeOuts, 2);
        }
        // Kept on disk before the keyring's answer is awaited.
        UserDefaults onDisk(settingsFile);
        QVERIFY(keyring == u"answers" || onDisk.contains(AuthClient::signedOutKey));
        if (signInAgain) {
            m_secrets->failure = nullptr;
            QVERIFY(awaitTask(auth->verifyCode(u"bob@example.com"_qs, u"123456"_qs)));
        }
        if (keptAfterRun)
            QVERIFY(UserDefaults(settingsFile).contains(AuthClient::signedOutKey));
        else
            QTRY_VERIFY(!UserDefaults(settingsFile).contains(AuthClient::signedOutKey));
        // The run ends here, whatever the keyring has still to do.
    }
    // Past the keyring's limit: what the run asked of it is over.
    m_clock->advance(KeychainStore::timeout);
    QCoreApplication::processEvents();
    m_secrets->silent = false;
    m_secrets->failure = nullptr;
    if (keyring == u"gives up") {
        // The keyring runs again and carries out the deletions it was asked for.
        m_secrets->release();
        QCoreApplication::processEvents();
    }
    if (othersSession)
        StoredSession::put(*m_secrets, token(3600, u"bob@example.com"_qs), m_backend.issueRefreshToken());

    UserDefaults settings(settingsFile);
    LogCapture log(Logger::auth().categoryName());
    auto next = makeClientKeeping(settings);
    QTRY_VERIFY(!next->isRestoring());
    QCOMPARE(next->isSignedIn(), !nextLaunch.isEmpty());
    QCOMPARE(next->email(), nextLaunch.isEmpty() ? std::nullopt : std::optional<QString>(nextLaunch));
    const bool deletedAgain = keptAfterRun && keyring != u"gives up" && !othersSession;
    QCOMPARE(log.lines().contains(LogCapture::line(QtInfoMsg, AuthClient::signedOutAgainLog)), deletedAgain);
    if (nextLaunch.isEmpty())
        QTRY_COMPARE(m_secrets->count(), 0);
    // Settled: nothing is left to delete at a later launch.
    QTRY_VERIFY(!UserDefaults(settingsFile).contains(AuthClient::signedOutKey));
    next.reset();
    auto later = makeClientKeeping(settings);
    QCOMPARE(later->isSignedIn(), !nextLaunch.isEmpty());
}

// A code verification walked away from ("Use a different email", the sheet closed) while the
// backend or the keyring is still to answer signs no one in, now or at the next launch, and
// leaves the form free at once.
void TestAuthClient::anAbandonedSignInNeverCompletes_data()
{
    QTest::addColumn<bool>(
        "whileStoring"); // abandoned while the keyring stores the session, else while the backend answers
    QTest::addColumn<bool>("runEnds"); // the run ends before the keyring answers
    QTest::newRow("while the backend answers") << false << false;
    QTest::newRow("while the keyring stores the session") << true << false;
    QTest::newRow("while the keyring stores it, the run ending first") << true << true;
}

void TestAuthClient::anAbandonedSignInNeverCompletes()
{
    QFETCH(bool, whileStoring);
    QFETCH(bool, runEnds);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString settingsFile = folder.filePath(u"settings.json"_qs);
    UserDefaults settings(settingsFile);
    auto auth = makeClientKeeping(settings);
    QVERIFY(!auth->isSignedIn());
    QSignalSpy signedInChanges(auth.get(), &AuthClient::isSignedInChanged);
    if (whileStoring)
        m_secrets->hold();
    else
        m_backend.holdReplies(u"auth/v1/verify"_qs);
    std::optional<bool> finished;
    captureResult(auth->verifyCode(u"bob@example.com"_qs, u"123456"_qs), &finished);
    if (whileStoring)
        QTRY_COMPARE(m_secrets->held(), 1);
    else
        QVERIFY(m_backend.waitForRequests(u"auth/v1/verify"_qs, 1));
    QVERIFY(auth->isVerifying());
    QVERIFY(auth->isLoading());

    auth->cancelSignIn();
    QVERIFY(!auth->isVerifying());
    QTRY_VERIFY(!auth->isLoading());
    if (!runEnds) {
        if (whileStoring)
            m_secrets->release();
        else
            m_backend.releaseHeld(u"auth/v1/verify"_qs);
        QTRY_VERIFY(finished.has_value());
        QCOMPARE(*finished, false);
        QTRY_COMPARE(UnfinishedWork::count(), 0);
        QCOMPARE(auth->lastError(), std::nullopt);
    }
    QVERIFY(!auth->isSignedIn());
    QCOMPARE(signedInChanges.count(), 0);
    auth.reset();
    if (runEnds) {
        // The keyring carries out what the run asked of it once it runs again.
        m_secrets->release();
        QTRY_COMPARE(UnfinishedWork::count(), 0);
    }

    auto next = makeClientKeeping(settings);
    QTRY_VERIFY(!next->isRestoring());
    QVERIFY(!next->isSignedIn());
    QTRY_COMPARE(m_secrets->count(), 0);
}

void TestAuthClient::sessionTokensAsStored()
{
    const SessionTokens both { u"a.b.c"_qs, u"r\"1"_qs };
    QCOMPARE(both.encoded(), u"{\"access_token\":\"a.b.c\",\"refresh_token\":\"r\\\"1\"}"_qs);
    QCOMPARE(SessionTokens::decode(both.encoded()), both);
    const SessionTokens accessOnly { u"a.b.c"_qs, std::nullopt };
    QCOMPARE(accessOnly.encoded(), u"{\"access_token\":\"a.b.c\"}"_qs);
    QCOMPARE(SessionTokens::decode(accessOnly.encoded()), accessOnly);
    // The earlier form's access token, and what is no pair at all.
    QCOMPARE(SessionTokens::decode(token(3600)), std::nullopt);
    QCOMPARE(SessionTokens::decode(u"{\"refresh_token\":\"r\"}"_qs), std::nullopt);
    QCOMPARE(SessionTokens::decode(u"{\"access_token\":\"a\",\"refresh_token\":null}"_qs), std::nullopt);
    QCOMPARE(SessionTokens::decode(u"[\"a\"]"_qs), std::nullopt);
}

void TestAuthClient::addressesAreKeptNormalized_data()
{
    QTest::addColumn<QString>("source"); // where the address comes from
    QTest::addColumn<QString>("given");
    QTest::addColumn<std::optional<QString>>("kept");
    const std::optional<QString> kit = u"kit.moss@example.org"_qs;
    for (const char *source : { "token", "sign-in", "refresh" }) {
        QTest::addRow("%s: spaces and capitals", source)
            << QString::fromLatin1(source) << u" KIT.MOSS@EXAMPLE.ORG "_qs << kit;
        QTest::addRow("%s: line breaks and tabs", source)
            << QString::fromLatin1(source) << u"\n\tKit.Moss@Example.org\r\n"_qs << kit;
        QTest::addRow("%s: already normal", source) << QString::fromLatin1(source) << *kit << kit;
    }
    QTest::newRow("token: white space only") << u"token"_qs << u" \n "_qs << std::optional<QString>();
}

void TestAuthClient::addressesAreKeptNormalized()
{
    QFETCH(QString, source);
    QFETCH(QString, given);
    QFETCH(std::optional<QString>, kept);
    const QString userID = BackendDouble::userIDOf(u"kit.moss@example.org"_qs);
    const QString access = QString::fromLatin1(BackendDouble::jwt(
        source == u"token" ? given : u"kit.moss@example.org"_qs, m_clock->now().toSecsSinceEpoch() + 30, userID));
    m_secrets->put(accessAccount, access.toUtf8());
    m_secrets->put(refreshAccount, m_backend.issueRefreshToken().toUtf8());
    auto auth = makeClient();
    QVERIFY(auth->isSignedIn());
    QStringList heard;
    connect(auth.get(), &AuthClient::accountChanged, this, [&] { heard << u"account"_qs; });
    connect(auth.get(), &AuthClient::accountRenamed, this, [&] { heard << u"renamed"_qs; });
    if (source == u"sign-in") {
        m_backend.setReply(u"auth/v1/verify"_qs, m_backend.sessionReply(given, userID));
        QVERIFY(awaitTask(auth->verifyCode(u"kit.moss@example.org"_qs, u"123456"_qs)));
    } else if (source == u"refresh") {
        m_backend.setReply(u"auth/v1/token"_qs, m_backend.sessionReply(given, userID));
        QVERIFY(awaitTask(auth->refreshSession()));
    }
    QCOMPARE(auth->email(), kept);
    // Another spelling of the same address is neither another account nor a new address.
    if (kept)
        QCOMPARE(heard, QStringList());
}

void TestAuthClient::tokenReading()
{
    // 16 bytes of JSON make 22 characters of base64url, which need "==" before decoding; 18
    // bytes make 24, which need none.
    const QByteArray sixteen
        = QByteArray("{\"exp\":12345678}").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QByteArray eighteen
        = QByteArray("{\"exp\":1234567890}").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QCOMPARE(sixteen.size(), 22);
    QCOMPARE(eighteen.size(), 24);
    QCOMPARE(AuthClient::jwtExpiry(QString::fromLatin1("h." + sixteen + ".s")),
        QDateTime::fromSecsSinceEpoch(12345678, QTimeZone::utc()));
    QCOMPARE(AuthClient::jwtExpiry(QString::fromLatin1("h." + eighteen + ".s")),
        QDateTime::fromSecsSinceEpoch(1234567890, QTimeZone::utc()));
    // Empty pieces are dropped: the payload is the second piece that is there.
    QCOMPARE(AuthClient::jwtExpiry(QString::fromLatin1("..h.." + eighteen)),
        QDateTime::fromSecsSinceEpoch(1234567890, QTimeZone::utc()));
    // base64url's "-" and "_" are read as "+" and "/".
    const QByteArray urlSafe = QByteArray("{\"email\":\"a>>?@b.c\",\"exp\":1.5}")
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QVERIFY(urlSafe.contains('-') || urlSafe.contains('_'));
    QCOMPARE(AuthClient::jwtEmail(QString::fromLatin1("h." + urlSafe)), u"a>>?@b.c"_qs);
    QCOMPARE(AuthClient::jwtExpiry(QString::fromLatin1("h." + urlSafe)),
        QDateTime::fromMSecsSinceEpoch(1500, QTimeZone::utc()));

    QCOMPARE(AuthClient::jwtExpiry(u"no-dot"_qs), std::nullopt);
    QCOMPARE(AuthClient::jwtExpiry(u"h.!!!!.s"_qs), std::nullopt);
    QCOMPARE(AuthClient::jwtExpiry(QString::fromLatin1("h." + QByteArray("[1]").toBase64() + ".s")), std::nullopt);
    QCOMPARE(AuthClient::jwtExpiry(QString::fromLatin1("h." + QByteArray("{\"exp\":\"9\"}").toBase64() + ".s")),
        std::nullopt);
    QCOMPARE(
        AuthClient::jwtEmail(QString::fromLatin1("h." + QByteArray("{\"email\":7}").toBase64() + ".s")), std::nullopt);
}

void TestAuthClient::validAccessToken_data()
{
    QTest::addColumn<int>("secondsAhead");
    QTest::addColumn<bool>("refreshed");
    QTest::newRow("61 s ahead") << 61 << false;
    QTest::newRow("exactly 60 s ahead") << 60 << true;
    QTest::newRow("30 s ahead") << 30 << true;
    QTest::newRow("expired") << -5 << true;
}

void TestAuthClient::validAccessToken()
{
    QFETCH(int, secondsAhead);
    QFETCH(bool, refreshed);
    storeSession(secondsAhead);
    const QString stored = token(secondsAhead);
    auto auth = makeClient();
    QVERIFY(auth->isSignedIn());

    const std::optional<QString> valid = awaitTask(auth->validAccessToken());
    QVERIFY(valid.has_value());
    QCOMPARE(m_backend.tokenRequests(), refreshed ? 1 : 0);
    QCOMPARE(*valid == stored, !refreshed);
    QTRY_COMPARE(storedAccess(), *valid);
    QVERIFY(auth->isSignedIn());
}

void TestAuthClient::refreshOutcomes_data()
{
    QTest::addColumn<int>("status"); // 0: no answer in time
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("signedOut");
    QTest::addColumn<QString>("logLine");
    const QString kept = LogCapture::line(QtCriticalMsg, AuthClient::refreshFailedLog, u": ");
    const QString rejected = LogCapture::line(QtCriticalMsg, AuthClient::refreshRejectedLog, u": ");
    QTest::newRow("401") << 401 << QByteArray("{}") << false << true
                         << rejected + u"The request was rejected (HTTP 401)."_qs;
    QTest::newRow("400") << 400 << QByteArray("{\"error\":\"invalid_grant\"}") << false << true
                         << rejected + u"The request was rejected (HTTP 400)."_qs;
    QTest::newRow("500") << 500 << QByteArray("{}") << false << false
                         << kept + u"The server had a problem (HTTP 500). Please try again."_qs;
    QTest::newRow("429") << 429 << QByteArray("{}") << false << false
                         << kept + u"The request was rejected (HTTP 429)."_qs;
    QTest::newRow("time-out") << 0 << QByteArray("{}") << false << false << kept + u"The request timed out."_qs;
    QTest::newRow("200 without access_token")
        << 200 << QByteArray("{\"refresh_token\":\"r\"}") << false << false
        << kept + u"The data couldn't be read because it isn't in the correct format (\"access_token\" is missing)."_qs;
    QTest::newRow("200 without refresh_token")
        << 200 << QByteArray() << true << false << LogCapture::line(QtInfoMsg, AuthClient::refreshedLog);
}

void TestAuthClient::refreshOutcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(bool, signedOut);
    QFETCH(QString, logLine);
    storeSession(3600);
    const QString oldAccess = *storedAccess();
    const QString oldRefresh = *storedRefresh();
    const QString newAccess = token(7200, u"zed@example.com"_qs);
    if (body.isEmpty())
        body = QJsonDocument(QJsonObject { { u"access_token"_qs, newAccess } }).toJson(QJsonDocument::Compact);
    m_backend.setReply(u"auth/v1/token"_qs,
        BackendDouble::Reply { status ? status : 200, body, "application/json", status ? 0 : 3000 });
    auto auth = makeClient();
    QSignalSpy signedInChanges(auth.get(), &AuthClient::isSignedInChanged);
    auth->signOut();
    awaitTask(auth->verifyCode(email, u"1"_qs)); // back to a known state with fresh tokens
    StoredSession::put(*m_secrets, oldAccess, oldRefresh);
    signedInChanges.clear();

    LogCapture log(Logger::auth().categoryName());
    QCOMPARE(awaitTask(auth->refreshSession()), result);
    QCOMPARE(log.lines().value(0), logLine);
    QCOMPARE(auth->isSignedIn(), !signedOut);
    QCOMPARE(signedInChanges.count(), signedOut ? 1 : 0);
    if (signedOut) {
        QCOMPARE(auth->email(), std::nullopt);
        QCOMPARE(m_secrets->count(), 0);
        QCOMPARE(log.lines().value(1), LogCapture::line(QtInfoMsg, AuthClient::signedOutLog));
    } else if (result) {
        QCOMPARE(storedAccess(), newAccess);
        QCOMPARE(storedRefresh(), oldRefresh);
    } else {
        QCOMPARE(storedAccess(), oldAccess);
        QCOMPARE(storedRefresh(), oldRefresh);
    }
    const BackendDouble::Request request = m_backend.requests(u"auth/v1/token"_qs).constLast();
    QCOMPARE(request.query.queryItemValue(u"grant_type"_qs), u"refresh_token"_qs);
    QCOMPARE(request.body, "{\"refresh_token\":\"" + oldRefresh.toUtf8() + "\"}");
    QCOMPARE(request.header("apikey"), QByteArray("anon-key"));
    QVERIFY(request.header("Authorization").isEmpty());
    QCOMPARE(m_manager->requestedTimeouts.constLast(), 30000);
}

void TestAuthClient::concurrentRefreshesShareOneRequest()
{
    storeSession(30);
    auto auth = makeClient();
    QList<std::optional<std::optional<QMap<QString, QString>>>> answers(5);
    for (auto &answer : answers)
        captureResult(auth->authorizedHeaders(), &answer);
    QTRY_VERIFY(std::all_of(answers.cbegin(), answers.cend(), [](const auto &a) { return a.has_value(); }));
    QCOMPARE(m_backend.tokenRequests(), 1);
    QTRY_COMPARE(m_secrets->writes, 1);
    const QString expected = u"Bearer "_qs + *storedAccess();
    for (const auto &answer : answers) {
        QVERIFY(answer->has_value());
        QCOMPARE((**answer).value(u"Authorization"_qs), expected);
    }
    QVERIFY(auth->isSignedIn());
    QCOMPARE(m_secrets->writes, 1);
}

void TestAuthClient::concurrentRejectedRefreshSignsOutOnce()
{
    m_secrets->put(accessAccount, token(30).toUtf8());
    m_secrets->put(refreshAccount, "spent-long-ago");
    auto auth = makeClient();
    QSignalSpy signedInChanges(auth.get(), &AuthClient::isSignedInChanged);
    LogCapture log(Logger::auth().categoryName());
    QList<std::optional<std::optional<QMap<QString, QString>>>> answers(5);
    for (auto &answer : answers)
        captureResult(auth->authorizedHeaders(), &answer);
    QTRY_VERIFY(std::all_of(answers.cbegin(), answers.cend(), [](const auto &a) { return a.has_value(); }));
    for (const auto &answer : answers)
        QCOMPARE(*answer, std::nullopt);
    QCOMPARE(m_backend.tokenRequests(), 1);
    QCOMPARE(signedInChanges.count(), 1);
    QCOMPARE(log.count(LogCapture::line(QtInfoMsg, AuthClient::signedOutLog)), 1);
    QCOMPARE(m_secrets->count(), 0);
}

void TestAuthClient::aRefreshStoredLateKeepsItsSession_data()
{
    QTest::addColumn<int>("refusal"); // the keyring's failure code for the write once it answers; 0: none
    QTest::addColumn<bool>("givenUp"); // the keyring's library gives up on the write first
    QTest::newRow("stored after 8 s") << 0 << false;
    QTest::newRow("refused after 8 s") << 4 << false;
    QTest::newRow("stored after the library gave up") << 0 << true;
    QTest::newRow("refused after the library gave up") << 4 << true;
}

// The backend spends the stored refresh token as it answers a refresh: the session of its answer
// is the only good one from then on, however late the keyring stores it, and even when the keyring
// refuses it.
void TestAuthClient::aRefreshStoredLateKeepsItsSession()
{
    using namespace std::chrono_literals;
    QFETCH(int, refusal);
    QFETCH(bool, givenUp);
    storeSession(3600);
    const QByteArray oldAccess = storedAccess()->toUtf8();
    const QString spent = *storedRefresh();
    auto auth = makeClient();
    QVERIFY(auth->isSignedIn());
    QSignalSpy signedInChanges(auth.get(), &AuthClient::isSignedInChanged);
    LogCapture securityLog(Logger::security().categoryName());
    LogCapture authLog(Logger::auth().categoryName());

    // The keyring reads at once and writes slowly, as one starved of CPU.
    m_secrets->hold(Operation::write);
    std::optional<bool> refreshed;
    captureResult(auth->refreshSession(), &refreshed);
    QTRY_COMPARE(m_secrets->held(), 1);
    m_clock->advance(8s);
    QCoreApplication::processEvents();
    QVERIFY(!refreshed.has_value());
    QCOMPARE(securityLog.messages(Logger::security().categoryName()).filter(KeychainStore::lateLog).size(), 1);
    QVERIFY(UnfinishedWork::count() > 0);
    if (givenUp) {
        // No answer: the write is asked again, and the refresh still waits for the keyring.
        m_secrets->timeOut();
        QTRY_COMPARE(m_secrets->timeOuts, 1);
        m_clock->advance(KeychainStore::askAgainPause);
        QTRY_COMPARE(m_secrets->held(), 1);
        QVERIFY(!refreshed.has_value());
        QVERIFY(UnfinishedWork::count() > 0);
        QVERIFY(securityLog.messages(Logger::security().categoryName())
                    .filter(QLatin1StringView(KeychainStore::writeFailedLog))
                    .isEmpty());
    }
    // Already the session in use.
    const std::optional<QString> usedWhileLate = awaitTask(auth->validAccessToken());
    QVERIFY(usedWhileLate && usedWhileLate->toUtf8() != oldAccess);

    if (refusal)
        m_secrets->failure
            = [refusal](Operation operation, const QString &) { return operation == Operation::write ? refusal : 0; };
    m_secrets->release();
    // The pass of the event loop that takes the keyring's answer, then the deletions it deferred
    // before anything else queued in that pass: the order of a slow pass under QTest's waits, or of
    // a nested event loop that returns.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(refreshed.has_value());
    QCOMPARE(*refreshed, !refusal);
    QCOMPARE(UnfinishedWork::count(), 0);
    if (refusal) {
        QCOMPARE(authLog.lines(),
            QStringList { LogCapture::line(
                QtCriticalMsg, AuthClient::refreshFailedLog, u": Keychain operation failed (error 4).") });
        // A write the library gave up on, carried out at the release, stored the new pair after
        // all; one refused left the old one. Never one token of each.
        const std::optional<SessionTokens> kept = StoredSession::of(*m_secrets);
        QVERIFY(kept);
        if (givenUp)
            QVERIFY(kept->accessToken.toUtf8() != oldAccess && kept->refreshToken != spent);
        else
            QVERIFY(kept->accessToken.toUtf8() == oldAccess && kept->refreshToken == spent);
        m_secrets->failure = nullptr;
    } else {
        QCOMPARE(authLog.lines(), QStringList { LogCapture::line(QtInfoMsg, AuthClient::refreshedLog) });
        QVERIFY(storedAccess()->toUtf8() != oldAccess);
    }
    const std::optional<QString> used = awaitTask(auth->validAccessToken());
    QVERIFY(used && used->toUtf8() != oldAccess);

    // The next refresh offers the new refresh token, which the backend takes.
    QVERIFY(awaitTask(auth->refreshSession()));
    QCOMPARE(m_backend.tokenRequests(), 2);
    QVERIFY(
        m_backend.requests(u"auth/v1/token"_qs).constLast().body != "{\"refresh_token\":\"" + spent.toUtf8() + "\"}");
    QVERIFY(auth->isSignedIn());
    QCOMPARE(signedInChanges.count(), 0);
    const std::optional<QString> stored = storedRefresh();
    QVERIFY(stored && *stored != spent);
}

// A keyring that never stores a refresh's tokens keeps no request waiting for them, also when
// the access token expires an hour on and wants another refresh: that one spends the token the
// backend issued last, and the keyring, once it runs again, ends with the newest session.
void TestAuthClient::aKeyringThatNeverStoresHoldsNoRequest()
{
    using namespace std::chrono_literals;
    storeSession(30);
    auto auth = makeClient();
    m_secrets->hold(Operation::write);
    const std::optional<QString> first = awaitTask(auth->validAccessToken());
    QVERIFY(first.has_value());
    QCOMPARE(m_backend.tokenRequests(), 1);
    QTRY_COMPARE(m_secrets->held(), 1);
    m_clock->advance(KeychainStore::timeout);
    m_secrets->timeOut();
    QTRY_COMPARE(m_secrets->timeOuts, 1);
    m_clock->advance(KeychainStore::askAgainPause);
    QTRY_COMPARE(m_secrets->held(), 1);

    // Two hours on (the double's tokens last one): refreshed again at once, with the new token.
    m_clock->advance(2h);
    const std::optional<QString> second = awaitTask(auth->validAccessToken());
    QVERIFY(second.has_value());
    QCOMPARE(m_backend.tokenRequests(), 2);
    // The double answers a spent refresh token with a refusal: this one was the new one.
    const auto sent = [this](int i) {
        return m_backend.requests(u"auth/v1/token"_qs).at(i).json().value(u"refresh_token").toString();
    };
    QVERIFY(sent(1) != sent(0));
    QVERIFY(auth->isSignedIn());
    QVERIFY(UnfinishedWork::count() > 0);

    m_secrets->release();
    QTRY_COMPARE(UnfinishedWork::count(), 0);
    QCOMPARE(storedAccess(), *second);
    // The next launch offers the newest refresh token, which the backend takes.
    QVERIFY(awaitTask(auth->refreshSession()));
    QCOMPARE(m_backend.tokenRequests(), 3);
}

void TestAuthClient::aSignOutWhileASessionIsStoredLateStands_data()
{
    QTest::addColumn<bool>("signIn"); // else a refresh
    QTest::addColumn<bool>("givenUp"); // the keyring's library gave up on the write before the sign-out
    QTest::newRow("refresh") << false << false;
    QTest::newRow("sign-in") << true << false;
    QTest::newRow("refresh, the library gave up") << false << true;
    QTest::newRow("sign-in, the library gave up") << true << true;
}

// A sign-out while the keyring is late to store a session the backend has issued stands: the
// refresh or the sign-in does not finish, and what the keyring writes after the sign-out's
// deletions is removed again.
void TestAuthClient::aSignOutWhileASessionIsStoredLateStands()
{
    using namespace std::chrono_literals;
    QFETCH(bool, signIn);
    QFETCH(bool, givenUp);
    storeSession(3600);
    auto auth = makeClient();
    QVERIFY(auth->isSignedIn());
    QSignalSpy signedInChanges(auth.get(), &AuthClient::isSignedInChanged);
    m_secrets->hold(Operation::write);
    std::optional<bool> finished;
    captureResult(signIn ? auth->verifyCode(u"bob@example.com"_qs, u"123456"_qs) : auth->refreshSession(), &finished);
    QTRY_COMPARE(m_secrets->held(), 1);
    m_clock->advance(8s);
    QCoreApplication::processEvents();
    QVERIFY(!finished.has_value());
    // The keyring carries the write out once it runs again, whatever its library told.
    if (givenUp) {
        m_secrets->timeOut();
        QTRY_COMPARE(m_secrets->timeOuts, 1);
    }

    auth->signOut();
    // The deletions are answered at once, or after the write given up on; the write lands
    // before the program's last deletion either way.
    if (!givenUp)
        QCOMPARE(m_secrets->count(), 0);
    m_clock->advance(KeychainStore::askAgainPause);
    QCOMPARE(m_secrets->writes, 0);
    m_secrets->release();
    QTRY_VERIFY(finished.has_value());
    QCOMPARE(*finished, false);
    QCOMPARE(m_secrets->writes, 1);
    QTRY_COMPARE(m_secrets->count(), 0);
    QVERIFY(!auth->isSignedIn());
    QCOMPARE(auth->email(), std::nullopt);
    QCOMPARE(signedInChanges.count(), 1);
    QCOMPARE(auth->lastError(), std::nullopt);
    QCOMPARE(awaitTask(auth->validAccessToken()), std::nullopt);
    // The program's own deletion after the write, answered once the keyring runs again.
    QTRY_COMPARE(UnfinishedWork::count(), 0);
    QTRY_VERIFY(!auth->isLoading());
}

void TestAuthClient::theEndOfARunWaitsForTheSessionUnderWay_data()
{
    QTest::addColumn<bool>("signIn"); // else a refresh
    QTest::addColumn<bool>("keyringAnswers"); // within the end's bound
    QTest::addColumn<bool>("writeLate"); // the keyring reads at once, and writes past its own limit
    QTest::newRow("refresh") << false << true << false;
    QTest::newRow("sign-in") << true << true << false;
    QTest::newRow("refresh, the keyring silent") << false << false << false;
    QTest::newRow("refresh, its write late") << false << true << true;
    QTest::newRow("sign-in, its write late") << true << true << true;
    QTest::newRow("refresh, its write unanswered") << false << false << true;
}

void TestAuthClient::theEndOfARunWaitsForTheSessionUnderWay()
{
    using namespace std::chrono_literals;
    QFETCH(bool, signIn);
    QFETCH(bool, keyringAnswers);
    QFETCH(bool, writeLate);
    storeSession(3600);
    const QString spent = *storedRefresh();
    auto auth = makeClient();
    QCOMPARE(UnfinishedWork::count(), 0);
    m_secrets->silent = !keyringAnswers && !writeLate;
    if (writeLate)
        m_secrets->hold(Operation::write);

    // Left running: the run ends while the backend is still to answer.
    if (signIn)
        auth->verifyCode(email, u"123456"_qs);
    else
        auth->refreshSession();
    QVERIFY(UnfinishedWork::count() > 0);
    if (writeLate) {
        // Past the keyring's own limit the write goes on, and so does the work.
        QTRY_COMPARE(m_secrets->held(), 1);
        m_clock->advance(8s);
        QCoreApplication::processEvents();
        QVERIFY(UnfinishedWork::count() > 0);
        if (keyringAnswers)
            QTimer::singleShot(100ms, this, [this] { m_secrets->release(); });
    }
    // Far more than the answer takes, for a loaded machine; a silent keyring is waited for no
    // longer than asked.
    QCOMPARE(UnfinishedWork::finish(keyringAnswers ? 10s : 100ms), keyringAnswers);
    if (keyringAnswers) {
        QVERIFY(auth->isSignedIn());
        const std::optional<QString> stored = storedRefresh();
        QVERIFY(stored && !stored->isEmpty() && *stored != spent);
        QCOMPARE(m_backend.requests().size(), 1);
    } else if (writeLate) {
        // Still under way until the keyring answers.
        QVERIFY(UnfinishedWork::count() > 0);
        m_secrets->release();
        QTRY_COMPARE(UnfinishedWork::count(), 0);
        QVERIFY(auth->isSignedIn());
        QVERIFY(storedRefresh() != spent);
    } else {
        // The keyring's own time-out ends the work.
        m_clock->advance(KeychainStore::timeout);
        QTRY_COMPARE(UnfinishedWork::count(), 0);
    }
}

void TestAuthClient::headers()
{
    storeSession(3600);
    auto auth = makeClient();
    const QString stored = *storedAccess();
    const QMap<QString, QString> signedIn { { u"Authorization"_qs, u"Bearer "_qs + stored },
        { u"apikey"_qs, u"anon-key"_qs } };
    QCOMPARE(awaitTask(auth->authorizedHeaders()), signedIn);
    QCOMPARE(awaitTask(auth->headersAllowingAnonymous()), signedIn);

    // Configured, no stored token: no request, only the public key.
    auth->signOut();
    const QMap<QString, QString> anonymous { { u"apikey"_qs, u"anon-key"_qs } };
    QCOMPARE(awaitTask(auth->authorizedHeaders()), std::nullopt);
    QCOMPARE(awaitTask(auth->headersAllowingAnonymous()), anonymous);
    QCOMPARE(awaitTask(auth->refreshSession()), false);

    // Unconfigured (no address): a stored session gives no token, the key still goes out.
    storeSession(3600);
    auto unconfigured = makeClient(QUrl(u"backend"_qs));
    QCOMPARE(awaitTask(unconfigured->authorizedHeaders()), std::nullopt);
    QCOMPARE(awaitTask(unconfigured->headersAllowingAnonymous()), anonymous);
    auto keyless = makeClient(QUrl(u"backend"_qs), QString());
    QVERIFY(awaitTask(keyless->headersAllowingAnonymous()).isEmpty());
    QCOMPARE(m_backend.requests().size(), 0);
}

void TestAuthClient::signOutWhenSignedOut()
{
    auto auth = makeClient();
    QSignalSpy signedIn(auth.get(), &AuthClient::isSignedInChanged);
    QSignalSpy emailChanged(auth.get(), &AuthClient::emailChanged);
    LogCapture log(Logger::auth().categoryName());
    auth->signOut();
    QCOMPARE(log.lines(), QStringList { LogCapture::line(QtInfoMsg, AuthClient::signedOutLog) });
    QCOMPARE(signedIn.count(), 0);
    QCOMPARE(emailChanged.count(), 0);
    QCOMPARE(m_backend.requests().size(), 0);
}

// A refresh keeps the session's account, whatever e-mail its reply names; a sign-in, a sign-out
// and a code verified for another account change it, and say so before anything else changes.
// Accounts are told apart by the identifier their tokens carry: a new address of the same one is
// a rename, never a change of account.
void TestAuthClient::onlyAnotherAccountIsAChangeOfAccount()
{
    storeSession(-60);
    QStringList heard;
    auto auth = makeClient();
    QTRY_VERIFY(!auth->isRestoring());
    QVERIFY(auth->isSignedIn());
    QCOMPARE(auth->userID(), BackendDouble::userIDOf(email));
    connect(auth.get(), &AuthClient::accountChanged, this, [&] { heard << u"account"_qs; });
    connect(auth.get(), &AuthClient::isSignedInChanged, this, [&] { heard << u"signed in"_qs; });
    connect(auth.get(), &AuthClient::emailChanged, this, [&] { heard << u"email"_qs; });
    connect(auth.get(), &AuthClient::accountRenamed, this,
        [&](const QString &from, const QString &to) { heard << u"renamed %1 to %2"_qs.arg(from, to); });
    // The launch's refresh of the expired session; the double's reply names another address (and
    // another identifier): still the session's account.
    QTRY_COMPARE(m_backend.tokenRequests(), 1);
    QTRY_COMPARE(auth->email(), u"user@example.com"_qs);
    QCOMPARE(heard, (QStringList { u"email"_qs, u"renamed %1 to user@example.com"_qs.arg(email) }));
    heard.clear();
    QVERIFY(awaitTask(auth->refreshSession()));
    QCOMPARE(heard, QStringList());

    auth->signOut();
    QCOMPARE(heard, (QStringList { u"account"_qs, u"signed in"_qs, u"email"_qs }));
    QCOMPARE(auth->userID(), std::nullopt);
    heard.clear();
    QVERIFY(awaitTask(auth->verifyCode(u"bob@example.com"_qs, u"123456"_qs)));
    QCOMPARE(heard, (QStringList { u"account"_qs, u"email"_qs, u"signed in"_qs }));
    heard.clear();
    QVERIFY(awaitTask(auth->verifyCode(u"bob@example.com"_qs, u"123456"_qs)));
    QCOMPARE(heard, QStringList());
    QVERIFY(awaitTask(auth->verifyCode(u"carol@example.com"_qs, u"123456"_qs)));
    QCOMPARE(heard, (QStringList { u"account"_qs, u"email"_qs }));
    heard.clear();
    // Carol's account under the address she gave it since.
    m_backend.setReply(u"auth/v1/verify"_qs,
        m_backend.sessionReply(u"carol.new@example.com"_qs, BackendDouble::userIDOf(u"carol@example.com"_qs)));
    QVERIFY(awaitTask(auth->verifyCode(u"carol.new@example.com"_qs, u"123456"_qs)));
    QCOMPARE(heard, (QStringList { u"email"_qs, u"renamed carol@example.com to carol.new@example.com"_qs }));
    // Another account under the address Carol gave up.
    heard.clear();
    m_backend.setReply(u"auth/v1/verify"_qs, m_backend.sessionReply(u"carol@example.com"_qs, u"user-dave"_qs));
    QVERIFY(awaitTask(auth->verifyCode(u"carol@example.com"_qs, u"123456"_qs)));
    QCOMPARE(heard, (QStringList { u"account"_qs, u"email"_qs }));
    QCOMPARE(auth->userID(), u"user-dave"_qs);
}

void TestAuthClient::signInRequests_data()
{
    QTest::addColumn<bool>("verifying");
    QTest::addColumn<int>("status"); // 0: no answer in time, -1: nobody listening
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: success
    const QString rejectedAddress = u"That email address wasn't accepted."_qs;
    const QString rejectedCode = u"That code didn't work. Check it, or ask for a new one."_qs;
    const QString wait = u"Please wait a minute before asking for another code."_qs;
    const QString offline = u"Couldn't reach Tavro. Check your internet connection."_qs;
    const QString other = u"Something went wrong. Please try again."_qs;
    for (const bool verifying : { false, true }) {
        const char *name = verifying ? "verify" : "request";
#define row(what) QTest::addRow("%s %s", name, what)
        row("200") << verifying << 200 << QByteArray() << QString();
        for (const int status : { 400, 401, 403, 422 })
            QTest::addRow("%s %d", name, status)
                << verifying << status << QByteArray("{}") << (verifying ? rejectedCode : rejectedAddress);
        row("429") << verifying << 429 << QByteArray("{}") << wait;
        row("404") << verifying << 404 << QByteArray("{}") << other;
        row("500") << verifying << 500 << QByteArray("{}") << other;
        row("closed port") << verifying << -1 << QByteArray() << offline;
        row("time-out") << verifying << 0 << QByteArray() << offline;
#undef row
    }
    QTest::newRow("verify 200 without access_token") << true << 200 << QByteArray("{\"user\":null}") << other;
}

void TestAuthClient::signInRequests()
{
    QFETCH(bool, verifying);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const QString endpoint = verifying ? u"auth/v1/verify"_qs : u"auth/v1/otp"_qs;
    if (status > 0 && !body.isEmpty())
        m_backend.setReply(endpoint, BackendDouble::Reply { status, body, "application/json", 0 });
    if (status == 0)
        m_backend.setReply(endpoint, BackendDouble::Reply { 200, "{}", "application/json", 3000 });
    QUrl url = m_backend.baseURL();
    if (status == -1) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url.setPort(closed.serverPort());
    }
    auto auth = makeClient(url);
    QSignalSpy loading(auth.get(), &AuthClient::isLoadingChanged);

    bool loadingDuring = false;
    std::optional<bool> result;
    [](AuthClient &auth, bool verifying, bool &during, std::optional<bool> &result) -> QCoro::Task<> {
        QCoro::Task<bool> task = verifying ? auth.verifyCode(email, u"123456"_qs) : auth.requestCode(email);
        during = auth.isLoading() && !auth.lastError();
        result = co_await std::move(task);
        // Still set when the caller has its answer; it falls just after.
        during = during && auth.isLoading();
    }(*auth, verifying, loadingDuring, result);
    QTRY_VERIFY(result.has_value());
    QVERIFY(loadingDuring);
    QTRY_VERIFY(!auth->isLoading());
    QCOMPARE(loading.count(), 2);

    QCOMPARE(*result, error.isEmpty());
    QCOMPARE(auth->lastError(), error.isEmpty() ? std::nullopt : std::optional<QString>(error));
    QCOMPARE(auth->isSignedIn(), verifying && error.isEmpty());
    if (!error.isEmpty() || !verifying)
        QCOMPARE(m_secrets->count(), 0);
    if (status != -1)
        QCOMPARE(m_manager->requestedTimeouts.constLast(), 30000);
}

void TestAuthClient::requestsAsSent()
{
    auto auth = makeClient();
    QVERIFY(awaitTask(auth->requestCode(u" Amy@Example.com "_qs)));
    const BackendDouble::Request code = m_backend.requests(u"auth/v1/otp"_qs).constLast();
    const QByteArray codeBody = "{\"email\":\" Amy@Example.com \",\"create_user\":true}";
    QCOMPARE(code.method, QByteArray("POST"));
    QCOMPARE(code.body, codeBody);
    QCOMPARE(code.header("apikey"), QByteArray("anon-key"));
    QCOMPARE(code.header("User-Agent"), QByteArray("Tavro/1.0"));
    QCOMPARE(code.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(code.header("Authorization").isEmpty());

    QVERIFY(awaitTask(auth->verifyCode(u" Amy@Example.com "_qs, u"\t 123456 \n"_qs)));
    const BackendDouble::Request verify = m_backend.requests(u"auth/v1/verify"_qs).constLast();
    QCOMPARE(verify.body, QByteArray("{\"type\":\"email\",\"email\":\" Amy@Example.com \",\"token\":\"123456\"}"));
    QCOMPARE(verify.header("apikey"), QByteArray("anon-key"));
    QVERIFY(verify.header("Authorization").isEmpty());
}

void TestAuthClient::verificationReplies()
{
    auto auth = makeClient();
    StoredSession::put(*m_secrets, u"earlier-access"_qs, u"earlier-refresh"_qs);
    QSignalSpy signedIn(auth.get(), &AuthClient::isSignedInChanged);
    // Whoever hears of the sign-in can already tell whose account it is.
    std::optional<QString> emailWhenSignedIn;
    connect(auth.get(), &AuthClient::isSignedInChanged, this, [&] { emailWhenSignedIn = auth->email(); });
    const QString access = token(3600, u"zed@example.com"_qs);
    // "refresh_token" null keeps the stored one; no "user" takes the typed address.
    m_backend.setReply(u"auth/v1/verify"_qs,
        BackendDouble::json({ { u"access_token"_qs, access }, { u"refresh_token"_qs, QJsonValue::Null } }));
    LogCapture log(Logger::auth().categoryName());
    QVERIFY(awaitTask(auth->verifyCode(u"typed@example.com"_qs, u"123456"_qs)));
    QVERIFY(auth->isSignedIn());
    QCOMPARE(signedIn.count(), 1);
    QCOMPARE(auth->email(), u"typed@example.com"_qs);
    QCOMPARE(emailWhenSignedIn, u"typed@example.com"_qs);
    QCOMPARE(storedAccess(), access);
    QCOMPARE(storedRefresh(), u"earlier-refresh"_qs);
    QCOMPARE(log.lines(), QStringList { LogCapture::line(QtInfoMsg, AuthClient::signedInLog) });

    // A reply that names the user wins over the typed address.
    m_backend.reset();
    QVERIFY(awaitTask(auth->verifyCode(u"typed@example.com"_qs, u"123456"_qs)));
    QCOMPARE(auth->email(), u"typed@example.com"_qs);
    m_backend.setReply(u"auth/v1/verify"_qs, m_backend.sessionReply(u"named@example.com"_qs));
    QVERIFY(awaitTask(auth->verifyCode(u"typed@example.com"_qs, u"123456"_qs)));
    QCOMPARE(auth->email(), u"named@example.com"_qs);

    // A failed verification keeps the session it had.
    m_backend.setReply(u"auth/v1/verify"_qs, BackendDouble::Reply { 401, "{}", "application/json", 0 });
    const auto tokensBefore = m_secrets->values();
    QVERIFY(!awaitTask(auth->verifyCode(u"typed@example.com"_qs, u"000000"_qs)));
    QVERIFY(auth->isSignedIn());
    QCOMPARE(m_secrets->values(), tokensBefore);
}

void TestAuthClient::loadingLastsUntilEveryRequestIsAnswered()
{
    m_backend.setReply(u"auth/v1/otp"_qs, BackendDouble::Reply { 200, "{}", "application/json", 0 });
    m_backend.setReply(u"auth/v1/verify"_qs, BackendDouble::Reply { 400, "{}", "application/json", 1500 });
    auto auth = makeClient();
    std::optional<bool> slow;
    std::optional<bool> quick;
    captureResult(auth->verifyCode(email, u"123456"_qs), &slow);
    captureResult(auth->requestCode(email), &quick);
    QTRY_VERIFY(quick.has_value());
    QTest::qWait(100);
    QVERIFY(!slow.has_value());
    QVERIFY(auth->isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(slow.has_value(), 5000);
    QTRY_VERIFY(!auth->isLoading());
}

void TestAuthClient::unconfiguredSendsNothing()
{
    auto auth = makeClient(m_backend.baseURL(), QString());
    for (const bool verifying : { false, true }) {
        std::optional<bool> result;
        captureResult(verifying ? auth->verifyCode(email, u"123456"_qs) : auth->requestCode(email), &result);
        QCOMPARE(result, false);
        QVERIFY(auth->isLoading());
        QCOMPARE(auth->lastError(), u"Sign-in is not available in this build yet."_qs);
        QTRY_VERIFY(!auth->isLoading());
    }
    QCOMPARE(m_backend.requests().size(), 0);
}

void TestAuthClient::failedStorageLeavesNoMixedSession()
{
    auto auth = makeClient();
    StoredSession::put(*m_secrets, u"earlier-access"_qs, u"other-accounts-refresh"_qs);
    // The keyring refuses the write of the session: the earlier one stays whole.
    m_secrets->failure = [](Operation operation, const QString &) { return operation == Operation::write ? 4 : 0; };
    LogCapture log(Logger::auth().categoryName());
    QVERIFY(!awaitTask(auth->verifyCode(email, u"123456"_qs)));
    QCOMPARE(auth->lastError(), u"Something went wrong. Please try again."_qs);
    QVERIFY(!auth->isSignedIn());
    QCOMPARE(storedAccess(), u"earlier-access"_qs);
    QCOMPARE(storedRefresh(), u"other-accounts-refresh"_qs);
    QCOMPARE(m_secrets->count(), 1);
    QCOMPARE(log.lines(),
        QStringList { LogCapture::line(
            QtCriticalMsg, AuthClient::verificationFailedLog, u": Keychain operation failed (error 4).") });
}

void TestAuthClient::logsHoldNoSecrets()
{
    LogCapture log;
    QLoggingCategory::setFilterRules(u"com.tavro.app.*.debug=true"_qs);
    m_secrets->put(accessAccount, token(-10).toUtf8());
    m_secrets->put(refreshAccount, m_backend.issueRefreshToken().toUtf8());
    QStringList secrets { email, QString::fromUtf8(*m_secrets->item(accessAccount)),
        QString::fromUtf8(*m_secrets->item(refreshAccount)), u"424242"_qs };
    auto auth = makeClient();
    QVERIFY(m_backend.waitForRequests(u"auth/v1/token"_qs, 1));
    QTRY_VERIFY(!m_secrets->values().contains(secrets.at(2).toUtf8()));
    QVERIFY(awaitTask(auth->requestCode(email)));
    QVERIFY(awaitTask(auth->verifyCode(email, u"424242"_qs)));
    m_backend.setReply(u"auth/v1/verify"_qs, BackendDouble::Reply { 500, "{}", "application/json", 0 });
    QVERIFY(!awaitTask(auth->verifyCode(email, u"424242"_qs)));
    for (const QByteArray &value : m_secrets->values())
        secrets << QString::fromUtf8(value);
    m_secrets->failAll(4);
    QCOMPARE(awaitTask(auth->validAccessToken()), std::nullopt);
    m_secrets->failAll(0);
    auth->signOut();
    QLoggingCategory::setFilterRules(QString());

    const QString all = log.lines().join(u'\n');
    QVERIFY(all.contains(QLatin1StringView(AuthClient::signedInLog)));
    QVERIFY(all.contains(LogCapture::message(KeychainStore::readFailedLog, u" <private>")));
    for (const QString &secret : secrets)
        QVERIFY2(!all.contains(secret), qPrintable(secret));
}

QTEST_GUILESS_MAIN(TestAuthClient)
#include "tst_AuthClient.moc"
