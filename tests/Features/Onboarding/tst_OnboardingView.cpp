/*
 * Drives the setup window with real clicks and keys over doubles for permissions, settings links
 * and time. ViewRig stores a step, shows the window on it and waits until it is active; the tests
 * then act through the widgets or the flow and compare what is shown. Two clocks are in play: the
 * rig's clock moves the flow's delays and the permission poll, while the shared animation clock
 * moves the fades. Neither runs by itself here, so what is seen between two steps of a test does
 * not depend on the speed of the machine.
 */
#include "App/AppState.h"
#include "Features/Onboarding/OnboardingFrame.h"
#include "Features/Onboarding/OnboardingSteps.h"
#include "Features/Onboarding/OnboardingTryOutSteps.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Onboarding/OnboardingVoiceStep.h"
#include "Features/Onboarding/TryItCard.h"
#include "Foundation/PlatformTexts.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Utilities/Accessibility.h"
#include "Utilities/AccessibilityRestartHint.h"
#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/OverlayText.h"
#include "Utilities/PillButton.h"
#include "Utilities/TavryImage.h"
#include "support/AppStateRig.h"
#include "support/FakeRunningProcesses.h"
#include "support/SignedInBackend.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using Card = OnboardingMicrophoneStep::Card;
using RowState = OnboardingStepRow::State;

// The setup on screen over an AppState on doubles, signed out.
struct ViewRig
{
    // The view is declared last and so destroyed first, before the state, guard, defaults, clock
    // and processes handed to it.
    AppStateRig app;
    SignedInBackend account;
    ShortcutPromptGuard prompt { app.defaults };
    FakeRunningProcesses processes;
    AppState *state = nullptr;
    std::unique_ptr<OnboardingView> view;

    explicit ViewRig(int step = 0)
    {
        state = &app.make();
        // Stored before the view is built, because the flow resumes from this value when the view
        // appears. A number passed to ViewRig thus takes the same path as a setup taken up again.
        app.defaults.setValue(OnboardingFlow::lastStepKey, step);
        view
            = std::make_unique<OnboardingView>(*state, account.signedOut(), prompt, app.defaults, app.clock, processes);
        view->resize(1100, 760);
        view->show();
        view->activateWindow();
        // Key presses go to the application's focus widget, and there is none until a window of
        // the application is active.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }
    // The flow belongs to the view, so this reference lasts no longer than the rig.
    OnboardingFlow &flow() const { return view->flow(); }
    PermissionsManager &permissions() const { return state->permissions(); }
    QList<RowState> rowStates() const
    {
        QList<RowState> states;
        for (OnboardingStepRow *row : view->stepList()->rows())
            states << row->state();
        return states;
    }
    // A key pressed wherever the focus is in the window.
    void key(int key, Qt::KeyboardModifiers modifiers = {}) const
    {
        // Goes through the real focus instead of a chosen widget, so a test also depends on where
        // the view has put the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }
};

// Builds the expected rail: done rows, one current row, the rest upcoming. rows(3) gives three
// done, one current and two upcoming. With done at 6, or current false, there is no current row.
QList<RowState> rows(int done, bool current = true)
{
    QList<RowState> states(done, RowState::done);
    if (current && done < 6)
        states << RowState::current;
    while (states.size() < 6)
        states << RowState::upcoming;
    return states;
}

} // namespace

class TestOnboardingView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests and holds the shared animation clock, so a fade moves on only
    // where a test advances it.
    void initTestCase() { AnimationClock::shared().pin(); }
    void frameFollowsTheStep_data();
    void frameFollowsTheStep();
    void railAndBarForAssistiveTechnology();
    void keys();
    void keyboardStartsOnTheStepsOwnControl_data();
    void keyboardStartsOnTheStepsOwnControl();
    void skipForNow();
    void skipForNowByKeyboard();
    void stageCrossFades();
    void titleShrinksBeforeItIsCut();
    void welcome();
    void cardsFollowTheFlags();
    void refusals_data();
    void refusals();
    void openSettingsTwice();
    void restartHintOnlyAfterOpenSettings();
    void waylandLine_data();
    void waylandLine();
};

// Nothing is granted or dictated in these rows, so the enabled column shows the steps that can
// continue from the start: the welcome and the voice step.
void TestOnboardingView::frameFollowsTheStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("back");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("welcome") << 0 << u"welcome"_qs << false << false << u"Get started"_qs << true;
    QTest::newRow("microphone") << 1 << u"microphone"_qs << true << false << u"Continue"_qs << false;
    QTest::newRow("accessibility") << 2 << u"accessibility"_qs << true << true << u"Continue"_qs << false;
    QTest::newRow("shortcut") << 3 << u"shortcutStep"_qs << true << true << u"Continue"_qs << false;
    QTest::newRow("voice") << 4 << u"voiceStep"_qs << true << false << u"Continue"_qs << true;
    QTest::newRow("test") << 5 << u"testStep"_qs << true << true << u"Finish"_qs << false;
}

void TestOnboardingView::frameFollowsTheStep()
{
    QFETCH(int, step);
    QFETCH(QString, page);
    QFETCH(bool, back);
    QFETCH(bool, skip);
    QFETCH(QString, title);
    QFETCH(bool, enabled);
    ViewRig rig(step);
    // Confirms that the view resumed at the stored step before the rest is compared.
    QCOMPARE(rig.flow().currentStep(), step);
    QCOMPARE(rig.rowStates(), rows(step));
    // The bar counts the current step as reached: 1/6 on the welcome, 6/6 on the test step.
    QCOMPARE(rig.view->stepList()->progressBar()->fraction(), (step + 1) / 6.0);
    QWidget *shown = rig.view->stage()->currentPage();
    // Three pages are compared with the view's own accessors. The others are looked up by object
    // name, so the names in the data rows must match those set on the pages.
    const QHash<QString, QWidget *> pages { { u"welcome"_qs, rig.view->welcomeStep() },
        { u"microphone"_qs, rig.view->microphoneStep() }, { u"accessibility"_qs, rig.view->accessibilityStep() } };
    QCOMPARE(shown, pages.value(page, rig.view->findChild<QWidget *>(page)));
    QVERIFY(shown->isVisible());
    QCOMPARE(rig.view->backButton()->isVisible(), back);
    QCOMPARE(rig.view->skipStepButton()->isVisible(), skip);
    QCOMPARE(rig.view->continueButton()->text(), title);
    // The accessible name has to change together with the label, or a screen reader would go on
    // announcing the earlier title.
    QCOMPARE(rig.view->continueButton()->accessibleName(), title);
    QCOMPARE(rig.view->continueButton()->isEnabled(), enabled);
    QVERIFY(rig.view->footerNote()->isVisible());
    QCOMPARE(rig.view->footerNote()->text(), u"You can run setup again from Settings."_qs);

    // Back turns the current row into a ring and the previous done row into the current one.
    if (back) {
        // From step 3, for instance, Back leaves two rows done and the third current, with the bar
        // at 3/6.
        QTest::mouseClick(rig.view->backButton(), Qt::LeftButton);
        QCOMPARE(rig.rowStates(), rows(step - 1));
        QCOMPARE(rig.view->stepList()->progressBar()->fraction(), step / 6.0);
    }
}

void TestOnboardingView::railAndBarForAssistiveTechnology()
{
    ViewRig rig(3);
    // Inside this test the local list hides the helper function of the same name.
    const QList<OnboardingStepRow *> rows = rig.view->stepList()->rows();
    const QStringList names { u"Welcome"_qs, u"Microphone"_qs, u"Accessibility"_qs, u"Shortcut"_qs, u"Your voice"_qs,
        u"Test dictation"_qs };
    for (int i = 0; i < rows.size(); ++i) {
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(rows.at(i));
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Name), names.at(i));
        // A row without children is read out as one item, not as its separate parts.
        QCOMPARE(row->childCount(), 0);
        // The state is a bit-field, so it is turned into a bool to match the type on the other
        // side of QCOMPARE.
        QCOMPARE(bool(row->state().selected), i == 3);
    }
    // One row of each kind in a rail at step 3: current, done and upcoming.
    QCOMPARE(rows.at(3)->foreground(), Brand::white);
    QCOMPARE(rows.at(0)->foreground(), Brand::mintInk);
    QCOMPARE(rows.at(5)->foreground(), Brand::subtle);
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(rig.view->stepList()->progressBar());
    // The name counts from one, while the flow counts from zero: step 3 reads as "Step 4 of 6".
    QCOMPARE(bar->text(QAccessible::Name), u"Step 4 of 6"_qs);

    rig.flow().back();
    // The row states are asked for anew after the step changed, and both ends are checked: the old
    // row has to lose the selection as the next one gains it.
    QVERIFY(!QAccessible::queryAccessibleInterface(rows.at(3))->state().selected);
    QVERIFY(QAccessible::queryAccessibleInterface(rows.at(2))->state().selected);
    QCOMPARE(bar->text(QAccessible::Name), u"Step 3 of 6"_qs);
}

void TestOnboardingView::keys()
{
    ViewRig rig;
    rig.key(Qt::Key_Escape); // no Back on the welcome
    QCOMPARE(rig.flow().currentStep(), 0);
    // Works because the focus starts on Get started.
    rig.key(Qt::Key_Return);
    QCOMPARE(rig.flow().currentStep(), 1);
    rig.key(Qt::Key_Return); // Continue is disabled on the microphone step
    QCOMPARE(rig.flow().currentStep(), 1);
    rig.key(Qt::Key_Escape);
    QCOMPARE(rig.flow().currentStep(), 0);

    // While the shortcut recorder captures, Escape is its own.
    rig.flow().setCurrentStep(3);
    // Sets the flag on the flow directly. That is enough to keep Escape from going back, without a
    // real capture.
    rig.flow().setRecordingShortcut(true);
    rig.key(Qt::Key_Escape);
    QCOMPARE(rig.flow().currentStep(), 3);
    rig.flow().setRecordingShortcut(false);

    // On the test step Return is left to the test box; Ctrl+Return finishes once a result is in.
    rig.flow().setCurrentStep(5);
    // Given after the step is set, because the flow takes a result only while it is on the test
    // step.
    rig.state->display().setOutput(CompositionResponse { u"Hi."_qs, u"Hi."_qs, std::nullopt, std::nullopt }, u"Hi."_qs);
    QVERIFY(rig.view->continueButton()->isEnabled());
    rig.key(Qt::Key_Return);
    QVERIFY(!rig.state->hasCompletedOnboarding());
    rig.key(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(rig.state->hasCompletedOnboarding());
}

void TestOnboardingView::keyboardStartsOnTheStepsOwnControl_data()
{
    QTest::addColumn<int>("step");
    QTest::newRow("welcome: Get started") << 0;
    QTest::newRow("microphone: its Allow") << 1;
    QTest::newRow("accessibility: its Allow") << 2;
    QTest::newRow("shortcut: its first choice") << 3;
    QTest::newRow("voice: the cards") << 4;
    QTest::newRow("test: the test box") << 5;
}

// Tries each step by up to three routes, since a focus that is right when the window opens can
// still be wrong after a change of page.
void TestOnboardingView::keyboardStartsOnTheStepsOwnControl()
{
    QFETCH(int, step);
    // Returns the widget that must hold the focus, or null for the shortcut step, where any
    // control inside that step will do.
    const auto expected = [step](const OnboardingView &view) -> QWidget * {
        switch (step) {
        case 0:
            return view.continueButton();
        case 1:
            return view.microphoneStep()->card(Card::microphone)->button();
        case 2:
            return view.accessibilityStep()->card()->button();
        case 4:
            return view.voiceStep()->cards();
        case 5:
            return view.testStep()->card()->box();
        default:
            return nullptr; // the shortcut step: its first control
        }
    };
    // The text in how goes into the failure message and names the route. A failing check returns
    // from the lambda only.
    const auto check = [&](const ViewRig &rig, const char *how) {
        QWidget *focus = QApplication::focusWidget();
        // The skip link would end the setup on a press of Space, so the focus must not start
        // there.
        QVERIFY2(focus != rig.view->skipForNowButton(), how);
        if (QWidget *wanted = expected(*rig.view))
            QVERIFY2(focus == wanted, how);
        else
            QVERIFY2(focus && rig.view->shortcutStep()->isAncestorOf(focus), how);
    };
    // As setup opens on the step, as Continue reaches it and as Back returns to it.
    {
        // The braces destroy one window before the next is made, so the focus widget can't belong
        // to an earlier rig.
        ViewRig rig(step);
        check(rig, "opened on the step");
    }
    // The welcome has no step before it, and further down the test step has none after it, so each
    // of these two goes by one route less.
    if (step > 0) {
        ViewRig rig(step - 1);
        // Called on the flow and not through the button, which is disabled on some steps;
        // advance() needs no grants.
        rig.flow().advance();
        check(rig, "reached by Continue");
    }
    if (step < 5) {
        ViewRig rig(step + 1);
        rig.flow().back();
        check(rig, "reached by Back");
    }
}

void TestOnboardingView::skipForNow()
{
    ViewRig rig(1);
    QAbstractButton *skip = rig.view->skipForNowButton();
    QCOMPARE(skip->text(), u"Skip for now"_qs);
    QCOMPARE(skip->toolTip(), u"You can run setup again from Settings"_qs);
    // Strong focus lets the link be reached with Tab as well as by a click.
    QCOMPARE(skip->focusPolicy(), Qt::StrongFocus);
    QTest::mouseClick(skip, Qt::LeftButton);
    // The link ends the whole setup from step 1 with nothing granted, and the stored step returns
    // to 0 as it does after a normal finish.
    QVERIFY(rig.state->hasCompletedOnboarding());
    QCOMPARE(rig.app.defaults.integerValue(OnboardingFlow::lastStepKey), 0);
}

void TestOnboardingView::skipForNowByKeyboard()
{
    // On the test step, with a result in: Return on the focused link is still not an ending,
    // Space presses it.
    ViewRig rig(5);
    // With a result in, Continue is enabled, so a Return that got through to it would finish the
    // setup.
    rig.state->display().setOutput(CompositionResponse { u"Hi."_qs, u"Hi."_qs, std::nullopt, std::nullopt }, u"Hi."_qs);
    QAbstractButton *skip = rig.view->skipForNowButton();
    skip->setFocus(Qt::TabFocusReason);
    QVERIFY(skip->hasFocus());
    // The main Return and the keypad's Enter are separate key codes, and both have to be harmless
    // here.
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter })
        rig.key(key);
    QVERIFY(!rig.state->hasCompletedOnboarding());
    rig.key(Qt::Key_Space);
    QVERIFY(rig.state->hasCompletedOnboarding());
}

void TestOnboardingView::stageCrossFades()
{
    ViewRig rig;
    OnboardingStage *stage = rig.view->stage();
    // The first page is simply there; a fade belongs to a change of step.
    QVERIFY(!stage->isFading());
    rig.flow().advance();
    // The new page counts as current as soon as the step changes, not when the fade ends.
    QCOMPARE(stage->currentPage(), rig.view->microphoneStep());
    QVERIFY(stage->isFading());
    QCOMPARE(stage->fadeOpacity(), 1.0);
    // Half of the 250 ms fade. The second 125 ms below complete it.
    AnimationClock::shared().advance(125);
    QVERIFY(stage->fadeOpacity() > 0.3 && stage->fadeOpacity() < 0.7); // eased in and out: half way at half time
    AnimationClock::shared().advance(125);
    QVERIFY(!stage->isFading());
}

void TestOnboardingView::titleShrinksBeforeItIsCut()
{
    // The heading is built alone, without a rig, because the fonts and lines are computed for the
    // width passed in, here 600.
    OnboardingHeading heading(u"Step 1 of 6"_qs, u"Speak.\nIt writes."_qs, u"Body"_qs);
    OverlayText *title = heading.titleText();
    QCOMPARE(title->shownFont(600).pixelSize(), 52);
    title->setText(u"A title long enough that at this width it needs more than three lines to be shown whole"_qs);
    const int shrunk = title->shownFont(600).pixelSize();
    // Full size is 52 pixels and the smallest scale is 0.7: 52 × 0.7 = 36.4, which rounds up to
    // 37. This title must land below the first and not under the second.
    QVERIFY2(shrunk < 52 && shrunk >= 37, qPrintable(QString::number(shrunk)));
    // Too long even at 0.7: drawn at 0.7 and cut to three lines.
    title->setText(QString(u"Word "_qs).repeated(80));
    QCOMPARE(title->shownFont(600).pixelSize(), 37);
    QCOMPARE(title->shownLines(600).size(), 3);
    // The ellipsis tells the reader that the third line is not the end of the text.
    QVERIFY(title->shownLines(600).last().endsWith(u'…'));
}

void TestOnboardingView::welcome()
{
    ViewRig rig;
    OnboardingWelcomeStep *welcome = rig.view->welcomeStep();
    QCOMPARE(welcome->mascot()->style(), TavryImage::Style::full);
    // The picture says nothing that the labels don't, so it is kept out of the accessibility tree.
    QVERIFY(Accessibility::isHidden(welcome->mascotCard()));
    QCOMPARE(welcome->mascotCard()->size(), QSize(290, 310));
    QStringList texts;
    // Collects the labels at any depth below the step, so the check holds wherever in the layout
    // the sentences sit.
    for (QLabel *label : welcome->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY(texts.contains(u"Private by default. Speech is recognised on your computer."_qs));
    QVERIFY(texts.contains(u"A dictionary for names and jargon."_qs));
}

void TestOnboardingView::cardsFollowTheFlags()
{
    ViewRig rig(1);
    OnboardingMicrophoneStep *step = rig.view->microphoneStep();
    OnboardingPermissionCard *microphone = step->card(Card::microphone);
    OnboardingPermissionCard *speech = step->card(Card::speechRecognition);
    QCOMPARE(microphone->title(), u"Microphone"_qs);
    QCOMPARE(speech->title(), u"Speech Recognition"_qs);
    QVERIFY(!microphone->isGranted());
    QVERIFY(microphone->button()->isVisible());
    // No microphone: nothing to allow, only a look for one plugged in since.
    QCOMPARE(microphone->button()->text(), u"Check Again"_qs);
    QCOMPARE(speech->button()->text(), u"Allow"_qs);
    QVERIFY(!microphone->allowedLabel()->isVisible());

    // Changing the double has no effect until the manager checks again; the card then follows the
    // manager's flag.
    rig.app.microphone.opens = true;
    rig.permissions().checkMicrophonePermission();
    QVERIFY(microphone->isGranted());
    QVERIFY(!microphone->button()->isVisible());
    QVERIFY(microphone->allowedLabel()->isVisible());
    QCOMPARE(microphone->allowedLabel()->text(), u"Allowed"_qs);
    // One grant turns its own card and leaves the other as it was.
    QVERIFY(!speech->isGranted());

    // A grant revoked later turns the card back.
    rig.app.microphone.opens = false;
    rig.permissions().checkMicrophonePermission();
    QVERIFY(!microphone->isGranted());
    QVERIFY(microphone->button()->isVisible());

    // The accessibility card and its instructions.
    rig.flow().setCurrentStep(2);
    OnboardingAccessibilityStep *access = rig.view->accessibilityStep();
    QCOMPARE(access->card()->button()->text(), u"Open Settings"_qs);
    QVERIFY(access->instructions()->isVisible());
    // The grant also starts the flow's delayed move to the next step. The rig's clock stands
    // still, so the accessibility step is still on screen for the checks below.
    rig.app.accessibility.trusted = true;
    rig.permissions().checkAccessibilityPermission();
    QVERIFY(access->card()->isGranted());
    QVERIFY(!access->instructions()->isVisible());
}

// A null hint means that no line may show after the press. saidAtOnce tells whether the line is
// visible even before it.
void TestOnboardingView::refusals_data()
{
    QTest::addColumn<Card>("card");
    QTest::addColumn<bool>("toolInstalled");
    QTest::addColumn<bool>("saidAtOnce");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<MicrophoneProbe::Availability>("missing");
    using Availability = MicrophoneProbe::Availability;
    // No microphone is no refused permission: the line says so from the start, whether the sound
    // settings open or not.
    const QString noMicrophone = u"No microphone found — plug one in."_qs;
    const QString model = u"Install the package pocketsphinx-en-us, then press Allow again."_qs;
    QTest::newRow("no microphone: the sound settings open")
        << Card::microphone << true << true << noMicrophone << Availability::noMicrophone;
    QTest::newRow("no microphone, no sound tool")
        << Card::microphone << false << true << noMicrophone << Availability::noMicrophone;
    // What keeps the microphone away is the sound server: the line names it.
    QTest::newRow("no sound server") << Card::microphone << true << true
                                     << u"No sound server found — start PipeWire or PulseAudio."_qs
                                     << Availability::noSoundServer;
    QTest::newRow("a sound server that does not answer")
        << Card::microphone << true << true << u"The sound server isn't responding — restart it."_qs
        << Availability::soundServerNotAnswering;
    // Opening the model folder is answer enough, so no line appears. In the next row nothing can
    // be opened, and the line has to say what to install.
    QTest::newRow("speech refused: the model folder opens")
        << Card::speechRecognition << true << false << QString() << Availability::noMicrophone;
    QTest::newRow("speech refused, nothing to open")
        << Card::speechRecognition << false << false << model << Availability::noMicrophone;
}

void TestOnboardingView::refusals()
{
    QFETCH(Card, card);
    QFETCH(bool, toolInstalled);
    QFETCH(bool, saidAtOnce);
    QFETCH(QString, hint);
    QFETCH(MicrophoneProbe::Availability, missing);
    ViewRig rig(1);
    // Both doubles are set with the window already up and before the press, so the text is
    // compared only after the press has had its chance to check again.
    rig.app.settingsLinks.toolInstalled = toolInstalled;
    rig.app.microphone.missing = missing;
    OnboardingMicrophoneStep *step = rig.view->microphoneStep();
    const auto pane = card == Card::microphone ? SystemSettingsLinks::Pane::microphone
                                               : SystemSettingsLinks::Pane::speechRecognition;
    QCOMPARE(step->hintLine(card)->isVisible(), saidAtOnce);

    QTest::mouseClick(step->card(card)->button(), Qt::LeftButton);
    // The request for the pane is recorded in the rows without a tool as well: the step asks for
    // the settings first and learns from the outcome whether they opened.
    QCOMPARE(rig.app.settingsLinks.opened, QList { pane });
    QCOMPARE(step->hintLine(card)->isVisible(), !hint.isNull());
    if (!hint.isNull())
        QCOMPARE(step->hintLine(card)->text(), hint);
    // The model's line waits for its own press.
    if (card == Card::microphone)
        QVERIFY(!step->hintLine(Card::speechRecognition)->isVisible());

    // Granted on the next press: no settings open, and the hint goes.
    rig.app.microphone.opens = true;
    // Both doubles are granted, so the same lines serve either card; the press itself makes the
    // check that finds the grant.
    rig.app.speechModel.installed = true;
    QTest::mouseClick(step->card(card)->button(), Qt::LeftButton);
    // Still the one pane from the first press.
    QCOMPARE(rig.app.settingsLinks.opened.size(), 1);
    QVERIFY(step->card(card)->isGranted());
    QVERIFY(!step->hintLine(card)->isVisible());
}

void TestOnboardingView::openSettingsTwice()
{
    ViewRig rig(2);
    PillButton *open = rig.view->accessibilityStep()->card()->button();
    QTest::mouseClick(open, Qt::LeftButton);
    // The second press opens the settings again but makes no second request, since the poll
    // started by the first is still running.
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(rig.app.accessibility.requests, 1); // one request, then its poll
    QVERIFY(rig.permissions().isPolling());
    QCOMPARE(rig.app.settingsLinks.opened,
        (QList { SystemSettingsLinks::Pane::accessibility, SystemSettingsLinks::Pane::accessibility }));

    // The poll finds the grant: the card turns, and 0.6 s later the shortcut step shows.
    rig.app.accessibility.trusted = true;
    // Long enough for the poll to check again. The step is still 2 right after, because the 0.6 s
    // start when the grant is found.
    rig.app.clock.advance(1500ms);
    QVERIFY(rig.view->accessibilityStep()->card()->isGranted());
    QCOMPARE(rig.flow().currentStep(), 2);
    rig.app.clock.advance(600ms);
    QCOMPARE(rig.flow().currentStep(), 3);
}

void TestOnboardingView::restartHintOnlyAfterOpenSettings()
{
    ViewRig rig(2);
    OnboardingAccessibilityStep *step = rig.view->accessibilityStep();
    QVERIFY(step->instructions()->isVisible());
    // Before the settings have been opened the user sees just the instructions. The hint about
    // restarting joins them once the button has been pressed.
    QVERIFY(!step->restartHint()->isShowing());
    QTest::mouseClick(step->card()->button(), Qt::LeftButton);
    QVERIFY(step->restartHint()->isShowing());
    QVERIFY(step->restartHint()->repairButton()->isVisible());
    // Marks the grant on the manager directly, without the double or the poll, and both the hint
    // and the instructions go.
    rig.permissions().markAccessibilityGranted();
    QVERIFY(!step->restartHint()->isShowing());
    QVERIFY(!step->instructions()->isVisible());
}

void TestOnboardingView::waylandLine_data()
{
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<bool>("shown");
    QTest::newRow("x11") << QByteArray("x11") << false;
    QTest::newRow("wayland") << QByteArray("wayland") << true;
    // A null array stands for a variable that is not set, which is handled like X11: no line.
    QTest::newRow("unset") << QByteArray() << false;
}

void TestOnboardingView::waylandLine()
{
    QFETCH(QByteArray, session);
    QFETCH(bool, shown);
    // A null result means the variable was not set, and it is then unset again below instead of
    // being restored as an empty one.
    const QByteArray saved = qgetenv("XDG_SESSION_TYPE");
    if (session.isNull())
        qunsetenv("XDG_SESSION_TYPE");
    else
        qputenv("XDG_SESSION_TYPE", session);
    // The view is built while the changed variable is in place, and the line's presence has to be
    // settled by then.
    ViewRig rig(2);
    // Restored before the first comparison of this function, because a failing QCOMPARE returns at
    // once and would leave the changed session type to the tests that follow.
    if (saved.isNull())
        qunsetenv("XDG_SESSION_TYPE");
    else
        qputenv("XDG_SESSION_TYPE", saved);
    BrandLabel *line = rig.view->accessibilityStep()->waylandLine();
    // Outside Wayland the line does not exist at all, so callers of waylandLine() have to expect
    // null.
    QCOMPARE(line != nullptr, shown);
    if (line) {
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), u"On Wayland, your shortcut and typing reach only X11 apps."_qs);
    }
}

// Uses widgets and the focus, so it needs the application object that this macro creates before
// the tests run.
QTEST_MAIN(TestOnboardingView)
#include "tst_OnboardingView.moc"
