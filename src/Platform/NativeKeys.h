#pragma once

#include <QtCore/qnamespace.h>
#include <QtGlobal>

#include <optional>

// What the keys and buttons of Qt's input events on this desktop are in KeyCombo's stored terms.
// Qt passes the desktop's own key numbers through (QKeyEvent::nativeScanCode and
// nativeVirtualKey); only the desktop's backend knows what they mean.
namespace NativeKeys {

// A physical modifier key in the stored form.
struct ModifierKey
{
    quint16 keyCode = 0; // its stored key code
    quint64 deviceBit = 0; // its bit in KeyCombo::modifierKeys
    quint32 genericFlag = 0; // KeyCombo::shiftFlag and so on
};

// The modifier key whose native scan code is `scanCode`, whatever it produces: right Alt stays
// right Alt where it types AltGr. Nothing for every other key.
std::optional<ModifierKey> modifierKey(quint32 scanCode);
// The stored key code of a key that is not a modifier key, from its native scan code and virtual
// key. Nothing for keys the stored form has no code for.
std::optional<quint16> keyCode(quint32 scanCode, quint32 virtualKey);
// The stored number of a mouse button: 0 left, 1 right, 2 middle, 3 back, 4 forward, 5 and up
// the further buttons. Nothing for Qt::NoButton.
std::optional<int> button(Qt::MouseButton button);

} // namespace NativeKeys
