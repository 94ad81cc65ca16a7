#pragma once

#include "Platform/RunningApplication.h"

#include <QRect>

#include <optional>

// The window in front and the way back to it. The system implementation reads the window
// manager's _NET_ACTIVE_WINDOW (EWMH) and asks the window manager to activate a window.
class FrontWindows
{
public:
    virtual ~FrontWindows() = default;

    // The application whose window is active, or nothing (no display, no active window).
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Asks the window manager to bring the application's window to the front and focus it.
    // The answer comes later: callers look at frontmostApplication() again.
    virtual void activate(const RunningApplication &application) = 0;
    // Whether the keyboard focus is in the application's window (the window manager may still
    // name a window active whose focus a popup has taken).
    virtual bool hasKeyboardFocus(const RunningApplication &application) = 0;
    // Whether a window of this program holds the keyboard (an open popup or menu, such as the
    // tray panel), so that keys sent now would reach it and not the active window.
    virtual bool ownWindowHoldsKeyboard() = 0;
    // Closes this program's popups and menus; when it returns their hold on the keyboard has
    // been given back to the server.
    virtual void releaseOwnKeyboard() = 0;

    // Whether another window on the screen, stacked above the top-level window `window` (its X
    // window), overlaps `area` (screen coordinates, in the X server's pixels): what lies there is
    // hidden behind it. The compositor keeps a covered window exposed, so its being exposed says
    // nothing of this. False when it cannot tell.
    virtual bool isCovered(quint64 window, const QRect &area) = 0;

    static FrontWindows &system();
};
