#pragma once

#include "Core/Hotkeys/TriggerStateMachine.h"
#include "Foundation/CancelToken.h"
#include "Foundation/KeyCombo.h"
#include "Platform/GlobalInputSource.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class SleepMonitor;

enum class HotkeyError {
    registrationFailed, // the desktop gives no global input; retried every 2 s
    shortcutInUse, // another application holds the shortcut; not retried
};
QString description(HotkeyError error);

// Makes the trigger shortcuts global and turns their presses and releases into start, stop and
// cancel requests for the owner. Key combos are hot keys taken for Tavro alone; right-side
// modifier keys, modifier sets and mouse buttons are watched on the whole desktop (a mouse
// trigger's click is taken away from the window under the pointer). A release watchdog reads
// the real key and button state and makes up a release that never arrived.
class HotkeyManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRegistered READ isRegistered NOTIFY isRegisteredChanged)
    Q_PROPERTY(QDateTime lastTriggerAt READ lastTriggerAt NOTIFY lastTriggerAtChanged)
    Q_PROPERTY(KeyCombo currentCombo READ currentCombo NOTIFY currentComboChanged)
    Q_PROPERTY(bool watchdogEnabled READ watchdogEnabled WRITE setWatchdogEnabled NOTIFY watchdogEnabledChanged)
public:
    enum class InteractionMode { pushToTalk, handsFree };
    Q_ENUM(InteractionMode)

    // The log lines of the shortcuts' life, which the desktop tests wait for. "Registered" and
    // "in use" are followed by ": " and the shortcuts' names, "missed release" by the trigger's
    // name in brackets.
    static constexpr const char *registeredLog = "Hotkey registered";
    static constexpr const char *unregisteredLog = "Hotkey unregistered";
    static constexpr const char *inUseLog = "Shortcut is already used by another application, not registered";
    static constexpr const char *missedReleaseLog = "Trigger release was missed; recovering";
    // A shortcut left out, followed by ": " and its name; a registration that failed, by ": "
    // and why.
    static constexpr const char *reservedLog = "Shortcut conflicts with a system-reserved shortcut";
    static constexpr const char *needsFnLog = "Shortcut needs fn, which never reaches the desktop";
    static constexpr const char *registrationFailedLog = "Hotkey registration failed, will retry";
    // A mouse button other than the left and right pressed: followed by " <button> pressed,
    // trigger is button <button>".
    static constexpr const char *mouseButtonLog = "Mouse button";
    // What the trigger does, followed by " " and TriggerStateMachine::label of the action; and a
    // start the dictation did not take, after which the trigger stands down.
    static constexpr const char *triggerLog = "Trigger:";
    // A shortcut recorder took the shortcuts' keys and buttons, and gave them back.
    static constexpr const char *suspendedLog = "Shortcuts suspended for recording";
    static constexpr const char *resumedLog = "Shortcuts resumed after recording";
    static constexpr const char *notAcceptedLog = "Trigger: start was not accepted, standing down";
    // The first registration found a trigger already held, followed by ": " and its name.
    static constexpr const char *heldAtFirstRegistrationLog = "Trigger was already held when first registered";

    // On this desktop: a global input source of its own, the system's sleep monitor and clock.
    explicit HotkeyManager(KeyCombo combo, std::optional<KeyCombo> secondary = std::nullopt, QObject *parent = nullptr);
    HotkeyManager(KeyCombo combo, std::optional<KeyCombo> secondary, GlobalInputSource &input, SleepMonitor &sleep,
        Clock &clock, QObject *parent = nullptr);
    ~HotkeyManager() override;

    // What a press that starts a dictation tells its owner.
    struct Press
    {
        // The press locks the shortcut on: the dictation goes on until the next press.
        bool locked = false;
        // While the press can still turn out to be a tap: when that chance ends (seconds of the
        // monotonic clock).
        std::optional<double> tapWindowEndsAt;
        // The press's own time (seconds of the monotonic clock), which may be well before the
        // call: its recording holds the audio from then on, as far as the input has it.
        std::optional<double> pressedAt;
    };

    // The owner's closures, called on the main thread. onStartDictation answers whether a
    // dictation started; unset counts as a refusal. onStopDictation is given the release's own
    // time (seconds of the monotonic clock), which may be a little before the call;
    // onCancelDictation the cancel's own time: a tap's release, or the key that made a chord of the
    // held trigger.
    std::function<bool(const Press &)> onStartDictation;
    std::function<void(double releasedAt)> onStopDictation;
    std::function<void(double cancelledAt)> onCancelDictation;
    // Called on the input's own thread the moment a trigger goes down (a key combination, a mouse
    // button or modifier keys alone), with the press's own time, before this object hears of the
    // press (only where the input has such a thread): what must begin at the press itself, whatever
    // the main thread is doing. It must return at once.
    void setEarlyPressHandler(std::function<void(double pressedAt)> handler);
    // The same for the release of a trigger whose press that handler was given, a little after it
    // (GlobalInputSource::setEarlyReleaseHandler), with the release's own time.
    void setEarlyReleaseHandler(std::function<void(double releasedAt)> handler);
    std::function<void()> onRegistered;
    // Called after the first registration of this manager when one of its triggers was already
    // down then: the user pressed it before the shortcuts were there (as the program started). A
    // key held across a registration is no press and starts nothing; the owner tells the user to
    // press again. Later registrations (a shortcut just recorded and still held, a wake) say
    // nothing.
    std::function<void()> onHeldAtFirstRegistration;

    // Registers every shortcut that is not reserved by the desktop. A failure is retried every
    // 2 s; a shortcut another application holds is reported once and left out.
    void registerShortcuts();
    // Gives the shortcuts back. A recording the trigger started and that still goes on is stopped
    // first (onStopDictation at the current time), as is one at a change of interaction mode: the
    // trigger forgets its press and lock, and nothing else could stop it by the shortcut.
    void unregister();
    void updateCombo(const KeyCombo &combo);

    bool isRegistered() const { return m_isRegistered; }
    QDateTime lastTriggerAt() const { return m_lastTriggerAt; }
    // The same press on the monotonic clock, which a change of the wall clock does not move;
    // none before the first press. Notifies with lastTriggerAtChanged.
    std::optional<std::chrono::nanoseconds> lastTriggerMonotonic() const { return m_lastTriggerMonotonic; }
    KeyCombo currentCombo() const { return m_currentCombo; }
    std::optional<KeyCombo> secondaryCombo() const { return m_secondaryCombo; }
    void setSecondaryCombo(std::optional<KeyCombo> combo);
    QList<KeyCombo> combos() const;
    InteractionMode interactionMode() const { return m_interactionMode; }
    bool watchdogEnabled() const { return m_watchdogEnabled; }
    void setWatchdogEnabled(bool enabled);

    // Why the latest registration left shortcuts out, if it did. shortcutInUse is no sign that
    // global input is missing: the owner must not take it for a lost permission.
    std::optional<HotkeyError> registrationError() const { return m_registrationError; }
    // The shortcuts another application holds, left out of the latest registration.
    QList<KeyCombo> shortcutsInUse() const { return m_shortcutsInUse; }

    // Held by a shortcut recorder while it captures. While any token lives, every global
    // shortcut of every manager is suspended: watched events are ignored, and the key and mouse
    // grabs are given back so that the recorder's window receives the keys and clicks. The grabs
    // return when the last token goes.
    class RecordingSuspension
    {
    public:
        RecordingSuspension();
        ~RecordingSuspension();
        RecordingSuspension(RecordingSuspension &&other) noexcept;
        RecordingSuspension &operator=(RecordingSuspension &&other) noexcept;
        RecordingSuspension(const RecordingSuspension &) = delete;
        RecordingSuspension &operator=(const RecordingSuspension &) = delete;

    private:
        bool m_held = true;
    };
    [[nodiscard]] static RecordingSuspension suspendForRecording() { return {}; }
    static bool isSuspendedForRecording();

    void recordingEnded();
    void setInteractionMode(InteractionMode mode);
    double tapWindowRemaining() const;
    bool isLocked() const;
    // The time (seconds of the monotonic clock) of the latest input event this object has read and
    // acted on, also one it ignored (not a trigger, suspended, a shortcut changed meanwhile): every
    // press up to it has been handled, its dictation asked for. None before the first. Notifies with
    // eventsHandledThrough.
    std::optional<double> handledThrough() const { return m_handledThrough; }
    // True while the trigger of the latest press is held down.
    bool isTriggerDown() const { return m_machine.isKeyDown; }
    // True while a key combo shortcut is down on the device, also when its press has not been
    // handled yet: its hot key takes every key press until it is let go, so keys made up meanwhile
    // reach Tavro, not the window in front. (Modifier keys and mouse buttons take nothing.)
    bool isKeyTakingShortcutDown();

    // Presses and releases, in seconds of the monotonic clock; no trigger means currentCombo.
    void handleKeyDown(double time, std::optional<KeyCombo> trigger = std::nullopt);
    void handleKeyUp(double time, std::optional<KeyCombo> trigger = std::nullopt);
    void handleChord(double time, std::optional<KeyCombo> trigger = std::nullopt);

Q_SIGNALS:
    void isRegisteredChanged();
    void lastTriggerAtChanged();
    void currentComboChanged();
    void secondaryComboChanged();
    void interactionModeChanged();
    void watchdogEnabledChanged();
    void registrationErrorChanged();
    void eventsHandledThrough(double time);

private:
    enum class Outcome { registered, failed, nothingToRegister };
    Outcome tryRegister();
    void registrationFailed(HotkeyError error, const QString &reason);
    void setRegistered(bool registered);
    void setRegistrationError(std::optional<HotkeyError> error, const QList<KeyCombo> &inUse);
    void unregisterShortcuts();
    void endRecordingForChange();
    void unregisterBackend();
    void startRetrying();
    void stopRetrying();
    QCoro::Task<> retryLoop(CancelToken token);
    void reregisterAfterWake();
    static void applySuspension(bool suspended);

    double pressTime(std::optional<double> eventTime) const;
    void hotKeyEvent(const KeyCombo &combo, std::optional<double> time, bool pressed);
    bool handleInputEvent(const GlobalInputEvent &event);
    bool handleMouseEvent(const GlobalInputEvent &event, const KeyCombo &trigger, int target, double time);
    void pressTapTrigger(const KeyCombo &trigger, double time);
    void releaseTapTrigger(const KeyCombo &trigger, double time);
    void noteChord(const KeyCombo &trigger, double time);
    void enqueue(std::function<void(HotkeyManager &)> step);
    // After the steps an event read at `time` enqueued: everything up to it has been handled.
    void markHandled(double time);
    void perform(std::optional<TriggerStateMachine::Action> action);

    void startWatchdog();
    void stopWatchdog();
    QCoro::Task<> watchdogLoop(CancelToken token);
    void watchdogTick();

    std::unique_ptr<GlobalInputSource> m_ownedInput;
    GlobalInputSource *m_input;
    SleepMonitor *m_sleep;
    Clock *m_clock;

    QList<KeyCombo> m_hotKeyTriggers;
    QList<KeyCombo> m_tapTriggers;
    bool m_backendInstalled = false;
    QMetaObject::Connection m_wakeConnection;
    std::unique_ptr<CancelSource> m_retry;

    bool m_isRegistered = false;
    bool m_registeredBefore = false;
    QDateTime m_lastTriggerAt;
    std::optional<std::chrono::nanoseconds> m_lastTriggerMonotonic;
    KeyCombo m_currentCombo;
    std::optional<KeyCombo> m_secondaryCombo;
    InteractionMode m_interactionMode = InteractionMode::pushToTalk;
    TriggerStateMachine m_machine { TriggerStateMachine::Mode::holdToTalk, TriggerStateMachine::Timing {} };
    std::optional<HotkeyError> m_registrationError;
    QList<KeyCombo> m_shortcutsInUse;
    QSet<KeyCombo> m_reportedInUse;

    std::unique_ptr<CancelSource> m_watchdog;
    int m_watchdogMisses = 0;
    double m_pressBeganAt = 0;
    double m_actionTime = 0;
    std::optional<KeyCombo> m_activeTrigger;
    QSet<KeyCombo> m_heldTapTriggers;
    QSet<KeyCombo> m_chordedTapTriggers;
    bool m_watchdogEnabled = true;
    std::optional<double> m_handledThrough;
};
