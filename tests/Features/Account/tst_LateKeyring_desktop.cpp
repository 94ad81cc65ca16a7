#include "Foundation/Logger.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Security/KeychainStore.h"
#include "support/AtspiTree.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"
#include "support/HeldKeyring.h"

#include <QElapsedTimer>
#include <QTest>

// The real program launched while the test desktop's keyring daemon is held still, as a keyring
// still unlocking after login or waiting for its password: the kept session is not gone for
// that. Until the keyring answers the user is not asked to sign in; once it answers the session
// is taken up with nothing done by the user, and the Account tab shows the account's allowance,
// which the backend double serves.
namespace {

using AtspiTree::Node;
using Nodes = std::vector<Node>;

// The double's allowance: 1,900 of 2,000 words left.
const QString kCloudFigure = u"1,900 cloud words left"_qs;
const QString kWelcomeTitle = u"Welcome to Tavro"_qs;
const QString kEmailField = u"Email address"_qs;
// How long the keyring is held: well past the keyring's own limit at launch.
constexpr qint64 kHeldMs = 12000;

// Whatever of the sign-in sheet shows: its title or its e-mail field.
const Node *signInShowing(const Nodes &nodes)
{
    if (const Node *title = AtspiTree::showingNamed(nodes, kWelcomeTitle))
        return title;
    return AtspiTree::showingNamed(nodes, kEmailField);
}

} // namespace

class TestLateKeyringDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void aLateKeyringSignsNoOneOut_data();
    void aLateKeyringSignsNoOneOut();
};

void TestLateKeyringDesktop::aLateKeyringSignsNoOneOut_data()
{
    QTest::addColumn<qint64>("secondsAhead"); // of the kept access token
    QTest::addColumn<QByteArray>("takenUpLog");
    QTest::newRow("live token") << qint64(3600) << QByteArray(AuthClient::restoredLog);
    // Taken up, and refreshed for the allowance.
    QTest::newRow("expired token") << qint64(-60) << QByteArray(AuthClient::expiredLog);
}

void TestLateKeyringDesktop::aLateKeyringSignsNoOneOut()
{
    QFETCH(qint64, secondsAhead);
    QFETCH(QByteArray, takenUpLog);
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, u"ada@example.com"_qs);
    FrontApplication::Program tavro;
    QVERIFY(account.signIn(tavro));
    account.keepAccessToken(secondsAhead);

    QElapsedTimer held;
    held.start();
    HeldKeyring keyring;
    QVERIFY2(keyring.isHeld(), "the test desktop's keyring daemon could not be stopped");
    QTRY_VERIFY(keyring.isStopped());
    QVERIFY2(tavro.start(account.environment()), qPrintable(tavro.logText()));
    // The program has waited its limit for the keyring and goes on waiting.
    QVERIFY2(!tavro.takeLog(Logger::security(), KeychainStore::lateLog, 20000).isNull(), qPrintable(tavro.logText()));

    // Meanwhile its window is there, and it does not ask the user to sign in.
    const qint64 pid = tavro.process.processId();
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [](const Nodes &nodes) {
                     return signInShowing(nodes) || AtspiTree::showing(nodes, u"push button"_qs, u"Account"_qs);
                 },
                 20000),
        qPrintable(tavro.logText().right(2000)));
    QVERIFY2(!signInShowing(AtspiTree::tree(pid)), "the sign-in sheet showed while the keyring was held");
    // The keyring is held for its time (the behaviour under test), then answers.
    if (const qint64 left = kHeldMs - held.elapsed(); left > 0)
        QTest::qWait(int(left));
    QVERIFY2(!signInShowing(AtspiTree::tree(pid)), "the sign-in sheet showed while the keyring was held");
    QVERIFY2(!tavro.logged(Logger::auth(), AuthClient::restoredLog), qPrintable(tavro.logText()));
    keyring.letGo();

    QVERIFY2(!tavro.takeLog(Logger::auth(), takenUpLog.constData(), 20000).isNull(), qPrintable(tavro.logText()));
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [](const Nodes &nodes) {
                     const Node *tab = AtspiTree::showing(nodes, u"push button"_qs, u"Account"_qs);
                     return tab && AtspiTree::act(*tab);
                 },
                 20000),
        qPrintable(tavro.logText().right(2000)));
    QVERIFY2(
        AtspiTree::waitFor(
            pid, [](const Nodes &nodes) { return AtspiTree::showingNamed(nodes, kCloudFigure) != nullptr; }, 20000),
        qPrintable(tavro.logText().right(2000)));
    QVERIFY2(!signInShowing(AtspiTree::tree(pid)), "the sign-in sheet showed after the session was taken up");
}

QTEST_MAIN(TestLateKeyringDesktop)
#include "tst_LateKeyring_desktop.moc"
