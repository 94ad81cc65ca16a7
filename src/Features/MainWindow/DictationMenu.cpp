/*
 * Builds a menu that starts, stops or cancels dictation and picks the output mode. One function
 * turns the dictation state into a label and enabled flags, and both the display and the click
 * handlers go by it, so they cannot disagree. The menu keeps no copy of the state: it reads it
 * from the application state and redraws on its change signals.
 */
#include "Features/MainWindow/DictationMenu.h"

#include "App/AppState.h"

#include <QActionGroup>

// Listening gives "Stop and Insert" with both entries enabled; processing gives a disabled "Start
// Dictation" with cancel enabled; any other kind leaves only start enabled.
DictationMenu::EntryState DictationMenu::entryState(const DictationState &state)
{
    using Kind = DictationState::Kind;
    const bool listening = state.is(Kind::listening);
    return EntryState {
        listening ? QStringLiteral("Stop and Insert") : QStringLiteral("Start Dictation"),
        !state.is(Kind::processing),
        listening || state.is(Kind::processing),
    };
}

DictationMenu::DictationMenu(AppState &appState, Actions actions, QWidget *parent)
    : QMenu(QStringLiteral("Dictation"), parent)
    , m_appState(appState)
    , m_actions(std::move(actions))
{
    m_primary = addAction(QStringLiteral("Start Dictation"));
    m_primary->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    connect(m_primary, &QAction::triggered, this, [this] {
        // A shortcut can arrive between two refreshes: decide on the state as it is now.
        const DictationState state = m_appState.dictationState();
        if (!entryState(state).primaryEnabled)
            return;
        // One entry serves both ways, so the state read above picks the callback; an empty
        // callback makes the click do nothing.
        const auto &action = state.is(DictationState::Kind::listening) ? m_actions.stop : m_actions.start;
        if (action)
            action();
    });

    m_cancel = addAction(QStringLiteral("Cancel Dictation"));
    m_cancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    connect(m_cancel, &QAction::triggered, this, [this] {
        if (entryState(m_appState.dictationState()).cancelEnabled && m_actions.cancel)
            m_actions.cancel();
    });

    addSeparator();

    m_outputMode = addMenu(QStringLiteral("Output Mode"));
    m_outputModes = new QActionGroup(this);
    m_outputModes->setExclusive(true);
    const std::pair<OutputMode, QString> modes[] = {
        { OutputMode::raw, QStringLiteral("Raw") },
        { OutputMode::clean, QStringLiteral("Clean") },
        { OutputMode::structured, QStringLiteral("Structured") },
    };
    for (const auto &[mode, label] : modes) {
        QAction *option = m_outputMode->addAction(label);
        option->setCheckable(true);
        option->setData(int(mode));
        m_outputModes->addAction(option);
        // Connected to triggered, not toggled: setChecked in refreshOutputMode does not emit
        // triggered, so showing a mode never writes it back.
        connect(option, &QAction::triggered, this, [this, mode = mode] { m_appState.updateOutputMode(mode); });
    }

    connect(&m_appState, &AppState::dictationStateChanged, this, &DictationMenu::refresh);
    connect(&m_appState, &AppState::selectedOutputModeChanged, this, &DictationMenu::refreshOutputMode);
    connect(this, &QMenu::aboutToShow, this, &DictationMenu::refresh);
    // The signals tell only of later changes, so the first state is fetched here.
    refresh();
    refreshOutputMode();
}

void DictationMenu::refresh()
{
    const EntryState state = entryState(m_appState.dictationState());
    m_primary->setText(state.primaryLabel);
    m_primary->setEnabled(state.primaryEnabled);
    m_cancel->setEnabled(state.cancelEnabled);
}

void DictationMenu::refreshOutputMode()
{
    const int selected = int(m_appState.selectedOutputMode());
    // Matches the mode number stored in each option's data when it was built.
    for (QAction *option : m_outputModes->actions())
        option->setChecked(option->data().toInt() == selected);
}
