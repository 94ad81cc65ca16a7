#pragma once

#include "Foundation/CancelToken.h"
#include "Platform/MicrophoneProbe.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AccessibilityProbe;
class AppRelauncher;
class Clock;
class SpeechModelProbe;
class SystemSettingsLinks;
class UserDefaults;

// The three things dictation needs of the system, with what each means on Linux:
// - microphone: a microphone is there to record from (the default input need not be one), so
//   that "not granted" means none is plugged in, or no sound server reaches it, never a refusal;
// - speech recognition: the on-device recognition model is installed;
// - accessibility: an X display with XTEST and XInput 2 (for the shortcut and the paste); its
//   "request" also switches the desktop's accessibility bus on, for the text-field fallback.
// Accessibility is also taken as granted from a confirmation kept in the settings
// ("kAccessibilityGrantedConfirmed"), which the owner confirms when the shortcut registered.
class PermissionsManager final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY microphoneGrantedChanged)
    Q_PROPERTY(bool speechRecognitionGranted READ speechRecognitionGranted NOTIFY speechRecognitionGrantedChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY accessibilityGrantedChanged)
    Q_PROPERTY(
        bool awaitingAccessibilityRestart READ awaitingAccessibilityRestart NOTIFY awaitingAccessibilityRestartChanged)
    Q_PROPERTY(bool allPermissionsGranted READ allPermissionsGranted NOTIFY allPermissionsGrantedChanged)
public:
    // The log line of each look at the microphone, followed by ": true" or ": false"; the
    // desktop tests wait for it.
    static constexpr const char *microphonePermissionLog = "Microphone permission";
    // The answers to the requests for the microphone and for speech recognition, each followed by
    // ": true" or ": false".
    static constexpr const char *microphoneRequestLog = "Microphone permission request result";
    static constexpr const char *speechRequestLog = "Speech recognition authorization requested";
    // Accessibility taken back because the shortcut's monitors could not be registered.
    static constexpr const char *accessibilityRevokedLog = "Accessibility revoked, monitors failed to register";

    // The services it works through; a null one means the system's own.
    struct Environment
    {
        UserDefaults *defaults = nullptr;
        MicrophoneProbe *microphone = nullptr;
        SpeechModelProbe *speechModel = nullptr;
        AccessibilityProbe *accessibility = nullptr;
        SystemSettingsLinks *settingsLinks = nullptr;
        AppRelauncher *relauncher = nullptr;
        Clock *clock = nullptr;
    };

    static const QString accessibilityConfirmedKey;

    explicit PermissionsManager(QObject *parent = nullptr);
    explicit PermissionsManager(const Environment &environment, QObject *parent = nullptr);
    ~PermissionsManager() override;

    bool microphoneGranted() const { return m_microphoneGranted; }
    // What the last look found to record from; granted exactly when a microphone.
    MicrophoneProbe::Availability microphoneAvailability() const { return m_microphoneAvailability; }
    // The sentence every screen says while no microphone can be recorded from: none is plugged in,
    // no sound server runs, or it does not answer. Empty while one can.
    QString microphoneMissingMessage() const;
    // Whether the sound server is there and answering, looked at now rather than at the last check:
    // a recording the server ended as it went is told from one whose microphone changed.
    bool soundServerAnswers() const;
    bool speechRecognitionGranted() const { return m_speechRecognitionGranted; }
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    bool awaitingAccessibilityRestart() const { return m_awaitingAccessibilityRestart; }
    bool allPermissionsGranted() const
    {
        return m_microphoneGranted && m_speechRecognitionGranted && m_accessibilityGranted;
    }
    // Whether the accessibility poll is running.
    bool isPolling() const { return m_pollTimer.has_value(); }

    // Called when the accessibility grant is confirmed; the owner registers the shortcut there.
    void setOnAccessibilityGranted(std::function<void()> callback) { m_onAccessibilityGranted = std::move(callback); }

    void checkMicrophonePermission();
    void checkSpeechRecognitionPermission();
    void checkAccessibilityPermission();
    QCoro::Task<bool> requestMicrophonePermission();
    QCoro::Task<bool> requestSpeechRecognitionPermission();
    // Asks for accessibility and, unless it is there at once, checks again every 1.5 s until it is.
    void requestAndPollAccessibility();
    void markAccessibilityGranted();
    void revokeAccessibilityIfMonitorsFailed();
    // Each answers whether something opened (false when this desktop has nothing to open).
    bool openMicrophoneSettings();
    bool openSpeechRecognitionSettings();
    bool openAccessibilitySettings();
    // Clears the confirmation, asks again and opens the accessibility settings.
    void repairAccessibilityPermission();
    // Starts this program again and quits; keeps running when the new one cannot be started.
    void relaunchApp();

Q_SIGNALS:
    void microphoneGrantedChanged(bool granted);
    // The availability changed; with it, perhaps, the grant and the missing sentence.
    void microphoneAvailabilityChanged();
    void speechRecognitionGrantedChanged(bool granted);
    void accessibilityGrantedChanged(bool granted);
    void awaitingAccessibilityRestartChanged(bool awaiting);
    void allPermissionsGrantedChanged(bool granted);

private:
    // Sets an observable flag, notifying its change and a change of allPermissionsGranted.
    void setFlag(bool &flag, bool value, void (PermissionsManager::*changed)(bool));
    void setAccessibilityGranted(bool granted);
    // Takes the probe's answer; true when the grant changed.
    bool setMicrophoneAvailability(MicrophoneProbe::Availability availability);
    // Asks the microphone probe again after it said its answer may have changed; logged when the
    // answer changed.
    void recheckMicrophone();
    void stopPoll();
    static QCoro::Task<> poll(QPointer<PermissionsManager> self, CancelToken token);

    UserDefaults &m_defaults;
    MicrophoneProbe &m_microphone;
    SpeechModelProbe &m_speechModel;
    AccessibilityProbe &m_accessibility;
    SystemSettingsLinks &m_settingsLinks;
    AppRelauncher &m_relauncher;
    Clock &m_clock;

    bool m_microphoneGranted = false;
    MicrophoneProbe::Availability m_microphoneAvailability = MicrophoneProbe::Availability::noMicrophone;
    bool m_speechRecognitionGranted = false;
    bool m_accessibilityGranted = false;
    bool m_awaitingAccessibilityRestart = false;
    std::function<void()> m_onAccessibilityGranted;
    std::optional<CancelSource> m_pollTimer;
    std::unique_ptr<MicrophoneProbe::Watch> m_microphoneWatch;
};
