#pragma once

#include <QList>

class QWidget;

// The keyboard's way through a part of a window.
namespace FocusChain {

// The controls inside `container` that Tab stops at now (shown, enabled, taking Tab focus, not
// handing it on to another), in the window's focus order.
QList<QWidget *> stops(QWidget *container);

} // namespace FocusChain
