#pragma once

#include "Platform/GlobalInputSource.h"

#include <memory>

class Clock;

// Global input on X11, on a connection of its own to the display: hot keys with XGrabKey on
// the root window (with the Caps Lock and Num Lock variants), every modifier key and extra
// mouse button through XInput 2 raw events, and mouse triggers' clicks taken with XGrabButton.
// Every trigger's press and release is also seen at once on a thread of its own (X11TriggerWatch),
// which reports them early and sends a key that produces nothing through XTest while a trigger's
// modifier keys are down in the application in front, so that it never sees them tapped alone.
// Auto-repeat is made detectable, so a held hot key gives one press and one release; a hot key
// held from before its grab, which the grab first sees as a repeat, gives none (X11KeyPresses).
// Events are read on the thread that created the object, whenever the connection has data.
class X11GlobalInput final : public GlobalInputSource
{
    Q_OBJECT
public:
    explicit X11GlobalInput(Clock &clock, QObject *parent = nullptr);
    ~X11GlobalInput() override;

    bool open() override;
    GrabStatus grabHotKey(const KeyCombo &combo) override;
    GrabStatus watchTrigger(const KeyCombo &combo) override;
    void releaseAll() override;
    void setGrabsSuspended(bool suspended) override;
    bool isPhysicallyDown(const KeyCombo &combo) override;
    void setEarlyPressHandler(std::function<void(double time)> handler) override;
    void setEarlyReleaseHandler(std::function<void(double time)> handler) override;

    // Reads and handles whatever the display sent. Runs by itself when the connection has data;
    // callable to handle events at once.
    void processEvents();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
