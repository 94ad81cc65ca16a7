#include "App/TavroApp.h"
#include "Foundation/Logger.h"
#include "Models/Account.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Security/KeychainStore.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"
#include "support/HeldKeyring.h"
#include "support/ProgramUse.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <optional>

// The sign-in of the real program across the end of a run, on the test desktop's keyring and the
// backend double: a session refreshed just as the run ends (the backend has spent the stored
// refresh token by then) is stored before the program ends, also by a keyring held still past its
// own limit, so the next launch is still signed in; the words of a collection push under way as
// the run ends are counted once. The times the program took to end are printed.
class TestSignInAtQuit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sessionRefreshedAsTheRunEndsIsKept_data();
    void sessionRefreshedAsTheRunEndsIsKept();
    void refreshNeverAnsweredHoldsTheEndBriefly();
    void sessionStoredPastTheKeyringsLimitIsKept_data();
    void sessionStoredPastTheKeyringsLimitIsKept();
    void collectionPushAtTheEndIsCountedOnce_data();
    void collectionPushAtTheEndIsCountedOnce();
};

namespace {
using namespace ProgramUse;

const QString kEmail = u"ada@example.com"_qs;
const QString kTokenEndpoint = u"auth/v1/token"_qs;
const QString kCollectionEndpoint = u"functions/v1/collection"_qs;

// An access token that expired a minute ago: a launch finding it refreshes the session.
constexpr qint64 kExpired = -60;
// An access token valid for the next hour: a launch finding it is signed in without a refresh.
constexpr qint64 kValid = 3600;

// The account record of a user who has dictated `unsynced` words on this computer since the
// collection was last synced, in the store of `tavro` before it is launched.
bool seedAccount(const FrontApplication::Program &tavro, qint64 allTime, qint64 unsynced)
{
    const QString folder = tavro.home.dataHome() + u"/Tavro"_qs;
    if (!QDir().mkpath(folder))
        return false;
    ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(folder + u"/Tavro.store"_qs));
    const QDateTime now = QDateTime::currentDateTime();
    auto account = std::make_shared<Account>(std::nullopt, 0, now, now, now);
    account->setWordsAllTime(allTime);
    account->setWordsAllTimeSeeded(true);
    account->setWordsUnsynced(unsynced);
    account->setCollectionAccount(kEmail);
    store.mainContext().insert(account);
    store.mainContext().save();
    return true;
}

qint64 wordsPushed(const BackendDouble::Request &push)
{
    return push.json().value(u"words_delta").toInteger();
}

QString refreshTokenOf(const BackendDouble::Request &request)
{
    return request.json().value(u"refresh_token").toString();
}

// Sends SIGTERM, as a logout does, runs `thenAtOnce`, and prints how long the program took to
// end (`when` says what it ended from); -1 when it did not end.
qint64 endBySignal(FrontApplication::Program &tavro, const QString &when, const std::function<void()> &thenAtOnce = {})
{
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    if (::kill(pid_t(tavro.process.processId()), SIGTERM) != 0)
        return -1;
    if (thenAtOnce)
        thenAtOnce();
    const qint64 took = timeToEnd(tavro, sinceSignal);
    printFigure(u"%1 ended Tavro in"_qs.arg(when), took);
    return took;
}

} // namespace

void TestSignInAtQuit::sessionRefreshedAsTheRunEndsIsKept_data()
{
    QTest::addColumn<bool>("signalFirst");
    QTest::newRow("SIGTERM as the refresh reply is on its way") << true;
    QTest::newRow("SIGTERM right after the refresh reply") << false;
}

void TestSignInAtQuit::sessionRefreshedAsTheRunEndsIsKept()
{
    QFETCH(bool, signalFirst);
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, kEmail);
    const QString spent = account.keepSession(kExpired);

    // The launch refreshes the session; the backend's answer is held until the run ends.
    backend.holdReplies(kTokenEndpoint);
    {
        FrontApplication::Program tavro;
        QVERIFY2(tavro.start(account.environment()), qPrintable(tavro.logText()));
        QVERIFY2(backend.waitForRequests(kTokenEndpoint, 1, 20000), qPrintable(tavro.logText()));
        QCOMPARE(refreshTokenOf(backend.requests(kTokenEndpoint).constFirst()), spent);
        const auto answer = [&backend] { backend.releaseHeld(kTokenEndpoint); };
        if (!signalFirst)
            answer();
        const qint64 took = endBySignal(tavro, QString::fromUtf8(QTest::currentDataTag()),
            signalFirst ? std::function<void()>(answer) : std::function<void()>());
        QVERIFY2(took >= 0, qPrintable(tavro.logText()));
        QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tavro.process.exitCode(), 0);
        QVERIFY2(!tavro.takeLog(Logger::auth(), AuthClient::refreshedLog, 2000).isNull(), qPrintable(tavro.logText()));
    }
    const std::optional<QString> kept = DesktopAccount::refreshToken();
    QVERIFY(kept.has_value());
    QVERIFY(*kept != spent);

    // An hour later its access token has expired too: the next launch refreshes the session
    // with the refresh token the quit kept, which the backend has not seen spent.
    account.keepAccessToken(kExpired);
    FrontApplication::Program next;
    QVERIFY2(next.start(account.environment()), qPrintable(next.logText()));
    QVERIFY2(backend.waitForRequests(kTokenEndpoint, 2, 20000), qPrintable(next.logText()));
    QCOMPARE(refreshTokenOf(backend.requests(kTokenEndpoint).at(1)), *kept);
    const int outcome
        = next.lines.takeAny({ FrontApplication::logLine(Logger::auth(), AuthClient::refreshedLog),
                                 FrontApplication::logLine(Logger::auth(), AuthClient::refreshRejectedLog) },
            20000);
    QVERIFY2(outcome == 0, qPrintable(next.logText()));

    // Nothing is under way now: the quit does not wait.
    QVERIFY2(endBySignal(next, u"SIGTERM with nothing under way"_qs) >= 0, qPrintable(next.logText()));
    QCOMPARE(next.process.exitCode(), 0);
}

// A backend that never answers the refresh: the run ends all the same, after the bounded wait,
// and the log says what may be lost.
void TestSignInAtQuit::refreshNeverAnsweredHoldsTheEndBriefly()
{
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, kEmail);
    account.keepSession(kExpired);
    backend.holdReplies(kTokenEndpoint);
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(account.environment()), qPrintable(tavro.logText()));
    QVERIFY2(backend.waitForRequests(kTokenEndpoint, 1, 20000), qPrintable(tavro.logText()));
    QVERIFY2(endBySignal(tavro, u"SIGTERM with a refresh never answered"_qs) >= 0, qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitCode(), 0);
    QVERIFY2(
        !tavro.takeLog(Logger::security(), TavroApp::unfinishedWorkLog, 2000).isNull(), qPrintable(tavro.logText()));
}

void TestSignInAtQuit::sessionStoredPastTheKeyringsLimitIsKept_data()
{
    QTest::addColumn<bool>("pastTheLibrary"); // the keyring's library has given up on the write by the end
    QTest::newRow("8 s into the write") << false;
    QTest::newRow("past the library's time-out") << true;
}

// The keyring held still as the refresh's answer comes (a desktop starved of CPU, a keyring
// swapping at a logout): the program waits for its write past the keyring's own limit, and past
// its library's time-out, which is no answer, the end of the run waits for it within its bound,
// and the next launch, its access token expired, refreshes with the token kept: never a new access
// token beside the spent refresh token.
void TestSignInAtQuit::sessionStoredPastTheKeyringsLimitIsKept()
{
    QFETCH(bool, pastTheLibrary);
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, kEmail);
    const QString spent = account.keepSession(kExpired);
    backend.holdReplies(kTokenEndpoint);
    {
        FrontApplication::Program tavro;
        QVERIFY2(tavro.start(account.environment()), qPrintable(tavro.logText()));
        QVERIFY2(backend.waitForRequests(kTokenEndpoint, 1, 20000), qPrintable(tavro.logText()));
        HeldKeyring keyring;
        QVERIFY2(keyring.isHeld(), "the test desktop's keyring daemon could not be stopped");
        QTRY_VERIFY(keyring.isStopped());
        backend.releaseHeld(kTokenEndpoint);
        QVERIFY2(
            !tavro.takeLog(Logger::security(), KeychainStore::lateLog, 20000).isNull(), qPrintable(tavro.logText()));
        if (pastTheLibrary) {
            // The library gives a write some 25 s per call to the keyring.
            QVERIFY2(!tavro.takeLog(Logger::security(), KeychainStore::askAgainLog, 90000).isNull(),
                qPrintable(tavro.logText()));
            QVERIFY2(!tavro.logged(Logger::security(), KeychainStore::writeFailedLog), qPrintable(tavro.logText()));
        } else {
            // Some 8 s into the write, the run ends.
            QTest::qWait(3000);
        }
        // The keyring answers half a second into the end of the run.
        const qint64 took = endBySignal(tavro,
            pastTheLibrary ? u"SIGTERM with the keyring held past its library's time-out"_qs
                           : u"SIGTERM with the keyring held past its limit"_qs,
            [&backend, &keyring] { QTimer::singleShot(500, &backend, [&keyring] { keyring.letGo(); }); });
        QVERIFY2(took >= 0, qPrintable(tavro.logText()));
        QCOMPARE(tavro.process.exitCode(), 0);
        QVERIFY2(!tavro.takeLog(Logger::auth(), AuthClient::refreshedLog, 2000).isNull(), qPrintable(tavro.logText()));
        QVERIFY2(!tavro.logged(Logger::auth(), AuthClient::refreshFailedLog), qPrintable(tavro.logText()));
    }
    const std::optional<QString> kept = DesktopAccount::refreshToken();
    QVERIFY(kept.has_value());
    QVERIFY(*kept != spent);

    account.keepAccessToken(kExpired);
    FrontApplication::Program next;
    QVERIFY2(next.start(account.environment()), qPrintable(next.logText()));
    QVERIFY2(backend.waitForRequests(kTokenEndpoint, 2, 20000), qPrintable(next.logText()));
    QCOMPARE(refreshTokenOf(backend.requests(kTokenEndpoint).at(1)), *kept);
    QVERIFY2(!next.takeLog(Logger::auth(), AuthClient::refreshedLog, 20000).isNull(), qPrintable(next.logText()));
    QVERIFY2(endBySignal(next, u"SIGTERM after the next launch's refresh"_qs) >= 0, qPrintable(next.logText()));
}

void TestSignInAtQuit::collectionPushAtTheEndIsCountedOnce_data()
{
    QTest::addColumn<QString>("end"); // "Ctrl+Q", "SIGTERM" or "kill -9"
    QTest::addColumn<int>("answerAfterMs"); // after the end began; -1: not before the program ended
    QTest::newRow("SIGTERM, the push answered 0.5 s later") << u"SIGTERM"_qs << 500;
    QTest::newRow("Ctrl+Q, the push answered 0.5 s later") << u"Ctrl+Q"_qs << 500;
    QTest::newRow("SIGTERM, the push held past the end") << u"SIGTERM"_qs << -1;
    QTest::newRow("kill -9, the push held past the end") << u"kill -9"_qs << -1;
}

// The backend counts a push as it arrives. A run that ends while the backend holds its answer
// waits for it (within the bound of the end of a run) and stores what it acknowledges; one never
// answered in time counts as acknowledged, from the moment it went out, also when the run is
// killed. Either way the next launch does not push the words again.
void TestSignInAtQuit::collectionPushAtTheEndIsCountedOnce()
{
    QFETCH(QString, end);
    QFETCH(int, answerAfterMs);
    const bool byKey = end == u"Ctrl+Q";
    const bool killed = end == u"kill -9";
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, kEmail);
    account.keepSession(kValid);
    backend.holdReplies(kCollectionEndpoint);

    FrontApplication::Program tavro;
    QVERIFY(seedAccount(tavro, 3046, 6));
    QVERIFY2(tavro.start(account.environment()), qPrintable(tavro.logText()));
    QVERIFY2(backend.waitForRequests(kCollectionEndpoint, 1, 20000), qPrintable(tavro.logText()));
    QCOMPARE(wordsPushed(backend.requests(kCollectionEndpoint).constFirst()), 6);
    QCOMPARE(backend.collectionWords(), 6);

    if (byKey)
        QVERIFY(FrontApplication::activateMainWindow(tavro.process.processId()));
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    if (byKey)
        FrontApplication::pressControlQ();
    else
        QVERIFY(::kill(pid_t(tavro.process.processId()), killed ? SIGKILL : SIGTERM) == 0);
    // The backend's answer a set time into the end of the run: the time is what is tested.
    if (answerAfterMs >= 0)
        QTimer::singleShot(answerAfterMs, &backend, [&backend] { backend.releaseHeld(kCollectionEndpoint); });
    const qint64 took = timeToEnd(tavro, sinceEnd);
    printFigure(u"%1: ended Tavro in"_qs.arg(QString::fromUtf8(QTest::currentDataTag())), took);
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    if (!killed) {
        QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tavro.process.exitCode(), 0);
    }
    backend.releaseHeld(kCollectionEndpoint);

    // The next launch, on the same store: what it pushes leaves out the words counted already.
    FrontApplication::Program next;
    QProcessEnvironment same = account.environment();
    same.insert(u"XDG_RUNTIME_DIR"_qs, tavro.runtime.path());
    same.insert(u"XDG_CONFIG_HOME"_qs, tavro.home.configHome());
    same.insert(u"XDG_DATA_HOME"_qs, tavro.home.dataHome());
    QVERIFY2(next.start(same), qPrintable(next.logText()));
    QVERIFY2(backend.waitForRequests(kCollectionEndpoint, 2, 20000), qPrintable(next.logText()));
    QCOMPARE(wordsPushed(backend.requests(kCollectionEndpoint).at(1)), 0);
    QCOMPARE(backend.collectionWords(), 6);
    QVERIFY2(endBySignal(next, u"SIGTERM after the next launch's push"_qs) >= 0, qPrintable(next.logText()));
}

int main(int argc, char *argv[])
{
    TestSignInAtQuit test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_SignInAtQuit_desktop.moc"
