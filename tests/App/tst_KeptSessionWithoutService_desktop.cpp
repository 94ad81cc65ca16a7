#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Security/KeychainStore.h"
#include "support/AtspiTree.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"
#include "support/ProgramWindows.h"

#include <QJsonDocument>
#include <QTest>

// A home whose keyring keeps the session of a build that had an account service, launched by a
// build that names none: there is no account to act for. The session is not taken up — no
// question about whose history is on this computer, no shortcut prompt, no account on the
// Account tab, no welcome character — and neither it nor the history is deleted.
class TestKeptSessionWithoutServiceDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void aKeptSessionSignsNoOneIn_data();
    void aKeptSessionSignsNoOneIn();
};

namespace {

using AtspiTree::Node;
using Nodes = std::vector<Node>;

const QString kEmail = u"ada@example.com"_qs;
constexpr int kSessions = 8;

// What on screen speaks for an account: the question about another account's history, the
// shortcut prompt, the welcome character's card, the account's e-mail, a way to sign out.
QStringList inTheAccountsName(const Nodes &nodes)
{
    const QStringList asked { PlatformTexts::Account::differentAccountTitle.toString(), u"Set your shortcut"_qs,
        u"Sign out"_qs };
    QStringList found;
    for (const Node &node : nodes) {
        if (!node.has(ATSPI_STATE_SHOWING))
            continue;
        if (asked.contains(node.name) || node.name.contains(kEmail) || node.name.startsWith(u"You unlocked"_qs))
            found << node.role + u" \""_qs + node.name + u"\""_qs;
    }
    return found;
}

} // namespace

void TestKeptSessionWithoutServiceDesktop::aKeptSessionSignsNoOneIn_data()
{
    QTest::addColumn<QString>("owner"); // whose history the computer holds
    QTest::newRow("another account's session") << u"grace@example.com"_qs;
    QTest::newRow("the same account's session") << kEmail;
}

void TestKeptSessionWithoutServiceDesktop::aKeptSessionSignsNoOneIn()
{
    QFETCH(QString, owner);
    // The backend double only makes the tokens: the program is given no account service.
    BackendDouble backend;
    DesktopAccount account(backend, kEmail);
    const QString refresh = account.keepSession(3600);
    const std::optional<QString> access = awaitTask(KeychainStore::shared().get(AuthClient::accessTokenAccount));
    QVERIFY(access);
    FrontApplication::Program tavro;
    QJsonObject settings = tavro.settings();
    settings.insert(u"localDataOwner"_qs, owner);
    QVERIFY(tavro.writeSettings(QJsonDocument(settings).toJson()));
    QVERIFY(ProgramUse::ProgramStore(tavro).keepSessions(kSessions));

    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    QVERIFY2(ProgramWindows::waitForMainWindow(pid, 15000), qPrintable(tavro.logText()));
    // "Nothing more comes": by the time the recognizer has loaded in the background, start-up
    // and the window's first sheet are long past.
    QVERIFY2(tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));
    QVERIFY2(!tavro.logged(Logger::auth(), AuthClient::restoredLog), qPrintable(tavro.logText()));
    QStringList found = inTheAccountsName(AtspiTree::tree(pid));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));

    // The Account tab shows no one's account.
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [](const Nodes &nodes) {
                     const Node *opener = AtspiTree::showing(nodes, u"push button"_qs, u"Account"_qs);
                     return opener && AtspiTree::act(*opener);
                 },
                 10000),
        qPrintable(tavro.logText()));
    // Where a signed-in account's e-mail stands, the line for no account.
    QVERIFY(AtspiTree::waitFor(
        pid,
        [](const Nodes &nodes) {
            return AtspiTree::showingNamed(nodes, u"Member since"_qs)
                && AtspiTree::showingNamed(nodes, PlatformTexts::Account::everythingStaysHere.toString());
        },
        10000));
    found = inTheAccountsName(AtspiTree::tree(pid));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));

    // Through the end of the run, nothing of the session or of the history is deleted.
    FrontApplication::pressControlQ();
    QVERIFY2(tavro.waitForExit(10000), qPrintable(tavro.logText()));
    QCOMPARE(ProgramUse::ProgramStore(tavro).sessions(), qsizetype(kSessions));
    QCOMPARE(DesktopAccount::refreshToken(), std::optional(refresh));
    QCOMPARE(awaitTask(KeychainStore::shared().get(AuthClient::accessTokenAccount)), access);
}

int main(int argc, char *argv[])
{
    TestKeptSessionWithoutServiceDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_KeptSessionWithoutService_desktop.moc"
