/*
 * Shows the dictation shortcut, its hold-or-toggle mode and whether it is active, on a dark
 * rounded panel. The recorder and the pill write through AppState, and signals from AppState and
 * its hotkey manager bring the display back in line, so a change made elsewhere shows here too.
 * refresh() derives the dot, the text and the "Activate" button together from two facts: whether
 * the shortcut is registered and whether one is being recorded. The panel refers to AppState and
 * the hotkey manager without owning them, so both must outlive it.
 */
#include "Features/Onboarding/ShortcutPanel.h"

#include "Foundation/PlatformTexts.h"

#include "App/AppState.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/PillButton.h"
#include "Utilities/SegmentedPill.h"
#include "Utilities/StatusDot.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

// The flag is the value the pill carries: false for "Hold to talk", true for "Press to toggle".
QString ShortcutPanel::modeExplanation(bool handsFree)
{
    return handsFree ? QStringLiteral(
               "Press the shortcut once to start talking and again to stop. Your words are inserted at the cursor.")
                     : QStringLiteral("Hold the shortcut while you talk and let go when you're done. Double-tap it to "
                                      "keep recording hands-free.");
}

// The order of the checks decides the text. Recording comes before the error, so a shortcut that
// is in use elsewhere reads "Shortcut isn't active yet" while a new one is being recorded, and the
// message naming the combination returns only if the error is still there afterwards.
QString ShortcutPanel::statusText(const AppState &appState, bool recording)
{
    const HotkeyManager &hotkeys = appState.hotkeyManager();
    // While a shortcut is being recorded every shortcut is suspended: none is active.
    if (hotkeys.isRegistered() && !recording)
        return QStringLiteral("Shortcut is active");
    if (recording)
        return QStringLiteral("Shortcut isn't active yet");
    if (hotkeys.registrationError() == HotkeyError::shortcutInUse)
        return PlatformTexts::Settings::shortcutInUse(hotkeys.currentCombo().displayString());
    return QStringLiteral("Shortcut isn't active yet");
}

ShortcutPanel::ShortcutPanel(
    AppState &appState, RunningProcesses &processes, std::function<void()> activate, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
{
    setObjectName(QStringLiteral("ShortcutPanel"));
    setMaximumWidth(520);
    // Vertically the size hint is the most the panel takes; fitHeight() sets the least.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    QPalette white = palette();
    white.setColor(QPalette::WindowText, Brand::white);
    setPalette(white);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    HotkeyManager &hotkeys = appState.hotkeyManager();
    // The recorder gets a function rather than a value, so it can ask for the combination in force
    // at any time. New ones go through AppState, not straight to the hotkey manager.
    m_recorder = new ShortcutRecorderField([&hotkeys] { return hotkeys.currentCombo(); },
        [&appState](const KeyCombo &combo) { appState.updateHotkey(combo); }, hotkeys, processes,
        ShortcutRecorderField::keyboardPresets(), this);
    column->addWidget(m_recorder);

    m_pill
        = new SegmentedPill({ { false, QStringLiteral("Hold to talk") }, { true, QStringLiteral("Press to toggle") } },
            appState.handsFreeMode(), true, false, this);
    m_pill->setAccessibleName(QStringLiteral("Shortcut mode"));
    column->addWidget(m_pill, 0, Qt::AlignLeft);
    connect(m_pill, &SegmentedPill::selectionChanged, this, [this](const QVariant &value) {
        // Compared first because the connection below sets the pill from AppState: a selection
        // that only echoes the stored mode must not be written back.
        if (value.toBool() != m_appState.handsFreeMode())
            m_appState.setHandsFreeMode(value.toBool());
    });
    connect(
        &appState, &AppState::handsFreeModeChanged, this, [this] { m_pill->setSelection(m_appState.handsFreeMode()); });

    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    m_dot = new StatusDot(8, Brand::orange, this);
    status->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = new BrandLabel(QString(), 12, BrandFont::semibold, 0, Brand::dim, this);
    m_status->setWordWrap(true);
    status->addWidget(m_status, 1, Qt::AlignVCenter);
    m_activate = new PillButton(QStringLiteral("Activate"),
        PillButtonStyle { Brand::orange, Brand::white, PillButtonStyle::Size::small, false, true }, this);
    status->addWidget(m_activate, 0, Qt::AlignVCenter);
    column->addLayout(status);
    connect(m_activate, &PillButton::clicked, this, [this, activate = std::move(activate)] {
        // A recording under way ends first: it is what keeps the shortcut from being active.
        m_recorder->setRecording(false);
        // The callback may be empty; the button then only ends the recording.
        if (activate)
            activate();
    });

    connect(&hotkeys, &HotkeyManager::isRegisteredChanged, this, &ShortcutPanel::refresh);
    connect(&hotkeys, &HotkeyManager::registrationErrorChanged, this, &ShortcutPanel::refresh);
    connect(&hotkeys, &HotkeyManager::currentComboChanged, this, &ShortcutPanel::refresh);
    // The recorder shows the combination itself, so it needs its own refresh besides the panel's.
    connect(&hotkeys, &HotkeyManager::currentComboChanged, m_recorder, &ShortcutRecorderField::refresh);
    connect(m_recorder, &ShortcutRecorderField::isRecordingChanged, this, &ShortcutPanel::refresh);
    // Comes last, as it uses the recorder, the dot, the label and the button, which must all exist
    // by now.
    refresh();
}

QColor ShortcutPanel::dotColor() const
{
    return m_dot->color();
}

// The dot is mint only when the shortcut is registered and nothing is being recorded, the same
// condition under which statusText() says it is active and the button is hidden. Keep the three in
// step when changing one.
void ShortcutPanel::refresh()
{
    const bool registered = m_appState.hotkeyManager().isRegistered();
    const bool recording = m_recorder->isRecording();
    m_dot->setColor(registered && !recording ? Brand::mintSoft : Brand::orange);
    const QString text = statusText(m_appState, recording);
    m_status->setText(text);
    m_status->setAccessibleName(text);
    // "Activate" goes with "Shortcut isn't active yet", also while a recording suspends the
    // shortcut: pressed, it ends the recording and makes the shortcut active again.
    m_activate->setVisible(!registered || recording);
}

void ShortcutPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ContinuousCorners::roundedRect(QRectF(rect()), 20), Brand::ink);
}

bool ShortcutPanel::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Its spacing changed (a compact stage): what it needs changed with it.
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

// A narrower panel can wrap its texts onto more lines, so the height is worked out again for each
// new width.
void ShortcutPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void ShortcutPanel::fitHeight()
{
    // The recorder's wrapped hint needs its lines at the width it gets: the panel is never
    // squeezed below that, whatever the space around it.
    const int needed = layout()->totalHeightForWidth(width());
    // A layout whose height does not depend on its width answers -1 and is left alone. The
    // comparison lets things settle: a new minimum can bring another resize or layout request back
    // here, which then finds nothing to change.
    if (needed > 0 && minimumHeight() != needed)
        setMinimumHeight(needed);
}
