#pragma once

#include "Features/MainWindow/DictationMenu.h"
#include "Features/Placeholders/PlaceholderView.h"

#include <QMainWindow>
#include <QPointer>

class TavroApp;
class QStackedLayout;

// The main window "main", titled "Tavro": the first-run setup or the main screen, the sheets
// around sign-in, and the menus. Its content is built each time the window is shown, and with
// it the start-up runs, the sign-in and activation observers start, and the sheets are decided;
// closing the window takes all of that down again (the application keeps running).
class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    enum class Sheet { none, differentAccount, shortcutPrompt, welcomeSignIn };

    MainWindow(TavroApp &app, DictationMenu::Actions dictation, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows the window (building its content when it was closed) and brings it to the front.
    void open();

    // The sheet the window presents for the application's state now; none under tests.
    static Sheet presentedSheet(const TavroApp &app);
    // Whether the shortcut prompt is to be shown. Closing it writes false, which records the
    // account as asked.
    static bool shortcutPromptBinding(const TavroApp &app);
    static void setShortcutPromptBinding(TavroApp &app, bool value);

    DictationMenu *dictationMenu() const { return m_dictationMenu; }
    // The content's current view: "OnboardingView", "MainWindowView" or, under tests, the clear
    // placeholder; null while the window is closed.
    QWidget *contentView() const;
    QDialog *sheet() const { return m_sheet; }

Q_SIGNALS:
    void settingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus(DictationMenu::Actions dictation);
    void buildContent();
    void tearDownContent();
    void refreshRoot();
    void refreshSheet();
    void dropSheet();
    static void hideTavroWindows();

    TavroApp &m_app;
    DictationMenu *m_dictationMenu = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_view;
    QPointer<QDialog> m_sheet;
    Sheet m_sheetKind = Sheet::none;
};
