#include "Features/MainWindow/WindowOpener.h"

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Utilities/WindowPlacement.h"

#include <QCoreApplication>
#include <QTimer>

void registerWindowOpener(AppState &appState, AppRouter &router, std::function<void()> openWindow)
{
    appState.setOpenMainWindow([&router, openWindow = std::move(openWindow)](AppRouter::Tab tab) {
        router.go(tab);
        openWindow();
        // Once the window manager has the window, so that its frame is known.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { WindowPlacement::bringMainWindowToActiveScreen(); });
    });
}
