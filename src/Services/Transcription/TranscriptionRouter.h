#pragma once

#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Services/Transcription/TranscriptionProvider.h"

#include <concepts>
#include <functional>
#include <memory>

class CloudAuthorizing;

// The transcription provider of the dictation pipeline. A recording goes to the cloud when
// "cloudAccuracyEnabled" is on and the user is signed in to a configured backend, otherwise to
// the device. A cloud failure is answered on the device with the same audio, so it never
// reaches the user; after two failures in a row the cloud rests for the cool-off. A reply that
// the allowance is used up raises onAllowanceUsedUp and is answered on the device too. Live
// recognition always runs on the device.
class TranscriptionRouter final : public TranscriptionProvider, public LiveTranscriptionCapable
{
public:
    static constexpr int maxCloudFailuresBeforeFallback = 2;

    // Its log lines: a cloud failure, followed by " (attempt <n>): " and why; the cloud rested,
    // followed by " <seconds>s after <n> cloud failures"; the rest over; the allowance used up.
    static constexpr const char *cloudFailedLog = "Cloud transcription failed";
    static constexpr const char *coolOffLog = "Using on-device transcription for the next";
    static constexpr const char *retryLog = "Cloud cool-off elapsed, retrying cloud transcription";
    static constexpr const char *allowanceLog = "Cloud allowance used up, continuing on-device";

    // `onDeviceService` transcribes on this computer and recognises live; `cloudService`
    // uploads. `auth`, `defaults` and `clock` must outlive the router and its work;
    // `cloudCooldown` is in seconds.
    template <class OnDevice>
    requires std::derived_from<OnDevice, TranscriptionProvider> && std::derived_from<OnDevice, LiveTranscriptionCapable>
    TranscriptionRouter(std::shared_ptr<OnDevice> onDeviceService, std::shared_ptr<TranscriptionProvider> cloudService,
        CloudAuthorizing &auth, double cloudCooldown, UserDefaults &defaults = UserDefaults::standard(),
        Clock &clock = Clock::system())
        : TranscriptionRouter(std::shared_ptr<TranscriptionProvider>(onDeviceService),
            std::shared_ptr<LiveTranscriptionCapable>(onDeviceService), std::move(cloudService), auth, cloudCooldown,
            defaults, clock)
    { }
    ~TranscriptionRouter() override;

    // The cloud's text, or the device's when the cloud is not to be used or fails; errors of
    // the device reach the caller unchanged. When `token` fires while the cloud is asked and
    // the cloud call then fails, CancellationError is thrown and the device is not asked.
    QCoro::Task<TranscriptionResult> transcribe(
        QByteArray audioData, QStringList customDictionary, CancelToken token = {}) override;
    // The same; the device is given the whole recording, so that it can answer with what its
    // live recognition heard.
    QCoro::Task<TranscriptionResult> transcribeRecording(
        CapturedRecording recording, QStringList customDictionary, CancelToken token = {}) override;
    // The device's text alone, the cloud left out whatever the settings say: for a recording
    // made while another account (or nobody) was signed in, which must not be sent under the
    // account signed in now.
    QCoro::Task<TranscriptionResult> transcribeOnDevice(
        CapturedRecording recording, QStringList customDictionary, CancelToken token = {});
    // A recording read from where it was kept is recognised on the device: the cloud is sent
    // whole recordings only.
    QCoro::Task<TranscriptionResult> transcribeSource(
        std::shared_ptr<RecordingSource> source, QStringList customDictionary) override;
    // Read from the device's service; setting it sets both services.
    std::optional<AudioFormat> capturedFormat() const override;
    void setCapturedFormat(const std::optional<AudioFormat> &format) override;

    void setInputDevice(const QString &deviceID) override;
    void prepareVocabulary(const QStringList &customDictionary) override;
    std::shared_ptr<LiveTranscription> startLiveTranscription(
        const QStringList &customDictionary, PartialHandler onPartial) override;

    // Raised (on the transcribing thread) each time the backend says the allowance is used up.
    void setOnAllowanceUsedUp(std::function<void()> handler);

    // Whether the cloud may be used at all: cloud accuracy on, the backend configured and the
    // user signed in, read afresh on every call.
    bool cloudIsEnabled() const;

    struct State;

private:
    TranscriptionRouter(std::shared_ptr<TranscriptionProvider> onDevice, std::shared_ptr<LiveTranscriptionCapable> live,
        std::shared_ptr<TranscriptionProvider> cloudService, CloudAuthorizing &auth, double cloudCooldown,
        UserDefaults &defaults, Clock &clock);

    std::shared_ptr<State> m_state;
};
