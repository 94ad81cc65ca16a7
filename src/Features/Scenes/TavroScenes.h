#pragma once

#include "App/AppState.h"
#include "Features/MainWindow/DictationMenu.h"

#include <QObject>
#include <QPointer>

#include <memory>

class ConfirmationDialog;
class MainWindow;
class MenuBarItem;
class SettingsWindow;
class TavroApp;

// The application's three scenes: the main window, the settings window and the tray item, made
// once at launch over the application object's long-lived objects. The main window opens at
// launch; a request to reopen the application (a second launch) goes through the delegate.
//
// Every way of quitting (Ctrl+Q, the menu, the tray panel) comes here first: a dictation still
// recording or being written is finished (for at most 2 s), what could not be saved is tried once
// more, and when some of it still cannot be saved the user is asked whether to try again or to
// quit anyway and lose it.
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
    // Ends the event loop without asking anything: the desktop session is ending. A dictation
    // under way is saved to the history first.
    void quitWithoutAsking();

    static const QString quitQuestionTitle;
    // What the question says will be lost.
    static QString quitQuestionMessage(const AppState::UnsavedWork &unsaved);
    // The question, not shown yet: "Try Again" in the place of the safe answer, "Quit Anyway" as
    // the action.
    static ConfirmationDialog *makeQuitQuestion(const AppState::UnsavedWork &unsaved, QWidget *parent);

Q_SIGNALS:
    // The run has begun to end (a quit finishing the dictations under way, or going through), or
    // no longer is: a quit that asks the user first keeps Tavro running while it asks.
    void endingChanged(bool ending);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the quit may go ahead now; asks the user when it may not.
    bool readyToQuit();
    // Starts finishing the dictations under way before the quit, which comes again once they
    // are done; false when there is nothing to finish.
    bool finishDictationsFirst(bool saveOnly);
    void askBeforeQuitting(const AppState::UnsavedWork &unsaved);
    void setEnding(bool ending);

    TavroApp &m_app;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::unique_ptr<MenuBarItem> m_menuBarItem;
    bool m_quitting = false;
    bool m_withoutAsking = false;
    // The quit waits for the dictations under way, or has waited for them.
    bool m_finishingDictations = false;
    bool m_dictationsFinished = false;
    bool m_ending = false;
    QPointer<ConfirmationDialog> m_quitQuestion;
};
