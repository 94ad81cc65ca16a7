/*
 * Turns global key, modifier and mouse-button events into start, stop and cancel calls on the
 * owner of a dictation. Registration splits the shortcuts into hot keys, which the input source
 * grabs, and triggers, which are matched here against raw input events. Both become queued steps
 * that feed one state machine, and perform() hands the machine's actions to the owner's callbacks.
 * Two cancellable coroutines run beside this: one retries a failed registration, the other polls
 * for a release that never arrived. A counter shared by all managers suspends their grabs while a
 * shortcut is being recorded.
 */
#include "Core/Hotkeys/HotkeyManager.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Platform/SleepMonitor.h"

#include <QSet>

#include <algorithm>

#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr auto kRetryInterval = 2000ms;
constexpr auto kWatchdogInterval = 80ms;
// With ticks every 80 ms from the press on, those at 80, 160 and 240 ms fall within this grace.
// The ticks at 320, 400 and 480 ms can then be the three misses, so a lost release is made up for
// after about half a second at the earliest.
constexpr double kWatchdogGrace = 0.25;
constexpr int kWatchdogMissLimit = 3;

// Counts the suspensions held across all managers. Grabs change only when it leaves zero or comes
// back to it, so suspensions may overlap.
int s_recordingSuspensions = 0;
QSet<HotkeyManager *> &liveManagers()
{
    // Allocated once and not destroyed, so a manager that goes away during static destruction can
    // still remove itself from the set.
    static QSet<HotkeyManager *> &managers = *new QSet<HotkeyManager *>;
    return managers;
}

// The shortcuts the desktop keeps for itself, as key code and hot-key modifier mask.
quint32 hotKeyMask(quint32 modifiers)
{
    // Modifier bits other than these four are dropped. Command alone gives 0x100, which is 256,
    // and command with control gives 0x1100, which is 4352: the two masks that isReserved() looks
    // for.
    quint32 mask = 0;
    if (modifiers & KeyCombo::commandFlag)
        mask |= 0x100;
    if (modifiers & KeyCombo::shiftFlag)
        mask |= 0x200;
    if (modifiers & KeyCombo::optionFlag)
        mask |= 0x800;
    if (modifiers & KeyCombo::controlFlag)
        mask |= 0x1000;
    return mask;
}

bool isReserved(const KeyCombo &combo)
{
    static const QSet<QString> &reserved = *new QSet<QString> { u"49-256"_qs, u"49-4352"_qs };
    return reserved.contains(QString::number(combo.keyCode) + u'-' + QString::number(hotKeyMask(combo.modifiers)));
}

bool isSoloModifier(const KeyCombo &combo)
{
    return combo.keyCode < KeyCombo::firstMouseButtonKeyCode && combo.modifiers == 0
        && KeyCombo::soloModifierKeyCodes().contains(combo.keyCode);
}

// A right-side modifier key watched alone: its own device bit, and the generic flags of the
// other modifiers, none of which may be down for a press.
struct SoloKey
{
    quint16 keyCode;
    quint64 ownBit;
    quint64 othersMask;
};
// Null for a key code outside the table; handleInputEvent() then passes over that trigger.
const SoloKey *soloKey(quint16 keyCode)
{
    static constexpr SoloKey keys[] = {
        { 54, 0x10, 0xE0000 },
        { 60, 0x4, 0x1C0000 },
        { 61, 0x40, 0x160000 },
        { 62, 0x2000, 0x1A0000 },
    };
    for (const SoloKey &key : keys) {
        if (key.keyCode == keyCode)
            return &key;
    }
    return nullptr;
}

QString joinedNames(const QList<KeyCombo> &combos)
{
    QStringList names;
    for (const KeyCombo &combo : combos)
        names << combo.displayString();
    return names.join(u" and "_qs);
}

} // namespace

QString description(HotkeyError error)
{
    switch (error) {
    case HotkeyError::registrationFailed:
        return u"Failed to register the global shortcut."_qs;
    case HotkeyError::shortcutInUse:
        return u"The shortcut is already used by another application."_qs;
    }
    return {};
}

HotkeyManager::HotkeyManager(KeyCombo combo, std::optional<KeyCombo> secondary, QObject *parent)
    : HotkeyManager(combo, secondary, *GlobalInputSource::create(Clock::system()).release(), SleepMonitor::system(),
        Clock::system(), parent)
{
    // The constructor delegated to takes the source by reference and does not own it. The pointer
    // released above is therefore adopted here, and the source goes when the manager does.
    m_ownedInput.reset(m_input);
}

HotkeyManager::HotkeyManager(KeyCombo combo, std::optional<KeyCombo> secondary, GlobalInputSource &input,
    SleepMonitor &sleep, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_input(&input)
    , m_sleep(&sleep)
    , m_clock(&clock)
    , m_currentCombo(combo)
    , m_secondaryCombo(secondary == combo ? std::nullopt : secondary)
{
    liveManagers().insert(this);
    connect(m_input, &GlobalInputSource::hotKeyPressed, this,
        [this](const KeyCombo &c, std::optional<double> t) { hotKeyEvent(c, t, true); });
    connect(m_input, &GlobalInputSource::hotKeyReleased, this,
        [this](const KeyCombo &c, std::optional<double> t) { hotKeyEvent(c, t, false); });
    connect(m_input, &GlobalInputSource::inputEvent, this, [this](const GlobalInputEvent &event) {
        // During a suspension the event triggers nothing, yet its time is still marked as handled,
        // so listeners to eventsHandledThrough see time move on.
        if (!isSuspendedForRecording())
            handleInputEvent(event);
        markHandled(pressTime(event.time));
    });
}

HotkeyManager::~HotkeyManager()
{
    // Out of the set first, so that applySuspension() no longer reaches this manager.
    liveManagers().remove(this);
    // Going away with the program: a recording still going on is the owner's to end.
    unregisterShortcuts();
    disconnect(m_wakeConnection);
    // An owned source is destroyed with the members, after this body has run. Cutting its signals
    // now keeps them from calling into a manager that is partly gone.
    if (m_ownedInput)
        disconnect(m_ownedInput.get(), nullptr, this, nullptr);
}

QList<KeyCombo> HotkeyManager::combos() const
{
    QList<KeyCombo> list { m_currentCombo };
    if (m_secondaryCombo)
        list << *m_secondaryCombo;
    return list;
}

// Stores and announces the shortcut without touching the grabs. registerShortcuts() returns at
// once while registered, so the new shortcut takes effect only after unregister() and another
// registration. A secondary shortcut equal to the new primary is dropped, since the same keys
// would otherwise be registered twice.
void HotkeyManager::updateCombo(const KeyCombo &combo)
{
    if (m_currentCombo != combo) {
        m_currentCombo = combo;
        Q_EMIT currentComboChanged();
    }
    if (m_secondaryCombo == combo)
        setSecondaryCombo(std::nullopt);
}

void HotkeyManager::setSecondaryCombo(std::optional<KeyCombo> combo)
{
    if (m_secondaryCombo == combo)
        return;
    m_secondaryCombo = combo;
    Q_EMIT secondaryComboChanged();
}

// Only startWatchdog() reads this flag, so a change counts from the next press that starts the
// watchdog.
void HotkeyManager::setWatchdogEnabled(bool enabled)
{
    if (m_watchdogEnabled == enabled)
        return;
    m_watchdogEnabled = enabled;
    Q_EMIT watchdogEnabledChanged();
}

void HotkeyManager::setRegistered(bool registered)
{
    if (m_isRegistered == registered)
        return;
    m_isRegistered = registered;
    Q_EMIT isRegisteredChanged();
}

void HotkeyManager::setRegistrationError(std::optional<HotkeyError> error, const QList<KeyCombo> &inUse)
{
    // Both are compared, because the same error with a different list of shortcuts is still a
    // change to announce.
    if (m_registrationError == error && m_shortcutsInUse == inUse)
        return;
    m_registrationError = error;
    m_shortcutsInUse = inUse;
    Q_EMIT registrationErrorChanged();
}

bool HotkeyManager::isSuspendedForRecording()
{
    return s_recordingSuspensions > 0;
}

// Reaches the managers alive at this moment. One that registers later takes up the current
// suspension in tryRegister().
void HotkeyManager::applySuspension(bool suspended)
{
    qCInfo(Logger::hotkeys, "%s", suspended ? suspendedLog : resumedLog);
    for (HotkeyManager *manager : std::as_const(liveManagers()))
        manager->m_input->setGrabsSuspended(suspended);
}

HotkeyManager::RecordingSuspension::RecordingSuspension()
{
    if (s_recordingSuspensions++ == 0)
        applySuspension(true);
}

HotkeyManager::RecordingSuspension::~RecordingSuspension()
{
    // A guard that was moved from holds nothing and must leave the counter alone; otherwise one
    // suspension would be given back twice.
    if (m_held && --s_recordingSuspensions == 0)
        applySuspension(false);
}

HotkeyManager::RecordingSuspension::RecordingSuspension(RecordingSuspension &&other) noexcept
    : m_held(std::exchange(other.m_held, false))
{ }

HotkeyManager::RecordingSuspension &HotkeyManager::RecordingSuspension::operator=(RecordingSuspension &&other) noexcept
{
    if (this != &other) {
        // The local takes this guard's hold and gives it back at the closing brace, after the
        // other's hold has moved in. With both held, the count goes from 2 to 1 and the shortcuts
        // stay suspended throughout.
        RecordingSuspension dropped(std::move(*this));
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

// --- Registration ---

void HotkeyManager::registerShortcuts()
{
    if (m_isRegistered)
        return;
    tryRegister();
}

// Makes one attempt at registering all shortcuts. Reserved shortcuts, those that need Fn and those
// in use elsewhere are left out one by one, and the rest still register. A failure of the source
// or of a single grab undoes the whole attempt and leaves it to the retry loop.
HotkeyManager::Outcome HotkeyManager::tryRegister()
{
    QList<KeyCombo> kept;
    for (const KeyCombo &combo : combos()) {
        if (isReserved(combo)) {
            qCCritical(Logger::hotkeys, "%s: %s", reservedLog, qUtf8Printable(combo.displayString()));
            continue;
        }
        if (combo.needsFn()) {
            qCCritical(Logger::hotkeys, "%s: %s", needsFnLog, qUtf8Printable(combo.displayString()));
            continue;
        }
        kept << combo;
    }
    // Nothing has been opened yet, and no retry is started here: the same shortcuts would be
    // turned down again.
    if (kept.isEmpty())
        return Outcome::nothingToRegister;

    QList<KeyCombo> hotKeys;
    QList<KeyCombo> watched;
    // Codes from the first mouse button up, and modifiers alone, are recognised from raw events in
    // handleInputEvent(). The others are grabbed and come back through hotKeyEvent().
    for (const KeyCombo &combo : std::as_const(kept)) {
        if (combo.keyCode >= KeyCombo::firstMouseButtonKeyCode || isSoloModifier(combo))
            watched << combo;
        else
            hotKeys << combo;
    }

    if (!m_input->open()) {
        registrationFailed(HotkeyError::registrationFailed, description(HotkeyError::registrationFailed));
        return Outcome::failed;
    }
    // Set before the first grab, so that a failure halfway makes unregisterBackend() release the
    // grabs already made.
    m_backendInstalled = true;
    // Grabs made while a recorder captures are checked, then given back until it ends.
    m_input->setGrabsSuspended(isSuspendedForRecording());

    // A shortcut another application already holds is left out, like a reserved one: trying
    // again every 2 s would not free it, and the desktop is not at fault.
    QList<KeyCombo> inUse;
    QList<KeyCombo> registeredHotKeys;
    QList<KeyCombo> registeredWatched;
    // Returns false only for a failure that must undo the attempt. A shortcut in use elsewhere is
    // noted and counts as dealt with, so the loops below go on to the next one.
    auto install = [&](const KeyCombo &combo, bool hotKey) {
        const auto status = hotKey ? m_input->grabHotKey(combo) : m_input->watchTrigger(combo);
        switch (status) {
        case GlobalInputSource::GrabStatus::ok:
            (hotKey ? registeredHotKeys : registeredWatched) << combo;
            return true;
        case GlobalInputSource::GrabStatus::inUse:
            inUse << combo;
            return true;
        case GlobalInputSource::GrabStatus::failed:
            return false;
        }
        return false;
    };
    for (const KeyCombo &combo : std::as_const(hotKeys)) {
        if (!install(combo, true)) {
            registrationFailed(HotkeyError::registrationFailed, description(HotkeyError::registrationFailed));
            return Outcome::failed;
        }
    }
    for (const KeyCombo &combo : std::as_const(watched)) {
        if (!install(combo, false)) {
            registrationFailed(HotkeyError::registrationFailed, description(HotkeyError::registrationFailed));
            return Outcome::failed;
        }
    }

    // Each shortcut in use is logged once, not again at every registration such as the one after a
    // wake. It leaves the set when it registers, so a later conflict is logged anew.
    for (const KeyCombo &combo : std::as_const(inUse)) {
        if (m_reportedInUse.contains(combo))
            continue;
        m_reportedInUse.insert(combo);
        qCCritical(Logger::hotkeys, "%s: %s", inUseLog, qUtf8Printable(combo.displayString()));
    }

    QList<KeyCombo> registered;
    for (const KeyCombo &combo : std::as_const(kept)) {
        if (!inUse.contains(combo)) {
            registered << combo;
            m_reportedInUse.remove(combo);
        }
    }
    // Every remaining shortcut is held elsewhere. The source is open by now, so it is released,
    // and a running retry is ended.
    if (registered.isEmpty()) {
        unregisterBackend();
        stopRetrying();
        setRegistrationError(HotkeyError::shortcutInUse, inUse);
        return Outcome::nothingToRegister;
    }

    m_hotKeyTriggers = registeredHotKeys;
    m_tapTriggers = registeredWatched;
    // Success and an error can stand together: with two shortcuts of which one is in use, the
    // manager is registered and still reports shortcutInUse with that one listed.
    setRegistrationError(inUse.isEmpty() ? std::nullopt : std::optional(HotkeyError::shortcutInUse), inUse);
    setRegistered(true);
    // When the retry loop itself made this attempt, this cancels its token, and the loop ends
    // after its next wait instead of registering again.
    stopRetrying();
    reregisterAfterWake();
    qCInfo(Logger::hotkeys, "%s: %s", registeredLog, qUtf8Printable(joinedNames(registered)));
    enqueue([](HotkeyManager &self) {
        if (self.onRegistered)
            self.onRegistered();
    });
    // Only the first successful registration in this manager's life looks for a shortcut already
    // held down. Later ones, as after a wake or a change of shortcut, skip the check.
    if (!std::exchange(m_registeredBefore, true)) {
        const auto held = std::ranges::find_if(
            registered, [this](const KeyCombo &combo) { return m_input->isPhysicallyDown(combo); });
        if (held != registered.cend()) {
            qCInfo(Logger::hotkeys, "%s: %s", heldAtFirstRegistrationLog, qUtf8Printable(held->displayString()));
            enqueue([](HotkeyManager &self) {
                if (self.onHeldAtFirstRegistration)
                    self.onHeldAtFirstRegistration();
            });
        }
    }
    return Outcome::registered;
}

// Frees the partial grabs before the error is announced. When the retry loop made the attempt,
// m_retry is still set, so startRetrying() does nothing and the same loop goes on.
void HotkeyManager::registrationFailed(HotkeyError error, const QString &reason)
{
    qCCritical(Logger::hotkeys, "%s: %s", registrationFailedLog, qUtf8Printable(reason));
    unregisterBackend();
    setRegistrationError(error, {});
    startRetrying();
}

void HotkeyManager::startRetrying()
{
    // A set m_retry means a loop is already running; a second one would double the attempts.
    if (m_retry)
        return;
    m_retry = std::make_unique<CancelSource>();
    retryLoop(m_retry->token());
}

void HotkeyManager::stopRetrying()
{
    if (!m_retry)
        return;
    m_retry->cancel();
    m_retry.reset();
}

QCoro::Task<> HotkeyManager::retryLoop(CancelToken token)
{
    // The manager may be destroyed while the coroutine sleeps, so it is reached through a guarded
    // pointer. The clock is copied out because the loop uses it again before checking that
    // pointer.
    QPointer<HotkeyManager> self(this);
    Clock *clock = m_clock;
    for (;;) {
        const bool elapsed = co_await clock->sleep(kRetryInterval, token);
        if (!elapsed || !self || token.isCancelled())
            co_return;
        if (self->m_isRegistered) {
            self->stopRetrying();
            co_return;
        }
        // The outcome needs no handling here: a failure leaves the loop's token alive for another
        // round, and a success cancels it.
        self->tryRegister();
    }
}

void HotkeyManager::reregisterAfterWake()
{
    // Each successful registration connects anew. Without dropping the earlier connection, one
    // wake would run the handler several times.
    disconnect(m_wakeConnection);
    m_wakeConnection = connect(m_sleep, &SleepMonitor::didWake, this, [this] {
        if (!m_isRegistered)
            return;
        unregister();
        registerShortcuts();
    });
}

void HotkeyManager::unregister()
{
    // The shortcuts change (or are registered again, as after a wake): the trigger's state starts
    // afresh below, so a recording it started ends here rather than outlive every way to stop it.
    endRecordingForChange();
    unregisterShortcuts();
}

// Shared by unregister() and the destructor. It does not stop a recording, so a caller that needs
// that must do it first, while the machine still knows its state. The retry is cancelled at the
// start, or it could register the shortcuts again two seconds later.
void HotkeyManager::unregisterShortcuts()
{
    stopRetrying();
    disconnect(m_wakeConnection);
    m_wakeConnection = {};
    unregisterBackend();
    setRegistered(false);
    stopWatchdog();
    m_machine.reset();
    m_activeTrigger.reset();
    qCInfo(Logger::hotkeys, "%s", unregisteredLog);
}

void HotkeyManager::unregisterBackend()
{
    if (m_backendInstalled)
        m_input->releaseAll();
    m_backendInstalled = false;
    m_hotKeyTriggers.clear();
    m_tapTriggers.clear();
    setRegistered(false);
    // Held marks must not outlive the registration: a trigger still marked as held would have its
    // next press taken for a repeat and ignored.
    m_heldTapTriggers.clear();
    m_chordedTapTriggers.clear();
}

// --- Events ---

double HotkeyManager::pressTime(std::optional<double> eventTime) const
{
    // An event's own time is kept however late it is read: a program held still (stopped, swapped
    // out, its main thread blocked) reads its keys seconds or minutes late, and only their own times
    // keep a hold a hold, a tap a tap, and a recording between the user's press and release. The
    // input has put them on the monotonic clock, where no event comes after it is read.
    const double now = m_clock->monotonicSeconds();
    // An event stamped 12.0 and read at 15.0 keeps 12.0. One stamped 15.2 and read at 15.0 is cut
    // to 15.0, and one without a stamp takes the time of reading.
    return eventTime ? std::min(*eventTime, now) : now;
}

// The manager is the context object of the queued call, so Qt discards steps still waiting when it
// is destroyed, and the captured pointer is not used afterwards.
void HotkeyManager::enqueue(std::function<void(HotkeyManager &)> step)
{
    // The owner's closures run in a later turn of the event loop, in the order the events
    // came, never inside the handling of a desktop event.
    QMetaObject::invokeMethod(
        this, [this, step = std::move(step)] { step(*this); }, Qt::QueuedConnection);
}

void HotkeyManager::markHandled(double time)
{
    // Queued behind the event's own steps, so that it comes once they have run.
    enqueue([time](HotkeyManager &self) {
        // The announced time only moves forward: events at 5.0, 4.8 and 5.2 announce 5.0 and then
        // 5.2.
        if (self.m_handledThrough && *self.m_handledThrough >= time)
            return;
        self.m_handledThrough = time;
        Q_EMIT self.eventsHandledThrough(time);
    });
}

void HotkeyManager::hotKeyEvent(const KeyCombo &combo, std::optional<double> time, bool pressed)
{
    const double t = pressTime(time);
    // An event for a shortcut no longer registered, or one that comes during a suspension, has no
    // effect on the machine but is still marked as handled below.
    if (m_hotKeyTriggers.contains(combo) && !isSuspendedForRecording()) {
        if (pressed)
            enqueue([t, combo](HotkeyManager &self) { self.handleKeyDown(t, combo); });
        else
            enqueue([t, combo](HotkeyManager &self) { self.handleKeyUp(t, combo); });
    }
    markHandled(t);
}

// Turns the stream of raw events into single presses and releases for each watched trigger, with
// m_heldTapTriggers as the memory between events. Modifier sets, mouse buttons and lone modifiers
// each have their own rule for what counts as down.
bool HotkeyManager::handleInputEvent(const GlobalInputEvent &event)
{
    const double t = pressTime(event.time);
    bool remove = false;
    for (const KeyCombo &trigger : std::as_const(m_tapTriggers)) {
        if (trigger.keyCode == KeyCombo::modifierSetKeyCode) {
            if (event.type == GlobalInputEvent::flagsChanged) {
                // The set must match exactly. For control with option, the press comes when the
                // second of them goes down. Adding shift then counts as a release, and letting go
                // of shift while both are still held counts as a new press.
                const quint64 held = event.flags & KeyCombo::allModifierBits();
                const bool isHeld = m_heldTapTriggers.contains(trigger);
                if (isHeld && held != trigger.modifiers)
                    releaseTapTrigger(trigger, t);
                else if (!isHeld && held == trigger.modifiers)
                    pressTapTrigger(trigger, t);
            } else if (event.type == GlobalInputEvent::keyDown) {
                noteChord(trigger, t);
            }
        } else if (trigger.keyCode >= KeyCombo::firstMouseButtonKeyCode) {
            // The compound assignment does not short-circuit, so every mouse trigger sees the
            // event even after an earlier one has claimed it.
            remove |= handleMouseEvent(event, trigger, trigger.keyCode - KeyCombo::firstMouseButtonKeyCode, t);
        } else if (const SoloKey *key = isSoloModifier(trigger) ? soloKey(trigger.keyCode) : nullptr) {
            if (event.type == GlobalInputEvent::flagsChanged && event.keyCode == trigger.keyCode) {
                const bool isHeld = m_heldTapTriggers.contains(trigger);
                // The other modifiers matter only when the key goes down. Once it is held, adding
                // one does not release it; only the key's own bit going away does.
                if (event.flags & key->ownBit) {
                    if (!isHeld && !(event.flags & key->othersMask))
                        pressTapTrigger(trigger, t);
                } else if (isHeld) {
                    releaseTapTrigger(trigger, t);
                }
            } else if (event.type == GlobalInputEvent::keyDown) {
                noteChord(trigger, t);
            }
        }
    }
    return remove;
}

bool HotkeyManager::handleMouseEvent(const GlobalInputEvent &event, const KeyCombo &trigger, int target, double t)
{
    if (event.type == GlobalInputEvent::otherMouseDown)
        qCInfo(Logger::hotkeys, "%s %d pressed, trigger is button %d", mouseButtonLog, event.button, target);
    if (event.button != target)
        return false;
    if (event.type == GlobalInputEvent::otherMouseUp) {
        // A release counts only if its press was taken, so a button pressed with the wrong
        // modifiers does nothing when let go. The modifiers are not compared here, because they
        // may be let go before the button.
        if (!m_heldTapTriggers.contains(trigger))
            return false;
        m_heldTapTriggers.remove(trigger);
        enqueue([t, trigger](HotkeyManager &self) { self.handleKeyUp(t, trigger); });
        return true;
    }
    if (event.type == GlobalInputEvent::otherMouseDown) {
        if ((event.flags & KeyCombo::genericModifierMask) != trigger.modifiers)
            return false;
        // A second down event without an up between them is claimed but starts no second press.
        if (m_heldTapTriggers.contains(trigger))
            return true;
        m_heldTapTriggers.insert(trigger);
        enqueue([t, trigger](HotkeyManager &self) { self.handleKeyDown(t, trigger); });
        return true;
    }
    return false;
}

void HotkeyManager::pressTapTrigger(const KeyCombo &trigger, double t)
{
    m_heldTapTriggers.insert(trigger);
    // The chord mark lasts past the release and is cleared here, so each new hold can be chorded
    // once.
    m_chordedTapTriggers.remove(trigger);
    enqueue([t, trigger](HotkeyManager &self) { self.handleKeyDown(t, trigger); });
}

void HotkeyManager::releaseTapTrigger(const KeyCombo &trigger, double t)
{
    m_heldTapTriggers.remove(trigger);
    enqueue([t, trigger](HotkeyManager &self) { self.handleKeyUp(t, trigger); });
}

void HotkeyManager::noteChord(const KeyCombo &trigger, double t)
{
    // Only the first key struck during a hold is passed on; the ones typed after it change
    // nothing.
    if (!m_heldTapTriggers.contains(trigger) || m_chordedTapTriggers.contains(trigger))
        return;
    m_chordedTapTriggers.insert(trigger);
    enqueue([t, trigger](HotkeyManager &self) { self.handleChord(t, trigger); });
}

void HotkeyManager::handleKeyDown(double t, std::optional<KeyCombo> trigger)
{
    const KeyCombo combo = trigger.value_or(m_currentCombo);
    // While one trigger's key is down, a press of the other is ignored. Once the first key is up,
    // either trigger may act, so a recording locked with one can be ended with the other.
    if (m_machine.isKeyDown && m_activeTrigger && *m_activeTrigger != combo)
        return;
    m_activeTrigger = combo;
    m_lastTriggerAt = m_clock->now();
    m_lastTriggerMonotonic = m_clock->monotonic();
    Q_EMIT lastTriggerAtChanged();
    m_pressBeganAt = t;
    // Callbacks get the time of the event itself, not the time this queued step runs.
    m_actionTime = t;
    const auto action = m_machine.keyDown(t);
    // Started before perform(), which stops it again if the owner declines the recording and the
    // machine no longer has the key down.
    if (m_machine.isKeyDown)
        startWatchdog();
    perform(action);
}

void HotkeyManager::handleKeyUp(double t, std::optional<KeyCombo> trigger)
{
    const KeyCombo combo = trigger.value_or(m_currentCombo);
    // The release of a trigger whose press was ignored must not end the hold of the active one.
    if (m_activeTrigger && *m_activeTrigger != combo)
        return;
    m_actionTime = t;
    const auto action = m_machine.keyUp(t);
    stopWatchdog();
    perform(action);
}

// Another key struck during a modifier hold suggests that the modifier was meant for a different
// shortcut. The machine decides whether there is anything to cancel, and perform() ignores an
// empty answer.
void HotkeyManager::handleChord(double t, std::optional<KeyCombo> trigger)
{
    const KeyCombo combo = trigger.value_or(m_currentCombo);
    if (m_activeTrigger && *m_activeTrigger != combo)
        return;
    m_actionTime = t;
    perform(m_machine.cancelForChord());
}

// The handler goes straight to the input source, so its calls pass neither through the event queue
// here nor through the state machine.
void HotkeyManager::setEarlyPressHandler(std::function<void(double pressedAt)> handler)
{
    m_input->setEarlyPressHandler(std::move(handler));
}

void HotkeyManager::setEarlyReleaseHandler(std::function<void(double releasedAt)> handler)
{
    m_input->setEarlyReleaseHandler(std::move(handler));
}

void HotkeyManager::perform(std::optional<TriggerStateMachine::Action> action)
{
    if (!action)
        return;
    using Action = TriggerStateMachine::Action;
    qCInfo(Logger::hotkeys, "%s %s", triggerLog, qUtf8Printable(TriggerStateMachine::label(*action)));
    switch (*action) {
    case Action::startHold:
    case Action::startLocked: {
        // The machine has already moved to its new state, so isLocked() tells here whether this
        // start is locked.
        const Press press {
            .locked = isLocked(), .tapWindowEndsAt = m_machine.tapWindowEnd(), .pressedAt = m_actionTime
        };
        // A missing callback counts as a refusal. The machine then stands down; otherwise it would
        // believe a recording is running, and the next press would try to stop it.
        if (onStartDictation && onStartDictation(press))
            return;
        qCInfo(Logger::hotkeys, "%s", notAcceptedLog);
        m_machine.standDown();
        // If the key is still down, the watchdog goes on, since that release can be missed too.
        if (!m_machine.isKeyDown)
            stopWatchdog();
        return;
    }
    case Action::stop:
        if (onStopDictation)
            onStopDictation(m_actionTime);
        return;
    case Action::discardTap:
        if (onCancelDictation)
            onCancelDictation(m_actionTime);
        return;
    }
}

// --- Release watchdog ---

void HotkeyManager::startWatchdog()
{
    // A watchdog already running is kept, so there is one polling loop at a time.
    if (!m_watchdogEnabled || m_watchdog)
        return;
    m_watchdogMisses = 0;
    m_watchdog = std::make_unique<CancelSource>();
    watchdogLoop(m_watchdog->token());
}

void HotkeyManager::stopWatchdog()
{
    if (m_watchdog) {
        m_watchdog->cancel();
        m_watchdog.reset();
    }
    m_watchdogMisses = 0;
}

QCoro::Task<> HotkeyManager::watchdogLoop(CancelToken token)
{
    QPointer<HotkeyManager> self(this);
    Clock *clock = m_clock;
    for (;;) {
        const bool elapsed = co_await clock->sleep(kWatchdogInterval, token);
        if (!elapsed || !self || token.isCancelled())
            co_return;
        // A tick may stop the watchdog. That cancels this loop's token, and the loop ends after
        // its next wait.
        self->watchdogTick();
    }
}

void HotkeyManager::watchdogTick()
{
    if (!m_machine.isKeyDown) {
        stopWatchdog();
        return;
    }
    const double now = m_clock->monotonicSeconds();
    if (now - m_pressBeganAt <= kWatchdogGrace)
        return;
    const KeyCombo trigger = m_activeTrigger.value_or(m_currentCombo);
    if (m_input->isPhysicallyDown(trigger)) {
        // The misses must follow each other: one poll that finds the key down starts the count
        // again.
        m_watchdogMisses = 0;
        return;
    }
    if (++m_watchdogMisses < kWatchdogMissLimit)
        return;
    qCCritical(Logger::hotkeys, "%s (%s)", missedReleaseLog, qUtf8Printable(trigger.displayString()));
    // The release never came through handleInputEvent(), so the held mark is cleared here;
    // otherwise the trigger's next press would pass for a repeat. For a grabbed hot key there is
    // no mark and nothing happens.
    m_heldTapTriggers.remove(trigger);
    // The true time of release is unknown, so the current time stands in for it. The call needs no
    // queue, as a tick does not run inside the handling of a desktop event.
    handleKeyUp(now, trigger);
}

bool HotkeyManager::isKeyTakingShortcutDown()
{
    if (!m_isRegistered)
        return false;
    // Asks only about the grabbed hot keys; a watched modifier or mouse button held down does not
    // count.
    return std::ranges::any_of(
        m_hotKeyTriggers, [this](const KeyCombo &combo) { return m_input->isPhysicallyDown(combo); });
}

// --- Owner's operations ---

void HotkeyManager::recordingEnded()
{
    // Without this, the machine would still hold the ended recording as running, and the next
    // press would act on that one instead of starting another.
    m_machine.standDown();
    if (!m_machine.isKeyDown)
        stopWatchdog();
}

void HotkeyManager::endRecordingForChange()
{
    // A hold or a lock under way is a recording the trigger started and has not seen end. Once the
    // machine starts afresh, no press could stop it: it is stopped now, as a press would stop it, and
    // its words are written. The key still held is then let go without an action.
    using State = TriggerStateMachine::State;
    const State::Case state = m_machine.state.stateCase;
    if (state != State::holding && state != State::locked)
        return;
    m_actionTime = m_clock->monotonicSeconds();
    // Calls the stop action directly, without moving the machine's state. Both callers therefore
    // reset the machine right afterwards.
    perform(TriggerStateMachine::Action::stop);
}

void HotkeyManager::setInteractionMode(InteractionMode mode)
{
    const TriggerStateMachine::Mode machineMode = mode == InteractionMode::handsFree
        ? TriggerStateMachine::Mode::toggle
        : TriggerStateMachine::Mode::holdToTalk;
    // The mode chosen again: presses go on as they were.
    if (m_interactionMode == mode && m_machine.mode == machineMode)
        return;
    // Must come before the reset below, because it reads from the machine whether a recording is
    // under way.
    endRecordingForChange();
    if (m_interactionMode != mode) {
        m_interactionMode = mode;
        Q_EMIT interactionModeChanged();
    }
    stopWatchdog();
    m_machine.reset();
    m_machine.mode = machineMode;
    // The held marks stay, so a key still down in the old mode is later released as usual, and
    // that release meets the fresh machine.
    m_activeTrigger.reset();
}

double HotkeyManager::tapWindowRemaining() const
{
    return m_machine.tapWindowRemaining(m_clock->monotonicSeconds());
}

bool HotkeyManager::isLocked() const
{
    return m_machine.state.stateCase == TriggerStateMachine::State::locked;
}
