#include "Features/Scenes/TavroScenes.h"

#include "App/TavroApp.h"
#include "Core/Hotkeys/TriggerKeyFilter.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/MenuBar/MenuBarItem.h"
#include "Features/MenuBar/MenuBarPanel.h"
#include "Features/Settings/SettingsWindow.h"
#include "Platform/Clock.h"
#include "Utilities/Accessibility.h"

#include <QApplication>

// Qt's switch for the mnemonics taken from "&" in texts; Qt documents it without declaring it.
Q_GUI_EXPORT void qt_set_sequence_auto_mnemonic(bool on);

namespace {
// Tavro's texts are shown as they are written: an "&" in a label ("Privacy & history", "Stop &
// Insert") is an ampersand, never a keyboard mnemonic that the control would answer (Alt+Space) and
// a screen reader announce. Set before the first widget is made.
TavroApp &withoutMnemonics(TavroApp &app)
{
    qt_set_sequence_auto_mnemonic(false);
    return app;
}

DictationMenu::Actions dictationActions(AppState &state)
{
    return {
        [&state] { state.startDictation(); },
        [&state] { state.stopDictation(); },
        [&state] { state.cancelDictation(); },
    };
}
} // namespace

TavroScenes::TavroScenes(TavroApp &app, QObject *parent)
    : TavroScenes(app, dictationActions(app.appState()), parent)
{ }

TavroScenes::TavroScenes(TavroApp &app, DictationMenu::Actions dictation, QObject *parent)
    : QObject(parent)
    , m_app(withoutMnemonics(app))
    , m_mainWindow(std::make_unique<MainWindow>(app, std::move(dictation)))
    , m_settingsWindow(std::make_unique<SettingsWindow>(app))
    , m_menuBarItem(std::make_unique<MenuBarItem>(app.appState(), [this] {
        return new MenuBarPanel(
            m_app.appState(), m_app.router(), Clock::system(), [this] { m_mainWindow->open(); },
            [] { QCoreApplication::quit(); });
    }))
{
    Accessibility::install();
    QApplication::setQuitOnLastWindowClosed(TavroAppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    new TriggerKeyFilter(app.appState().hotkeyManager(), this);
    connect(m_mainWindow.get(), &MainWindow::settingsRequested, m_settingsWindow.get(), &SettingsWindow::open);
}

TavroScenes::~TavroScenes() = default;

void TavroScenes::launch()
{
    m_mainWindow->show();
}

void TavroScenes::reopen()
{
    const bool visible = m_mainWindow->isVisible() || m_settingsWindow->isVisible();
    m_app.appDelegate().applicationShouldHandleReopen(visible);
    // Also when no opener is installed yet (during the first-run setup), and to bring a visible
    // window to the front.
    m_mainWindow->open();
}
