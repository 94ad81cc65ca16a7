#pragma once

#include "Models/DictationState.h"

#include <QMenu>

#include <functional>

class AppState;
class QAction;
class QActionGroup;

// The "Dictation" menu: start or stop-and-insert, cancel, and the output mode. Its labels and
// enabled state follow AppState's dictation state.
class DictationMenu final : public QMenu
{
    Q_OBJECT
public:
    // What the entries do; the menu itself only decides when they may be used.
    struct Actions
    {
        std::function<void()> start;
        std::function<void()> stop;
        std::function<void()> cancel;
    };

    struct EntryState
    {
        QString primaryLabel;
        bool primaryEnabled = true;
        bool cancelEnabled = false;
    };
    static EntryState entryState(const DictationState &state);

    DictationMenu(AppState &appState, Actions actions, QWidget *parent = nullptr);

    QAction *primaryAction() const { return m_primary; }
    QAction *cancelAction() const { return m_cancel; }
    QMenu *outputModeMenu() const { return m_outputMode; }

private:
    void refresh();
    void refreshOutputMode();

    AppState &m_appState;
    Actions m_actions;
    QAction *m_primary = nullptr;
    QAction *m_cancel = nullptr;
    QMenu *m_outputMode = nullptr;
    QActionGroup *m_outputModes = nullptr;
};
