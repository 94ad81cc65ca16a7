#pragma once

#include "Foundation/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class AppState;
class AuthClient;
class Clock;
class ShortcutPromptGuard;
class UserDefaults;

// What the first-run setup does, without its widgets: the six steps with the gate of Continue,
// the stored step it resumes at, the moves between steps, the reactions to permission grants and
// to finished dictations, the activation of the shortcut and the completion.
//
// Its three delayed actions (the test box's focus, the move on after the accessibility grant,
// the append of a test dictation) run on the clock and are called off when the flow is
// destroyed, so none of them ever runs after the setup has gone.
class OnboardingFlow final : public QObject
{
    Q_OBJECT
public:
    enum class Step { welcome, microphone, accessibility, shortcut, voice, test };

    static constexpr int totalSteps = 6;
    static const QString lastStepKey; // "onboardingLastStep"

    static constexpr std::chrono::milliseconds focusDelay { 300 };
    static constexpr std::chrono::milliseconds grantDelay { 600 };
    static constexpr std::chrono::milliseconds appendDelay { 900 };

    // The step of a raw value 0 to 5; none for any other value.
    static std::optional<Step> step(int raw);
    // The step's name in the rail and the title of its Continue button.
    static QString name(Step step);
    static QString continueTitle(Step step);

    OnboardingFlow(AppState &appState, AuthClient &authClient, ShortcutPromptGuard &shortcutPrompt,
        UserDefaults &defaults, Clock &clock, QObject *parent = nullptr);
    ~OnboardingFlow() override;

    AppState &appState() const { return m_appState; }

    // The raw value of the step shown (0 to 5).
    int currentStep() const { return m_currentStep; }
    // A change stores the step, activates the shortcut from the shortcut step on, and focuses the
    // test box 0.3 s after the test step is reached.
    void setCurrentStep(int step);
    // The step shown; a value outside 0 to 5 counts as the welcome.
    Step step() const;

    bool canContinue() const;
    bool offersBack() const { return m_currentStep > 0; }
    // "Skip this step": on the accessibility, shortcut and test steps while Continue is disabled.
    bool offersSkip() const;
    QString continueTitle() const { return continueTitle(step()); }

    // Each time the setup comes on screen: resumes at the stored step (once per flow), checks the
    // three permissions and activates the shortcut when it can.
    void appear();
    // One step back; nothing on the welcome.
    void back();
    // Continue and "Skip this step": the next step, or the completion on the test step.
    void advance();
    // Starts the shortcut once the microphone and accessibility are granted; unless `force`,
    // only while it is not registered yet.
    void activateHotkeyIfReady(bool force);
    // Ends the setup: stops a dictation in progress, forgets the step, marks setup complete, tells
    // the shortcut prompt about the signed-in account and starts the shortcut.
    void completeOnboarding();

    bool hasResumed() const { return m_hasResumed; }
    // The text of the last dictation that finished on the test step.
    QString testResult() const { return m_testResult; }
    QString testBoxText() const { return m_testBoxText; }
    void setTestBoxText(const QString &text);
    bool testBoxFocused() const { return m_testBoxFocused; }
    void setTestBoxFocused(bool focused);
    bool isRecordingShortcut() const { return m_isRecordingShortcut; }
    void setRecordingShortcut(bool recording);

Q_SIGNALS:
    void currentStepChanged();
    // Continue's gate or the offer to skip may have changed.
    void gateChanged();
    void testResultChanged();
    void testBoxTextChanged();
    void testBoxFocusedChanged();
    void isRecordingShortcutChanged();

private:
    void accessibilityGrantedChanged(bool granted);
    void deliveredTextChanged();
    // Runs `action` on this flow after `delay`, unless the flow is gone by then.
    void later(std::chrono::milliseconds delay, std::function<void(OnboardingFlow &)> action);
    static QCoro::Task<> runLater(QPointer<OnboardingFlow> self, Clock &clock, std::chrono::milliseconds delay,
        CancelToken token, std::function<void(OnboardingFlow &)> action);

    AppState &m_appState;
    AuthClient &m_authClient;
    ShortcutPromptGuard &m_shortcutPrompt;
    UserDefaults &m_defaults;
    Clock &m_clock;
    CancelSource m_delays;

    int m_currentStep = 0;
    bool m_hasResumed = false;
    QString m_testResult;
    QString m_testBoxText;
    bool m_testBoxFocused = false;
    bool m_isRecordingShortcut = false;
    // The delivered text last seen, so that only a change of it counts.
    std::optional<QString> m_observedText;
};
