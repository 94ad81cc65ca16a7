/*
 * Lays out the setup window, with a top bar, a step list, a stage of six pages and a footer, and
 * turns buttons and keys into calls on the OnboardingFlow it owns. The flow decides the current
 * step and whether the user may go on; the view does not change pages itself. A click or shortcut
 * calls advance() or back(), the flow signals the change, and stepChanged() then updates the list,
 * stage, footer and focus. Gate and recording changes refresh the footer alone.
 */
#include "Features/Onboarding/OnboardingView.h"

#include "App/AppState.h"
#include "Features/Onboarding/OnboardingFrame.h"
#include "Features/Onboarding/OnboardingSteps.h"
#include "Features/Onboarding/OnboardingTryOutSteps.h"
#include "Features/Onboarding/OnboardingVoiceStep.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/FocusChain.h"
#include "Utilities/PillButton.h"
#include "Utilities/TextLinkButton.h"
#include "Utilities/Tile.h"
#include "Utilities/WindowChrome.h"
#include "Utilities/Wordmark.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

PillButtonStyle footerStyle(const QColor &fill, const QColor &text)
{
    return PillButtonStyle { fill, text, PillButtonStyle::Size::regular, false, true };
}

} // namespace

// The flow is created in the initialiser list because the body already needs it: two pages take a
// reference to it, and buildFooter() reads its continue title.
OnboardingView::OnboardingView(AppState &appState, AuthClient &authClient, ShortcutPromptGuard &shortcutPrompt,
    UserDefaults &defaults, Clock &clock, RunningProcesses &processes, QWidget *parent)
    : QWidget(parent)
    , m_flow(new OnboardingFlow(appState, authClient, shortcutPrompt, defaults, clock, this))
{
    setObjectName(QStringLiteral("OnboardingView"));
    setMinimumSize(960, 640);
    // Child widgets inherit this palette, so text without a colour of its own is drawn in ink.
    QPalette ink = palette();
    ink.setColor(QPalette::WindowText, Brand::ink);
    setPalette(ink);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());

    auto *main = new QHBoxLayout;
    main->setContentsMargins(18, 0, 18, 18);
    main->setSpacing(12);
    m_stepList = new OnboardingStepList;
    auto *rail = new Tile(Brand::white, Brand::ink, 18, std::nullopt, m_stepList, this);
    rail->setFixedWidth(240);
    rail->setContentFills(true);
    main->addWidget(rail);

    auto *right = new QVBoxLayout;
    right->setSpacing(12);
    m_stage = new OnboardingStage;
    m_welcome = new OnboardingWelcomeStep;
    m_microphone = new OnboardingMicrophoneStep(appState.permissions());
    m_accessibility = new OnboardingAccessibilityStep(appState.permissions());
    m_shortcut = new OnboardingShortcutStep(*m_flow, processes);
    m_voice = new OnboardingVoiceStep(appState);
    m_test = new OnboardingTestStep(*m_flow);
    // The order here must match the values of OnboardingFlow::Step, because stepChanged() uses the
    // step's value as the stage index. Swapping two entries would show the wrong page for a step.
    for (OnboardingPage *page : std::initializer_list<OnboardingPage *> {
             m_welcome, m_microphone, m_accessibility, m_shortcut, m_voice, m_test })
        m_stage->addPage(page);
    auto *stageTile = new Tile(
        Brand::orange, Brand::white, 32, TileRing { 380, 50, 0.1, Qt::AlignTop | Qt::AlignRight, 90 }, m_stage, this);
    stageTile->setContentFills(true);
    right->addWidget(stageTile, 1);
    right->addWidget(buildFooter());
    main->addLayout(right, 1);
    column->addLayout(main, 1);

    // Escape and Return belong to the setup wherever the focus is in its window.
    const auto shortcut = [this](const QKeySequence &keys) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        return s;
    };
    m_escape = shortcut(QKeySequence(Qt::Key_Escape));
    connect(m_escape, &QShortcut::activated, this, [this] {
        // The shortcut recorder takes Escape itself while it captures.
        if (!m_flow->isRecordingShortcut())
            m_flow->back();
    });
    // Qt treats the main Return key and the keypad's Enter as different keys, so each needs a
    // shortcut to behave the same.
    m_return = shortcut(QKeySequence(Qt::Key_Return));
    m_enter = shortcut(QKeySequence(Qt::Key_Enter));
    m_controlReturn = shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    for (QShortcut *s : { m_return, m_enter, m_controlReturn })
        connect(s, &QShortcut::activated, this, &OnboardingView::returnPressed);

    connect(m_flow, &OnboardingFlow::currentStepChanged, this, &OnboardingView::stepChanged);
    connect(m_flow, &OnboardingFlow::gateChanged, this, &OnboardingView::refreshFooter);
    connect(m_flow, &OnboardingFlow::isRecordingShortcutChanged, this, &OnboardingView::refreshFooter);
    // Brings the fresh widgets in line with the step the flow starts on. It has to come after the
    // bars, pages and shortcuts exist, since it touches all of them.
    stepChanged();
}

OnboardingView::~OnboardingView() = default;

QWidget *OnboardingView::buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(42, 0, 18, 0);
    row->addWidget(new Wordmark(19, Brand::ink, bar), 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto *skip = new TextLinkButton(QStringLiteral("Skip for now"), Brand::muted, bar);
    skip->setFont(kfont(13, BrandFont::semibold, 0));
    // Return is the setup's own key on every step (the default action, or the test box's), so a
    // stray Return never ends the setup; Space presses the focused link.
    skip->setClicksOnReturn(false);
    m_skipForNow = skip;
    m_skipForNow->setToolTip(QStringLiteral("You can run setup again from Settings"));
    // Ends the setup from any step without asking canContinue(), unlike the footer's Continue.
    connect(m_skipForNow, &QAbstractButton::clicked, this, [this] { m_flow->completeOnboarding(); });
    row->addWidget(m_skipForNow, 0, Qt::AlignVCenter);
    return bar;
}

QWidget *OnboardingView::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_back = new PillButton(QStringLiteral("Back"), footerStyle(Brand::white, Brand::ink), footer);
    connect(m_back, &PillButton::clicked, this, [this] { m_flow->back(); });
    row->addWidget(m_back, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_note = new BrandLabel(
        QStringLiteral("You can run setup again from Settings."), 12, BrandFont::regular, 0, Brand::muted, footer);
    row->addWidget(m_note, 0, Qt::AlignVCenter);
    m_skipStep = new PillButton(QStringLiteral("Skip this step"), footerStyle(Qt::transparent, Brand::body), footer);
    // Advances without checking the gate, which is what sets it apart from Continue;
    // refreshFooter() shows it only while the flow offers a skip.
    connect(m_skipStep, &PillButton::clicked, this, [this] { m_flow->advance(); });
    row->addWidget(m_skipStep, 0, Qt::AlignVCenter);
    m_continue = new PillButton(m_flow->continueTitle(), footerStyle(Brand::ink, Brand::white), footer);
    m_continue->setSymbol(QStringLiteral("arrow.right"), true);
    // The gate is asked again at the moment of the click, so going on depends on the flow's
    // present answer and not only on the enabled state from the last refresh.
    connect(m_continue, &PillButton::clicked, this, [this] {
        if (m_flow->canContinue())
            m_flow->advance();
    });
    row->addWidget(m_continue, 0, Qt::AlignVCenter);
    return footer;
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The chrome is applied only when the view sits inside another window, not when it is the
    // top-level window itself.
    if (window() != this)
        WindowChrome::apply(window());
    // Runs on every show event, not just the first, so appear() has to cope with repeated calls.
    // The focus is then chosen again, as the constructor's choice was made before the view was on
    // screen.
    m_flow->appear();
    focusStep();
}

void OnboardingView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Brand::paper);
}

void OnboardingView::stepChanged()
{
    const int step = m_flow->currentStep();
    m_stepList->setCurrentStep(step);
    m_stage->setCurrentIndex(int(m_flow->step()));
    // The footer is refreshed before the focus moves, because focusStep() reads whether Continue
    // is enabled and the skip button is shown. The other way round it would judge by the previous
    // step's buttons.
    refreshFooter();
    focusStep();
}

void OnboardingView::focusStep()
{
    // The keyboard starts on the step's own first control (an Allow button, the shortcut's
    // choices, the voice cards, the test box), else on the way on: never on "Skip for now", where
    // a stray Space would leave the setup, and a screen reader would read it first.
    const QList<QWidget *> controls = FocusChain::stops(m_stage->currentPage());
    // Takes the first match. On a page without controls and with the gate closed, Continue is
    // disabled, so a visible "Skip this step" gets the focus. isVisibleTo() is used because
    // isVisible() is false for everything until the window is shown, and this already runs in the
    // constructor.
    QWidget *target = !controls.isEmpty() ? controls.first()
        : m_continue->isEnabled()         ? static_cast<QWidget *>(m_continue)
        : m_skipStep->isVisibleTo(this)   ? static_cast<QWidget *>(m_skipStep)
                                          : static_cast<QWidget *>(m_continue);
    target->setFocus(Qt::OtherFocusReason);
}

// Derives the whole footer and the shortcuts' enabled states from the flow, so it can run after
// any change without knowing which one it was.
void OnboardingView::refreshFooter()
{
    const bool onTest = m_flow->step() == OnboardingFlow::Step::test;
    m_back->setVisible(m_flow->offersBack());
    m_skipStep->setVisible(m_flow->offersSkip());
    const QString title = m_flow->continueTitle();
    if (m_continue->text() != title) {
        m_continue->setText(title);
        m_continue->setAccessibleName(title);
    }
    m_continue->setEnabled(m_flow->canContinue());
    // An enabled window shortcut would take Escape before the focused widget sees it. Switching it
    // off during recording lets the key reach the recorder, and it is also off where there is no
    // step to go back to.
    m_escape->setEnabled(m_flow->offersBack() && !m_flow->isRecordingShortcut());
    // On the test step plain Return and Enter are left to the text box for new lines, and
    // Ctrl+Return goes on instead. On every other step it is the reverse, so the two sets are
    // never active together.
    m_return->setEnabled(!onTest);
    m_enter->setEnabled(!onTest);
    m_controlReturn->setEnabled(onTest);
}

// Shared by all three Return shortcuts. With the gate closed the key does nothing, and it never
// skips a step.
void OnboardingView::returnPressed()
{
    // Return is the default action wherever the focus is; Space presses the focused button.
    if (m_flow->canContinue())
        m_flow->advance();
}
