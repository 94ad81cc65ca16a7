/*
 * Drives the setup from step to step and decides when the user may continue, skip or finish. The
 * current step is saved on every change, so appear can resume it once per object and then ask for
 * fresh permission states. Permission, hotkey and output signals come in through the constructor's
 * connections; they may activate the shortcut, move the step or record a test result, and
 * gateChanged tells listeners to ask canContinue and offersSkip again. Delayed actions all go
 * through later, share one cancel token and end with the object.
 */
#include "Features/Onboarding/OnboardingFlow.h"

#include "App/AppState.h"
#include "Features/Onboarding/TryItCard.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Services/Auth/AuthClient.h"

#include <algorithm>

const QString OnboardingFlow::lastStepKey = QStringLiteral("onboardingLastStep");

// Accepts 0 to totalSteps - 1; -1 or totalSteps itself gives no step, so a raw number is not cast
// to Step unchecked.
std::optional<OnboardingFlow::Step> OnboardingFlow::step(int raw)
{
    if (raw < 0 || raw >= totalSteps)
        return std::nullopt;
    return Step(raw);
}

QString OnboardingFlow::name(Step step)
{
    switch (step) {
    case Step::welcome:
        return QStringLiteral("Welcome");
    case Step::microphone:
        return QStringLiteral("Microphone");
    case Step::accessibility:
        return QStringLiteral("Accessibility");
    case Step::shortcut:
        return QStringLiteral("Shortcut");
    case Step::voice:
        return QStringLiteral("Your voice");
    case Step::test:
        return QStringLiteral("Test dictation");
    }
    return {};
}

QString OnboardingFlow::continueTitle(Step step)
{
    switch (step) {
    case Step::welcome:
        return QStringLiteral("Get started");
    case Step::test:
        return QStringLiteral("Finish");
    default:
        return QStringLiteral("Continue");
    }
}

OnboardingFlow::OnboardingFlow(AppState &appState, AuthClient &authClient, ShortcutPromptGuard &shortcutPrompt,
    UserDefaults &defaults, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_authClient(authClient)
    , m_shortcutPrompt(shortcutPrompt)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_observedText(appState.deliveredText())
{
    // The starting value of m_observedText is the text already delivered before this object
    // existed, which keeps an old dictation from counting as the test.
    PermissionsManager &permissions = appState.permissions();
    const auto microphoneOrSpeech = [this] {
        activateHotkeyIfReady(false);
        Q_EMIT gateChanged();
    };
    connect(&permissions, &PermissionsManager::microphoneGrantedChanged, this, microphoneOrSpeech);
    connect(&permissions, &PermissionsManager::speechRecognitionGrantedChanged, this, microphoneOrSpeech);
    // Accessibility has its own handler because a grant can also move the setup forward, which the
    // other two permissions do not do.
    connect(&permissions, &PermissionsManager::accessibilityGrantedChanged, this,
        &OnboardingFlow::accessibilityGrantedChanged);
    connect(&appState.hotkeyManager(), &HotkeyManager::isRegisteredChanged, this, &OnboardingFlow::gateChanged);
    connect(&appState, &AppState::currentOutputChanged, this, &OnboardingFlow::deliveredTextChanged);
}

OnboardingFlow::~OnboardingFlow()
{
    // Ends the pending sleeps, which would otherwise wait out their delay for an object that is
    // gone.
    m_delays.cancel();
}

OnboardingFlow::Step OnboardingFlow::step() const
{
    return step(m_currentStep).value_or(Step::welcome);
}

void OnboardingFlow::setCurrentStep(int newStep)
{
    if (newStep == m_currentStep)
        return;
    // The new step is stored before the hotkey call and the signals, so whatever they trigger
    // reads the new step. Calling again with the same number stops at the check above and emits
    // nothing.
    m_currentStep = newStep;
    m_defaults.setValue(lastStepKey, newStep);
    if (newStep >= int(Step::shortcut))
        activateHotkeyIfReady(false);
    if (newStep == int(Step::test)) {
        // The focus does not look at the step again: it lands even if the user went back.
        later(focusDelay, [](OnboardingFlow &flow) { flow.setTestBoxFocused(true); });
    }
    Q_EMIT currentStepChanged();
    Q_EMIT gateChanged();
}

bool OnboardingFlow::canContinue() const
{
    const PermissionsManager &permissions = m_appState.permissions();
    switch (step()) {
    case Step::welcome:
    case Step::voice:
        return true;
    case Step::microphone:
        return permissions.microphoneGranted() && permissions.speechRecognitionGranted();
    case Step::accessibility:
        return permissions.accessibilityGranted();
    case Step::shortcut:
        // While a shortcut is being recorded every shortcut is suspended: none is active yet.
        return m_appState.hotkeyManager().isRegistered() && !m_isRecordingShortcut;
    case Step::test:
        return !m_testResult.isEmpty();
    }
    return true;
}

// Skipping is offered for an unmet shortcut, accessibility or test step. The microphone step is
// left out, so it offers no skip even while its permissions are missing.
bool OnboardingFlow::offersSkip() const
{
    const Step shown = step();
    // A recording under way ends by itself; it is no reason to offer skipping the step.
    if (shown == Step::shortcut)
        return !m_appState.hotkeyManager().isRegistered();
    return (shown == Step::accessibility || shown == Step::test) && !canContinue();
}

void OnboardingFlow::appear()
{
    if (!m_hasResumed) {
        const qint64 stored = m_defaults.integerValue(lastStepKey).value_or(0);
        // Clamps while the value is still 64 bits wide, so a huge stored number cannot wrap in the
        // cast to int. A stored -3 resumes at 0, and one past the end resumes at the last step.
        const int resumed = int(std::clamp<qint64>(stored, 0, totalSteps - 1));
        // Set once, so a later appearance keeps the step the user is on and just repeats the
        // permission checks.
        m_hasResumed = true;
        setCurrentStep(resumed);
    }
    PermissionsManager &permissions = m_appState.permissions();
    permissions.checkMicrophonePermission();
    permissions.checkSpeechRecognitionPermission();
    permissions.checkAccessibilityPermission();
    activateHotkeyIfReady(false);
}

void OnboardingFlow::back()
{
    if (offersBack())
        setCurrentStep(m_currentStep - 1);
}

void OnboardingFlow::advance()
{
    if (step() == Step::test)
        completeOnboarding();
    else
        setCurrentStep(m_currentStep + 1);
}

// Needs both microphone and accessibility; with either missing it does nothing, and a later grant
// signal tries again. An already registered shortcut is left alone unless `force` is set.
void OnboardingFlow::activateHotkeyIfReady(bool force)
{
    // Speech recognition is not needed to hold the shortcut.
    const PermissionsManager &permissions = m_appState.permissions();
    if (!permissions.microphoneGranted() || !permissions.accessibilityGranted())
        return;
    if (!force && m_appState.hotkeyManager().isRegistered())
        return;
    m_appState.startHotkeyListening();
}

// Stops a dictation still in progress before marking the setup complete. The saved step goes back
// to 0, so a new run of the setup starts at the beginning. Without a signed-in email the prompt
// guard is not told.
void OnboardingFlow::completeOnboarding()
{
    const DictationState state = m_appState.dictationState();
    if (state.is(DictationState::Kind::listening) || state.is(DictationState::Kind::processing))
        m_appState.cancelDictation();
    m_defaults.setValue(lastStepKey, 0);
    m_appState.setHasCompletedOnboarding(true);
    if (const std::optional<QString> email = m_authClient.email())
        m_shortcutPrompt.onboardingCompleted(*email);
    m_appState.startHotkeyListening();
}

void OnboardingFlow::accessibilityGrantedChanged(bool granted)
{
    activateHotkeyIfReady(false);
    Q_EMIT gateChanged();
    if (granted && m_currentStep == int(Step::accessibility)) {
        later(grantDelay, [](OnboardingFlow &flow) {
            // Looks at the step again after the delay: a user who went back to the microphone step
            // meanwhile must not be pulled on to the shortcut step.
            if (flow.m_currentStep == int(Step::accessibility))
                flow.setCurrentStep(int(Step::shortcut));
        });
    }
}

void OnboardingFlow::deliveredTextChanged()
{
    const std::optional<QString> text = m_appState.deliveredText();
    if (text == m_observedText)
        return;
    // Remembered on every step, not just the test, so a text delivered earlier is not taken for a
    // test result once the user gets there.
    m_observedText = text;
    if (m_currentStep != int(Step::test) || !text || text->isEmpty())
        return;
    if (m_testResult != *text) {
        m_testResult = *text;
        Q_EMIT testResultChanged();
        Q_EMIT gateChanged();
    }
    // A dictation inserted into the focused test box is already there; one that went elsewhere
    // (or to the clipboard) is added to the box.
    later(appendDelay, [delivered = *text](OnboardingFlow &flow) {
        // `delivered` is a copy, since the local text is gone when this runs. Leaving the test
        // step during the delay drops the addition to the box, but the test result stays.
        if (flow.m_currentStep != int(Step::test))
            return;
        if (const std::optional<QString> text = TryItCard::withDelivered(flow.m_testBoxText, delivered))
            flow.setTestBoxText(*text);
    });
}

void OnboardingFlow::setTestBoxText(const QString &text)
{
    if (text == m_testBoxText)
        return;
    m_testBoxText = text;
    Q_EMIT testBoxTextChanged();
}

void OnboardingFlow::setTestBoxFocused(bool focused)
{
    if (focused == m_testBoxFocused)
        return;
    m_testBoxFocused = focused;
    Q_EMIT testBoxFocusedChanged();
}

void OnboardingFlow::setRecordingShortcut(bool recording)
{
    if (recording == m_isRecordingShortcut)
        return;
    m_isRecordingShortcut = recording;
    Q_EMIT isRecordingShortcutChanged();
}

void OnboardingFlow::later(std::chrono::milliseconds delay, std::function<void(OnboardingFlow &)> action)
{
    runLater(this, m_clock, delay, m_delays.token(), std::move(action));
}

// Runs `action` once the sleep has elapsed. The parameters taken by value live in the coroutine's
// frame across the wait, while `clock` is a reference and must outlive it. QPointer turns null
// when the flow is destroyed, so `self` is checked after the wait and before it is dereferenced.
QCoro::Task<> OnboardingFlow::runLater(QPointer<OnboardingFlow> self, Clock &clock, std::chrono::milliseconds delay,
    CancelToken token, std::function<void(OnboardingFlow &)> action)
{
    const bool elapsed = co_await clock.sleep(delay, token);
    if (!elapsed || !self)
        co_return;
    action(*self);
}
