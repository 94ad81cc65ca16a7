#include "Foundation/Logger.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Usage/UsageStore.h"
#include "support/AtspiTree.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"

#include <QTest>

// The Account tab of the real program against the backend double, as a screen reader reads it:
// a launch that finds the kept session's access token expired refreshes it while the allowance
// is asked for, and the allowance it gets back is the account's, shown on the tab.
namespace {

using AtspiTree::Node;
using Nodes = std::vector<Node>;

const QString kTokenEndpoint = u"auth/v1/token"_qs;
// The double's allowance: 1,900 of 2,000 words left.
const QString kCloudFigure = u"1,900 cloud words left"_qs;
const QString kLocalFigure = u"0 words this week"_qs;
// An access token that expired a minute ago.
constexpr qint64 kExpired = -60;

} // namespace

class TestAllowanceAfterRefreshDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void theAccountTabShowsTheAllowanceAfterARefresh();
};

void TestAllowanceAfterRefreshDesktop::theAccountTabShowsTheAllowanceAfterARefresh()
{
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, u"ada@example.com"_qs);
    FrontApplication::Program tavro;
    QVERIFY(account.signIn(tavro));
    account.keepAccessToken(kExpired);
    // The refresh names the address the account has now, which its owner changed: still the one
    // account. Its answer waits until the start-up has asked for the allowance, which waits for it.
    backend.setReply(kTokenEndpoint, backend.sessionReply(u"ada.new@example.com"_qs));
    backend.holdReplies(kTokenEndpoint);
    QVERIFY2(tavro.start(account.environment()), qPrintable(tavro.logText()));
    QVERIFY2(backend.waitForRequests(kTokenEndpoint, 1, 20000), qPrintable(tavro.logText()));
    backend.releaseHeld(kTokenEndpoint);
    QVERIFY2(!tavro.takeLog(Logger::auth(), AuthClient::refreshedLog, 20000).isNull(), qPrintable(tavro.logText()));

    const qint64 pid = tavro.process.processId();
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [](const Nodes &nodes) {
                     const Node *tab = AtspiTree::showing(nodes, u"push button"_qs, u"Account"_qs);
                     return tab && AtspiTree::act(*tab);
                 },
                 20000),
        qPrintable(tavro.logText().right(2000)));
    QString shown;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&shown](const Nodes &nodes) {
                     shown = AtspiTree::showingNamed(nodes, kLocalFigure) ? kLocalFigure : QString();
                     return AtspiTree::showingNamed(nodes, kCloudFigure) != nullptr;
                 },
                 20000),
        qPrintable(u"shown: "_qs + shown + u"\n"_qs + tavro.logText().right(2000)));
    QVERIFY2(!tavro.logged(Logger::account(), UsageStore::usageDroppedLog), qPrintable(tavro.logText()));
}

QTEST_MAIN(TestAllowanceAfterRefreshDesktop)
#include "tst_AllowanceAfterRefresh_desktop.moc"
