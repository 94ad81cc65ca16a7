/*
 * Builds the shortcut step and the dictation try-out step, both thin views over one OnboardingFlow
 * and its AppState. They push user input into the flow, such as the recording flag and the test
 * box's text and focus, and redraw from change signals. In the try-out step, refresh() handles the
 * wording, key caps and status while refreshChip() handles the voice chip. Each constructor keeps
 * references to the flow, so slots and callbacks that use it must not run once it is gone.
 */
#include "Features/Onboarding/OnboardingTryOutSteps.h"

#include "App/AppState.h"
#include "Features/Onboarding/DictationStatusLine.h"
#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/OnboardingFrame.h"
#include "Features/Onboarding/ShortcutPanel.h"
#include "Features/Onboarding/TryItCard.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Models/Persona.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/Chip.h"
#include "Utilities/KeyCap.h"
#include "Utilities/OverlayText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

OnboardingShortcutStep::OnboardingShortcutStep(OnboardingFlow &flow, RunningProcesses &processes, QWidget *parent)
    : OnboardingPage(parent)
{
    setObjectName(QStringLiteral("shortcutStep"));
    AppState &appState = flow.appState();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    tighten(this, column);
    m_heading = new OnboardingHeading(
        OnboardingProgressBar::stepLabel(int(OnboardingFlow::Step::shortcut), OnboardingFlow::totalSteps),
        QStringLiteral("Pick your\nshortcut."), ShortcutPanel::modeExplanation(appState.handsFreeMode()), this);
    column->addWidget(m_heading);
    column->addStretch(1);
    // The callback holds the flow by reference and runs whenever the panel invokes it, so the flow
    // has to be alive for as long as the panel can call it.
    m_panel = new ShortcutPanel(
        appState, processes, [&flow] { flow.activateHotkeyIfReady(true); }, this);
    column->addWidget(m_panel);
    tighten(this, qobject_cast<QBoxLayout *>(m_panel->layout()));

    // The explanation was filled in once for the mode at construction. A later switch replaces the
    // text and calls updateGeometry(), because the new wording can need a different height and the
    // column must ask the heading for its size again.
    connect(&appState, &AppState::handsFreeModeChanged, this, [this, &appState] {
        m_heading->bodyText()->setText(ShortcutPanel::modeExplanation(appState.handsFreeMode()));
        m_heading->updateGeometry();
    });
    // The flow passes this flag on to the whole setup: while it is set, Escape belongs to the
    // recorder instead of going back a step.
    connect(
        m_panel->recorder(), &ShortcutRecorderField::isRecordingChanged, &flow, &OnboardingFlow::setRecordingShortcut);
}

OnboardingTestStep::OnboardingTestStep(OnboardingFlow &flow, QWidget *parent)
    : OnboardingPage(parent)
    , m_flow(flow)
{
    setObjectName(QStringLiteral("testStep"));
    AppState &appState = flow.appState();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BrandLabel(QStringLiteral("Last step"), 13, BrandFont::semibold, 0, std::nullopt, this));
    // The gaps are spacer items held by pointer, not layout spacing, so that the compact handler
    // below can resize each one on its own.
    auto *headlineGap = new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(headlineGap);
    // Two lines whatever the width, shrinking on a short stage as the other steps' titles do.
    auto *headline = new OverlayText(kfont(54, BrandFont::heavy, -0.045), -4, 2, std::nullopt, this);
    headline->setMinimumScaleFactor(OnboardingHeading::titleMinimumScale);
    headline->setText(QStringLiteral("Say something.\nWatch it write."));
    // The spoken name is the headline without its line break.
    headline->setAccessibleName(QStringLiteral("Say something. Watch it write."));
    column->addWidget(headline);
    auto *instructionGap = new QSpacerItem(0, 14, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(instructionGap);
    connect(this, &OnboardingPage::compactChanged, this, [=](bool compact) {
        headline->setHeightLimit(compact ? OnboardingHeading::compactTitleHeight : 0);
        headlineGap->changeSize(0, compact ? tightened(10) : 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
        instructionGap->changeSize(0, compact ? tightened(14) : 14, QSizePolicy::Minimum, QSizePolicy::Fixed);
        // A spacer's changeSize() does not tell its layout, so the column would keep the cached
        // heights until something else invalidated it.
        column->invalidate();
    });

    auto *instruction = new QHBoxLayout;
    instruction->setSpacing(8);
    // Both labels start empty; refresh() at the end of the constructor fills them for the current
    // mode, with the key caps standing between them.
    m_lead = new BrandLabel(QString(), 15, BrandFont::regular, 0, std::nullopt, this);
    instruction->addWidget(m_lead, 0, Qt::AlignVCenter);
    m_caps = new KeyCapRow(appState.hotkeyManager().currentCombo(), KeyCap::Style::onColor, 15, this);
    instruction->addWidget(m_caps, 0, Qt::AlignVCenter);
    m_tail = new BrandLabel(QString(), 15, BrandFont::regular, 0, std::nullopt, this);
    instruction->addWidget(m_tail, 0, Qt::AlignVCenter);
    instruction->addStretch(1);
    column->addLayout(instruction);
    column->addStretch(1);

    m_status = new DictationStatusLine(DictationStatusLine::Table::setup);
    m_card = new TryItCard(
        TryItCard::Style { 18, 78, QMargins(20, 16, 20, 16), QStringLiteral("Click here first, then dictate.") },
        m_status, this);
    column->addWidget(m_card);

    QPlainTextEdit *box = m_card->box();
    // Text travels both ways between the box and the flow. Typing "a" sets the flow's text; if
    // that emits testBoxTextChanged, the handler below finds the two equal and stops, so the echo
    // neither rewrites the box nor moves the user's cursor.
    connect(box, &QPlainTextEdit::textChanged, this, [this, box] { m_flow.setTestBoxText(box->toPlainText()); });
    connect(&flow, &OnboardingFlow::testBoxTextChanged, this, [this, box] {
        if (box->toPlainText() == m_flow.testBoxText())
            return;
        box->setPlainText(m_flow.testBoxText());
        // setPlainText() leaves the cursor at the start, so it is moved behind the text that came
        // from the flow.
        box->moveCursor(QTextCursor::End);
    });
    // This only takes the focus when the flow asks for it. A change to false does not clear the
    // box's focus, and the hasFocus() test stops the flow's own update from asking again.
    connect(&flow, &OnboardingFlow::testBoxFocusedChanged, this, [this, box] {
        if (m_flow.testBoxFocused() && !box->hasFocus())
            box->setFocus(Qt::OtherFocusReason);
    });
    // The signal covers the whole application, so focus moving to another widget, or to none,
    // reports false. The connection is kept because the destructor has to end it early.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
        [this, box](QWidget *, QWidget *now) { m_flow.setTestBoxFocused(now == box); });

    // Looping over the two signals works only while they share one signature, since the list needs
    // a single pointer type.
    for (auto signal : { &AppState::dictationStateChanged, &AppState::handsFreeModeChanged })
        connect(&appState, signal, this, &OnboardingTestStep::refresh);
    connect(&flow, &OnboardingFlow::testResultChanged, this, &OnboardingTestStep::refresh);
    connect(&appState.hotkeyManager(), &HotkeyManager::isRegisteredChanged, this, &OnboardingTestStep::refresh);
    connect(&appState.hotkeyManager(), &HotkeyManager::currentComboChanged, this, &OnboardingTestStep::refresh);
    connect(&appState, &AppState::activePersonaChanged, this, &OnboardingTestStep::refreshChip);
    refresh();
    refreshChip();
}

// The focused test box gives its focus up while it is destroyed, after the flow it reports to may
// already be gone (setup ending with the box focused): stop listening before that.
OnboardingTestStep::~OnboardingTestStep()
{
    // The child widgets are deleted in the QWidget destructor, after this body but before QObject
    // drops the remaining connections, so Qt's automatic disconnect would come too late.
    disconnect(m_focusWatch);
}

// Joins the words around the key caps and leaves the keys out. In hands-free mode the result is
// "Press then say a sentence, and press again."
QString OnboardingTestStep::instruction() const
{
    return m_lead->text() + u' ' + m_tail->text();
}

// Rereads everything from the flow and AppState instead of taking arguments, so any of the
// connected signals can call it in any order and repeated calls are harmless.
void OnboardingTestStep::refresh()
{
    AppState &appState = m_flow.appState();
    const HotkeyManager &hotkeys = appState.hotkeyManager();
    const DictationState state = appState.dictationState();
    if (appState.handsFreeMode()) {
        m_lead->setText(QStringLiteral("Press"));
        m_tail->setText(QStringLiteral("then say a sentence, and press again."));
    } else {
        m_lead->setText(QStringLiteral("Hold"));
        m_tail->setText(QStringLiteral("and try: \"Tavro, write me a short hello.\""));
    }
    m_caps->setCombo(hotkeys.currentCombo());
    m_caps->setAccessibleName(hotkeys.currentCombo().displayString());
    m_status->setState(state, m_flow.testResult(), hotkeys.isRegistered());
    // The card counts as dictating through processing too, so it does not drop back between the
    // end of speech and the result.
    m_card->setDictating(state.is(DictationState::Kind::listening) || state.is(DictationState::Kind::processing));
}

// Replaces the chip instead of updating it, as the name and colours are given at construction.
// Deleting the old one also takes it out of the status row.
void OnboardingTestStep::refreshChip()
{
    delete m_chip;
    // Cleared before the early return, so voiceChip() gives null and not a dangling pointer when
    // there is no voice.
    m_chip = nullptr;
    const std::shared_ptr<Persona> voice = m_flow.appState().effectivePersona();
    if (!voice)
        return;
    const ChipColors colors = voice->chipColors();
    m_chip = new Chip(voice->name(), std::nullopt, colors.bg, colors.ink, 11, m_card);
    m_chip->setAccessibleName(voice->name());
    m_card->statusRow()->addWidget(m_chip, 0, Qt::AlignVCenter);
}
