#include "App/TavroApp.h"
#include "Services/Auth/AuthClient.h"
#include "support/BackendDouble.h"
#include "support/TavroAppRig.h"

#include <QElapsedTimer>
#include <QTest>

// The launch settles the sign-in session before start-up and the first window read it.
class TestSessionAtLaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startUpSeesTheRestoredSession();
    void aLateKeyringHoldsTheLaunchAtMostFiveSecondsThenSignsIn();
    void withoutAServiceTheKeyringIsNotWaitedFor();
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

void TestSessionAtLaunch::aLateKeyringHoldsTheLaunchAtMostFiveSecondsThenSignsIn()
{
    TavroAppRig rig;
    rig.accountService = true;
    const qint64 expiry = rig.rig.clock.now().toSecsSinceEpoch() + 3600;
    rig.secrets.put(AuthClient::accessTokenAccount, BackendDouble::jwt(u"amy@example.com"_qs, expiry));
    rig.secrets.hold();
    QElapsedTimer elapsed;
    elapsed.start();
    TavroApp &app = rig.launch();
    QVERIFY(elapsed.elapsed() >= 4900);
    QVERIFY(elapsed.elapsed() < 8000);
    QVERIFY(!app.authClient().isSignedIn());

    // Past the keyring's own limit on the application's clock the session is still awaited, not
    // taken for gone; the keyring keeps its items.
    rig.rig.clock.advance(std::chrono::seconds(7));
    QCoreApplication::processEvents();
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

QTEST_MAIN(TestSessionAtLaunch)
#include "tst_SessionAtLaunch.moc"
