#pragma once

class QAbstractButton;
class QKeyEvent;

// Return and Enter on the screens' own controls.
namespace ReturnKey {

// Whether the event is a plain Return or Enter (the keypad's too), not repeated.
bool isPlain(const QKeyEvent *event);
// A focused button acts on Return and Enter as on Space: clicks `button` and answers true for
// such an event, else answers false and leaves it to the caller.
bool clickOn(QAbstractButton &button, const QKeyEvent *event);

} // namespace ReturnKey
