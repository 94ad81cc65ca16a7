#pragma once

#include "Platform/SpeechDecoder.h"
#include "Services/Transcription/ContextualVocabulary.h"

#include <QSet>

#include <memory>

// Speech decoders kept for reuse. Loading one takes about half a second and a decoder is large
// (about 75 MB), so one is loaded ahead of time and kept between dictations; a second is loaded
// only while two are in use at once (a dictation pressed while the last one is still being
// written), and is let go when it comes back. However many recognitions want one, no more than
// `maxDecoders` exist at once, counting those being loaded: the others wait, and are served in
// the order they asked. A decoder is handed out knowing the words of the caller's dictionary;
// one that was taught words the dictionary no longer has is replaced by a new one, so a removed
// word is not recognised any more. Teaching words loads the decoder again, so the dictionary's
// words are taught ahead of time too (`prepare`), and a dictation finds a decoder that knows them.
//
// Loading and teaching ahead of time run on a thread of the pool's own, one job after the other,
// the latest dictionary winning. Nothing waits for that thread: destroying the pool, or the
// application quitting, returns at once; the thread gives up after the step under way and, when
// the process is exiting, leaves everything it holds as it is for the exit to end.
//
// Thread-safe; acquire blocks and belongs on a worker thread.
class SpeechDecoderPool
{
public:
    // The log line that says a dictation can start without waiting for the recognizer.
    static constexpr const char *readyLog = "Speech recognizer ready";

    struct Lease
    {
        std::unique_ptr<SpeechDecoder> decoder;
        QSet<QString> addedWords;
        explicit operator bool() const { return decoder != nullptr; }
    };

    // Two: the current dictation's and one for those waiting to be written.
    static constexpr int defaultMaxDecoders = 2;

    SpeechDecoderPool(std::shared_ptr<SpeechModel> model, std::shared_ptr<Phonemizer> phonemizer,
        int maxDecoders = defaultMaxDecoders);
    ~SpeechDecoderPool();
    SpeechDecoderPool(const SpeechDecoderPool &) = delete;
    SpeechDecoderPool &operator=(const SpeechDecoderPool &) = delete;

    // A decoder that knows the words of `terms`; empty when the model cannot be loaded or the
    // application is quitting. Waits for a decoder being loaded or taught ahead of time rather
    // than load another, and, while `maxDecoders` are out, for one to come back.
    Lease acquire(const QStringList &terms);
    void release(Lease lease);
    // Loads a decoder in the background unless one is idle or on its way already.
    void prewarm();
    // In the background, makes the idle decoder (or a new one) know the words of `terms`; a
    // dictation that starts meanwhile waits for it rather than teach them itself.
    void prepare(const QStringList &terms);

    const std::shared_ptr<SpeechModel> &model() const { return m_model; }

private:
    struct State;

    std::shared_ptr<SpeechModel> m_model;
    std::shared_ptr<State> m_state;
};
