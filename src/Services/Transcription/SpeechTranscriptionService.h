#pragma once

#include "Platform/Phonemizer.h"
#include "Platform/SpeechDecoder.h"
#include "Services/Transcription/TranscriptionProvider.h"

#include <QByteArrayView>
#include <QList>

#include <exception>
#include <memory>

// Speech to text on this computer with PocketSphinx. A finished recording is cut into pieces of
// at most 50 seconds at the quietest point before each limit; each piece is recognised on its
// own, silent pieces are skipped and the texts joined. Live recognition runs while the user
// speaks, cutting the audio into the same pieces as it arrives, and reports partial results on
// the main thread; when the whole recording is asked for right after a live recognition that
// heard exactly the same audio, its result is reused instead of decoding everything again
// (decoding is deterministic, so both agree). Each dictation starts from the normalisation the
// previous one measured on the same microphone. Personal dictionary words the model lacks are
// taught to it, ahead of time when the dictionary is known (`prepareVocabulary`), and every
// result is written with the dictionary's spellings.
//
// Used from the main thread; recognition itself runs on the thread pool.
class SpeechTranscriptionService final : public TranscriptionProvider, public LiveTranscriptionCapable
{
public:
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
    std::optional<AudioFormat> capturedFormat() const override { return m_capturedFormat; }
    void setCapturedFormat(const std::optional<AudioFormat> &format) override { m_capturedFormat = format; }

    void prepareVocabulary(const QStringList &customDictionary) override;
    void setInputDevice(const QString &deviceID) override;
    void beginLiveTranscription(const QStringList &customDictionary, PartialHandler onPartial) override;
    void appendLiveAudio(const AudioChunk &chunk) override;
    void endLiveTranscription() override;
    void cancelLiveTranscription() override;

    // The pieces a recording is recognised in: byte ranges of at most `maxPieceSeconds` (plus
    // five seconds of slack for the last), each cut in the quietest tenth of a second within the
    // six seconds before its limit. Shared with the cloud transcriber, which uploads longer
    // pieces.
    static QList<ByteRange> chunkRanges(
        QByteArrayView audioData, double sampleRate, int bytesPerFrame, double maxPieceSeconds);

    // Whether an error is the recogniser's report that it heard no speech.
    static bool isNoSpeech(const std::exception &error);

private:
    struct Shared;
    struct LiveSession;
    struct LiveState;

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<LiveState> m_live;
    std::optional<AudioFormat> m_capturedFormat;
};
