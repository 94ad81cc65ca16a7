#pragma once

#include <QList>
#include <QtCore/qnamespace.h>
#include <QtGlobal>

#include <optional>

// The one table between the stored shortcut numbers (KeyCombo's key codes, modifier flags and
// mouse buttons) and X11. Modifier keys are physical keys, found by their XKB key name (with
// the evdev key code as fallback), so that right Alt is the right Alt key whatever it produces
// (AltGr on layouts that have it). Every other key is a keysym, looked up in the current
// keymap. Command is Super, Option is Alt.
namespace X11KeyTable {

enum class Modifier { shift, control, alt, super };

// A physical modifier key and the modifier bit and flag the stored form gives it.
struct ModifierKeyRow
{
    quint16 keyCode; // stored key code
    quint64 deviceBit; // the key's bit in KeyCombo::modifierKeys
    quint32 genericFlag; // KeyCombo::shiftFlag and so on
    const char *xkbName; // "RALT"
    unsigned evdevKeycode; // 108
};

// The eight modifier keys (fn has no X key).
const QList<ModifierKeyRow> &modifierKeyRows();
const ModifierKeyRow *modifierKeyRow(quint16 keyCode);

// What a stored key code stands for on X11: a physical modifier key or a keysym.
struct Key
{
    const ModifierKeyRow *physical = nullptr;
    unsigned long keysym = 0;
};
// Nothing for fn and for codes that name no key.
std::optional<Key> keyFor(quint16 keyCode);

// The reverse of keyFor for keys that are not modifier keys: the stored key code of a keysym.
// A letter gives the same key in either case. Nothing for keysyms the stored form has no code for.
std::optional<quint16> keyCodeForKeysym(unsigned long keysym);
// The stored key code of a key the X server reports as `xKeycode` producing `keysym`: the keysym
// first, then, for a shifted symbol ("!" on the 1 key), the keysym of the key's first level on
// the current keyboard when there is an X display.
std::optional<quint16> keyCodeForKey(unsigned xKeycode, unsigned long keysym);
// The modifier key row of a physical key, by its X key code (the evdev numbering of X servers).
const ModifierKeyRow *modifierKeyRowForX(unsigned xKeycode);

// The modifiers named by KeyCombo flags (Shift, Control, Option, Command), in that order.
QList<Modifier> modifiersFor(quint32 flags);
quint32 flagFor(Modifier modifier);

// Mouse buttons: 0 left, 1 right, 2 middle, 3 back, 4 forward, 5 and up the further buttons,
// to X's 1 left, 2 middle, 3 right, 4-7 the wheel, 8 back, 9 forward, 10 and up.
unsigned xButtonFor(int button);
// Nothing for the wheel buttons 4 to 7.
std::optional<int> buttonFromX(unsigned xButton);
// The X button Qt's button stands for: 1 left, 2 middle, 3 right, and X's buttons from 8 up as
// Qt's extra buttons from the back button on. Nothing for Qt::NoButton.
std::optional<unsigned> xButtonForQt(Qt::MouseButton button);

} // namespace X11KeyTable
