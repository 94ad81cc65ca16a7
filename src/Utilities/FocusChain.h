#pragma once

#include <QList>

class QKeyEvent;
class QWidget;

// The keyboard's way through a part of a window, and what a part that holds the keyboard (a sheet,
// a showcase) lets through.
namespace FocusChain {

// The controls inside `container` that Tab stops at now (shown, enabled, taking Tab focus, not
// handing it on to another), in the window's focus order.
QList<QWidget *> stops(QWidget *container);
// Gives the keyboard to the first control inside `container`; false when it has none.
bool focusFirst(QWidget *container);
// focusFirst once the controls just put into `container` are shown: a layout shows the widgets
// added to a window on screen only when the event loop next turns, and until then none takes
// the keyboard.
void focusFirstWhenShown(QWidget *container);
// Tab (`next`) or Shift+Tab inside `container` alone: the keyboard goes to its next (or previous)
// control, round from the last to the first, and never leaves it.
void cycle(QWidget *container, bool next);
// Whether `key` is the shortcut of an enabled command of the whole application, in any of its
// windows (Quit): such a command does not belong to a window, and goes on while a part of one
// holds the keyboard.
bool isApplicationCommand(const QKeyEvent &key);

} // namespace FocusChain
