#pragma once

#include "Foundation/KeyCombo.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class Clock;

// What the desktop reports of the keyboard and mouse, whichever window has the focus, in the
// terms of KeyCombo: key codes, modifier flags (the device bits of KeyCombo::modifierKeys plus
// the generic Shift/Control/Option/Command flags) and button numbers.
struct GlobalInputEvent
{
    enum Type {
        flagsChanged, // a modifier key went down or up; keyCode says which
        keyDown, // any other key went down
        otherMouseDown, // a button other than left and right
        otherMouseUp,
    };
    Type type = flagsChanged;
    quint16 keyCode = 0xFFFF; // flagsChanged: the modifier key; keyDown: the key when it has a code
    quint64 flags = 0; // the modifier keys held after the event
    int button = 0; // mouse events: the button number (2 middle, 3 back, 4 forward, ...)
    std::optional<double> time; // the event's own time on the monotonic clock, in seconds
};

// Global shortcuts need two things of the desktop: key combos taken for us alone (a hot key
// no other window receives), and a view of every modifier key and extra mouse button, where a
// mouse trigger's click is taken away from the window under the pointer.
class GlobalInputSource : public QObject
{
    Q_OBJECT
public:
    enum class GrabStatus {
        ok,
        inUse, // another application holds the same key combo or button
        failed, // the desktop refused, or the key is not on this keyboard
    };

    using QObject::QObject;

    // Connects to the desktop. False when global input cannot be seen (no X display, or one
    // without XTEST and XInput 2).
    virtual bool open() = 0;
    // A key combo with modifiers, or a function key alone: its presses and releases come as
    // hotKeyPressed/hotKeyReleased and reach no other window. Only a new press of its key counts: a
    // key held from before the grab, whose repeats the grab then takes, is not pressed until it is
    // let go and pressed again.
    virtual GrabStatus grabHotKey(const KeyCombo &combo) = 0;
    // A right-side modifier key alone, a modifier set or a mouse button: from now on every
    // modifier key, key press and extra mouse button is reported through inputEvent. A mouse
    // button's clicks with exactly the combo's modifiers reach no other window. The modifier keys
    // of a trigger made of them alone still reach the focused window, but never as a lone tap.
    virtual GrabStatus watchTrigger(const KeyCombo &combo) = 0;
    // Gives back every grab and stops watching.
    virtual void releaseAll() = 0;
    // While suspended, hot keys and mouse triggers' clicks reach the focused window again (a
    // shortcut recorder needs to see them); the grabs come back when it ends. Grabs made while
    // suspended are checked and then given back until then. What the keys and buttons did while
    // suspended is not reported once it has ended, however late it is read: a key the recorder saw
    // go down is no trigger's press.
    virtual void setGrabsSuspended(bool suspended) = 0;
    // Whether the trigger is held right now, read from the device state rather than events.
    virtual bool isPhysicallyDown(const KeyCombo &combo) = 0;
    // Called on a thread of the source's own, where it has one, the moment a trigger goes down (a
    // hot key's key with its modifiers, a mouse trigger's button with its modifiers, the last key of
    // a trigger made of modifier keys alone), with the press's own time (seconds of the monotonic
    // clock): before the owner's thread reads the press, however busy it is. It must return at
    // once; the press still comes through hotKeyPressed or inputEvent. Not while grabs are suspended.
    virtual void setEarlyPressHandler(std::function<void(double time)> handler) { Q_UNUSED(handler); }
    // Called on the same thread, where there is one, when a trigger whose press it reported goes up
    // (a hot key's key, a mouse trigger's button, the first key of a trigger made of modifier keys
    // alone), with the release's own time: a little after it, as a release followed at once by the
    // same trigger's press (a paste's keys, made while the user holds the trigger) is part of one
    // hold and reported not at all, nor is that press. It must return at once; the release still
    // comes through hotKeyReleased or inputEvent. Not while grabs are suspended.
    virtual void setEarlyReleaseHandler(std::function<void(double time)> handler) { Q_UNUSED(handler); }

    // A new source on this desktop's input (X11), for one owner; events are timed on `clock`.
    static std::unique_ptr<GlobalInputSource> create(Clock &clock);

Q_SIGNALS:
    void hotKeyPressed(const KeyCombo &combo, std::optional<double> time);
    void hotKeyReleased(const KeyCombo &combo, std::optional<double> time);
    void inputEvent(const GlobalInputEvent &event);
};
