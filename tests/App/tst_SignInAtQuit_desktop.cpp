#include "App/TavroApp.h"
#include "Foundation/Logger.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Security/KeychainStore.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <functional>
#include <optional>

// The sign-in of the real program across the end of a run, on the test desktop's keyring and the
// backend double: a session refreshed just as the run ends (the backend has spent the stored
// refresh token by then) is stored before the program ends, so the next launch is still signed
// in. The times the program took to end are printed.
class TestSignInAtQuit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sessionRefreshedAsTheRunEndsIsKept_data();
    void sessionRefreshedAsTheRunEndsIsKept();
    void refreshNeverAnsweredHoldsTheEndBriefly();
};

namespace {
using namespace ProgramUse;

const QString kEmail = u"ada@example.com"_qs;
const QString kTokenEndpoint = u"auth/v1/token"_qs;

// The session items of the test desktop's keyring: removed before and after, so that no other
// test starts signed in.
struct KeyringSession
{
    KeyringSession() { forget(); }
    ~KeyringSession() { forget(); }
    static void forget()
    {
        awaitTask(KeychainStore::shared().deleteItem(AuthClient::accessTokenAccount));
        awaitTask(KeychainStore::shared().deleteItem(AuthClient::refreshTokenAccount));
    }
    static void store(const QString &value, const QString &account)
    {
        awaitTask(KeychainStore::shared().set(value, account));
    }
    static std::optional<QString> read(const QString &account)
    {
        return awaitTask(KeychainStore::shared().get(account));
    }
};

// An access token that expired a minute ago: a launch finding it refreshes the session.
QString expiredAccessToken()
{
    return QString::fromLatin1(BackendDouble::jwt(kEmail, QDateTime::currentSecsSinceEpoch() - 60));
}

QString refreshTokenOf(const BackendDouble::Request &request)
{
    return request.json().value(u"refresh_token").toString();
}

QProcessEnvironment reaching(const BackendDouble &backend)
{
    QProcessEnvironment environment;
    environment.insert(u"SUPABASE_URL"_qs, backend.baseURL().toString());
    environment.insert(u"SUPABASE_ANON_KEY"_qs, u"anon-key"_qs);
    return environment;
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
    KeyringSession keyring;
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    const QString spent = backend.issueRefreshToken();
    KeyringSession::store(expiredAccessToken(), AuthClient::accessTokenAccount);
    KeyringSession::store(spent, AuthClient::refreshTokenAccount);

    // The launch refreshes the session; the backend's answer is held until the run ends.
    backend.holdReplies(kTokenEndpoint);
    {
        FrontApplication::Program tavro;
        QVERIFY2(tavro.start(reaching(backend)), qPrintable(tavro.logText()));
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
    const std::optional<QString> kept = KeyringSession::read(AuthClient::refreshTokenAccount);
    QVERIFY(kept.has_value());
    QVERIFY(*kept != spent);

    // An hour later its access token has expired too: the next launch refreshes the session
    // with the refresh token the quit kept, which the backend has not seen spent.
    KeyringSession::store(expiredAccessToken(), AuthClient::accessTokenAccount);
    FrontApplication::Program next;
    QVERIFY2(next.start(reaching(backend)), qPrintable(next.logText()));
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
    KeyringSession keyring;
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    KeyringSession::store(expiredAccessToken(), AuthClient::accessTokenAccount);
    KeyringSession::store(backend.issueRefreshToken(), AuthClient::refreshTokenAccount);
    backend.holdReplies(kTokenEndpoint);
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(reaching(backend)), qPrintable(tavro.logText()));
    QVERIFY2(backend.waitForRequests(kTokenEndpoint, 1, 20000), qPrintable(tavro.logText()));
    QVERIFY2(endBySignal(tavro, u"SIGTERM with a refresh never answered"_qs) >= 0, qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitCode(), 0);
    QVERIFY2(
        !tavro.takeLog(Logger::security(), TavroApp::unfinishedWorkLog, 2000).isNull(), qPrintable(tavro.logText()));
}

int main(int argc, char *argv[])
{
    TestSignInAtQuit test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_SignInAtQuit_desktop.moc"
