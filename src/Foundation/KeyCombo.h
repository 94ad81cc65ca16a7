#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

struct StoredMainShortcut;

// A trigger shortcut: a key with modifier flags, a function key alone, a right-side modifier
// key alone, a set of modifier keys held together, or a mouse button.
//
// The two numbers are the stored form (the settings file holds them), so they keep the values
// of the Mac key codes and event flags the shortcut was first defined in; X11KeyTable turns them
// into X keys, masks and buttons.
//   keyCode < 1000: a virtual key code (49 Space, 61 right Option/Alt, 63 fn, 96 F5, ...)
//   keyCode 2000: a modifier set; `modifiers` then holds the `bit`s of modifierKeys rows
//   keyCode >= 1000 otherwise: mouse button keyCode - 1000 (0 left, 1 right, 2 middle, 3 back, 4 forward)
//   modifiers for keys and buttons: Shift 0x20000, Control 0x40000, Option 0x80000, Command 0x100000
struct KeyCombo
{
    quint16 keyCode = 0;
    quint32 modifiers = 0;

    static constexpr quint16 modifierSetKeyCode = 2000;
    static constexpr quint16 firstMouseButtonKeyCode = 1000;
    static constexpr quint16 fnKeyCode = 63;
    static constexpr quint32 shiftFlag = 0x20000;
    static constexpr quint32 controlFlag = 0x40000;
    static constexpr quint32 optionFlag = 0x80000;
    static constexpr quint32 commandFlag = 0x100000;
    static constexpr quint32 genericModifierMask = 0x1E0000;
    static constexpr quint64 fnBit = 0x800000;

    struct Kind
    {
        enum Case { mouseButton, modifierSet, key, soloModifier };
        Case kindCase = key;
        int button = 0; // mouseButton
        quint64 bits = 0; // modifierSet

        bool operator==(const Kind &) const = default;
    };

    struct ModifierKey
    {
        quint64 bit;
        quint16 keyCode;
        QString name;
    };

    Kind kind() const;
    bool isValidTrigger() const;
    QString displayString() const;
    QStringList modifierSetNames() const;
    // The labels of the key caps that show the shortcut: "fn" alone; a modifier set's key names;
    // otherwise the modifiers present, always in the order Ctrl, Alt, Shift, Super, then the key's
    // or the mouse button's name.
    QStringList keycapParts() const;

    // fn is read by the keyboard's own firmware and never reaches the X server, so a shortcut
    // that needs it cannot be seen here and is not a valid trigger.
    bool needsFn() const;
    // The user-facing reason a shortcut that needs fn is refused.
    static QString fnUnavailableReason();

    static QString keyName(quint16 code);
    static QString mouseButtonName(int button);
    static std::optional<KeyCombo> forHeldModifiers(quint64 bits);

    static const QList<ModifierKey> &modifierKeys();
    static quint64 allModifierBits();
    static const QSet<quint16> &soloModifierKeyCodes();
    static const QSet<quint16> &functionKeyCodes();
    static KeyCombo rightCommandOption();
    // Right Option (right Alt) alone: the shortcut until the user picks another.
    static KeyCombo defaultShortcut() { return { 61, 0 }; }

    // JSON: {"keyCode": <0...65535>, "modifiers": <0...4294967295>}; other members are ignored.
    enum class JsonError { keyNotFound, typeMismatch, dataCorrupted };
    QJsonObject toJson() const;
    static std::optional<KeyCombo> fromJson(const QJsonValue &value, JsonError *error = nullptr);

    // The main shortcut from its two stored integers, replacing the defaults of earlier versions
    // (Command-Shift-Space and fn alone) once, and anything unusable every time.
    static StoredMainShortcut mainShortcutFromStored(
        std::optional<qint64> keyCode, std::optional<qint64> modifiers, bool oldDefaultsReplaced);
    // A stored pair, when both numbers fit the fields.
    static std::optional<KeyCombo> fromStored(qint64 keyCode, qint64 modifiers);

    bool operator==(const KeyCombo &) const = default;
};

struct StoredMainShortcut
{
    KeyCombo combo;
    bool storeReplacement = false; // write combo back: an old default was replaced
};

inline size_t qHash(const KeyCombo &combo, size_t seed = 0) noexcept
{
    return qHashMulti(seed, combo.keyCode, combo.modifiers);
}

template <> struct std::hash<KeyCombo>
{
    size_t operator()(const KeyCombo &combo) const noexcept { return qHash(combo); }
};

Q_DECLARE_METATYPE(KeyCombo)
