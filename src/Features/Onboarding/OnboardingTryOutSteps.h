#pragma once

#include "Features/Onboarding/OnboardingFrame.h"

#include <QWidget>

class BrandLabel;
class Chip;
class DictationStatusLine;
class KeyCapRow;
class OnboardingFlow;
class OverlayText;
class QHBoxLayout;
class RunningProcesses;
class ShortcutPanel;
class TryItCard;

// Step 4: the heading, whose body follows the shortcut's mode, over the shortcut panel. Its
// "Activate" starts the shortcut only once the microphone and accessibility are granted.
class OnboardingShortcutStep final : public OnboardingPage
{
    Q_OBJECT
public:
    OnboardingShortcutStep(OnboardingFlow &flow, RunningProcesses &processes, QWidget *parent = nullptr);

    OnboardingHeading *heading() const { return m_heading; }
    ShortcutPanel *panel() const { return m_panel; }

private:
    OnboardingHeading *m_heading;
    ShortcutPanel *m_panel;
};

// Step 6: how to trigger a dictation with the shortcut now set, and the card to try it in, with
// the live status and the active voice's chip. The box and its focus are the flow's.
class OnboardingTestStep final : public OnboardingPage
{
    Q_OBJECT
public:
    explicit OnboardingTestStep(OnboardingFlow &flow, QWidget *parent = nullptr);
    ~OnboardingTestStep() override;

    TryItCard *card() const { return m_card; }
    DictationStatusLine *status() const { return m_status; }
    KeyCapRow *keyCaps() const { return m_caps; }
    // The instruction row's words before and after the key caps.
    QString instruction() const;
    // The active voice's chip; null when no voice is active.
    Chip *voiceChip() const { return m_chip; }

private:
    void refresh();
    void refreshChip();

    OnboardingFlow &m_flow;
    KeyCapRow *m_caps;
    BrandLabel *m_lead;
    BrandLabel *m_tail;
    DictationStatusLine *m_status;
    TryItCard *m_card;
    Chip *m_chip = nullptr;
    QMetaObject::Connection m_focusWatch;
};
