#pragma once

#include <Qt>

class QAbstractScrollArea;
class QScrollBar;

// The one scroll bar of the screens: a slim capsule in ink at low opacity on a clear track,
// without arrows, darker under the pointer and while dragged. Every scrolling area takes it.
namespace ScrollBars {

// The width the bar takes beside the content.
constexpr int thickness = 10;

// Gives `area` the slim bars, shown as `vertical` says (by default only while the content is
// taller than the area); the horizontal bar is never shown. A plain scrolling page (not a list or
// a text box) takes no Tab stop of its own: the keyboard reaches the controls inside, and the page
// scrolls to the one that takes the focus.
void apply(QAbstractScrollArea &area, Qt::ScrollBarPolicy vertical = Qt::ScrollBarAsNeeded);
// The slim look for a bar on its own.
void apply(QScrollBar &bar);

} // namespace ScrollBars
