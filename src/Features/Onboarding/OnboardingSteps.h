#pragma once

#include "Features/Onboarding/OnboardingFrame.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class AccessibilityRestartHint;
class BrandLabel;
class PermissionsManager;
class PillButton;
class QLabel;
class TavryImage;

// Step 1: the heading, three lines on what Tavro is, and the mascot on a navy card.
class OnboardingWelcomeStep final : public OnboardingPage
{
    Q_OBJECT
public:
    explicit OnboardingWelcomeStep(QWidget *parent = nullptr);

    QWidget *mascotCard() const { return m_mascotCard; }
    TavryImage *mascot() const { return m_mascot; }

private:
    QWidget *m_mascotCard;
    TavryImage *m_mascot;
};

// A permission on a white card: a status symbol, the title, and either "Allowed" or the button
// that asks for it.
class OnboardingPermissionCard final : public QWidget
{
    Q_OBJECT
public:
    OnboardingPermissionCard(const QString &title, const QString &buttonTitle, QWidget *parent = nullptr);

    void setGranted(bool granted);
    bool isGranted() const { return m_granted; }
    QString title() const { return m_titleText; }
    PillButton *button() const { return m_button; }
    QLabel *allowedLabel() const;
    QLabel *statusSymbol() const { return m_status; }

Q_SIGNALS:
    // The button was pressed.
    void requested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_titleText;
    bool m_granted = false;
    QLabel *m_status;
    BrandLabel *m_allowed;
    PillButton *m_button;
};

// A numbered line of the accessibility instructions, in the stage's white.
QWidget *onboardingInstruction(int number, const QString &text, QWidget *parent = nullptr);

// Step 2: the microphone and speech recognition. While no microphone is found, a line under its
// card says so and "Check Again" looks again (opening the desktop's sound settings when there is
// still none), as no permission is missing but a microphone. Speech recognition's "Allow" asks;
// on a refusal it opens where the user can fix it, and a line under the card says what to do when
// nothing could be opened. Either button then brings the window to the front.
class OnboardingMicrophoneStep final : public OnboardingPage
{
    Q_OBJECT
public:
    enum class Card { microphone, speechRecognition };

    OnboardingMicrophoneStep(PermissionsManager &permissions, QWidget *parent = nullptr);

    OnboardingPermissionCard *card(Card card) const;
    // The line that says what is missing and what to do.
    BrandLabel *hintLine(Card card) const;
    // What the button of `card` does; the returned task need not be awaited.
    QCoro::Task<> allow(Card card);

private:
    static QCoro::Task<> request(QPointer<OnboardingMicrophoneStep> self, PermissionsManager &permissions, Card card);
    void refresh();

    PermissionsManager &m_permissions;
    OnboardingPermissionCard *m_cards[2];
    BrandLabel *m_hints[2];
    bool m_hintShown[2] = { false, false };
};

// Step 3: accessibility. "Open Settings" asks (and starts waiting for the grant) and opens the
// desktop's accessibility settings. While access is missing, three instructions and the restart
// hint show under the card. On a Wayland session a line says what reaches X11 apps only.
class OnboardingAccessibilityStep final : public OnboardingPage
{
    Q_OBJECT
public:
    OnboardingAccessibilityStep(PermissionsManager &permissions, QWidget *parent = nullptr);

    OnboardingPermissionCard *card() const { return m_card; }
    QWidget *instructions() const { return m_instructions; }
    AccessibilityRestartHint *restartHint() const { return m_hint; }
    // The Wayland line; null on an X11 session.
    BrandLabel *waylandLine() const { return m_wayland; }

private:
    void refresh();

    PermissionsManager &m_permissions;
    OnboardingPermissionCard *m_card;
    QWidget *m_instructions;
    AccessibilityRestartHint *m_hint;
    BrandLabel *m_wayland = nullptr;
};
