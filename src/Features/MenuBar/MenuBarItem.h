#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AppState;
class QSystemTrayIcon;
class QWidget;
class MenuBarPanel;

// The tray item: the mascot's head, in colour while listening and in the desktop's text colour
// otherwise, with the tooltip "Tavro, recording" or "Tavro"; a click opens the tray panel. It is
// present while "showMenuBarIcon" is on, and never under tests.
class MenuBarItem final : public QObject
{
    Q_OBJECT
public:
    // `makePanel` builds the panel the first time the icon is clicked. A test host
    // (`runningTests`, the application's TavroApp::isRunningTests) never shows the item.
    MenuBarItem(AppState &appState, std::function<MenuBarPanel *()> makePanel = {}, bool runningTests = false,
        QObject *parent = nullptr);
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
    // Where a panel of `size` opens: below the tray icon's `icon` geometry (above it when there
    // is no room below), or at `pointer` when the tray gives none; always inside `available`.
    static QRect panelFrame(QSize size, const QRect &icon, QPoint pointer, const QRect &available);
    // Opens the panel beside the icon, or closes it when it is open.
    void togglePanel();

private:
    void refresh();

    AppState &m_appState;
    std::function<MenuBarPanel *()> m_makePanel;
    bool m_runningTests;
    QSystemTrayIcon *m_tray = nullptr;
    QPointer<QWidget> m_panel;
    QColor m_restingInk;
    std::optional<bool> m_iconShown;
};
