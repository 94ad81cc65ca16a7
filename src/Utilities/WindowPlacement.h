#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;
class QWindow;

// Puts a window on the screen under the pointer: a window already mostly on that screen's
// available area stays where it is; otherwise it is centred there, shrunk to the area where it
// is larger.
namespace WindowPlacement {

struct Screen
{
    QRect geometry; // the whole screen
    QRect available; // without panels and docks
};

// Where a window with frame `frame` goes, or nothing when it stays. The target is the first of
// `screens` whose geometry holds `pointer`, else `primary`; with neither it stays.
std::optional<QRect> placement(
    const QRect &frame, QPoint pointer, const QList<Screen> &screens, const std::optional<Screen> &primary);

// The frame of a window that must lie inside `available`: no larger than it in either direction,
// and moved in by the least distance where it reaches past an edge. A frame already inside is
// returned as it is.
QRect fitted(const QRect &frame, const QRect &available);

// Where the frame (of size `sheet`) of a sheet goes over its window's frame `window`: centred on
// it, then moved in by the least distance to lie inside `available`. A sheet larger than the
// area keeps its top-left corner inside, so its title and first controls stay reachable.
QPoint sheetPosition(const QRect &window, const QSize &sheet, const QRect &available);

// Whether the window is a framed, ordinary window or dialog; frameless, tool and popup windows
// are never moved.
bool isPlaceable(const QWidget *window);

// Moves `window` to the screen under the pointer when it is placeable and not mostly there.
void bringToActiveScreen(QWidget *window);
// Shrinks and moves a window that reaches past the available area of its screen until it lies
// inside; a maximised, full-screen or minimised window is the window manager's.
void fitInScreen(QWidget *window);
// Whether the window's frame is wider or taller than the available area of its screen.
bool largerThanScreen(const QWidget *window);

// Keeps a dialog over its parent's window and inside that screen: when it is shown, when its size
// changes and once the window manager has framed it.
void keepOverParent(QWidget *sheet);

// Runs `action` once, the first time `window` is exposed on the screen.
void onFirstExpose(QWindow *window, std::function<void()> action);

// The same for the first top-level window titled exactly "Tavro" that is a main window (framed,
// ordinary); nothing when there is none.
void bringMainWindowToActiveScreen();

} // namespace WindowPlacement
