#pragma once

#include "Platform/GlobalInputSource.h"

#include <QSet>

#include <functional>

// Global input in memory: records what was grabbed and watched, refuses what a test tells it
// to, and delivers the events a test makes up. Each event is followed by the posted events it
// caused, so a test sees their effect at once.
class FakeGlobalInput final : public GlobalInputSource
{
    Q_OBJECT
public:
    using GlobalInputSource::GlobalInputSource;

    // What the desktop allows.
    bool available = true;
    QSet<KeyCombo> inUse; // held by another application
    QSet<KeyCombo> failing; // refused for another reason
    QSet<KeyCombo> physicallyDown;

    // What was asked of it.
    int openCalls = 0;
    QList<KeyCombo> hotKeys;
    QList<KeyCombo> watched;
    bool grabsSuspended = false;
    int releaseCalls = 0;

    bool open() override;
    GrabStatus grabHotKey(const KeyCombo &combo) override;
    GrabStatus watchTrigger(const KeyCombo &combo) override;
    void releaseAll() override;
    void setGrabsSuspended(bool suspended) override { grabsSuspended = suspended; }
    bool isPhysicallyDown(const KeyCombo &combo) override { return physicallyDown.contains(combo); }
    void setEarlyPressHandler(std::function<void(double time)> handler) override { earlyPress = std::move(handler); }
    void setEarlyReleaseHandler(std::function<void(double time)> handler) override
    {
        earlyRelease = std::move(handler);
    }

    // The handlers the owner gave for a trigger's press and release, which a test calls as the
    // desktop's own thread would.
    std::function<void(double time)> earlyPress;
    std::function<void(double time)> earlyRelease;

    // Events. Times are the events' own times on the monotonic clock; none means unknown.
    void hotKey(const KeyCombo &combo, bool pressed, std::optional<double> time = std::nullopt);
    // A modifier key of KeyCombo::modifierKeys going down or up; `held` are the device bits of
    // the modifier keys held afterwards (the generic flags are added).
    void modifierKey(quint16 keyCode, quint64 held, std::optional<double> time = std::nullopt);
    void keyDown(quint64 held = 0, std::optional<double> time = std::nullopt);
    void mouse(int button, bool pressed, quint64 held = 0, std::optional<double> time = std::nullopt);

    static quint64 withGenericFlags(quint64 held);

private:
    void deliver(const GlobalInputEvent &event);
};
