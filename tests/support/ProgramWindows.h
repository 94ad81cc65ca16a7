#pragma once

#include <QRect>

#include <functional>
#include <optional>

// The windows of another process as the X server has them: found by the process id the window
// manager reads (_NET_WM_PID), the active one, and the program's tray icon and panel.
namespace ProgramWindows {

// Whether a window's frame on the screen, and whether the window manager leaves it alone
// (override-redirect), is the one looked for.
using Wanted = std::function<bool(const QRect &frame, bool unmanaged)>;

// The frame of a viewable window of process `pid` that `wanted` accepts, waiting up to
// `timeoutMs` for one; nothing when none comes.
std::optional<QRect> waitForWindow(qint64 pid, const Wanted &wanted, int timeoutMs);
// The process of the window the window manager names active; 0 when there is none.
qint64 activeWindowProcess();

// The program's windows by their look: the main window (managed, wide), the icon the tray
// embedded along the top edge, and the tray panel (a popup 340 wide).
bool isMainWindow(const QRect &frame, bool unmanaged);
bool isTrayIcon(const QRect &frame, bool unmanaged);
bool isTrayPanel(const QRect &frame, bool unmanaged);

bool waitForMainWindow(qint64 pid, int timeoutMs);
// Clicks the program's tray icon, once it is embedded, until its panel shows; false when it does
// not. (Now and then the tray drops a click made the moment the icon settles: a user clicks again.)
bool openTrayPanel(qint64 pid);

} // namespace ProgramWindows
