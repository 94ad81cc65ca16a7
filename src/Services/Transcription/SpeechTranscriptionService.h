#pragma once

#include "Platform/Phonemizer.h"
#include "Platform/SpeechDecoder.h"
#include "Services/Transcription/TranscriptionProvider.h"

#include <QByteArrayView>
#include <QList>

#include <exception>
#include <memory>

class SpeechNormalizationStore;
class UserDefaults;

// Speech to text on this computer with PocketSphinx. A recording is recognised in pieces of at
// most 50 seconds: once a piece has run 44 seconds it is cut at the first pause (a tenth of a
// second well below the piece's usual loudness), or, without one by its 49th second, at the
// quietest tenth of its 50th; each piece is recognised on its own, silent pieces are skipped
// and the texts joined. Live recognition does exactly that while the user speaks, each
// recording on its own session fed straight from the capture thread, on threads that belong to
// recognition; it reports partial results on the main thread (and, while it works through audio
// it has fallen behind on or recognises a recording it did not hear whole again, that it moves
// on, a few times a second), and the transcription of a
// recording it heard whole answers with what it heard rather than decoding it again. However many
// recordings wait to be recognised (after the program was held up, or on a starved machine), at
// most two decoders are in memory: the others are recognised in the order they began, and the
// recording under way, once it has waited a moment, gets one of the two, so that it keeps up
// with the speech. Each
// dictation starts from the normalisation the previous one measured on the same microphone, or,
// given settings to keep them in (`keepNormalizationsIn`), that an earlier run measured on it.
// Personal dictionary words the model lacks are taught to it, ahead of time when the dictionary
// is known (`prepareVocabulary`), and every result is written with the dictionary's spellings.
//
// Used from the main thread; recognition itself runs on recognition's own threads.
class SpeechTranscriptionService final : public TranscriptionProvider, public LiveTranscriptionCapable
{
public:
    // The "Timing:" stages of live recognition at the end of a recording, which the desktop
    // tests wait for: the end of the audio reached it, and its last decoding is done.
    static constexpr const char *heardTheEndTiming = "live recognition heard the end";
    static constexpr const char *liveFinishedTiming = "live recognition finished";
    // The log lines of a recording recognised: its start (followed by ", <bytes> bytes, <rate>Hz"),
    // a piece that failed (followed by ": " and why, private) or was silent (followed by
    // " (<piece> of <pieces>)"), its end (followed by ": <n> chars in <n> piece(s)"), and a live
    // recognition that failed (followed by ": " and why, private).
    static constexpr const char *startingLog = "Starting speech recognition";
    static constexpr const char *recognitionErrorLog = "Speech recognition error";
    static constexpr const char *skippedSilenceLog = "Skipped a silent stretch";
    static constexpr const char *completeLog = "Transcription complete";
    static constexpr const char *liveErrorLog = "Live speech recognition error";
    // A recording whose live recognition heard it whole, taken as its transcript.
    static constexpr const char *usingLiveLog = "Using the live recognition of the same audio";

    struct ByteRange
    {
        qsizetype start = 0;
        qsizetype end = 0;
        friend bool operator==(const ByteRange &, const ByteRange &) = default;
    };

    static constexpr double maxPieceSeconds = 50.0;

    // Starts loading a decoder in the background, so the first dictation does not wait for it.
    explicit SpeechTranscriptionService(std::shared_ptr<SpeechModel> model = SpeechModel::system(),
        std::shared_ptr<Phonemizer> phonemizer = Phonemizer::system());
    ~SpeechTranscriptionService() override;

    // Speech recognition is allowed when the speech model is installed.
    static QCoro::Task<bool> requestAuthorization();
    // Recognition never leaves this computer; false only when there is no recogniser at all.
    static bool runsOnDevice();

    // Every piece is recognised once started: `token` is not looked at.
    QCoro::Task<TranscriptionResult> transcribe(
        QByteArray audioData, QStringList customDictionary, CancelToken token = {}) override;
    // A recording that a live recognition of this service heard whole, with the same dictionary,
    // is answered with what it heard; any other is recognised as `transcribe` does, except that a
    // cancel of `token` stops that recognition at its next slice of audio (CancellationError).
    QCoro::Task<TranscriptionResult> transcribeRecording(
        CapturedRecording recording, QStringList customDictionary, CancelToken token = {}) override;
    // Read and recognised a quarter of a second at a time, on recognition's threads.
    QCoro::Task<TranscriptionResult> transcribeSource(
        std::shared_ptr<RecordingSource> source, QStringList customDictionary) override;
    std::optional<AudioFormat> capturedFormat() const override { return m_capturedFormat; }
    void setCapturedFormat(const std::optional<AudioFormat> &format) override { m_capturedFormat = format; }

    void prepareVocabulary(const QStringList &customDictionary) override;
    void setInputDevice(const QString &deviceID) override;
    // Each microphone's normalisation is kept in `defaults` from now on, and those kept there by
    // earlier runs are taken up (a measure of this run stays ahead of them).
    void keepNormalizationsIn(UserDefaults &defaults);
    std::shared_ptr<LiveTranscription> startLiveTranscription(
        const QStringList &customDictionary, PartialHandler onPartial) override;

    // The pieces a whole recording is cut into by the cloud transcriber, which uploads pieces of
    // up to `maxPieceSeconds`: byte ranges of at most that (plus five seconds of slack for the
    // last), each cut in the quietest tenth of a second within the six seconds before its limit.
    static QList<ByteRange> chunkRanges(
        QByteArrayView audioData, double sampleRate, int bytesPerFrame, double maxPieceSeconds);

    // Whether an error is the recogniser's report that it heard no speech.
    static bool isNoSpeech(const std::exception &error);

    struct Shared;
    class Session;

private:
    QCoro::Task<TranscriptionResult> recognise(QByteArray audioData, std::optional<AudioFormat> format,
        QStringList customDictionary, std::shared_ptr<Session> heard, CancelToken token);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<SpeechNormalizationStore> m_normalizationStore;
    std::optional<AudioFormat> m_capturedFormat;
    QString m_device;
};
