#include "Services/Transcription/TranscriptionProvider.h"

#include "Services/Transcription/SpeechError.h"

QCoro::Task<TranscriptionResult> TranscriptionProvider::transcribeSource(
    std::shared_ptr<RecordingSource> source, QStringList customDictionary)
{
    QByteArray audio;
    // A second at a time.
    const qint64 piece = std::max<qint64>(1, qint64(source->format.sampleRate));
    for (;;) {
        const std::optional<QByteArray> next = source->read(piece);
        if (!next)
            throw RecognitionError(RecognitionError::recognitionFailed);
        if (next->isEmpty())
            break;
        audio += *next;
    }
    CapturedRecording recording { std::move(audio), source->format, nullptr };
    // Made before it is awaited: GCC 12 destroys the temporaries of a co_await expression twice.
    QCoro::Task<TranscriptionResult> transcription
        = transcribeRecording(std::move(recording), std::move(customDictionary));
    co_return co_await std::move(transcription);
}
