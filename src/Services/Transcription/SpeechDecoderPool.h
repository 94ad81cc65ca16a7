#pragma once

#include "Platform/SpeechDecoder.h"
#include "Services/Transcription/ContextualVocabulary.h"

#include <QSet>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Speech decoders kept for reuse: loading one takes about half a second, so one is loaded
// ahead of time and each goes back to the pool after use. A decoder is handed out knowing the
// words of the caller's dictionary; one that was taught words the dictionary no longer has is
// replaced by a new one, so a removed word is not recognised any more. Teaching words loads the
// decoder again, so the dictionary's words are taught ahead of time too (`prepare`), and a
// dictation finds a decoder that knows them. Thread-safe; acquire blocks and belongs on a worker
// thread.
class SpeechDecoderPool : public std::enable_shared_from_this<SpeechDecoderPool>
{
public:
    struct Lease
    {
        std::unique_ptr<SpeechDecoder> decoder;
        QSet<QString> addedWords;
        explicit operator bool() const { return decoder != nullptr; }
    };

    SpeechDecoderPool(std::shared_ptr<SpeechModel> model, std::shared_ptr<Phonemizer> phonemizer);

    // A decoder that knows the words of `terms`; empty when the model cannot be loaded.
    Lease acquire(const QStringList &terms);
    void release(Lease lease);
    // Loads a decoder in the background unless one is idle or loading already.
    void prewarm();
    // In the background, makes an idle decoder (or a new one) know the words of `terms`; a
    // dictation that starts meanwhile waits for it rather than teach them itself.
    void prepare(const QStringList &terms);

    const std::shared_ptr<SpeechModel> &model() const { return m_model; }

private:
    Lease take();
    // Makes `lease` know the words of `terms` and no others it was taught.
    void fit(Lease &lease, const QStringList &terms);
    // Ends background work counted in `pending` (m_loading or m_preparing): keeps its decoder
    // and logs that the recognizer is ready when no other is on its way.
    void settle(Lease lease, int &pending);

    static constexpr size_t kMaxIdle = 2;

    std::shared_ptr<SpeechModel> m_model;
    ContextualVocabulary m_vocabulary;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Lease> m_idle;
    // Decoders being loaded, and being taught ahead of time.
    int m_loading = 0;
    int m_preparing = 0;
};
