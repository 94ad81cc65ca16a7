/*
 * Builds the settings window around a single scene that fills it edge to edge, and brings it to
 * the front on request. open() can be called again at any time: it places a hidden window first,
 * then shows, raises and activates it.
 */
#include "Features/Settings/SettingsWindow.h"

#include "App/TavroApp.h"
#include "Features/About/PrivacyView.h"
#include "Features/Placeholders/PlaceholderView.h"
#include "Features/Settings/SettingsSceneRoot.h"
#include "Utilities/WindowChrome.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(TavroApp &app, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_app(app)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(960, 640);
    WindowChrome::apply(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The privacy page reads the session count from the store; without a store there is none
    // to read, and the page stays a plain stand-in.
    layout->addWidget(SettingsSceneRoot::forApplication(
        app,
        [&app](QWidget *parent) -> QWidget * {
            // The store is looked up each time this factory runs, so the page it returns depends
            // on whether a store exists at that moment.
            if (ModelContext *context = app.appState().modelContext())
                return new PrivacyView(app.settingsRouter(), app.authClient(), *context, app.defaults(), parent);
            return new PlaceholderView(QStringLiteral("PrivacyView"), parent);
        },
        this));
}

void SettingsWindow::open()
{
    // A window already on screen keeps the place the user gave it.
    if (!isVisible()) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = geometry();
            frame.moveCenter(screen->availableGeometry().center());
            setGeometry(frame);
        }
    }
    show();
    raise();
    activateWindow();
}
