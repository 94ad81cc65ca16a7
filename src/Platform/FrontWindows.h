#pragma once

#include "Platform/RunningApplication.h"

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

    static FrontWindows &system();
};
