#include "Features/Scenes/TavroScenes.h"

#include "App/TavroApp.h"
#include "Core/Hotkeys/TriggerKeyFilter.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/MenuBar/MenuBarItem.h"
#include "Features/MenuBar/MenuBarPanel.h"
#include "Features/Settings/SettingsWindow.h"
#include "Foundation/Clock.h"
#include "Models/LocalizedNumber.h"
#include "Utilities/Accessibility.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/PillButton.h"

#include <QApplication>

#include <utility>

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
    , m_menuBarItem(std::make_unique<MenuBarItem>(
          app.appState(),
          [this] {
              return new MenuBarPanel(
                  m_app.appState(), m_app.router(), Clock::system(), [this] { m_mainWindow->open(); },
                  [] { QCoreApplication::quit(); });
          },
          app.isRunningTests()))
{
    Accessibility::install();
    QApplication::setQuitOnLastWindowClosed(TavroAppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    new TriggerKeyFilter(app.appState().hotkeyManager(), this);
    connect(m_mainWindow.get(), &MainWindow::settingsRequested, m_settingsWindow.get(), &SettingsWindow::open);
    // Every quit request reaches the application object as a quit event, whoever asked.
    qApp->installEventFilter(this);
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

const QString TavroScenes::quitQuestionTitle = u"Quit and lose unsaved changes?"_qs;

QString TavroScenes::quitQuestionMessage(const AppState::UnsavedWork &unsaved)
{
    QStringList lost;
    if (unsaved.dictations == 1)
        lost.append(u"Your last dictation"_qs);
    else if (unsaved.dictations > 1)
        lost.append(u"%1 dictations"_qs.arg(LocalizedNumber::plain(unsaved.dictations)));
    else if (unsaved.otherChanges)
        lost.append(u"Changes to your history, dictionary or voices"_qs);
    if (unsaved.settings)
        lost.append(lost.isEmpty() ? u"Your settings changes"_qs : u"your settings changes"_qs);
    const bool one = unsaved.dictations == 1 && !unsaved.settings;
    QString message = lost.join(u" and "_qs) + u" couldn't be saved"_qs;
    if (!unsaved.cause.isEmpty())
        message += u": "_qs + unsaved.cause;
    message += one ? u". If you quit now, it will be lost."_qs : u". If you quit now, they will be lost."_qs;
    return message;
}

ConfirmationDialog *TavroScenes::makeQuitQuestion(const AppState::UnsavedWork &unsaved, QWidget *parent)
{
    auto *box = new ConfirmationDialog(quitQuestionTitle, quitQuestionMessage(unsaved), u"Quit Anyway"_qs, parent);
    // Trying again is the safe answer, focused first.
    PillButton *tryAgain = box->cancelButton();
    tryAgain->setText(u"Try Again"_qs);
    tryAgain->setAccessibleName(tryAgain->text());
    tryAgain->updateGeometry();
    return box;
}

void TavroScenes::quitWithoutAsking()
{
    m_withoutAsking = true;
    // The words of a dictation under way are kept before anything that needs the display, which
    // may be gone with the session.
    if (finishDictationsFirst(true))
        return;
    setEnding(true);
    m_quitting = true;
    if (m_quitQuestion)
        m_quitQuestion->close();
    QCoreApplication::quit();
}

bool TavroScenes::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit && !readyToQuit()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TavroScenes::readyToQuit()
{
    if (m_quitting)
        return true;
    // The words of a dictation released just before the quit are written where they were going.
    if (finishDictationsFirst(false))
        return false;
    if (m_quitQuestion) {
        // Asked already: the question comes to the front again.
        m_quitQuestion->raise();
        m_quitQuestion->activateWindow();
        return false;
    }
    const AppState::UnsavedWork unsaved = m_app.appState().saveUnsavedWork();
    if (unsaved.isEmpty()) {
        m_quitting = true;
        setEnding(true);
        return true;
    }
    askBeforeQuitting(unsaved);
    return false;
}

void TavroScenes::setEnding(bool ending)
{
    // No press starts a dictation while the run ends, nor during the end's last waits.
    m_app.appState().setEnding(ending);
    if (std::exchange(m_ending, ending) != ending)
        Q_EMIT endingChanged(ending);
}

bool TavroScenes::finishDictationsFirst(bool saveOnly)
{
    if (m_dictationsFinished || (!m_finishingDictations && !m_app.appState().hasDictationUnderWay()))
        return false;
    if (m_finishingDictations) {
        // The session ends while a quit waits: what the dictations have is kept at once.
        if (saveOnly)
            m_app.appState().keepDictationsAtOnce();
        return true;
    }
    m_finishingDictations = true;
    // The quit comes again from the event loop, never from inside the quit that waits.
    m_app.appState().finishDictationsBeforeQuit(saveOnly, [self = QPointer<TavroScenes>(this)] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (!self)
                    return;
                self->m_finishingDictations = false;
                self->m_dictationsFinished = true;
                if (self->m_withoutAsking)
                    self->quitWithoutAsking();
                else
                    QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    });
    setEnding(true);
    return true;
}

void TavroScenes::askBeforeQuitting(const AppState::UnsavedWork &unsaved)
{
    // Tavro runs on while the user decides: a later launch finds it and opens its window.
    setEnding(false);
    // Over the main window when it is open; on its own otherwise (a quit from the tray).
    QWidget *parent = m_mainWindow->isVisible() ? m_mainWindow.get() : nullptr;
    ConfirmationDialog *box = makeQuitQuestion(unsaved, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // "Try Again" is told apart from Escape or closing the question, which keep Tavro running,
    // before the dialog closes.
    auto retry = std::make_shared<bool>(false);
    disconnect(box->cancelButton(), &PillButton::clicked, box, &QDialog::reject);
    connect(box->cancelButton(), &PillButton::clicked, box, [box, retry] {
        *retry = true;
        box->reject();
    });
    connect(box, &QDialog::finished, this, [this, retry](int result) {
        m_quitQuestion = nullptr;
        // A dictation begun while the question was open is finished by the next quit too.
        if (result != QDialog::Accepted)
            m_dictationsFinished = false;
        if (result == QDialog::Accepted)
            quitWithoutAsking();
        else if (*retry)
            QCoreApplication::quit(); // saves again, and asks again only if that fails too
    });
    m_quitQuestion = box;
    box->open();
    box->raise();
    box->activateWindow();
}
