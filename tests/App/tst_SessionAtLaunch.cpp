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
    void silentKeyringHoldsTheLaunchAtMostFiveSeconds();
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

void TestSessionAtLaunch::silentKeyringHoldsTheLaunchAtMostFiveSeconds()
{
    TavroAppRig rig;
    rig.accountService = true;
    const qint64 expiry = rig.rig.clock.now().toSecsSinceEpoch() + 3600;
    rig.secrets.put(AuthClient::accessTokenAccount, BackendDouble::jwt(u"amy@example.com"_qs, expiry));
    rig.secrets.silent = true;
    QElapsedTimer elapsed;
    elapsed.start();
    TavroApp &app = rig.launch();
    QVERIFY(elapsed.elapsed() >= 4900);
    QVERIFY(elapsed.elapsed() < 8000);
    QVERIFY(!app.authClient().isSignedIn());

    // The keyring's own wait ends on the application's clock; the session stays signed out and
    // the keyring keeps its items.
    rig.rig.clock.advance(std::chrono::seconds(5));
    QTRY_VERIFY(!app.authClient().isRestoring());
    QVERIFY(!app.authClient().isSignedIn());
    QCOMPARE(rig.secrets.count(), 1);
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
