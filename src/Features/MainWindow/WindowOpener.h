#pragma once

#include <functional>

class AppRouter;
class AppState;

// Installs the application's main-window opener: for a tab it goes there, opens the main window
// with `openWindow` (which also raises and activates it) and, at the next turn of the event
// loop, brings it to the screen under the pointer. The main window and the tray panel install
// it when they appear; the last one installed is the one used.
void registerWindowOpener(AppState &appState, AppRouter &router, std::function<void()> openWindow);
