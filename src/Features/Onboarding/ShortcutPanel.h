#pragma once

#include <QWidget>

#include <functional>

class AppState;
class BrandLabel;
class PillButton;
class RunningProcesses;
class SegmentedPill;
class ShortcutRecorderField;
class StatusDot;

// The shortcut's dark card, the same in the setup and in the prompt after sign-in: the recorder
// with the keyboard presets (its choice goes through AppState::updateHotkey), the "Hold to talk"
// / "Press to toggle" pill over AppState::handsFreeMode, and the status row with its dot, its
// text and, while the shortcut is not registered, "Activate", which runs `activate`.
//
// When the desktop refused the shortcut as taken by someone else, the status row says so and
// asks for another one: activating again cannot free it. While the recorder records, every
// shortcut is suspended, and the row says the shortcut isn't active, with "Activate", which ends
// the recording as it takes the pointer.
class ShortcutPanel final : public QWidget
{
    Q_OBJECT
public:
    ShortcutPanel(
        AppState &appState, RunningProcesses &processes, std::function<void()> activate, QWidget *parent = nullptr);

    // How the shortcut is used, in the words of the chosen mode.
    static QString modeExplanation(bool handsFree);
    // The status row's text for the shortcut as it stands, while a new one is `recording` or not.
    static QString statusText(const AppState &appState, bool recording);

    ShortcutRecorderField *recorder() const { return m_recorder; }
    SegmentedPill *modePill() const { return m_pill; }
    PillButton *activateButton() const { return m_activate; }
    BrandLabel *statusLabel() const { return m_status; }
    QColor dotColor() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void fitHeight();

    AppState &m_appState;
    ShortcutRecorderField *m_recorder;
    SegmentedPill *m_pill;
    StatusDot *m_dot;
    BrandLabel *m_status;
    PillButton *m_activate;
};
