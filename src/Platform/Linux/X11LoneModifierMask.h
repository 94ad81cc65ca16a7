#pragma once

#include <QList>

#include <functional>
#include <memory>

// Sends a key that produces nothing (X11MaskKey) the moment the keys of a trigger made of modifier
// keys alone are all down, so that the application in front sees them used with another key and
// never as a lone tap. It watches the keyboard on a thread and X connection of its own: the key
// must reach the X server before the trigger's release, and a quick tap is let go sooner than the
// main thread may come to its events. Its methods are called on one thread, the owner's.
class X11LoneModifierMask
{
public:
    X11LoneModifierMask();
    ~X11LoneModifierMask();
    X11LoneModifierMask(const X11LoneModifierMask &) = delete;
    X11LoneModifierMask &operator=(const X11LoneModifierMask &) = delete;

    // The X key codes of each trigger. The first trigger opens the connection and starts the
    // thread; none leaves it idle.
    void setTriggers(const QList<QList<unsigned>> &triggers);
    // While suspended nothing is sent: a shortcut recorder sees the keys as they are.
    void setSuspended(bool suspended);
    // Called on the masking thread the moment a trigger's keys are all down, with the time the
    // last of them went down (seconds of the monotonic clock), however busy the owner's thread is;
    // it must return at once. Not while suspended.
    void setTriggerDownHandler(std::function<void(double time)> handler);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
