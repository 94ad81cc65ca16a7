#pragma once

#include "Features/MainWindow/DictationMenu.h"

#include <QObject>

#include <memory>

class MainWindow;
class MenuBarItem;
class SettingsWindow;
class TavroApp;

// The application's three scenes: the main window, the settings window and the tray item, made
// once at launch over the application object's long-lived objects. The main window opens at
// launch; a request to reopen the application (a second launch) goes through the delegate.
class TavroScenes final : public QObject
{
    Q_OBJECT
public:
    explicit TavroScenes(TavroApp &app, QObject *parent = nullptr);
    // With other actions behind the Dictation menu's entries than AppState's own.
    TavroScenes(TavroApp &app, DictationMenu::Actions dictation, QObject *parent = nullptr);
    ~TavroScenes() override;

    MainWindow &mainWindow() const { return *m_mainWindow; }
    SettingsWindow &settingsWindow() const { return *m_settingsWindow; }
    MenuBarItem &menuBarItem() const { return *m_menuBarItem; }

    // Opens the main window at launch.
    void launch();
    // Another launch asked for Tavro: the main window comes back, or to the front.
    void reopen();

private:
    TavroApp &m_app;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::unique_ptr<MenuBarItem> m_menuBarItem;
};
