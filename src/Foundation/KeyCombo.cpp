/*
 * Interprets a shortcut stored as two numbers, a key code and modifier flags. The key code decides
 * how the pair is read: as a set of held modifier keys, a mouse button, a lone modifier or an
 * ordinary key. Validation and the display texts start from that reading, and the tables of key
 * names and modifier keys supply the words. Separate paths build a shortcut from held modifier
 * bits, from JSON and from saved settings; they check that the numbers fit, while whether the
 * shortcut may serve as a trigger is judged apart from that.
 */
#include "Foundation/KeyCombo.h"

#include "Foundation/PlatformTexts.h"

#include <QHash>
#include <QJsonValue>

#include <cmath>

namespace {

namespace Texts = PlatformTexts::Shortcuts;

const QHash<quint16, QString> &keyNames()
{
    // Built on first use and never freed, so references to the table stay valid even while the
    // program exits. The other static tables below do the same.
    static const QHash<quint16, QString> &names = *new QHash<quint16, QString>([] {
        QHash<quint16, QString> n {
            { 0, u"A"_qs },
            { 1, u"S"_qs },
            { 2, u"D"_qs },
            { 3, u"F"_qs },
            { 4, u"H"_qs },
            { 5, u"G"_qs },
            { 6, u"Z"_qs },
            { 7, u"X"_qs },
            { 8, u"C"_qs },
            { 9, u"V"_qs },
            { 11, u"B"_qs },
            { 12, u"Q"_qs },
            { 13, u"W"_qs },
            { 14, u"E"_qs },
            { 15, u"R"_qs },
            { 16, u"Y"_qs },
            { 17, u"T"_qs },
            { 18, u"1"_qs },
            { 19, u"2"_qs },
            { 20, u"3"_qs },
            { 21, u"4"_qs },
            { 22, u"6"_qs },
            { 23, u"5"_qs },
            { 24, u"="_qs },
            { 25, u"9"_qs },
            { 26, u"7"_qs },
            { 27, u"-"_qs },
            { 28, u"8"_qs },
            { 29, u"0"_qs },
            { 30, u"]"_qs },
            { 31, u"O"_qs },
            { 32, u"U"_qs },
            { 33, u"["_qs },
            { 34, u"I"_qs },
            { 35, u"P"_qs },
            { 36, u"\u21A9"_qs },
            { 37, u"L"_qs },
            { 38, u"J"_qs },
            { 39, u"'"_qs },
            { 40, u"K"_qs },
            { 41, u";"_qs },
            { 42, u"\\"_qs },
            { 43, u","_qs },
            { 44, u"/"_qs },
            { 45, u"N"_qs },
            { 46, u"M"_qs },
            { 47, u"."_qs },
            { 48, u"\u21E5"_qs },
            { 49, u"Space"_qs },
            { 50, u"`"_qs },
            { 51, u"\u232B"_qs },
            { 53, u"Esc"_qs },
            { 54, Texts::rightCommand.toString() },
            { 60, Texts::rightShift.toString() },
            { 61, Texts::rightOption.toString() },
            { 62, Texts::rightControl.toString() },
            { 63, u"fn"_qs },
            { 64, u"F17"_qs },
            { 76, u"\u2324"_qs },
            { 79, u"F18"_qs },
            { 80, u"F19"_qs },
            { 90, u"F20"_qs },
            { 96, u"F5"_qs },
            { 97, u"F6"_qs },
            { 98, u"F7"_qs },
            { 99, u"F3"_qs },
            { 100, u"F8"_qs },
            { 101, u"F9"_qs },
            { 103, u"F11"_qs },
            { 105, u"F13"_qs },
            { 106, u"F16"_qs },
            { 107, u"F14"_qs },
            { 109, u"F10"_qs },
            { 111, u"F12"_qs },
            { 113, u"F15"_qs },
            { 114, Texts::helpKey.toString() },
            { 115, u"Home"_qs },
            { 116, u"PgUp"_qs },
            { 117, u"\u2326"_qs },
            { 118, u"F4"_qs },
            { 119, u"End"_qs },
            { 120, u"F2"_qs },
            { 121, u"PgDn"_qs },
            { 122, u"F1"_qs },
            { 123, u"\u2190"_qs },
            { 124, u"\u2192"_qs },
            { 125, u"\u2193"_qs },
            { 126, u"\u2191"_qs },
        };
        return n;
    }());
    return names;
}

// Accepts a whole number from 0 to `max` and writes `out` only on success. JSON numbers arrive as
// doubles, so a fraction counts as a wrong type and a whole number out of range as corrupt data:
// for a maximum of 65535, 1.5 gives typeMismatch and 70000 gives dataCorrupted. `error` may be
// null, `out` may not.
bool fitsField(const QJsonValue &value, double max, KeyCombo::JsonError *error, qint64 *out)
{
    if (!value.isDouble()) {
        if (error)
            *error = KeyCombo::JsonError::typeMismatch;
        return false;
    }
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d) {
        if (error)
            *error = KeyCombo::JsonError::typeMismatch;
        return false;
    }
    if (d < 0 || d > max) {
        if (error)
            *error = KeyCombo::JsonError::dataCorrupted;
        return false;
    }
    *out = value.toInteger();
    return true;
}

} // namespace

// The first match wins, so the order matters. A modifier's key code counts as a lone modifier only
// when no flags are set: 61 with flags 0 is a soloModifier, 61 with any flag is a key.
KeyCombo::Kind KeyCombo::kind() const
{
    if (keyCode == modifierSetKeyCode)
        return { Kind::modifierSet, 0, modifiers };
    if (keyCode >= firstMouseButtonKeyCode)
        return { Kind::mouseButton, int(keyCode) - firstMouseButtonKeyCode, 0 };
    if (modifiers != 0)
        return { Kind::key, 0, 0 };
    if (soloModifierKeyCodes().contains(keyCode))
        return { Kind::soloModifier, 0, 0 };
    return { Kind::key, 0, 0 };
}

bool KeyCombo::needsFn() const
{
    const Kind k = kind();
    switch (k.kindCase) {
    case Kind::modifierSet:
        return (k.bits & fnBit) != 0;
    case Kind::mouseButton:
        return false;
    case Kind::key:
    case Kind::soloModifier:
        return keyCode == fnKeyCode;
    }
    return false;
}

QString KeyCombo::fnUnavailableReason()
{
    return Texts::fnUnavailable.toString();
}

bool KeyCombo::isValidTrigger() const
{
    // Must come first: fn is among the solo modifiers, so the switch below would accept it.
    if (needsFn())
        return false;
    const Kind k = kind();
    switch (k.kindCase) {
    case Kind::mouseButton:
        return k.button >= 2;
    case Kind::soloModifier:
        return true;
    case Kind::key:
        // A plain key needs a modifier, or else typing it would fire the shortcut; function keys
        // may stand alone.
        return modifiers != 0 || functionKeyCodes().contains(keyCode);
    case Kind::modifierSet: {
        // A bit that belongs to no known modifier key makes the whole set invalid.
        if (k.bits & ~allModifierBits())
            return false;
        int rows = 0;
        for (const ModifierKey &row : modifierKeys())
            rows += (k.bits & row.bit) ? 1 : 0;
        // A set needs two keys. 0x50 matches two rows and passes; 0x40 matches one and fails, as a
        // single modifier is expressed by its own key code instead.
        return rows >= 2;
    }
    }
    return false;
}

QStringList KeyCombo::modifierSetNames() const
{
    const Kind k = kind();
    QStringList names;
    if (k.kindCase != Kind::modifierSet)
        return names;
    // Names follow the table's order, not the order in which the keys were pressed.
    for (const ModifierKey &row : modifierKeys()) {
        if (k.bits & row.bit)
            names << row.name;
    }
    return names;
}

// One entry per key cap: the modifiers in the fixed order control, option, shift, command, then
// the key or mouse button. A modifier set has no such last part, so it returns its names early.
QStringList KeyCombo::keycapParts() const
{
    if (keyCode == fnKeyCode && modifiers == 0)
        return { u"fn"_qs };
    const Kind k = kind();
    if (k.kindCase == Kind::modifierSet)
        return modifierSetNames();
    QStringList parts;
    if (modifiers & controlFlag)
        parts << Texts::controlCap.toString();
    if (modifiers & optionFlag)
        parts << Texts::optionCap.toString();
    if (modifiers & shiftFlag)
        parts << Texts::shiftCap.toString();
    if (modifiers & commandFlag)
        parts << Texts::commandCap.toString();
    parts << (k.kindCase == Kind::mouseButton ? mouseButtonName(k.button) : keyName(keyCode));
    return parts;
}

// Keeps the same modifier order as keycapParts, so text and key caps agree; a change to one
// belongs in the other.
QString KeyCombo::displayString() const
{
    if (keyCode == fnKeyCode && modifiers == 0)
        return u"fn"_qs;
    const Kind k = kind();
    if (k.kindCase == Kind::modifierSet)
        return modifierSetNames().join(u" + "_qs);
    QString prefix;
    if (modifiers & controlFlag)
        prefix += Texts::controlPrefix.toString();
    if (modifiers & optionFlag)
        prefix += Texts::optionPrefix.toString();
    if (modifiers & shiftFlag)
        prefix += Texts::shiftPrefix.toString();
    if (modifiers & commandFlag)
        prefix += Texts::commandPrefix.toString();
    if (k.kindCase == Kind::mouseButton)
        return prefix + mouseButtonName(k.button);
    return prefix + keyName(keyCode);
}

QString KeyCombo::keyName(quint16 code)
{
    const auto &names = keyNames();
    const auto it = names.constFind(code);
    if (it != names.constEnd())
        return *it;
    // Codes without a name still get a readable text: 10 becomes "Key10".
    return u"Key"_qs + QString::number(code);
}

QString KeyCombo::mouseButtonName(int button)
{
    switch (button) {
    case 2:
        return u"Middle Click"_qs;
    case 3:
        return u"Mouse Back"_qs;
    case 4:
        return u"Mouse Forward"_qs;
    default:
        // Buttons are counted from 0 but shown from 1, so 5 reads "Mouse Button 6". Widening first
        // keeps the addition from overflowing.
        return u"Mouse Button "_qs + QString::number(qint64(button) + 1);
    }
}

// Turns the modifier keys held down into a shortcut. 0x40 alone gives key code 61 with no flags,
// 0x20 alone gives none because 58 is not a solo modifier, and 0x50 gives a modifier set. The
// result is not checked as a trigger; fn alone still comes back from here.
std::optional<KeyCombo> KeyCombo::forHeldModifiers(quint64 bits)
{
    QList<const ModifierKey *> held;
    for (const ModifierKey &row : modifierKeys()) {
        if (bits & row.bit)
            held << &row;
    }
    if (held.isEmpty())
        return std::nullopt;
    if (held.size() == 1) {
        if (soloModifierKeyCodes().contains(held.first()->keyCode))
            return KeyCombo { held.first()->keyCode, 0 };
        return std::nullopt;
    }
    // Bits that match no row are dropped, so the set passes the stray-bit test in isValidTrigger.
    return KeyCombo { modifierSetKeyCode, quint32((bits & allModifierBits()) & 0xFFFFFFFFu) };
}

// One row per physical key, left and right apart: its bit in a modifier set, its key code and its
// name. Row order is the order in which names are shown.
const QList<KeyCombo::ModifierKey> &KeyCombo::modifierKeys()
{
    static const QList<ModifierKey> &rows = *new QList<ModifierKey> {
        { 0x800000, 63, u"fn"_qs },
        { 0x1, 59, Texts::leftControl.toString() },
        { 0x2000, 62, Texts::rightControl.toString() },
        { 0x20, 58, Texts::leftOption.toString() },
        { 0x40, 61, Texts::rightOption.toString() },
        { 0x2, 56, Texts::leftShift.toString() },
        { 0x4, 60, Texts::rightShift.toString() },
        { 0x8, 55, Texts::leftCommand.toString() },
        { 0x10, 54, Texts::rightCommand.toString() },
    };
    return rows;
}

// The union of the rows' bits, 0x80207F, worked out once. It fits in 32 bits, so narrowing a
// masked set loses nothing.
quint64 KeyCombo::allModifierBits()
{
    static const quint64 bits = [] {
        quint64 all = 0;
        for (const ModifierKey &row : modifierKeys())
            all |= row.bit;
        return all;
    }();
    return bits;
}

const QSet<quint16> &KeyCombo::soloModifierKeyCodes()
{
    // Holds fn and the right-hand keys only. The left-hand ones (55, 56, 58, 59) are absent, so
    // they never count as a shortcut alone.
    static const QSet<quint16> &codes = *new QSet<quint16> { 63, 54, 61, 62, 60 };
    return codes;
}

const QSet<quint16> &KeyCombo::functionKeyCodes()
{
    // The codes named F1 to F20 in keyNames, in that order.
    static const QSet<quint16> &codes = *new QSet<quint16> { 122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111,
        105, 107, 113, 106, 64, 79, 80, 90 };
    return codes;
}

KeyCombo KeyCombo::rightCommandOption()
{
    // 0x40 is the right option row and 0x10 the right command row.
    return { modifierSetKeyCode, quint32(allModifierBits() & 0x50) };
}

QJsonObject KeyCombo::toJson() const
{
    return { { u"keyCode"_qs, qint64(keyCode) }, { u"modifiers"_qs, qint64(modifiers) } };
}

// Reads what toJson writes. It checks form and range, not whether the shortcut is a valid trigger.
std::optional<KeyCombo> KeyCombo::fromJson(const QJsonValue &value, JsonError *error)
{
    if (!value.isObject()) {
        if (error)
            *error = JsonError::typeMismatch;
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    // Both members are looked for before either value is read, so a missing one is reported as
    // keyNotFound even if the other has the wrong type.
    for (const auto *key : { "keyCode", "modifiers" }) {
        if (!object.contains(QLatin1StringView(key))) {
            if (error)
                *error = JsonError::keyNotFound;
            return std::nullopt;
        }
    }
    qint64 code = 0;
    qint64 flags = 0;
    if (!fitsField(object.value(u"keyCode"_qs), 65535, error, &code)
        || !fitsField(object.value(u"modifiers"_qs), 4294967295.0, error, &flags))
        return std::nullopt;
    return KeyCombo { quint16(code), quint32(flags) };
}

std::optional<KeyCombo> KeyCombo::fromStored(qint64 keyCode, qint64 modifiers)
{
    // Without this check the casts would wrap: 0x10000 would turn into key code 0.
    if (keyCode < 0 || keyCode > 0xFFFF || modifiers < 0 || modifiers > 0xFFFFFFFFLL)
        return std::nullopt;
    return KeyCombo { quint16(keyCode), quint32(modifiers) };
}

// Falls back to the default for anything absent, out of range or invalid. The flag in the result
// is true only when an old default was just replaced.
StoredMainShortcut KeyCombo::mainShortcutFromStored(
    std::optional<qint64> keyCode, std::optional<qint64> modifiers, bool oldDefaultsReplaced)
{
    const qint64 code = keyCode.value_or(0);
    const qint64 flags = modifiers.value_or(0);
    const std::optional<KeyCombo> stored = fromStored(code, flags);
    // Absent values count as 0, so a pair of zeros means nothing was stored.
    if (!stored || (code == 0 && flags == 0))
        return { defaultShortcut(), false };
    // The old defaults are replaced (and the replacement stored) before validity is judged:
    // fn alone is no longer valid here, yet it must be replaced for good like the other one.
    const bool oldDefault = (code == 49 && flags == 0x120000) || (code == fnKeyCode && flags == 0);
    // Once the replacement has been done, 49 with 0x120000 is kept as the user's own choice,
    // whereas fn alone goes on to fail the validity check and gives the default.
    if (code != 0 && oldDefault && !oldDefaultsReplaced)
        return { defaultShortcut(), true };
    if (!stored->isValidTrigger())
        return { defaultShortcut(), false };
    return { *stored, false };
}
