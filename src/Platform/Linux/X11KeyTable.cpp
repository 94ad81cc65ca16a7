/*
 * Translates stored key codes, modifier flags and mouse buttons to their X11 counterparts and
 * back. Keys go through two static tables, one of physical modifier keys and one of keysyms, and
 * the reverse keysym table is built from the forward one on first use, so a new key is added in
 * one place. Flags and buttons are mapped by plain switches and tests. Lookups that find nothing
 * return null or an empty optional, and only keyCodeForKey asks the display.
 */
#include "Platform/Linux/X11KeyTable.h"

#include "Foundation/KeyCombo.h"
#include "Platform/Linux/X11Display.h"

#include <QHash>

#include <bit>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace X11KeyTable {

const QList<ModifierKeyRow> &modifierKeyRows()
{
    // Allocated once and never destroyed, so the row pointers that the lookups hand out stay valid
    // even while other statics are torn down at exit. Callers must not delete them.
    static const QList<ModifierKeyRow> &rows = *new QList<ModifierKeyRow> {
        { 59, 0x1, KeyCombo::controlFlag, "LCTL", 37 },
        { 62, 0x2000, KeyCombo::controlFlag, "RCTL", 105 },
        { 58, 0x20, KeyCombo::optionFlag, "LALT", 64 },
        { 61, 0x40, KeyCombo::optionFlag, "RALT", 108 },
        { 56, 0x2, KeyCombo::shiftFlag, "LFSH", 50 },
        { 60, 0x4, KeyCombo::shiftFlag, "RTSH", 62 },
        { 55, 0x8, KeyCombo::commandFlag, "LWIN", 133 },
        { 54, 0x10, KeyCombo::commandFlag, "RWIN", 134 },
    };
    return rows;
}

const ModifierKeyRow *modifierKeyRow(quint16 keyCode)
{
    for (const ModifierKeyRow &row : modifierKeyRows()) {
        if (row.keyCode == keyCode)
            return &row;
    }
    return nullptr;
}

namespace {

const QHash<quint16, unsigned long> &keysyms()
{
    // Kept for the whole run like the modifier rows. The modifier keys of that list are absent
    // here, which is why keyFor has to look in both.
    static const QHash<quint16, unsigned long> &table = *new QHash<quint16, unsigned long> {
        { 0, XK_a },
        { 1, XK_s },
        { 2, XK_d },
        { 3, XK_f },
        { 4, XK_h },
        { 5, XK_g },
        { 6, XK_z },
        { 7, XK_x },
        { 8, XK_c },
        { 9, XK_v },
        { 11, XK_b },
        { 12, XK_q },
        { 13, XK_w },
        { 14, XK_e },
        { 15, XK_r },
        { 16, XK_y },
        { 17, XK_t },
        { 18, XK_1 },
        { 19, XK_2 },
        { 20, XK_3 },
        { 21, XK_4 },
        { 22, XK_6 },
        { 23, XK_5 },
        { 24, XK_equal },
        { 25, XK_9 },
        { 26, XK_7 },
        { 27, XK_minus },
        { 28, XK_8 },
        { 29, XK_0 },
        { 30, XK_bracketright },
        { 31, XK_o },
        { 32, XK_u },
        { 33, XK_bracketleft },
        { 34, XK_i },
        { 35, XK_p },
        { 36, XK_Return },
        { 37, XK_l },
        { 38, XK_j },
        { 39, XK_apostrophe },
        { 40, XK_k },
        { 41, XK_semicolon },
        { 42, XK_backslash },
        { 43, XK_comma },
        { 44, XK_slash },
        { 45, XK_n },
        { 46, XK_m },
        { 47, XK_period },
        { 48, XK_Tab },
        { 49, XK_space },
        { 50, XK_grave },
        { 51, XK_BackSpace },
        { 53, XK_Escape },
        { 57, XK_Caps_Lock },
        { 64, XK_F17 },
        { 65, XK_KP_Decimal },
        { 67, XK_KP_Multiply },
        { 69, XK_KP_Add },
        { 71, XK_Num_Lock },
        { 75, XK_KP_Divide },
        { 76, XK_KP_Enter },
        { 78, XK_KP_Subtract },
        { 79, XK_F18 },
        { 80, XK_F19 },
        { 81, XK_KP_Equal },
        { 82, XK_KP_0 },
        { 83, XK_KP_1 },
        { 84, XK_KP_2 },
        { 85, XK_KP_3 },
        { 86, XK_KP_4 },
        { 87, XK_KP_5 },
        { 88, XK_KP_6 },
        { 89, XK_KP_7 },
        { 90, XK_F20 },
        { 91, XK_KP_8 },
        { 92, XK_KP_9 },
        { 96, XK_F5 },
        { 97, XK_F6 },
        { 98, XK_F7 },
        { 99, XK_F3 },
        { 100, XK_F8 },
        { 101, XK_F9 },
        { 103, XK_F11 },
        { 105, XK_F13 },
        { 106, XK_F16 },
        { 107, XK_F14 },
        { 109, XK_F10 },
        { 111, XK_F12 },
        { 113, XK_F15 },
        { 114, XK_Insert },
        { 115, XK_Home },
        { 116, XK_Prior },
        { 117, XK_Delete },
        { 118, XK_F4 },
        { 119, XK_End },
        { 120, XK_F2 },
        { 121, XK_Next },
        { 122, XK_F1 },
        { 123, XK_Left },
        { 124, XK_Right },
        { 125, XK_Down },
        { 126, XK_Up },
    };
    return table;
}

const QHash<unsigned long, quint16> &keyCodesByKeysym()
{
    static const QHash<unsigned long, quint16> &table = *new QHash<unsigned long, quint16>([] {
        QHash<unsigned long, quint16> reverse;
        const auto &forward = keysyms();
        // Each keysym stands in the forward table once, so the reversal loses nothing. If two key
        // codes shared a keysym, the one visited last would win, and a hash has no fixed order.
        for (auto it = forward.constBegin(); it != forward.constEnd(); ++it)
            reverse.insert(it.value(), it.key());
        return reverse;
    }());
    return table;
}

} // namespace

std::optional<quint16> keyCodeForKeysym(unsigned long keysym)
{
    // The table holds only the lower-case letters. XK_Q (0x51) plus the distance 0x20 becomes XK_q
    // (0x71), which gives key code 12.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    const auto &table = keyCodesByKeysym();
    const auto it = table.constFind(keysym);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<quint16> keyCodeForKey(unsigned xKeycode, unsigned long keysym)
{
    if (const auto code = keyCodeForKeysym(keysym))
        return code;
    // X key codes run from 8 to 255. The check also guards the cast below, since KeyCode is one
    // byte and 300 would turn into 44.
    if (xKeycode < 8 || xKeycode > 255)
        return std::nullopt;
    Display *display = X11Display::connection();
    if (!display)
        return std::nullopt;
    // Group 0, level 0 is the key's unshifted symbol in the first layout. On a US keyboard "!" is
    // not in the table, but its key yields XK_1 here and so key code 18.
    return keyCodeForKeysym(XkbKeycodeToKeysym(display, KeyCode(xKeycode), 0, 0));
}

const ModifierKeyRow *modifierKeyRowForX(unsigned xKeycode)
{
    // Compares table numbers without asking the display: 105 finds the row of key code 62 whatever
    // keysym the layout puts on that key.
    for (const ModifierKeyRow &row : modifierKeyRows()) {
        if (row.evdevKeycode == xKeycode)
            return &row;
    }
    return nullptr;
}

std::optional<Key> keyFor(quint16 keyCode)
{
    // Exactly one half of the result is meaningful: 61 gives the right Alt row with keysym 0,
    // while 36 gives a null row with XK_Return. Callers tell them apart by the row pointer.
    if (const ModifierKeyRow *row = modifierKeyRow(keyCode))
        return Key { row, 0 };
    const auto &table = keysyms();
    const auto it = table.constFind(keyCode);
    if (it == table.constEnd())
        return std::nullopt;
    return Key { nullptr, *it };
}

QList<Modifier> modifiersFor(quint32 flags)
{
    // The order of the tests fixes the order of the list. Bits other than these four are ignored,
    // so flags of 0 give an empty list.
    QList<Modifier> out;
    if (flags & KeyCombo::shiftFlag)
        out << Modifier::shift;
    if (flags & KeyCombo::controlFlag)
        out << Modifier::control;
    if (flags & KeyCombo::optionFlag)
        out << Modifier::alt;
    if (flags & KeyCombo::commandFlag)
        out << Modifier::super;
    return out;
}

quint32 flagFor(Modifier modifier)
{
    switch (modifier) {
    case Modifier::shift:
        return KeyCombo::shiftFlag;
    case Modifier::control:
        return KeyCombo::controlFlag;
    case Modifier::alt:
        return KeyCombo::optionFlag;
    case Modifier::super:
        return KeyCombo::commandFlag;
    }
    // Reached only by a value outside the enum. With no default in the switch, the compiler can
    // warn when a new modifier is left out.
    return 0;
}

unsigned xButtonFor(int button)
{
    // Right and middle trade places, because X counts the middle button second.
    switch (button) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 2;
    default:
        return unsigned(button) + 5; // 3 back -> 8, 4 forward -> 9
    }
}

std::optional<int> buttonFromX(unsigned xButton)
{
    switch (xButton) {
    case 1:
        return 0;
    case 2:
        return 2;
    case 3:
        return 1;
    // X reports wheel movement as presses of these buttons, so they must not come out as stored
    // buttons.
    case 4:
    case 5:
    case 6:
    case 7:
        return std::nullopt;
    default:
        // Of the values below 8 only 0 gets this far; without the test it would become -5. From 8
        // up this reverses xButtonFor: 8 gives 3.
        if (xButton < 8)
            return std::nullopt;
        return int(xButton) - 5;
    }
}

std::optional<unsigned> xButtonForQt(Qt::MouseButton button)
{
    switch (button) {
    case Qt::NoButton:
        return std::nullopt;
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        // Each Qt button is a single bit, so its position numbers it: the back button 0x8 is bit 3
        // and gives 8, the forward button 0x10 is bit 4 and gives 9.
        return unsigned(std::countr_zero(quint32(button))) + 5;
    }
}

} // namespace X11KeyTable
