#include "Features/MainWindow/MainWindow.h"

#include "App/TavroApp.h"
#include "Features/Account/DifferentAccountSheet.h"
#include "Features/Account/ShortcutPromptSheet.h"
#include "Features/Account/WelcomeSignInSheet.h"
#include "Features/MainWindow/DictationMenu.h"
#include "Features/MainWindow/MainWindowView.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Placeholders/PlaceholderView.h"
#include "Features/Updates/CheckForUpdatesCommand.h"
#include "Features/Updates/UpdateDialog.h"
#include "Platform/RunningProcesses.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Services/Auth/AuthClient.h"
#include "Utilities/FocusChain.h"
#include "Utilities/WindowChrome.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

class QuitKeyFilter final : public QObject
{
public:
    QuitKeyFilter(QAction *quit, QObject *parent)
        : QObject(parent)
        , m_quit(quit)
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && QApplication::activeModalWidget()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q)) {
                m_quit->trigger();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAction *m_quit;
};

} // namespace

MainWindow::MainWindow(TavroApp &app, DictationMenu::Actions dictation, QWidget *parent)
    : QMainWindow(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tavro"));
    resize(1200, 860);
    buildMenus(std::move(dictation));
}

MainWindow::~MainWindow()
{
    tearDownContent();
}

void MainWindow::buildMenus(DictationMenu::Actions dictation)
{
    QMenu *appMenu = menuBar()->addMenu(QStringLiteral("Tavro"));
    QAction *settings = appMenu->addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, &MainWindow::settingsRequested);

    appMenu->addAction(new CheckForUpdatesCommand(
        m_app.updater(), [this](const UpdateCheck &result) { UpdateDialog::present(result, this); }, appMenu));

    appMenu->addSeparator();
    QAction *quit = appMenu->addAction(QStringLiteral("Quit Tavro"));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // From every window of the application, not only this one; a modal dialog, which takes
    // the shortcuts of the windows beneath it, lets Ctrl+Q through as well.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    qApp->installEventFilter(new QuitKeyFilter(quit, this));

    m_dictationMenu = new DictationMenu(m_app.appState(), std::move(dictation), this);
    menuBar()->addMenu(m_dictationMenu);
}

void MainWindow::open()
{
    // A minimized window would otherwise stay on the taskbar only.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

QWidget *MainWindow::contentView() const
{
    return m_view;
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_content)
        return;
    // The start-up opens the store first, so that the screens are built over it.
    m_app.bootstrap();
    buildContent();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        tearDownContent();
}

void MainWindow::buildContent()
{
    m_content = new QWidget(this);
    new QVBoxLayout(m_content);
    m_content->layout()->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_content);

    if (m_app.isRunningTests()) {
        auto *clear = new QWidget(m_content);
        clear->setObjectName(QStringLiteral("TestPlaceholder"));
        clear->setFixedSize(1, 1);
        clear->setAttribute(Qt::WA_TranslucentBackground);
        m_content->layout()->addWidget(clear);
        m_view = clear;
        hideTavroWindows();
        return;
    }
    WindowChrome::apply(this);

    AppState &state = m_app.appState();
    // The change comes from inside the setup (its Finish) or the settings (Run setup again), whose
    // own steps go on after it: the content changes once they have returned.
    connect(
        &state, &AppState::hasCompletedOnboardingChanged, m_content,
        [this] {
            refreshRoot();
            refreshSheet();
        },
        Qt::QueuedConnection);
    connect(&m_app.localData(), &LocalDataGuard::pendingEmailChanged, m_content, [this] { refreshSheet(); });
    connect(&m_app.shortcutPrompt(), &ShortcutPromptGuard::pendingEmailChanged, m_content, [this] { refreshSheet(); });
    // The application has heard the change first (TavroApp::handleSignInChange).
    connect(&m_app.authClient(), &AuthClient::isSignedInChanged, m_content, [this] { refreshSheet(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, m_content, [this](Qt::ApplicationState appState) {
        if (appState == Qt::ApplicationActive)
            m_app.handleActivation();
    });
    refreshRoot();
    refreshSheet();
}

void MainWindow::tearDownContent()
{
    dropSheet();
    m_sheetKind = Sheet::none;
    delete m_content;
}

void MainWindow::refreshRoot()
{
    const bool setUp = m_app.appState().hasCompletedOnboarding();
    const QString name = setUp ? QStringLiteral("MainWindowView") : QStringLiteral("OnboardingView");
    if (m_view && m_view->objectName() == name)
        return;
    if (m_view) {
        m_view->hide();
        m_content->layout()->removeWidget(m_view);
        m_view->deleteLater();
    }
    if (setUp) {
        // The main screen also installs the opener through which the tray panel and the reopen
        // action bring the window back.
        m_view = new MainWindowView(
            m_app.appState(), m_app.router(), UserIdentity(), MainWindowScreens::forApplication(m_app),
            [this] { open(); }, m_content);
    } else {
        m_view = new OnboardingView(m_app.appState(), m_app.authClient(), m_app.shortcutPrompt(), m_app.defaults(),
            m_app.clock(), RunningProcesses::system(), m_content);
        m_view->setObjectName(name);
    }
    m_content->layout()->addWidget(m_view);
    // What had the keyboard went with the screen replaced (setup's Finish): it starts on the new
    // screen's first control, as when the window opens.
    if (setUp && (!focusWidget() || !focusWidget()->isVisibleTo(this)))
        FocusChain::focusFirstWhenShown(m_view);
}

MainWindow::Sheet MainWindow::presentedSheet(const TavroApp &app)
{
    if (app.isRunningTests())
        return Sheet::none;
    if (DifferentAccountSheet::isWanted(app.localData()))
        return Sheet::differentAccount;
    if (shortcutPromptBinding(app))
        return Sheet::shortcutPrompt;
    if (WelcomeSignInSheet::isWanted(app.authClient()))
        return Sheet::welcomeSignIn;
    return Sheet::none;
}

bool MainWindow::shortcutPromptBinding(const TavroApp &app)
{
    if (app.isRunningTests() || !app.authClient().isSignedIn() || !app.appState().hasCompletedOnboarding()
        || app.localData().pendingEmail())
        return false;
    return app.shortcutPrompt().pendingEmail().has_value();
}

void MainWindow::setShortcutPromptBinding(TavroApp &app, bool value)
{
    if (!value)
        app.shortcutPrompt().promptDismissed();
}

void MainWindow::refreshSheet()
{
    const Sheet wanted = presentedSheet(m_app);
    if (wanted == m_sheetKind)
        return;
    dropSheet();
    m_sheetKind = wanted;
    switch (wanted) {
    case Sheet::none:
        return;
    case Sheet::differentAccount:
        m_sheet = new DifferentAccountSheet(m_app.appState(), m_app.localData(), this);
        break;
    case Sheet::shortcutPrompt: {
        auto *prompt
            = new ShortcutPromptSheet(m_app.appState(), m_app.shortcutPrompt(), RunningProcesses::system(), this);
        // Escape and the close button record the account as Done does.
        connect(prompt, &QDialog::rejected, this, [this] { setShortcutPromptBinding(m_app, false); });
        m_sheet = prompt;
        break;
    }
    case Sheet::welcomeSignIn:
        m_sheet = new WelcomeSignInSheet(m_app.authClient(), this);
        break;
    }
    // Over the window's content, which it dims, inside the window: it moves with it, and what the
    // window tells meanwhile stays above it.
    m_sheet->show();
}

void MainWindow::dropSheet()
{
    // This runs inside signals that the sheet's own buttons and keys set off, so the sheet goes
    // once they have returned.
    if (m_sheet) {
        m_sheet->hide();
        m_sheet->deleteLater();
    }
    m_sheet = nullptr;
}

void MainWindow::hideTavroWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() != QLatin1String("Tavro"))
            continue;
        window->setWindowOpacity(0);
        window->setAttribute(Qt::WA_TransparentForMouseEvents);
        window->move(-20000, -20000);
    }
}
