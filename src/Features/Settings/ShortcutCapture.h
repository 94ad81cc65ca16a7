#pragma once

#include "Foundation/KeyCombo.h"

#include <QString>

#include <optional>

// What a shortcut recorder makes of the keys and buttons the user presses, without widgets: fed
// one event at a time, it keeps the capture in progress (shown live) and the message of the last
// rejected capture, and says when the capture is to be saved or the recording stopped.
//
// Keys carry the stored key code and the Shift/Control/Option/Command flags held; modifier keys
// come as the device bits of every modifier key held after the change; mouse buttons are
// KeyCombo's button numbers (0 left, 1 right, 2 middle, ...). Once it has saved or stopped, it
// ignores everything until start().
class ShortcutCapture
{
public:
    struct Outcome
    {
        enum Kind { none, save, stop };
        Kind kind = none;
        KeyCombo combo; // save: what to write

        bool operator==(const Outcome &) const = default;
    };

    static constexpr quint16 escapeKeyCode = 53;

    // Begins a capture with nothing pending.
    void start();
    bool isCapturing() const { return m_capturing; }

    Outcome keyDown(quint16 keyCode, quint32 flags);
    Outcome keyUp(quint16 keyCode);
    Outcome modifiersChanged(quint64 heldBits);
    Outcome mouseDown(int button, quint32 flags);
    Outcome mouseUp(int button);
    Outcome escape();

    std::optional<KeyCombo> pendingCombo() const { return m_pending; }
    std::optional<QString> problem() const { return m_problem; }

private:
    Outcome save(const KeyCombo &combo);
    Outcome finish(Outcome outcome);
    void refuse(const QString &problem);
    bool pendingIsKeyboardShortcut() const;

    bool m_capturing = false;
    std::optional<KeyCombo> m_pending;
    std::optional<QString> m_problem;
    quint64 m_gestureBits = 0;
    bool m_gestureHadKey = false;
};
