/*
 * Opens one stored dictation in the application's own main window and checks that the Copy button
 * reaches the real system clipboard. The rig supplies the sessions; the router is told the tab and
 * the session, and the window then has to show the detail view by itself.
 */
#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Features/History/SessionDetailView.h"
#include "Platform/Clipboard.h"
#include "Utilities/Animation.h"
#include "Utilities/PillButton.h"
#include "support/EveryScreen.h"

#include <QTest>

// A dictation's screen as the real application's main window shows it.
class TestSessionDetailInWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AnimationClock::shared().pin(); }
    void copyPutsTheTextOnTheClipboard();
};

// The window puts the screen together with the desktop's clipboard: Copy puts the dictation's
// text there, as plain text.
void TestSessionDetailInWindow::copyPutsTheTextOnTheClipboard()
{
    TavroAppRig rig;
    EveryScreen screens(rig);
    screens.app().appState().setHasCompletedOnboarding(true);
    std::shared_ptr<DictationSession> chosen;
    // Found by its raw transcript, while the clipboard must end up with the cleaned text, "Note 1
    // about the budget.", so copying the raw text would fail.
    for (const auto &session : screens.context().fetch<DictationSession>())
        if (session->rawTranscript() == u"note 1 about the budget")
            chosen = session;
    QVERIFY(chosen);
    screens.app().router().setTab(AppRouter::Tab::history);
    screens.app().router().setSelectedSessionID(chosen->id());
    SessionDetailView *detail = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] { return (detail = screens.window().findChild<SessionDetailView *>()) && detail->isVisible(); }, 10000));
    // Known contents go in first, so the comparison below can only pass if the click replaced
    // them.
    Clipboard::system().setContents({ { u"text/plain"_qs, QByteArray("earlier") } });

    detail->copyButton()->click();

    const std::optional<ClipboardContents> copied = Clipboard::system().contents();
    QVERIFY(copied);
    QCOMPARE(Clipboard::dataFor(*copied, u"text/plain"_qs), QByteArray("Note 1 about the budget."));
    QCOMPARE(detail->copyButton()->text(), u"Copied"_qs);
}

QTEST_MAIN(TestSessionDetailInWindow)
#include "tst_SessionDetailInWindow.moc"
