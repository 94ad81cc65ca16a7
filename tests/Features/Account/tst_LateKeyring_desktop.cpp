#include "Foundation/Logger.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Security/KeychainStore.h"
#include "support/AtspiTree.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"
#include "support/HeldKeyring.h"
#include "support/ProgramUse.h"

#include <QElapsedTimer>
#include <QTest>

// The real program launched while the test desktop's keyring daemon is held still, as a keyring
// still unlocking after login or waiting for its password: the kept session is not gone for that,
// also past the time the keyring's library gives a request. Until the keyring answers the user is
// not asked to sign in, and the Account tab shows nothing of a signed-out account; once it answers
// the session is taken up with nothing done by the user, the application's sign-in work runs (the
// collection sync, the allowance) even with the main window closed, and the Account tab shows the
// account's allowance, which the backend double serves. A session an earlier version kept, each
// token in an item of its own, is taken up too and stored again as one item. The shortcut is
// not held back meanwhile: it is registered at once and dictates while the keyring is held.
//
// A held keyring undoes nothing the user does: a sign-out stays final across a quit, and a
// sign-in walked away from while its session is being stored never completes.
namespace {

using AtspiTree::Node;
using Nodes = std::vector<Node>;

// The double's allowance: 1,900 of 2,000 words left.
const QString kCloudFigure = u"1,900 cloud words left"_qs;
const QString kWelcomeTitle = u"Welcome to Tavro"_qs;
const QString kEmailField = u"Email address"_qs;
const QString kAccountTab = u"Account"_qs;
const QString kUsageEndpoint = u"functions/v1/usage"_qs;
const QString kCollectionEndpoint = u"functions/v1/collection"_qs;

// Whatever of the sign-in sheet shows: its title or its e-mail field.
const Node *signInShowing(const Nodes &nodes)
{
    if (const Node *title = AtspiTree::showingNamed(nodes, kWelcomeTitle))
        return title;
    return AtspiTree::showingNamed(nodes, kEmailField);
}

// What the Account tab shows of a signed-out account: this week's words on this computer, that
// dictation is unlimited on it, that everything stays on it.
const Node *signedOutShowing(const Nodes &nodes)
{
    for (const Node &node : nodes) {
        if (node.has(ATSPI_STATE_SHOWING)
            && (node.name.endsWith(u" words this week"_qs) || node.name == u"Unlimited dictation."_qs
                || node.name == u"Everything stays on this computer"_qs))
            return &node;
    }
    return nullptr;
}

// Types `text` into the field named `name` that is on screen, as assistive technology does;
// false when no such field came within `timeoutMs`.
bool typeInto(qint64 pid, const QString &name, const QString &text, int timeoutMs = 20000)
{
    return AtspiTree::waitFor(
        pid,
        [&](const Nodes &nodes) {
            const Node *field = AtspiTree::showingNamed(nodes, name);
            if (!field)
                return false;
            std::unique_ptr<AtspiEditableText, AtspiTree::Unref> editable(
                atspi_accessible_get_editable_text_iface(field->object.get()));
            return editable
                && atspi_editable_text_set_text_contents(editable.get(), text.toUtf8().constData(), nullptr);
        },
        timeoutMs);
}

bool waitToShow(qint64 pid, const QString &name, int timeoutMs = 20000)
{
    return AtspiTree::waitFor(
        pid, [&](const Nodes &nodes) { return AtspiTree::showingNamed(nodes, name) != nullptr; }, timeoutMs);
}

bool pressWhenShown(qint64 pid, const QString &name, int timeoutMs = 20000)
{
    return AtspiTree::waitFor(
        pid,
        [&](const Nodes &nodes) {
            for (const Node &node : nodes) {
                if (node.name == name && node.has(ATSPI_STATE_SHOWING) && node.has(ATSPI_STATE_ENABLED)
                    && AtspiTree::act(node))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool pressAccountTab(qint64 pid)
{
    return AtspiTree::waitFor(
        pid,
        [](const Nodes &nodes) {
            const Node *tab = AtspiTree::showing(nodes, u"push button"_qs, kAccountTab);
            return tab && AtspiTree::act(*tab);
        },
        20000);
}

// The Account tab's rows, which show whatever the keyring says.
bool accountTabShowing(const Nodes &nodes)
{
    return AtspiTree::showingNamed(nodes, u"Words in history"_qs) != nullptr;
}

} // namespace

class TestLateKeyringDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void aLateKeyringSignsNoOneOut_data();
    void aLateKeyringSignsNoOneOut();
    void aSignOutWithTheKeyringHeldIsFinal();
    void anAbandonedSignInNeverCompletes_data();
    void anAbandonedSignInNeverCompletes();
};

void TestLateKeyringDesktop::aLateKeyringSignsNoOneOut_data()
{
    QTest::addColumn<qint64>("secondsAhead"); // of the kept access token
    QTest::addColumn<bool>("earlierForm"); // the session kept as an earlier version kept it
    QTest::addColumn<qint64>("heldMs"); // how long the keyring is held from the launch
    QTest::addColumn<bool>("windowClosed"); // the main window closed while the keyring is held
    QTest::addColumn<QByteArray>("takenUpLog");
    QTest::addColumn<bool>("dictates"); // a dictation while the keyring is held
    // Past the library's own time-out (some 50 s for a read at launch), which is no answer.
    QTest::newRow("live token, held 75 s, the window closed")
        << qint64(3600) << false << qint64(75000) << true << QByteArray(AuthClient::restoredLog) << true;
    // Taken up, refreshed for the allowance, and stored again in the form of now.
    QTest::newRow("expired token of the earlier form, held 12 s")
        << qint64(-60) << true << qint64(12000) << false << QByteArray(AuthClient::expiredLog) << false;
}

void TestLateKeyringDesktop::aLateKeyringSignsNoOneOut()
{
    QFETCH(qint64, secondsAhead);
    QFETCH(bool, earlierForm);
    QFETCH(qint64, heldMs);
    QFETCH(bool, windowClosed);
    QFETCH(QByteArray, takenUpLog);
    QFETCH(bool, dictates);
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, u"ada@example.com"_qs);
    FrontApplication::Program tavro;
    QVERIFY(account.signIn(tavro));
    QString kept;
    if (earlierForm)
        kept = account.keepSessionOfEarlierForm(secondsAhead);
    else
        account.keepAccessToken(secondsAhead);

    QElapsedTimer held;
    held.start();
    HeldKeyring keyring;
    QVERIFY2(keyring.isHeld(), "the test desktop's keyring daemon could not be stopped");
    QTRY_VERIFY(keyring.isStopped());
    QElapsedTimer launched;
    launched.start();
    QVERIFY2(tavro.start(account.environment()), qPrintable(tavro.logText()));
    ProgramUse::printFigure(u"The shortcut registered after the launch, the keyring held"_qs, launched.elapsed());
    // The shortcut came first: nothing waited for the keyring to be given up on as late.
    QVERIFY2(!tavro.logged(Logger::security(), KeychainStore::lateLog), qPrintable(tavro.logText()));
    // The program has waited its limit for the keyring and goes on waiting.
    QVERIFY2(!tavro.takeLog(Logger::security(), KeychainStore::lateLog, 20000).isNull(), qPrintable(tavro.logText()));

    // Meanwhile its window is there, and it does not ask the user to sign in, nor show the
    // Account tab as signed out.
    const qint64 pid = tavro.process.processId();
    QVERIFY2(pressAccountTab(pid), qPrintable(tavro.logText().right(2000)));
    QVERIFY2(AtspiTree::waitFor(pid, accountTabShowing, 20000), qPrintable(tavro.logText().right(2000)));
    const Nodes whileHeld = AtspiTree::tree(pid);
    QVERIFY2(!signInShowing(whileHeld), "the sign-in sheet showed while the keyring was held");
    const Node *signedOut = signedOutShowing(whileHeld);
    QVERIFY2(!signedOut,
        qPrintable(u"the Account tab showed \"%1\" while the keyring was held"_qs.arg(
            signedOut ? signedOut->name : QString())));

    if (!windowClosed) {
        // The settings window's account card does not offer a sign-in either, nor say the user
        // is signed out: it is busy, as the Account tab is.
        QVERIFY(AtspiTree::waitFor(
            pid, [pid](const Nodes &) { return AtspiTree::pressShowing(pid, u"Settings"_qs); }, 20000));
        QVERIFY(AtspiTree::waitFor(
            pid, [](const Nodes &nodes) { return AtspiTree::showingNamed(nodes, u"General"_qs) != nullptr; }, 20000));
        for (const Node &node : AtspiTree::tree(pid)) {
            if (!node.has(ATSPI_STATE_SHOWING))
                continue;
            QVERIFY2(node.name != u"Sign in for Cloud accuracy and voices"_qs, "the account card said signed out");
            if (node.name == u"Sign in or sign up"_qs)
                QVERIFY2(!node.has(ATSPI_STATE_ENABLED), "a sign-in was offered while the keyring was held");
        }
    }
    if (dictates) {
        // The shortcut works while the keyring is held: the words arrive.
        FrontApplication::Window target;
        QVERIFY(target.start());
        QVERIFY(tavro.waitForRecognizer(60000));
        const QString text = ProgramUse::speak(tavro, target);
        QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText().right(3000)));
        QVERIFY(keyring.isStopped());
    }
    if (windowClosed) {
        // Closed as a user closes it (the window manager's Alt+F4): Tavro stays in the tray.
        QVERIFY(FrontApplication::activateMainWindow(pid));
        FrontApplication::tapKeys({ 64, 70 });
        QVERIFY2(AtspiTree::waitFor(
                     pid, [](const Nodes &nodes) { return !AtspiTree::showingNamed(nodes, kAccountTab); }, 20000),
            "the main window did not close");
    }
    if (heldMs > 60000) {
        // The keyring's library gives up on the read; the program asks again.
        QVERIFY2(!tavro.takeLog(Logger::security(), KeychainStore::askAgainLog, int(heldMs)).isNull(),
            qPrintable(tavro.logText()));
    }
    // The keyring is held for its time (the behaviour under test), then answers.
    if (const qint64 left = heldMs - held.elapsed(); left > 0)
        QTest::qWait(int(left));
    QVERIFY2(!signInShowing(AtspiTree::tree(pid)), "the sign-in sheet showed while the keyring was held");
    QVERIFY2(!tavro.logged(Logger::auth(), AuthClient::restoredLog), qPrintable(tavro.logText()));
    QVERIFY2(!tavro.logged(Logger::security(), KeychainStore::readFailedLog), qPrintable(tavro.logText()));
    const qsizetype usageAsked = backend.requests(kUsageEndpoint).size();
    const qsizetype collectionAsked = backend.requests(kCollectionEndpoint).size();
    keyring.letGo();

    QVERIFY2(!tavro.takeLog(Logger::auth(), takenUpLog.constData(), 20000).isNull(), qPrintable(tavro.logText()));
    if (windowClosed) {
        // The application's sign-in work, with no window to run it from.
        QVERIFY2(backend.waitForRequests(kUsageEndpoint, int(usageAsked) + 1, 20000), qPrintable(tavro.logText()));
        QVERIFY2(
            backend.waitForRequests(kCollectionEndpoint, int(collectionAsked) + 1, 20000), qPrintable(tavro.logText()));
        QVERIFY(!AtspiTree::showingNamed(AtspiTree::tree(pid), kAccountTab));
        // Opened again, as a user does by launching Tavro.
        FrontApplication::Program again;
        again.launch();
        QVERIFY(again.process.waitForFinished(20000));
        QVERIFY2(pressAccountTab(pid), qPrintable(tavro.logText().right(2000)));
    } else {
        QVERIFY2(pressAccountTab(pid), qPrintable(tavro.logText().right(2000)));
    }
    QVERIFY2(
        AtspiTree::waitFor(
            pid, [](const Nodes &nodes) { return AtspiTree::showingNamed(nodes, kCloudFigure) != nullptr; }, 20000),
        qPrintable(tavro.logText().right(2000)));
    QVERIFY2(!signInShowing(AtspiTree::tree(pid)), "the sign-in sheet showed after the session was taken up");

    if (earlierForm) {
        // The refresh spent the kept token; its session is one item now, the other one gone.
        QVERIFY2(!tavro.takeLog(Logger::auth(), AuthClient::refreshedLog, 20000).isNull(), qPrintable(tavro.logText()));
        QTRY_COMPARE_WITH_TIMEOUT(DesktopAccount::item(AuthClient::refreshTokenAccount), std::nullopt, 10000);
        const std::optional<QByteArray> item = DesktopAccount::item(AuthClient::accessTokenAccount);
        QVERIFY(item);
        const std::optional<SessionTokens> stored = SessionTokens::decode(QString::fromUtf8(*item));
        QVERIFY(stored && stored->refreshToken && *stored->refreshToken != kept);
    }
}

// Account ▸ Sign out while the keyring is held; the program is ended (SIGTERM) a few seconds later
// and the keyring answers only after that, if its deletions land at all. The next launch takes up
// nothing: the session signed out of is deleted, and the user is asked to sign in.
void TestLateKeyringDesktop::aSignOutWithTheKeyringHeldIsFinal()
{
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, u"ada@example.com"_qs);
    FrontApplication::Program tavro;
    QVERIFY(account.signIn(tavro));
    account.keepSession(3600);
    QVERIFY2(tavro.start(account.environment()), qPrintable(tavro.logText()));
    QVERIFY2(!tavro.takeLog(Logger::auth(), AuthClient::restoredLog, 20000).isNull(), qPrintable(tavro.logText()));
    qint64 pid = tavro.process.processId();
    QVERIFY2(pressAccountTab(pid), qPrintable(tavro.logText().right(2000)));
    QVERIFY2(waitToShow(pid, u"Sign out"_qs), qPrintable(tavro.logText().right(2000)));
    {
        HeldKeyring keyring;
        QVERIFY2(keyring.isHeld(), "the test desktop's keyring daemon could not be stopped");
        QTRY_VERIFY(keyring.isStopped());
        QVERIFY(pressWhenShown(pid, u"Sign out"_qs));
        QVERIFY2(!tavro.takeLog(Logger::auth(), AuthClient::signedOutLog, 20000).isNull(), qPrintable(tavro.logText()));
        QTest::qWait(3000);
        tavro.process.terminate();
        QVERIFY2(tavro.waitForExit(20000), qPrintable(tavro.logText().right(2000)));
        // The keyring answers after the run.
        QTest::qWait(2000);
    }

    QVERIFY2(tavro.start(account.environment()), qPrintable(tavro.logText().right(2000)));
    pid = tavro.process.processId();
    QVERIFY2(AtspiTree::waitFor(
                 pid, [](const Nodes &nodes) { return signInShowing(nodes) != nullptr; }, 20000),
        qPrintable(tavro.logText().right(3000)));
    QVERIFY2(!tavro.logged(Logger::auth(), AuthClient::restoredLog), qPrintable(tavro.logText().right(3000)));
    QTRY_COMPARE_WITH_TIMEOUT(DesktopAccount::item(AuthClient::accessTokenAccount), std::nullopt, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!tavro.settings().contains(AuthClient::signedOutKey), 10000);
}

void TestLateKeyringDesktop::anAbandonedSignInNeverCompletes_data()
{
    QTest::addColumn<QString>("how"); // how the user walks away while the code is being checked
    QTest::newRow("Use a different email") << u"different email"_qs;
    QTest::newRow("Escape") << u"escape"_qs;
    QTest::newRow("the window's close (Alt+F4)") << u"close"_qs;
}

// The welcome sheet's sign-in, the code typed while the keyring is held: the session is being
// stored ("Checking…"). Walked away from, the sheet is free again at once, and when the keyring
// answers nobody is signed in, then or at the next launch.
void TestLateKeyringDesktop::anAbandonedSignInNeverCompletes()
{
    QFETCH(QString, how);
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, u"ada@example.com"_qs);
    FrontApplication::Program tavro;
    // Past the setup, with no session kept: the welcome sheet asks to sign in.
    QVERIFY(account.signIn(tavro));
    QVERIFY(awaitTask(KeychainStore::shared().deleteItem(AuthClient::accessTokenAccount), 60000));
    QVERIFY2(tavro.start(account.environment()), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    QVERIFY2(typeInto(pid, kEmailField, u"bob@example.com"_qs), qPrintable(tavro.logText().right(2000)));
    QVERIFY(pressWhenShown(pid, u"Send code"_qs));
    const QString codeField = u"6-digit sign-in code"_qs;
    QVERIFY2(waitToShow(pid, codeField), qPrintable(tavro.logText().right(2000)));

    HeldKeyring keyring;
    QVERIFY2(keyring.isHeld(), "the test desktop's keyring daemon could not be stopped");
    QTRY_VERIFY(keyring.isStopped());
    QVERIFY(typeInto(pid, codeField, u"123456"_qs));
    QVERIFY2(waitToShow(pid, u"Checking…"_qs), qPrintable(tavro.logText().right(2000)));
    QVERIFY(backend.waitForRequests(u"auth/v1/verify"_qs, 1, 20000));
    if (how == u"different email") {
        QVERIFY(pressWhenShown(pid, u"Use a different email"_qs));
    } else {
        // The keys go to the sheet, where the code was typed.
        QVERIFY(AtspiTree::waitFor(
            pid,
            [&](const Nodes &nodes) {
                const Node *focus = AtspiTree::focused(nodes);
                return focus && focus->name == codeField;
            },
            20000));
        if (how == u"escape")
            FrontApplication::tapKeys({ 9 });
        else
            FrontApplication::tapKeys({ 64, 70 });
    }
    // The e-mail step, free at once: its button is "Send code", not a disabled "Sending…".
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [](const Nodes &nodes) {
                     const Node *send = AtspiTree::showingNamed(nodes, u"Send code"_qs);
                     return send && send->has(ATSPI_STATE_ENABLED);
                 },
                 10000),
        qPrintable(tavro.logText().right(2000)));
    QVERIFY(!AtspiTree::showingNamed(AtspiTree::tree(pid), u"Sending…"_qs));

    keyring.letGo();
    QTest::qWait(3000);
    QVERIFY2(!tavro.logged(Logger::auth(), AuthClient::signedInLog), qPrintable(tavro.logText().right(2000)));
    QVERIFY(AtspiTree::waitFor(
        pid, [](const Nodes &nodes) { return signInShowing(nodes) != nullptr; }, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(DesktopAccount::item(AuthClient::accessTokenAccount), std::nullopt, 10000);
    tavro.process.terminate();
    QVERIFY(tavro.waitForExit(20000));
}

int main(int argc, char *argv[])
{
    TestLateKeyringDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_LateKeyring_desktop.moc"
