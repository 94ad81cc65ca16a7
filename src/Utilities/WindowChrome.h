#pragma once

class QWidget;

// The program's own window look: a paper background that moves the window when dragged. The
// first time such a window is shown (or at once when it already is), it is put on the screen
// under the pointer, at the next turn of the event loop; only once in the window's life.
// Applying it again only restyles.
namespace WindowChrome {

void apply(QWidget *window);
// Whether `window` has already had its one automatic placement.
bool wasPlaced(const QWidget *window);
// Only the look, for sheets and other windows the system places: filled with paper, ink text.
void paperBackground(QWidget *window);

} // namespace WindowChrome
