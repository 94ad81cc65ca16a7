/*
 * Exercises the setup flow without a window: its steps 0 to 5, what lets a step continue, what is
 * stored, and what happens later on a clock moved by hand. The tests put the flow on a step,
 * change the permission doubles through grant() or the display's output through deliver(), then
 * move the clock to just before and just after a delay. The order of setup counts, because a
 * grant, a step change or a delivery can start work at the moment it happens, such as registering
 * the shortcut. The last test leaves FlowRig aside and sends a spoken dictation through
 * DictationRig.
 */
#include "App/AppState.h"
#include "Features/Onboarding/OnboardingFlow.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "support/DictationRig.h"
#include "support/SignedInBackend.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// A flow over an AppState on doubles, signed out unless told otherwise.
struct FlowRig
{
    // Members are destroyed in reverse order, so the flow goes first, while the guard, the backend
    // and the app it was built over are still alive. Keep flow below the other three when adding
    // members.
    AppStateRig app;
    SignedInBackend account;
    std::unique_ptr<ShortcutPromptGuard> prompt;
    std::unique_ptr<OnboardingFlow> flow;
    AppState *state = nullptr;

    // Without an email the flow gets the signed-out client; with one, the client that signIn()
    // returns. Completion differs between the two, as completion_data lists.
    explicit FlowRig(const std::optional<QString> &email = std::nullopt)
    {
        // The state has to be made first, because the flow's constructor takes it by reference.
        // The pointer is borrowed from app.
        state = &app.make();
        AuthClient &auth = email ? account.signIn(*email) : account.signedOut();
        prompt = std::make_unique<ShortcutPromptGuard>(app.defaults);
        flow = std::make_unique<OnboardingFlow>(*state, auth, *prompt, app.defaults, app.clock);
    }
    PermissionsManager &permissions() const { return state->permissions(); }
    // Sets what the three doubles will answer, then has the manager check them; changing a double
    // alone tells the manager nothing. The checks run in the order microphone, speech,
    // accessibility, and the flow reacts to them at once: with the microphone and accessibility
    // both granted, the shortcut is registered by the time this returns.
    void grant(bool microphone, bool speech, bool accessibility)
    {
        app.microphone.opens = microphone;
        app.speechModel.installed = speech;
        app.accessibility.trusted = accessibility;
        permissions().checkMicrophonePermission();
        permissions().checkSpeechRecognitionPermission();
        permissions().checkAccessibilityPermission();
    }
    // A dictation that ends with `text` delivered, after one that started (clearing it).
    void deliver(const QString &text)
    {
        state->display().setOutput(std::nullopt);
        // The same string fills both texts of the response and the delivered text, so tests using
        // this helper can't tell which one the flow reads. deliveredTextReachesTheTestBox keeps
        // them apart.
        state->display().setOutput(CompositionResponse { text, text, std::nullopt, std::nullopt }, text);
    }
    // Runs the clock `first`, goes back a step there when told, then runs it `second`.
    void runClock(std::chrono::milliseconds first, bool goBack, std::chrono::milliseconds second)
    {
        // The two parts add up to one stretch of time. With 300 ms, Back and 299 ms the clock ends
        // at 599 ms, one short of a 600 ms delay that started before the call.
        app.clock.advance(first);
        if (goBack)
            flow->back();
        app.clock.advance(second);
    }
    // Empty when no step was ever stored, which the resume test tells apart from a stored 0.
    std::optional<qint64> storedStep() const { return app.defaults.integerValue(OnboardingFlow::lastStepKey); }
};

} // namespace

// Qt Test runs the private slots as tests and pairs a test with its rows by the _data suffix, so a
// test and its data function have to be renamed together.
class TestOnboardingFlow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stepTable_data();
    void stepTable();
    void everyChangeIsStored();
    void resume_data();
    void resume();
    void activation_data();
    void activation();
    void grantsActivateTheShortcut();
    void completion_data();
    void completion();
    void grantMovesOnOnlyIfStillOnAccessibility_data();
    void grantMovesOnOnlyIfStillOnAccessibility();
    void testBoxFocus();
    void testDictation_data();
    void testDictation();
    void sameTextTwiceIsNotAppendedAgain();
    void nothingRunsOnceTheFlowIsGone();
    void deliveredTextReachesTheTestBox_data();
    void deliveredTextReachesTheTestBox();
};

// The rows show that Skip is offered where Continue is blocked, except on the microphone step,
// where a blocked Continue comes with no Skip.
void TestOnboardingFlow::stepTable_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("granted"); // m: microphone, s: speech, a: accessibility, r: registered, t: test result
    QTest::addColumn<bool>("canContinue");
    QTest::addColumn<bool>("offersSkip");
    QTest::addColumn<QString>("title");
    QTest::newRow("welcome, nothing granted") << 0 << u""_qs << true << false << u"Get started"_qs;
    QTest::newRow("microphone, nothing") << 1 << u""_qs << false << false << u"Continue"_qs;
    // The microphone step wants both grants; this row and the next hold one each, and both stay
    // blocked.
    QTest::newRow("microphone, without speech") << 1 << u"m"_qs << false << false << u"Continue"_qs;
    QTest::newRow("microphone, speech only") << 1 << u"s"_qs << false << false << u"Continue"_qs;
    QTest::newRow("microphone, both") << 1 << u"ms"_qs << true << false << u"Continue"_qs;
    QTest::newRow("accessibility missing") << 2 << u"ms"_qs << false << true << u"Continue"_qs;
    // Accessibility alone is enough here: the step does not ask again for the grants of the step
    // before it.
    QTest::newRow("accessibility granted") << 2 << u"a"_qs << true << false << u"Continue"_qs;
    // Microphone and speech without accessibility do not start the shortcut, so the step stays
    // blocked until it is registered.
    QTest::newRow("shortcut not registered") << 3 << u"ms"_qs << false << true << u"Continue"_qs;
    QTest::newRow("shortcut registered") << 3 << u"r"_qs << true << false << u"Continue"_qs;
    QTest::newRow("voice") << 4 << u""_qs << true << false << u"Continue"_qs;
    // Every grant and a registered shortcut are in place, yet Finish stays blocked, because this
    // step waits for a dictation result.
    QTest::newRow("test, nothing dictated") << 5 << u"msar"_qs << false << true << u"Finish"_qs;
    QTest::newRow("test, dictated") << 5 << u"t"_qs << true << false << u"Finish"_qs;
}

void TestOnboardingFlow::stepTable()
{
    QFETCH(int, step);
    QFETCH(QString, granted);
    QFETCH(bool, canContinue);
    QFETCH(bool, offersSkip);
    QFETCH(QString, title);
    FlowRig rig;
    // The step comes before the grants and the delivery, since a result is taken up only on the
    // test step. A grant on step 2 also starts the delayed move to step 3, but this clock is not
    // advanced, so the step compared below is still the one set here.
    rig.flow->setCurrentStep(step);
    rig.grant(granted.contains(u'm'), granted.contains(u's'), granted.contains(u'a'));
    // Registers directly on the manager, without the grants that the flow itself would ask for.
    if (granted.contains(u'r'))
        rig.state->hotkeyManager().registerShortcuts();
    if (granted.contains(u't'))
        rig.deliver(u"Hello."_qs);

    QCOMPARE(rig.flow->currentStep(), step);
    QCOMPARE(rig.flow->canContinue(), canContinue);
    QCOMPARE(rig.flow->offersSkip(), offersSkip);
    QCOMPARE(rig.flow->continueTitle(), title);
    QCOMPARE(rig.flow->offersBack(), step > 0);
}

void TestOnboardingFlow::everyChangeIsStored()
{
    FlowRig rig;
    QList<qint64> stored;
    // Reads the stored value inside the signal, so the list holds what was already written when
    // listeners were told. The dereference relies on that: the key must have a value by then.
    connect(&rig.app.defaults, &UserDefaults::valueChanged, &rig.app.defaults, [&](const QString &key) {
        if (key == OnboardingFlow::lastStepKey)
            stored << *rig.storedStep();
    });
    rig.flow->back(); // nothing before the welcome
    // Nothing is granted here, so canContinue() is false on the microphone step, and advance()
    // moves on all the same. Holding the user back is left to whoever calls it, such as a disabled
    // button.
    for (int i = 0; i < 5; ++i)
        rig.flow->advance();
    rig.flow->back();
    rig.flow->back();
    rig.flow->setCurrentStep(3); // unchanged: not stored again
    // Five advances give 1 to 5 and two Backs give 4 and 3. The Back on the welcome and the set to
    // the same step add nothing.
    QCOMPARE(stored, (QList<qint64> { 1, 2, 3, 4, 5, 4, 3 }));
    QVERIFY(!rig.state->hasCompletedOnboarding());

    // Jumps from 3 to 5 without passing 4; setCurrentStep() takes a step directly.
    rig.flow->setCurrentStep(5);
    rig.flow->advance(); // on the test step, advance completes
    QVERIFY(rig.state->hasCompletedOnboarding());
    // Completing puts the stored step back to 0, so a later setup starts at the welcome instead of
    // the test step.
    QCOMPARE(rig.storedStep(), 0);
}

void TestOnboardingFlow::resume_data()
{
    QTest::addColumn<std::optional<qint64>>("stored");
    QTest::addColumn<int>("expected");
    QTest::addColumn<std::optional<qint64>>("storedAfter");
    QTest::addColumn<bool>("activatedByResume");
    QTest::newRow("nothing stored") << std::optional<qint64>() << 0 << std::optional<qint64>() << false;
    // Clamped to the welcome, where the flow already is: no change, so nothing is stored.
    QTest::newRow("-2: the welcome") << std::optional<qint64>(-2) << 0 << std::optional<qint64>(-2) << false;
    QTest::newRow("3: the shortcut, activated at once")
        << std::optional<qint64>(3) << 3 << std::optional<qint64>(3) << true;
    // Clamped from above: 9 becomes 5. Unlike the -2 row this is a change of step, so 5 replaces
    // the stored 9.
    QTest::newRow("9: the test step") << std::optional<qint64>(9) << 5 << std::optional<qint64>(5) << true;
}

void TestOnboardingFlow::resume()
{
    QFETCH(std::optional<qint64>, stored);
    QFETCH(int, expected);
    QFETCH(std::optional<qint64>, storedAfter);
    QFETCH(bool, activatedByResume);
    FlowRig rig;
    // Has to be written before appear(), which is where the flow reads it.
    if (stored)
        rig.app.defaults.setValue(OnboardingFlow::lastStepKey, *stored);
    // These grants already register the shortcut, so it is unregistered again on the next line.
    // Otherwise the checks below would pass without the resume doing anything.
    rig.grant(true, true, true);
    rig.state->hotkeyManager().unregister();
    // The resume's own activation comes before the appearance's checks and activation.
    bool activatedAtResume = false;
    // Samples the shortcut at the moment the step changes. Resuming at 3 has it registered by
    // then; with no step stored, or with -2, the signal doesn't come and the flag stays false.
    connect(rig.flow.get(), &OnboardingFlow::currentStepChanged, rig.flow.get(),
        [&] { activatedAtResume = rig.state->hotkeyManager().isRegistered(); });

    rig.flow->appear();
    QVERIFY(rig.flow->hasResumed());
    QCOMPARE(rig.flow->currentStep(), expected);
    QCOMPARE(rig.storedStep(), storedAfter);
    QCOMPARE(activatedAtResume, activatedByResume);
    // Holds in the rows that stay on the welcome too: appearing with the grants in place registers
    // the shortcut whatever the step.
    QVERIFY(rig.state->hotkeyManager().isRegistered());

    // Later appearances leave the step alone.
    rig.flow->setCurrentStep(1);
    rig.flow->appear();
    QCOMPARE(rig.flow->currentStep(), 1);
}

void TestOnboardingFlow::activation_data()
{
    QTest::addColumn<QString>("granted");
    QTest::addColumn<bool>("activates");
    // Speech recognition plays no part in starting the shortcut, although the microphone step
    // can't continue without it.
    QTest::newRow("microphone and accessibility, speech denied") << u"ma"_qs << true;
    QTest::newRow("all three") << u"msa"_qs << true;
    QTest::newRow("microphone without accessibility") << u"ms"_qs << false;
    QTest::newRow("accessibility without microphone") << u"sa"_qs << false;
}

void TestOnboardingFlow::activation()
{
    QFETCH(QString, granted);
    QFETCH(bool, activates);
    FlowRig rig;
    rig.flow->setCurrentStep(1);
    rig.grant(granted.contains(u'm'), granted.contains(u's'), granted.contains(u'a'));
    // The microphone step still needs speech recognition.
    QCOMPARE(rig.flow->canContinue(), granted.contains(u'm') && granted.contains(u's'));
    // In the rows with both needed grants, grant() has registered the shortcut already; it is
    // dropped so that the calls below start from the same point in each row.
    rig.state->hotkeyManager().unregister();
    // Every start of the shortcut checks the microphone first.
    const int checks = rig.app.microphone.checks;

    rig.flow->activateHotkeyIfReady(false);
    QCOMPARE(rig.state->hotkeyManager().isRegistered(), activates);
    // The count of microphone checks shows whether a start took place, which isRegistered() can't
    // show for a second start. With both grants the three calls bring it to 1, 1 and 2; without
    // them it stays at 0.
    QCOMPARE(rig.app.microphone.checks - checks, activates ? 1 : 0);
    rig.flow->activateHotkeyIfReady(false); // registered now, or still not allowed
    QCOMPARE(rig.app.microphone.checks - checks, activates ? 1 : 0);
    rig.flow->activateHotkeyIfReady(true); // forced: started again, but never without the grants
    QCOMPARE(rig.app.microphone.checks - checks, activates ? 2 : 0);
}

void TestOnboardingFlow::grantsActivateTheShortcut()
{
    FlowRig rig;
    // Accessibility comes first and is not enough by itself. The microphone check that follows
    // completes the pair, and that check is what registers the shortcut, with the flow still on
    // the welcome.
    rig.grant(false, false, true);
    rig.state->hotkeyManager().unregister();
    rig.app.microphone.opens = true;
    rig.permissions().checkMicrophonePermission();
    QVERIFY(rig.state->hotkeyManager().isRegistered());

    // Reaching the shortcut step, or any later one, activates it too.
    rig.state->hotkeyManager().unregister();
    // Both grants are in place, yet reaching step 2 registers nothing; the step change starts the
    // shortcut from step 3 on.
    rig.flow->setCurrentStep(2);
    QVERIFY(!rig.state->hotkeyManager().isRegistered());
    rig.flow->setCurrentStep(3);
    QVERIFY(rig.state->hotkeyManager().isRegistered());
}

void TestOnboardingFlow::completion_data()
{
    QTest::addColumn<DictationState>("dictation");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("expected");
    // Completing stores step 0 before it sets the completed flag. A dictation under way is
    // cancelled before both, and the shortcut starts listening after both.
    const QStringList tail { u"step 0"_qs, u"flag"_qs };
    for (const bool signedIn : { true, false }) {
        // With an account, it is noted in the prompt guard before the shortcut starts; signed out
        // there is no account to note.
        const QStringList end = signedIn ? QStringList { u"guard"_qs, u"listen"_qs } : QStringList { u"listen"_qs };
        const char *who = signedIn ? "signed in" : "signed out";
        QTest::addRow("listening, %s", who)
            << DictationState::listening() << signedIn << QStringList { u"cancel"_qs } + tail + end;
        QTest::addRow("processing, %s", who)
            << DictationState::processing() << signedIn << QStringList { u"cancel"_qs } + tail + end;
        // No cancel event: the state is idle already, so it does not change.
        QTest::addRow("idle, %s", who) << DictationState::idle() << signedIn << tail + end;
    }
}

void TestOnboardingFlow::completion()
{
    QFETCH(DictationState, dictation);
    QFETCH(bool, signedIn);
    QFETCH(QStringList, expected);
    FlowRig rig(signedIn ? std::optional<QString>(u"Ana@Example.org"_qs) : std::nullopt);
    // Step and dictation state are set before the listeners are connected, so the events list
    // holds only what completion causes. Leaving the welcome also makes the later return to 0 a
    // change of the stored value.
    rig.flow->setCurrentStep(4);
    rig.state->display().setState(dictation);

    QStringList events;
    // Counts only the change to idle, which is how a cancelled dictation shows here.
    connect(rig.state, &AppState::dictationStateChanged, rig.flow.get(), [&] {
        if (rig.state->dictationState().is(DictationState::Kind::idle))
            events << u"cancel"_qs;
    });
    connect(&rig.app.defaults, &UserDefaults::valueChanged, rig.flow.get(), [&](const QString &key) {
        if (key == OnboardingFlow::lastStepKey)
            events << u"step %1"_qs.arg(*rig.storedStep());
        else if (key == u"hasCompletedOnboarding"_qs)
            events << u"flag"_qs;
        else if (key == u"shortcutPromptedAccounts"_qs)
            events << u"guard"_qs;
    });
    // The test grants nothing, yet the expected lists end in this event: completion starts the
    // shortcut without the condition activateHotkeyIfReady() applies.
    connect(&rig.state->hotkeyManager(), &HotkeyManager::isRegisteredChanged, rig.flow.get(),
        [&] { events << u"listen"_qs; });

    rig.flow->completeOnboarding();
    QCOMPARE(events, expected);
    QVERIFY(rig.state->hasCompletedOnboarding());
    QCOMPARE(rig.state->dictationState(), DictationState::idle());
    // The account is kept in lower case, although it signed in with capitals.
    QCOMPARE(rig.app.defaults.stringListValue(u"shortcutPromptedAccounts"_qs).value_or(QStringList()),
        signedIn ? QStringList { u"ana@example.org"_qs } : QStringList());
}

void TestOnboardingFlow::grantMovesOnOnlyIfStillOnAccessibility_data()
{
    QTest::addColumn<int>("grantedOn");
    QTest::addColumn<bool>("backAfter300ms");
    QTest::addColumn<int>("after");
    QTest::newRow("on the accessibility step") << 2 << false << 3;
    // Back at 300 ms leads to step 1, and the move that comes due at 600 ms leaves it there
    // instead of going on from wherever the flow is.
    QTest::newRow("Back within the delay") << 2 << true << 1;
    QTest::newRow("on another step") << 1 << false << 1;
}

void TestOnboardingFlow::grantMovesOnOnlyIfStillOnAccessibility()
{
    QFETCH(int, grantedOn);
    QFETCH(bool, backAfter300ms);
    QFETCH(int, after);
    FlowRig rig;
    rig.flow->setCurrentStep(grantedOn);
    rig.grant(false, false, true);
    QCOMPARE(rig.flow->currentStep(), grantedOn);
    // Ends at 599 ms after the grant. The next millisecond reaches the 600 ms at which the move is
    // due, which pins the delay from both sides.
    rig.runClock(300ms, backAfter300ms, 299ms);
    QCOMPARE(rig.flow->currentStep(), backAfter300ms ? grantedOn - 1 : grantedOn);
    rig.app.clock.advance(1ms);
    QCOMPARE(rig.flow->currentStep(), after);
    // Well past the delay, to show that one grant moves the flow on by one step at most.
    rig.app.clock.advance(2s);
    QCOMPARE(rig.flow->currentStep(), after);
}

void TestOnboardingFlow::testBoxFocus()
{
    FlowRig rig;
    // Arriving on the test step starts the 300 ms wait for the focus.
    rig.flow->setCurrentStep(5);
    rig.app.clock.advance(299ms);
    QVERIFY(!rig.flow->testBoxFocused());
    // The focus does not look at the step again.
    rig.flow->back();
    rig.app.clock.advance(1ms);
    QVERIFY(rig.flow->testBoxFocused());
}

void TestOnboardingFlow::testDictation_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("leaveAt500ms");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("boxAfter");
    QTest::newRow("empty box") << 5 << u""_qs << u"Hello there."_qs << false << u"Hello there."_qs
                               << u"Hello there."_qs;
    // Text already in the box is kept and joined by one space: "Notes" and "Hello there." give
    // "Notes Hello there.".
    QTest::newRow("after one space") << 5 << u"Notes"_qs << u"Hello there."_qs << false << u"Hello there."_qs
                                     << u"Notes Hello there."_qs;
    // The text is looked for anywhere in the box, not just at its end. Found in the middle here,
    // it is not appended.
    QTest::newRow("already inserted into the box") << 5 << u"So: Hello there. Done"_qs << u"Hello there."_qs << false
                                                   << u"Hello there."_qs << u"So: Hello there. Done"_qs;
    QTest::newRow("case matters") << 5 << u"hello there."_qs << u"Hello there."_qs << false << u"Hello there."_qs
                                  << u"hello there. Hello there."_qs;
    // Leaving keeps the result but drops the append.
    QTest::newRow("left the step meanwhile")
        << 5 << u""_qs << u"Hello there."_qs << true << u"Hello there."_qs << u""_qs;
    // An empty delivery leaves the result empty, so Finish stays blocked.
    QTest::newRow("empty text") << 5 << u""_qs << u""_qs << false << u""_qs << u""_qs;
    // Away from the test step a delivery is ignored altogether: no result and no append.
    QTest::newRow("not on the test step") << 4 << u""_qs << u"Hello there."_qs << false << u""_qs << u""_qs;
}

void TestOnboardingFlow::testDictation()
{
    QFETCH(int, step);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(bool, leaveAt500ms);
    QFETCH(QString, result);
    QFETCH(QString, boxAfter);
    FlowRig rig;
    rig.flow->setCurrentStep(step);
    // The box is filled before the delivery, as the append depends on what the box holds.
    rig.flow->setTestBoxText(box);
    rig.deliver(text);
    QCOMPARE(rig.flow->testResult(), result);
    // On the test step, Finish follows the result at once, without waiting for the append. Step 4
    // can continue regardless.
    QCOMPARE(rig.flow->canContinue(), step == 5 ? !result.isEmpty() : true);

    // 500 and 399 make 899 ms, when the box must still be untouched. The millisecond after that
    // reaches the 900 ms of the append.
    rig.runClock(500ms, leaveAt500ms, 399ms);
    QCOMPARE(rig.flow->testBoxText(), box);
    rig.app.clock.advance(1ms);
    QCOMPARE(rig.flow->testBoxText(), boxAfter);
}

void TestOnboardingFlow::sameTextTwiceIsNotAppendedAgain()
{
    FlowRig rig;
    rig.flow->setCurrentStep(5);
    rig.flow->setTestBoxText(u"Notes"_qs);
    rig.deliver(u"Hi."_qs);
    rig.app.clock.advance(1s);
    QCOMPARE(rig.flow->testBoxText(), u"Notes Hi."_qs);
    rig.deliver(u"Hi."_qs); // cleared at the start of the second dictation, then the same text
    QCOMPARE(rig.flow->testResult(), u"Hi."_qs);
    rig.app.clock.advance(1s);
    // After the first append the box holds "Notes Hi.", so the second "Hi." is found there and
    // left out.
    QCOMPARE(rig.flow->testBoxText(), u"Notes Hi."_qs);
}

void TestOnboardingFlow::nothingRunsOnceTheFlowIsGone()
{
    FlowRig rig;
    rig.flow->setCurrentStep(2);
    rig.grant(false, false, true); // the move on in 0.6 s
    rig.flow->setCurrentStep(5); // the focus in 0.3 s
    rig.deliver(u"Hello."_qs); // the append in 0.9 s
    // At least the three waits above must be pending, or the rest of the test would prove nothing.
    QVERIFY(rig.app.clock.sleeperCount() >= 3);
    int changes = 0;
    // The context object is the defaults and not the flow, so the counter stays connected after
    // the flow is destroyed.
    connect(&rig.app.defaults, &UserDefaults::valueChanged, &rig.app.defaults, [&] { ++changes; });

    rig.flow.reset();
    rig.app.clock.advance(2s);
    // Two seconds pass the longest of the three delays, 0.9 s. By then no wait is left over, and
    // the stored step is still the 5 set while the flow lived.
    QCOMPARE(rig.app.clock.sleeperCount(), 0);
    QCOMPARE(changes, 0);
    QCOMPARE(rig.storedStep(), 5);
}

void TestOnboardingFlow::deliveredTextReachesTheTestBox_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("copyOnly");
    // A null suffix means that the suffix setting is not touched, as the isNull() test below reads
    // it.
    QTest::newRow("raw, inserted into the box") << u"raw"_qs << QString() << false;
    QTest::newRow("with a suffix, inserted into the box") << u"clean"_qs << u" Thanks."_qs << false;
    QTest::newRow("copy-only, appended once") << u"raw"_qs << QString() << true;
}

void TestOnboardingFlow::deliveredTextReachesTheTestBox()
{
    QFETCH(QString, mode);
    QFETCH(QString, suffix);
    QFETCH(bool, copyOnly);
    DictationRig rig;
    AppState &state = rig.makeReady();
    state.updateOutputMode(mode == u"raw"_qs ? OutputMode::raw : OutputMode::clean);
    if (!suffix.isNull()) {
        state.setAutoSuffixEnabled(true);
        state.setAutoSuffixText(suffix);
    }
    rig.defaults.setValue(u"copyOnlyOutput"_qs, copyOnly);
    SignedInBackend account;
    ShortcutPromptGuard prompt(rig.defaults);
    // Declared after the rig, the account and the prompt, so it is destroyed before them.
    OnboardingFlow flow(state, account.signedOut(), prompt, rig.defaults, rig.clock);
    flow.setCurrentStep(5);
    // The test box is the focused field: what is pasted lands in it at once.
    const auto paste = rig.keys.onSend;
    rig.keys.onSend = [&](KeySynthesizer::Key key) {
        paste(key);
        flow.setTestBoxText(rig.field->value);
    };
    // Nothing is pasted in copy-only mode, so the box starts with text to show that the append
    // adds to it.
    if (copyOnly)
        flow.setTestBoxText(u"Notes"_qs);

    rig.speak(u"um so the plan"_qs);
    QVERIFY(rig.finishProcessing());
    const QString delivered = state.deliveredText().value_or(QString());
    QVERIFY(!delivered.isEmpty());
    // Makes the comparison below mean something: if both texts were equal, testResult() could be
    // showing the clean transcript instead of what was delivered.
    QVERIFY(delivered != state.currentOutput()->cleanTranscript);
    rig.clock.advance(1s);
    QCOMPARE(flow.testResult(), delivered);
    // In the pasted rows the box already holds the text when the append falls due, so it appears
    // once. In copy-only mode the append is what brings it there, after "Notes" and a space.
    QCOMPARE(flow.testBoxText(), copyOnly ? u"Notes "_qs + delivered : delivered);
    QCOMPARE(rig.field->value, copyOnly ? QString() : delivered);
}

// The test class is declared in this source file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestOnboardingFlow)
#include "tst_OnboardingFlow.moc"
