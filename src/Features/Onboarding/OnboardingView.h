#pragma once

#include "Features/Onboarding/OnboardingFlow.h"

#include <QWidget>

class AppState;
class AuthClient;
class Clock;
class OnboardingAccessibilityStep;
class OnboardingMicrophoneStep;
class OnboardingStage;
class OnboardingShortcutStep;
class OnboardingStepList;
class OnboardingTestStep;
class OnboardingVoiceStep;
class OnboardingWelcomeStep;
class PillButton;
class QAbstractButton;
class QLabel;
class QShortcut;
class RunningProcesses;
class ShortcutPromptGuard;
class UserDefaults;

// The six-step first-run setup, the main window's whole content until setup is complete: the
// wordmark with "Skip for now", the rail of steps with the progress, the orange stage with the
// current step, and the footer with "Back", "Skip this step" and Continue. What it does lives in
// its flow; the view shows the flow and hands it the user's presses.
//
// Keys: Escape goes back (not while a shortcut is being recorded); Return continues, except on
// the test step, where Ctrl+Return does (Return belongs to the test box there). Each step opens
// with the keyboard on its own first control, or on Continue where it has none.
class OnboardingView final : public QWidget
{
    Q_OBJECT
public:
    OnboardingView(AppState &appState, AuthClient &authClient, ShortcutPromptGuard &shortcutPrompt,
        UserDefaults &defaults, Clock &clock, RunningProcesses &processes, QWidget *parent = nullptr);
    ~OnboardingView() override;

    OnboardingFlow &flow() const { return *m_flow; }

    QAbstractButton *skipForNowButton() const { return m_skipForNow; }
    PillButton *backButton() const { return m_back; }
    PillButton *skipStepButton() const { return m_skipStep; }
    PillButton *continueButton() const { return m_continue; }
    QLabel *footerNote() const { return m_note; }
    OnboardingStepList *stepList() const { return m_stepList; }
    OnboardingStage *stage() const { return m_stage; }
    OnboardingWelcomeStep *welcomeStep() const { return m_welcome; }
    OnboardingMicrophoneStep *microphoneStep() const { return m_microphone; }
    OnboardingAccessibilityStep *accessibilityStep() const { return m_accessibility; }
    OnboardingShortcutStep *shortcutStep() const { return m_shortcut; }
    OnboardingVoiceStep *voiceStep() const { return m_voice; }
    OnboardingTestStep *testStep() const { return m_test; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildTopBar();
    QWidget *buildFooter();
    void stepChanged();
    // Puts the keyboard on the current step's main control.
    void focusStep();
    void refreshFooter();
    void returnPressed();

    OnboardingFlow *m_flow;
    QAbstractButton *m_skipForNow = nullptr;
    PillButton *m_back = nullptr;
    PillButton *m_skipStep = nullptr;
    PillButton *m_continue = nullptr;
    QLabel *m_note = nullptr;
    OnboardingStepList *m_stepList = nullptr;
    OnboardingStage *m_stage = nullptr;
    OnboardingWelcomeStep *m_welcome = nullptr;
    OnboardingMicrophoneStep *m_microphone = nullptr;
    OnboardingAccessibilityStep *m_accessibility = nullptr;
    OnboardingShortcutStep *m_shortcut = nullptr;
    OnboardingVoiceStep *m_voice = nullptr;
    OnboardingTestStep *m_test = nullptr;
    QShortcut *m_escape = nullptr;
    QShortcut *m_return = nullptr;
    QShortcut *m_enter = nullptr;
    QShortcut *m_controlReturn = nullptr;
};
