#pragma once

#include <QRect>

#include <functional>
#include <optional>

// The real program's windows as the X server and the window manager have them: found by the
// process that made them, and the tray panel opened as a user opens it.
namespace DesktopWindows {

// Waits up to `timeoutMs` for a viewable window of process `pid` that `wanted` accepts, given its
// frame on the screen and whether the window manager leaves it alone (override-redirect), and
// gives its frame; nothing when none came in time.
std::optional<QRect> waitForWindow(qint64 pid, const std::function<bool(const QRect &, bool)> &wanted, int timeoutMs);
// The process of the window the window manager names active; 0 when there is none.
qint64 activeWindowProcess();

// The tray icon of process `pid`, embedded along the top edge, and its panel.
bool isTrayIcon(const QRect &frame, bool unmanaged);
bool isTrayPanel(const QRect &frame, bool unmanaged);
// Clicks the tray icon of process `pid` (waiting for it to be embedded) until its panel opens;
// false when it did not.
bool openTrayPanel(qint64 pid);

} // namespace DesktopWindows
