#pragma once

#include <QObject>
#include <QPointer>

class AppState;
class QSystemTrayIcon;
class QWidget;

// The tray item: its icon follows the dictation state, and a click opens the tray panel. It is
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

private:
    void refresh();
    void togglePanel();

    AppState &m_appState;
    QSystemTrayIcon *m_tray = nullptr;
    QPointer<QWidget> m_panel;
};
