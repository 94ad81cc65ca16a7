#include "App/TavroApp.h"
#include "Foundation/UserDefaults.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Security/KeychainStore.h"
#include "Services/Usage/UsageStore.h"
#include "support/BackendDouble.h"
#include "support/StoredSession.h"
#include "support/TavroAppRig.h"

#include <QElapsedTimer>
#include <QTest>

// The launch settles the sign-in session before start-up and the first window read it.
class TestSessionAtLaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startUpSeesTheRestoredSession();
    void aLateKeyringHoldsTheLaunchBrieflyThenSignsIn();
    void withoutAServiceTheKeyringIsNotWaitedFor();
    void signInWorkRunsWithoutAWindow();
};

void TestSessionAtLaunch::startUpSeesTheRestoredSession()
{
    TavroAppRig rig;
    rig.accountService = true;
    const qint64 expiry = rig.rig.clock.now().toSecsSinceEpoch() + 3600;
    rig.secrets.put(AuthClient::accessTokenAccount, BackendDouble::jwt(u"amy@example.com"_qs, expiry));
    rig.secrets.put(AuthClient::refreshTokenAccount, "refresh");
    TavroApp &app = rig.launch();
    QVERIFY(app.authClient().isSignedIn());
    QCOMPARE(app.authClient().email(), u"amy@example.com"_qs);
    QVERIFY(!app.authClient().isRestoring());
}

void TestSessionAtLaunch::aLateKeyringHoldsTheLaunchBrieflyThenSignsIn()
{
    TavroAppRig rig;
    rig.accountService = true;
    const qint64 expiry = rig.rig.clock.now().toSecsSinceEpoch() + 3600;
    StoredSession::put(
        rig.secrets, QString::fromLatin1(BackendDouble::jwt(u"amy@example.com"_qs, expiry)), u"refresh"_qs);
    rig.secrets.hold();
    QElapsedTimer elapsed;
    elapsed.start();
    TavroApp &app = rig.launch();
    // An awake keyring's time, not the keyring's own limit: the shortcut, registered after it,
    // is not held back by a keyring still unlocking.
    QVERIFY(elapsed.elapsed() >= TavroApp::sessionWaitLimit.count() * 95 / 100);
    QVERIFY(elapsed.elapsed() < KeychainStore::timeout.count());
    QVERIFY(!app.authClient().isSignedIn());

    // Past the keyring's own limit on the application's clock, and past its library's time-out
    // twice over, the session is still awaited, not taken for gone; the keyring keeps its item.
    rig.rig.clock.advance(std::chrono::seconds(7));
    for (int i = 0; i < 2; ++i) {
        rig.secrets.timeOut();
        QTRY_COMPARE(rig.secrets.timeOuts, i + 1);
        rig.rig.clock.advance(KeychainStore::askAgainPause);
        QTRY_COMPARE(rig.secrets.held(), 1);
    }
    QVERIFY(app.authClient().isRestoring());
    QVERIFY(!app.authClient().isSignedIn());
    QCOMPARE(rig.secrets.count(), 1);

    // The keyring answers: the session is taken up.
    rig.secrets.release();
    QTRY_VERIFY(!app.authClient().isRestoring());
    QVERIFY(app.authClient().isSignedIn());
    QCOMPARE(app.authClient().email(), u"amy@example.com"_qs);
}

// A build that names no account service has no session to settle: a keyring that never answers
// holds nothing up, and what it keeps stays there.
void TestSessionAtLaunch::withoutAServiceTheKeyringIsNotWaitedFor()
{
    TavroAppRig rig;
    const qint64 expiry = rig.rig.clock.now().toSecsSinceEpoch() + 3600;
    rig.secrets.put(AuthClient::accessTokenAccount, BackendDouble::jwt(u"amy@example.com"_qs, expiry));
    rig.secrets.silent = true;
    TavroApp &app = rig.launch();
    // Nothing was asked of the keyring, so nothing was waited for.
    QVERIFY(!app.authClient().isRestoring());
    QVERIFY(!app.authClient().isSignedIn());
    QCOMPARE(rig.secrets.count(), 1);
}

// No window is ever shown (Tavro started to the tray, or its window closed): a session the keyring
// gives late still makes the application ask whose data this is, and a sign-out still forgets the
// allowance and the pending questions.
void TestSessionAtLaunch::signInWorkRunsWithoutAWindow()
{
    TavroAppRig rig;
    rig.accountService = true;
    rig.rig.defaults.setValue(u"localDataOwner"_qs, u"bob@example.com"_qs);
    const qint64 expiry = rig.rig.clock.now().toSecsSinceEpoch() + 3600;
    StoredSession::put(
        rig.secrets, QString::fromLatin1(BackendDouble::jwt(u"amy@example.com"_qs, expiry)), u"refresh"_qs);
    rig.secrets.hold();
    TavroApp &app = rig.launch();
    QVERIFY(app.authClient().isRestoring());
    QCOMPARE(app.localData().pendingEmail(), std::nullopt);

    rig.secrets.release();
    QTRY_VERIFY(app.authClient().isSignedIn());
    QCOMPARE(app.localData().pendingEmail(), u"amy@example.com"_qs);

    app.usage().setQuota(CloudQuota { u"words"_qs, 100, 2000, 1900, std::nullopt, false });
    app.authClient().signOut();
    QCOMPARE(app.usage().quota(), std::nullopt);
    QCOMPARE(app.localData().pendingEmail(), std::nullopt);
}

QTEST_MAIN(TestSessionAtLaunch)
#include "tst_SessionAtLaunch.moc"
