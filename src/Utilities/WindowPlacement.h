#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

class QWidget;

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

// Whether the window is a framed, ordinary window or dialog; frameless, tool and popup windows
// are never moved.
bool isPlaceable(const QWidget *window);

// Moves `window` to the screen under the pointer when it is placeable and not mostly there.
void bringToActiveScreen(QWidget *window);
// The same for the first top-level window titled exactly "Tavro" that is a main window (framed,
// ordinary); nothing when there is none.
void bringMainWindowToActiveScreen();

} // namespace WindowPlacement
