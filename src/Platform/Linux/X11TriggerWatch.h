#pragma once

#include <QList>

#include <array>
#include <functional>
#include <memory>

// Watches the keys and buttons of the shortcut's triggers on a thread and X connection of its own,
// through XInput 2 raw events, which reach it also while a grab holds the keyboard or the pointer
// (the grab of this program's own hot key among them) and however late the owner's thread comes to
// its events. The moment a trigger goes down it reports the press's own time, and the moment it goes
// up the release's own time. A trigger let go and pressed again within kTriggerOneHoldSeconds (30 ms)
// is held all along, as the owner's state machine takes it too: the
// paste made while the user holds the trigger for the next dictation lets go of its keys and presses
// them again through XTest. No application may see a trigger's modifier keys pressed and released
// alone (a lone Alt opens menus, Ctrl+Shift puts rxvt-unicode into its keycap mode), so it sends a key
// that produces nothing (X11MaskKey) while they are down in the application in front: the moment the
// keys of a trigger made of modifier keys alone are all down, or a mouse trigger's button goes down
// with its modifiers (its grab takes the pointer alone); for a hot key with modifiers, whose grab
// takes the keyboard until its key is let go, the moment that key is let go while a modifier key is
// still down. That key must reach the X server before the modifiers' release, and a quick tap is let
// go sooner than the owner's thread may read it. Its methods are called on one thread, the owner's.
class X11TriggerWatch
{
public:
    // A key or button that is a trigger when it goes down with exactly `modifiers` held (X's
    // modifier bits, the lock modifiers aside), as the grab of a hot key or a mouse trigger takes it.
    struct Press
    {
        unsigned code = 0;
        unsigned modifiers = 0;
        bool operator==(const Press &) const = default;
    };
    struct Triggers
    {
        // The X key codes of each trigger made of modifier keys alone.
        QList<QList<unsigned>> modifierKeys;
        // Hot keys, by X key code, and mouse triggers, by X button.
        QList<Press> keys;
        QList<Press> buttons;
        // The modifier bits each X key code sets while it is down; none for the lock modifiers.
        std::array<unsigned char, 256> modifiersOfKey {};
    };

    X11TriggerWatch();
    ~X11TriggerWatch();
    X11TriggerWatch(const X11TriggerWatch &) = delete;
    X11TriggerWatch &operator=(const X11TriggerWatch &) = delete;

    // The first trigger opens the connection and starts the thread; none leaves it idle. A trigger
    // held as it is taken away is no longer down: given again, it is held from before it was given.
    void setTriggers(const Triggers &triggers);
    // While suspended nothing is sent nor reported: a shortcut recorder sees the keys as they are.
    // Nor for a press made while suspended and read after. A key held as a trigger is given, or as
    // the watch begins, is no press: only a key going down is.
    void setSuspended(bool suspended);
    // Called on the watching thread the moment a trigger goes down, with the time it went down
    // (seconds of the monotonic clock), however busy the owner's thread is; it must return at once.
    // Not while suspended.
    void setTriggerDownHandler(std::function<void(double time)> handler);
    // Called on the watching thread when a trigger whose press was reported goes up (a hot key's
    // key, a mouse trigger's button, the first key of a trigger of modifier keys alone), with the
    // time it went up, 30 ms after it at the earliest: a release followed within 30 ms by the same
    // trigger's press is reported not at all, nor is that press. It must return at once. Not while
    // suspended, nor for a release made while suspended.
    void setTriggerUpHandler(std::function<void(double time)> handler);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
