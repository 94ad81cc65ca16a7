/*
 * Keeps three grants (microphone, speech recognition, accessibility) in step with the system's
 * probes and announces changes by signal. A check or request asks a probe and hands the answer to
 * setFlag, which also works out whether the combined grant changed. Accessibility has a longer
 * path: its grant is stored in the settings, and while it is missing a poll coroutine asks the
 * probe until markAccessibilityGranted records it, stops the poll and runs the owner's callback.
 * The presence of m_pollTimer marks a running poll, so whatever starts or ends one must go through
 * it.
 */
#include "Core/Permissions/PermissionsManager.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Foundation/UserDefaults.h"
#include "Platform/AccessibilityProbe.h"
#include "Platform/AppRelauncher.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/SpeechModelProbe.h"
#include "Platform/SystemSettingsLinks.h"

#include <utility>

using namespace std::chrono_literals;

// The grant is stored under this string, so with another spelling the constructor would find no
// stored value and start from false.
const QString PermissionsManager::accessibilityConfirmedKey = u"kAccessibilityGrantedConfirmed"_qs;

namespace {

QString boolText(bool value)
{
    return value ? u"true"_qs : u"false"_qs;
}

void logInfo(const QString &message)
{
    qCInfo(Logger::permissions).noquote() << message;
}

// A log line that tells a yes or no: `line`, then ": true" or ": false".
void logAnswer(const char *line, bool value)
{
    logInfo(u"%1: %2"_qs.arg(QLatin1StringView(line), boolText(value)));
}

} // namespace

PermissionsManager::PermissionsManager(QObject *parent)
    : PermissionsManager(Environment {}, parent)
{ }

// The services are kept as references, so those passed in must outlive the manager. The
// declaration order of the members matters: the stored grant is read through m_defaults and the
// watch is made by m_microphone, so both must be initialised first. The microphone and speech
// grants start as false until something checks them.
PermissionsManager::PermissionsManager(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_defaults(environment.defaults ? *environment.defaults : UserDefaults::standard())
    , m_microphone(environment.microphone ? *environment.microphone : MicrophoneProbe::system())
    , m_speechModel(environment.speechModel ? *environment.speechModel : SpeechModelProbe::system())
    , m_accessibility(environment.accessibility ? *environment.accessibility : AccessibilityProbe::system())
    , m_settingsLinks(environment.settingsLinks ? *environment.settingsLinks : SystemSettingsLinks::system())
    , m_relauncher(environment.relauncher ? *environment.relauncher : AppRelauncher::system())
    , m_clock(environment.clock ? *environment.clock : Clock::system())
    , m_accessibilityGranted(m_defaults.boolValue(accessibilityConfirmedKey).value_or(false))
    , m_microphoneWatch(m_microphone.watch(this, [this] { recheckMicrophone(); }))
{ }

// Cancelling ends the poll's pending sleep instead of leaving its coroutine to wake up to 1.5 s
// later and find the manager gone.
PermissionsManager::~PermissionsManager()
{
    stopPoll();
}

// The combined grant is computed from the flags themselves, so its old value must be taken before
// the assignment. With microphone and speech already granted, accessibility going from false to
// true emits its own signal first and then allPermissionsGrantedChanged(true); with speech still
// missing, only the first is emitted.
void PermissionsManager::setFlag(bool &flag, bool value, void (PermissionsManager::*changed)(bool))
{
    if (flag == value)
        return;
    const bool allBefore = allPermissionsGranted();
    flag = value;
    Q_EMIT(this->*changed)(value);
    if (allPermissionsGranted() != allBefore)
        Q_EMIT allPermissionsGrantedChanged(allPermissionsGranted());
}

void PermissionsManager::setAccessibilityGranted(bool granted)
{
    // Every assignment persists, also of an unchanged value; false is never stored.
    if (granted)
        m_defaults.setValue(accessibilityConfirmedKey, true);
    else
        m_defaults.remove(accessibilityConfirmedKey);
    // The settings are written before this emits, so a slot that reads the key finds the new
    // state.
    setFlag(m_accessibilityGranted, granted, &PermissionsManager::accessibilityGrantedChanged);
}

// A change from noMicrophone to noSoundServer leaves the grant false: only
// microphoneAvailabilityChanged is emitted and the result is false.
bool PermissionsManager::setMicrophoneAvailability(MicrophoneProbe::Availability availability)
{
    const bool wasGranted = m_microphoneGranted;
    // The new availability is stored before setFlag emits, so a slot on microphoneGrantedChanged
    // that asks for the missing message gets the one that fits the new state.
    const bool changed = std::exchange(m_microphoneAvailability, availability) != availability;
    setFlag(m_microphoneGranted, availability == MicrophoneProbe::Availability::microphone,
        &PermissionsManager::microphoneGrantedChanged);
    if (changed)
        Q_EMIT microphoneAvailabilityChanged();
    return m_microphoneGranted != wasGranted;
}

QString PermissionsManager::microphoneMissingMessage() const
{
    using Availability = MicrophoneProbe::Availability;
    switch (m_microphoneAvailability) {
    case Availability::microphone:
        return QString();
    // Leaves the switch for the final return, which also answers for a value outside the
    // enumerators.
    case Availability::noMicrophone:
        break;
    case Availability::noSoundServer:
        return PlatformTexts::noSoundServer.toString();
    case Availability::soundServerNotAnswering:
        return PlatformTexts::soundServerNotAnswering.toString();
    }
    return PlatformTexts::noMicrophone.toString();
}

// A server that reports no microphone still counts as answering. The look is not stored, so no
// flag changes and no signal is emitted.
bool PermissionsManager::soundServerAnswers() const
{
    using Availability = MicrophoneProbe::Availability;
    const Availability availability = m_microphone.availability();
    return availability != Availability::noSoundServer && availability != Availability::soundServerNotAnswering;
}

void PermissionsManager::checkMicrophonePermission()
{
    setMicrophoneAvailability(m_microphone.availability());
    logAnswer(microphonePermissionLog, m_microphoneGranted);
}

void PermissionsManager::recheckMicrophone()
{
    // Said only when the grant changed; the screens follow a change of its cause too.
    if (setMicrophoneAvailability(m_microphone.availability()))
        logAnswer(microphonePermissionLog, m_microphoneGranted);
}

void PermissionsManager::checkSpeechRecognitionPermission()
{
    setFlag(m_speechRecognitionGranted, m_speechModel.isModelInstalled(),
        &PermissionsManager::speechRecognitionGrantedChanged);
    logAnswer("Speech recognition permission", m_speechRecognitionGranted);
}

// A trusted answer goes through markAccessibilityGranted, which does nothing if the grant is
// already held. An untrusted one matters only when a grant is held, perhaps from the settings of
// an earlier run: it is then cleared there too. No poll is started here.
void PermissionsManager::checkAccessibilityPermission()
{
    const bool trusted = m_accessibility.isTrusted();
    // Logged before either branch changes the flag, so the line shows the probe's answer beside
    // the grant held until now.
    logInfo(PlatformTexts::Permissions::accessibilityCheck.arg(boolText(trusted), boolText(m_accessibilityGranted)));
    if (trusted) {
        markAccessibilityGranted();
    } else if (m_accessibilityGranted) {
        setAccessibilityGranted(false);
        logInfo(u"Accessibility no longer trusted; clearing persisted grant"_qs);
    }
}

QCoro::Task<bool> PermissionsManager::requestMicrophonePermission()
{
    // Linux shows no prompt: the answer is whether a microphone is there now.
    setMicrophoneAvailability(m_microphone.availability());
    logAnswer(microphoneRequestLog, m_microphoneGranted);
    co_return m_microphoneGranted;
}

// Nothing is awaited, so the flag is already updated and the task finished when the call returns.
QCoro::Task<bool> PermissionsManager::requestSpeechRecognitionPermission()
{
    const bool granted = m_speechModel.isModelInstalled();
    setFlag(m_speechRecognitionGranted, granted, &PermissionsManager::speechRecognitionGrantedChanged);
    logAnswer(speechRequestLog, granted);
    co_return granted;
}

// The early return limits the callback here to once per change from not granted to granted. The
// grant is set before the callback runs, so an owner whose shortcut fails to register can call
// revokeAccessibilityIfMonitorsFailed from there; without the grant that call would do nothing.
void PermissionsManager::markAccessibilityGranted()
{
    if (m_accessibilityGranted)
        return;
    setAccessibilityGranted(true);
    setFlag(m_awaitingAccessibilityRestart, false, &PermissionsManager::awaitingAccessibilityRestartChanged);
    stopPoll();
    if (m_onAccessibilityGranted)
        m_onAccessibilityGranted();
    logInfo(u"Accessibility confirmed, persisted"_qs);
}

void PermissionsManager::revokeAccessibilityIfMonitorsFailed()
{
    if (!m_accessibilityGranted)
        return;
    setAccessibilityGranted(false);
    logInfo(QString::fromLatin1(accessibilityRevokedLog));
}

// With the grant already held, each call runs the callback again without asking the probe, so the
// callback must bear being repeated.
void PermissionsManager::requestAndPollAccessibility()
{
    if (m_accessibilityGranted) {
        if (m_onAccessibilityGranted)
            m_onAccessibilityGranted();
        return;
    }
    // A second request during a poll changes nothing, which keeps it to one poll at a time.
    if (m_pollTimer)
        return;
    const bool trusted = m_accessibility.requestTrust();
    logAnswer("Accessibility prompt shown, trusted", trusted);
    if (trusted) {
        markAccessibilityGranted();
        return;
    }
    m_pollTimer.emplace();
    poll(this, m_pollTimer->token());
}

// Static, with a QPointer, because the coroutine can still be suspended when the manager is
// destroyed. After each sleep, self must be checked before it is used.
QCoro::Task<> PermissionsManager::poll(QPointer<PermissionsManager> self, CancelToken token)
{
    Clock &clock = self->m_clock;
    // No time limit: the poll ends at the confirmation, at the repair, or with the manager.
    while (co_await clock.sleep(1500ms, token)) {
        if (!self)
            co_return;
        if (self->m_accessibility.isTrusted()) {
            logInfo(u"Accessibility permission confirmed via poll"_qs);
            // No break is needed: this call cancels the token through stopPoll, and the loop
            // relies on the next sleep answering false for a cancelled token.
            self->markAccessibilityGranted();
        }
    }
}

void PermissionsManager::stopPoll()
{
    if (m_pollTimer) {
        // Cancelling reaches the waiting coroutine through its token; the reset then makes
        // isPolling false and lets a new request start another poll.
        m_pollTimer->cancel();
        m_pollTimer.reset();
    }
}

bool PermissionsManager::openMicrophoneSettings()
{
    return m_settingsLinks.open(SystemSettingsLinks::Pane::microphone);
}

bool PermissionsManager::openSpeechRecognitionSettings()
{
    return m_settingsLinks.open(SystemSettingsLinks::Pane::speechRecognition);
}

bool PermissionsManager::openAccessibilitySettings()
{
    // Raised whether or not anything opens; markAccessibilityGranted is what lowers it again.
    setFlag(m_awaitingAccessibilityRestart, true, &PermissionsManager::awaitingAccessibilityRestartChanged);
    return m_settingsLinks.open(SystemSettingsLinks::Pane::accessibility);
}

void PermissionsManager::repairAccessibilityPermission()
{
    // X11 keeps no per-application permission entry to reset: the repair starts over from a
    // cleared confirmation.
    stopPoll();
    // Both steps must come before the new request: with a poll running it would return at once,
    // and with the grant still set it would only run the callback.
    setAccessibilityGranted(false);
    requestAndPollAccessibility();
    openAccessibilitySettings();
}

void PermissionsManager::relaunchApp()
{
    // A returned string is an error and an empty optional means success, so this instance quits
    // only after the new one was launched.
    if (const std::optional<QString> error = m_relauncher.launchNewInstance()) {
        qCCritical(Logger::permissions).noquote() << u"Couldn't schedule relaunch: %1"_qs.arg(*error);
        return;
    }
    m_relauncher.terminate();
}
