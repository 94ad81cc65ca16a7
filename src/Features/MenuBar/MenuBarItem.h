#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <optional>

class AppState;
class QSystemTrayIcon;
class QWidget;

// The tray item: the mascot's head, in colour while listening and in the desktop's text colour
// otherwise, with the tooltip "Tavro, recording" or "Tavro"; a click opens the tray panel. It is
// present while "showMenuBarIcon" is on, and never under tests.
class MenuBarItem final : public QObject
{
    Q_OBJECT
public:
    explicit MenuBarItem(AppState &appState, QObject *parent = nullptr);
    ~MenuBarItem() override;

    // Whether the item is wanted in the tray now.
    bool isInserted() const;
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QWidget *panel() const { return m_panel; }
    // Whether the icon shows the recording (colour) look now.
    bool isRecordingShown() const;
    // The colour of the resting icon: the desktop's text colour when the item was made.
    QColor restingInk() const { return m_restingInk; }
    static QString toolTip(bool recording);

private:
    void refresh();
    void togglePanel();

    AppState &m_appState;
    QSystemTrayIcon *m_tray = nullptr;
    QPointer<QWidget> m_panel;
    QColor m_restingInk;
    std::optional<bool> m_iconShown;
};
