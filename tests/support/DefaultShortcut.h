#pragma once

#include "Foundation/KeyCombo.h"
#include "support/FakeGlobalInput.h"

#include <QCoreApplication>

// The right Alt key, the default shortcut, going down or up on the fake desktop, with the
// effects of the event handled before it returns.
inline void pressRightAlt(FakeGlobalInput &input, bool down)
{
    const KeyCombo key { 61, 0 };
    const quint64 bit = KeyCombo::modifierKeys()[4].bit;
    if (down)
        input.physicallyDown.insert(key);
    else
        input.physicallyDown.remove(key);
    input.modifierKey(61, down ? bit : 0);
    QCoreApplication::sendPostedEvents();
}
