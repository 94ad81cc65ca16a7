/*
 * Shows the shortcut prompt for bob over an AppState built on test doubles, then reads its status,
 * explanation and try-it box, and the list of asked accounts it leaves behind. Each test builds
 * its own rig; test text goes through the state's display, which the sheet follows, and a
 * dismissal goes through the guard into the stored defaults. The doubles have to be configured
 * before the state is made, since the shortcut is expected to be registered or refused as soon as
 * the rig stands. The last test runs the whole application instead, to check which of two waiting
 * sheets the main window shows first.
 */
#include "App/AppState.h"
#include "App/TavroApp.h"
#include "Features/Account/DifferentAccountSheet.h"
#include "Features/Account/ShortcutPromptSheet.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/Onboarding/DictationStatusLine.h"
#include "Features/Onboarding/ShortcutPanel.h"
#include "Features/Onboarding/TryItCard.h"
#include "Features/Settings/PresetChip.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Services/Auth/AuthClient.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "Utilities/SegmentedPill.h"
#include "support/AppStateRig.h"
#include "support/BackendDouble.h"
#include "support/FakeRunningProcesses.h"
#include "support/TavroAppRig.h"
#include "support/TryItDeliveries.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// The defaults entry that lists the accounts already asked; tests both seed it and read it back.
const QString askedKey = u"shortcutPromptedAccounts"_qs;

// The prompt on screen for bob, over an AppState on doubles with the microphone and
// accessibility granted unless told otherwise.
struct PromptRig
{
    // Declaration order matters: the guard is built from app.defaults, so app comes first, and the
    // sheet, which is handed the state, guard and processes, comes last and is destroyed before
    // them.
    AppStateRig app;
    ShortcutPromptGuard prompt { app.defaults };
    FakeRunningProcesses processes;
    // Not owned: it points at what app.make() returned.
    AppState *state = nullptr;
    std::unique_ptr<ShortcutPromptSheet> sheet;

    explicit PromptRig(bool granted = true)
    {
        // Without the grants the desktop refuses the shortcut too.
        if (!granted)
            app.input.failing.insert(KeyCombo { 61, 0 });
        app.microphone.opens = granted;
        app.speechModel.installed = granted;
        app.accessibility.trusted = granted;
        state = &app.make();
        // Pending before the sheet exists, so the sheet has an account to record when it is
        // dismissed.
        prompt.setPendingEmail(u"bob@example.com"_qs);
        sheet = std::make_unique<ShortcutPromptSheet>(*state, prompt, processes);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    }
    // Clearing the output first makes every delivery a change from nothing to a response, even
    // when the same text comes twice in a row. The response takes the delivered text before the
    // clean one, the reverse of the parameters here.
    void deliver(const QString &clean, const QString &delivered) const
    {
        state->display().setOutput(std::nullopt);
        state->display().setOutput(CompositionResponse { delivered, clean, std::nullopt, std::nullopt }, delivered);
    }
    // A key never written reads as an empty list.
    QStringList asked() const { return app.defaults.stringListValue(askedKey).value_or(QStringList()); }
};

} // namespace

class TestShortcutPromptSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void appearanceChecksAndStartsTheShortcut();
    void status_data();
    void status();
    void explanationFollowsTheMode();
    void activateStartsListening();
    void recordingHoldsTheKeyboardAndTheCardSaysSo();
    void doneRecordsTheAccount_data();
    void doneRecordsTheAccount();
    void signOutClosesWithoutRecording();
    void deliveredTextReachesTheBoxOnce_data();
    void deliveredTextReachesTheBoxOnce();
    void theWindowShowsItAfterTheDifferentAccountQuestion();
};

// Nothing is clicked here: building the rig and showing the sheet must be enough to have the
// grants seen and the shortcut registered.
void TestShortcutPromptSheet::appearanceChecksAndStartsTheShortcut()
{
    PromptRig rig;
    QVERIFY(rig.state->permissions().microphoneGranted());
    QVERIFY(rig.state->permissions().accessibilityGranted());
    QVERIFY(rig.state->hotkeyManager().isRegistered());
    QCOMPARE(rig.sheet->panel()->statusLabel()->text(), u"Shortcut is active"_qs);
    // isVisibleTo asks whether the button would show within the sheet, so it stays meaningful
    // whatever the sheet's own visibility is.
    QVERIFY(!rig.sheet->panel()->activateButton()->isVisibleTo(rig.sheet.get()));
    // It does not take the focus into the box.
    QVERIFY(!rig.sheet->tryIt()->box()->hasFocus());
    QCOMPARE(rig.sheet->tryIt()->placeholder()->text(), u"Click here, then try your shortcut."_qs);
}

// The state outranks an earlier success: listening and error rows have text delivered first, yet
// show their own text. Only when idle does the delivery decide, between the invitation and the
// success line.
void TestShortcutPromptSheet::status_data()
{
    QTest::addColumn<DictationState>("state");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("placeholder");
    const QString success = u"It works. That's Tavro writing for you."_qs;
    QTest::newRow("try it") << DictationState::idle() << false << u"Try it: say a sentence"_qs << true;
    QTest::newRow("try it after insertion")
        << DictationState::inserted() << false << u"Try it: say a sentence"_qs << true;
    QTest::newRow("listening") << DictationState::listening() << true << u"Listening"_qs << false;
    // Nothing was delivered, so the box is empty, yet the placeholder is hidden: being busy is
    // enough to hide it.
    QTest::newRow("writing") << DictationState::processing() << false << u"Writing…"_qs << false;
    QTest::newRow("error after a success")
        << DictationState::error(u"The microphone went away."_qs) << true << u"The microphone went away."_qs << false;
    QTest::newRow("success") << DictationState::idle() << true << success << false;
}

void TestShortcutPromptSheet::status()
{
    QFETCH(DictationState, state);
    QFETCH(bool, delivered);
    QFETCH(QString, text);
    QFETCH(bool, placeholder);
    PromptRig rig;
    if (delivered) {
        rig.deliver(u"Hello."_qs, u"Hello."_qs);
        // The box gets the text after a delay, so the state is changed only once it has arrived.
        QTRY_COMPARE(rig.sheet->tryIt()->box()->toPlainText(), u"Hello."_qs);
    }
    rig.state->display().setState(state);
    QCOMPARE(rig.sheet->status()->text(), text);
    QCOMPARE(rig.sheet->status()->accessibleName(), text);
    QCOMPARE(rig.sheet->tryIt()->isPlaceholderShown(), placeholder);
}

void TestShortcutPromptSheet::explanationFollowsTheMode()
{
    PromptRig rig;
    QVERIFY(rig.sheet->explanation()->text().startsWith(u"Hold the shortcut"_qs));
    // The second segment is the hands-free mode; the explanation must follow without the sheet
    // being reopened.
    rig.sheet->panel()->modePill()->segments().at(1)->click();
    QVERIFY(rig.state->handsFreeMode());
    QCOMPARE(rig.sheet->explanation()->text(),
        u"Press the shortcut once to start talking and again to stop. Your words are inserted at the cursor."_qs);
}

void TestShortcutPromptSheet::activateStartsListening()
{
    // Accessibility is missing: the shortcut is not registered and "Activate" asks again.
    PromptRig rig(false);
    QVERIFY(!rig.state->hotkeyManager().isRegistered());
    QCOMPARE(rig.sheet->panel()->statusLabel()->text(), u"Shortcut isn't active yet"_qs);
    PillButton *activate = rig.sheet->panel()->activateButton();
    QVERIFY(activate->isVisibleTo(rig.sheet.get()));
    // The doubles are all put right before the click, because the desktop's refusal of the
    // shortcut is separate from the two grants. The speech model stays uninstalled, so registering
    // must not depend on it.
    rig.app.accessibility.trusted = true;
    rig.app.microphone.opens = true;
    rig.app.input.failing.clear();
    activate->click();
    QVERIFY(rig.state->hotkeyManager().isRegistered());
    QCOMPARE(rig.sheet->panel()->statusLabel()->text(), u"Shortcut is active"_qs);
    QVERIFY(!activate->isVisibleTo(rig.sheet.get()));
}

// While a new shortcut is recorded in the prompt, the recorder has the keyboard, and the card says
// the shortcut isn't active with "Activate" beside it, which ends the recording.
void TestShortcutPromptSheet::recordingHoldsTheKeyboardAndTheCardSaysSo()
{
    PromptRig rig;
    // QApplication::focusWidget() is null unless a window of the application is active, so the
    // focus check below needs this.
    rig.sheet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.sheet.get()));
    ShortcutPanel *panel = rig.sheet->panel();
    QVERIFY(rig.state->hotkeyManager().isRegistered());
    QTest::mouseClick(panel->recorder()->customChip(), Qt::LeftButton);
    QVERIFY(panel->recorder()->isRecording());
    QWidget *keyboard = QApplication::focusWidget();
    QVERIFY(keyboard);
    // The focus may sit on a child of the recorder, hence the ancestor check.
    QVERIFY(panel->recorder()->isAncestorOf(keyboard));
    QCOMPARE(panel->statusLabel()->text(), u"Shortcut isn't active yet"_qs);
    PillButton *activate = panel->activateButton();
    QVERIFY(activate->isVisibleTo(rig.sheet.get()));
    activate->click();
    QVERIFY(!panel->recorder()->isRecording());
    QVERIFY(rig.state->hotkeyManager().isRegistered());
    QCOMPARE(panel->statusLabel()->text(), u"Shortcut is active"_qs);
    QVERIFY(!activate->isVisibleTo(rig.sheet.get()));
}

void TestShortcutPromptSheet::doneRecordsTheAccount_data()
{
    QTest::addColumn<bool>("byReturn");
    QTest::newRow("button") << false;
    QTest::newRow("return") << true;
}

void TestShortcutPromptSheet::doneRecordsTheAccount()
{
    QFETCH(bool, byReturn);
    PromptRig rig;
    // Seeded after the guard was built and out of order: with zed and amy stored, adding bob must
    // give amy, bob, zed, so the guard has to merge with what is stored now and sort the result.
    rig.app.defaults.setValue(askedKey, QStringList { u"zed@example.com"_qs, u"amy@example.com"_qs });
    if (byReturn) {
        // With the focus on the sheet itself, no child such as the text box takes part in handling
        // Return.
        rig.sheet->setFocus();
        QTest::keyClick(rig.sheet.get(), Qt::Key_Return);
    } else {
        rig.sheet->doneButton()->click();
    }
    QCOMPARE(rig.asked(), (QStringList { u"amy@example.com"_qs, u"bob@example.com"_qs, u"zed@example.com"_qs }));
    QVERIFY(!rig.prompt.pendingEmail());
    QVERIFY(!rig.sheet->isVisible());
}

void TestShortcutPromptSheet::signOutClosesWithoutRecording()
{
    PromptRig rig;
    // A plain dismissal counts as an answer, so signing out has to close the sheet without
    // emitting rejected, leaving bob unrecorded.
    QSignalSpy rejected(rig.sheet.get(), &QDialog::rejected);
    rig.prompt.accountSignedOut();
    QVERIFY(!rig.sheet->isVisible());
    QCOMPARE(rejected.count(), 0);
    QVERIFY(rig.asked().isEmpty());
}

void TestShortcutPromptSheet::deliveredTextReachesTheBoxOnce_data()
{
    addTryItDeliveryRows();
}

// The result is available at once, while the box follows after appendDelay. Waiting 150 ms beyond
// it in each round lets one append land before the next delivery, so the final comparison covers
// what all the dictations left beside the typed text.
void TestShortcutPromptSheet::deliveredTextReachesTheBoxOnce()
{
    QFETCH(QString, typed);
    QFETCH(QString, clean);
    QFETCH(QString, delivered);
    QFETCH(int, dictations);
    QFETCH(QString, box);
    PromptRig rig;
    QPlainTextEdit *edit = rig.sheet->tryIt()->box();
    edit->setPlainText(typed);
    for (int i = 0; i < dictations; ++i) {
        rig.deliver(clean, delivered);
        QCOMPARE(rig.sheet->testResult(), delivered);
        QTest::qWait(int(ShortcutPromptSheet::appendDelay.count()) + 150);
    }
    QCOMPARE(edit->toPlainText(), box);
}

void TestShortcutPromptSheet::theWindowShowsItAfterTheDifferentAccountQuestion()
{
    TavroAppRig rig;
    rig.accountService = true;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The token has an hour left and is stored before the launch, so the application starts signed
    // in as bob with nothing to refresh.
    rig.secrets.put(AuthClient::accessTokenAccount, BackendDouble::jwt(u"bob@example.com"_qs, now + 3600));
    rig.secrets.put(AuthClient::refreshTokenAccount, QByteArray("refresh"));
    TavroApp &app = rig.launch();
    QVERIFY(app.authClient().isSignedIn());
    app.appState().setHasCompletedOnboarding(true);
    app.localData().setPendingEmail(u"bob@example.com"_qs);
    MainWindow window(app, {});
    window.open();
    // Raised while the other question is open: it must wait, not replace that sheet.
    app.shortcutPrompt().setPendingEmail(u"bob@example.com"_qs);
    QVERIFY(qobject_cast<DifferentAccountSheet *>(window.sheet()));
    // Answering the first question is the only trigger given; the window must swap sheets by
    // itself, and at once, as the next line does not wait.
    app.localData().setPendingEmail(std::nullopt);
    auto *prompt = qobject_cast<ShortcutPromptSheet *>(window.sheet());
    QVERIFY(prompt);
    // Escape dismisses it as Done does.
    QTest::keyClick(prompt, Qt::Key_Escape);
    QVERIFY(app.shortcutPrompt().asked().contains(u"bob@example.com"_qs));
    QVERIFY(!app.shortcutPrompt().pendingEmail());
    QVERIFY(!window.sheet());
}

QTEST_MAIN(TestShortcutPromptSheet)
#include "tst_ShortcutPromptSheet.moc"
