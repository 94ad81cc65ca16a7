#include "Services/Transcription/SpeechDecoderPool.h"

#include "Foundation/Logger.h"
#include "Services/Transcription/RecognitionWork.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// What the pool and its background thread share; the thread keeps it alive for as long as it
// runs, so the pool itself can go at any time.
struct SpeechDecoderPool::State
{
    State(std::shared_ptr<SpeechModel> model, std::shared_ptr<Phonemizer> phonemizer)
        : model(std::move(model))
        , vocabulary(std::move(phonemizer))
    { }

    const std::shared_ptr<SpeechModel> model;
    ContextualVocabulary vocabulary;

    std::mutex lock;
    std::condition_variable changed;
    // The decoder kept between uses.
    std::optional<Lease> idle;
    // The background thread runs: a decoder is on its way.
    bool working = false;
    // What the background thread is asked for: a decoder, and one that knows these terms.
    bool loadWanted = false;
    std::optional<QStringList> wantedTerms;
    // The pool is gone; the application quits.
    std::atomic<bool> stopped = false;
    std::atomic<bool> quitting = false;

    bool givenUp() const { return stopped || quitting; }

    // Starts the background thread unless it runs; called with the lock held.
    void startWorking(const std::shared_ptr<State> &self)
    {
        if (working || givenUp())
            return;
        working = true;
        std::thread([self] { work(self); }).detach();
    }

    // The background thread: loads and teaches what is asked for, the latest terms only, until
    // nothing more is.
    static void work(std::shared_ptr<State> self)
    {
        const RecognitionWork::OnThisThread counted;
        std::unique_lock guard(self->lock);
        for (;;) {
            const std::optional<QStringList> terms = std::exchange(self->wantedTerms, std::nullopt);
            const bool load = std::exchange(self->loadWanted, false) && !self->idle;
            if (self->givenUp()) {
                guard.unlock();
                return giveUp(std::move(self), {});
            }
            if (!terms && !load)
                break;
            Lease lease;
            if (self->idle) {
                lease = std::move(*self->idle);
                self->idle.reset();
            }
            guard.unlock();
            if (!lease)
                lease = { self->model->createDecoder(), {} };
            if (lease && terms && !self->givenUp())
                self->fit(lease, *terms);
            if (self->givenUp())
                return giveUp(std::move(self), std::move(lease));
            guard.lock();
            if (lease)
                self->idle = std::move(lease);
            self->changed.notify_all();
        }
        self->working = false;
        // From here a dictation starts without waiting. Said before the decoder can be taken, so
        // that whoever waits for these words finds it ready.
        if (self->idle)
            qCInfo(Logger::transcription, "%s", readyLog);
        self->changed.notify_all();
    }

    // Ends the background thread once the pool is gone or the application quits.
    static void giveUp(std::shared_ptr<State> self, Lease lease)
    {
        {
            std::lock_guard guard(self->lock);
            self->working = false;
            self->changed.notify_all();
        }
        if (!self->quitting)
            return;
        // The process is exiting: what this thread holds is left as it is, so that nothing is
        // destroyed here while the exit tears the program down.
        (void)lease.decoder.release();
        (void)new std::shared_ptr<State>(std::move(self));
    }

    // The idle decoder, or one on its way; otherwise a new one.
    Lease take()
    {
        std::unique_lock guard(lock);
        // A decoder being loaded or taught ahead of time is waited for rather than load a second.
        changed.wait(guard, [this] { return idle || !working || quitting; });
        if (idle) {
            Lease lease = std::move(*idle);
            idle.reset();
            return lease;
        }
        // Nor is one loaded once the application quits.
        if (quitting)
            return {};
        guard.unlock();
        return { model->createDecoder(), {} };
    }

    // Makes `lease` know the words of `terms` and no others it was taught.
    void fit(Lease &lease, const QStringList &terms)
    {
        const QList<ContextualVocabulary::Word> words = ContextualVocabulary::words(terms);
        QSet<QString> wanted;
        for (const ContextualVocabulary::Word &word : words)
            wanted.insert(word.key);
        if (!lease.addedWords.isEmpty() && !wanted.contains(lease.addedWords)) {
            // Freed before the new one loads: never two decoders for one.
            lease.decoder.reset();
            lease = { model->createDecoder(), {} };
            if (!lease)
                return;
        }
        vocabulary.teach(*lease.decoder, words, lease.addedWords);
    }
};

SpeechDecoderPool::SpeechDecoderPool(std::shared_ptr<SpeechModel> model, std::shared_ptr<Phonemizer> phonemizer)
    : m_model(model)
    , m_state(std::make_shared<State>(std::move(model), std::move(phonemizer)))
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [state = std::weak_ptr<State>(m_state)] {
            const std::shared_ptr<State> quitting = state.lock();
            if (!quitting)
                return;
            {
                std::lock_guard guard(quitting->lock);
                quitting->quitting = true;
            }
            quitting->changed.notify_all();
        });
    }
}

SpeechDecoderPool::~SpeechDecoderPool()
{
    std::optional<Lease> idle;
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopped = true;
        idle.swap(m_state->idle);
    }
    m_state->changed.notify_all();
}

SpeechDecoderPool::Lease SpeechDecoderPool::acquire(const QStringList &terms)
{
    Lease lease = m_state->take();
    if (lease)
        m_state->fit(lease, terms);
    return lease;
}

void SpeechDecoderPool::release(Lease lease)
{
    if (!lease)
        return;
    {
        std::lock_guard guard(m_state->lock);
        // One decoder is kept: a second, loaded while two were in use, goes (as does this one
        // when the background thread brings a newer one).
        if (!m_state->idle && !m_state->working) {
            m_state->idle = std::move(lease);
            m_state->changed.notify_all();
            return;
        }
    }
    // Freed here, outside the lock.
}

void SpeechDecoderPool::prewarm()
{
    std::lock_guard guard(m_state->lock);
    if (m_state->idle || m_state->working)
        return;
    m_state->loadWanted = true;
    m_state->startWorking(m_state);
}

void SpeechDecoderPool::prepare(const QStringList &terms)
{
    std::lock_guard guard(m_state->lock);
    m_state->wantedTerms = terms;
    m_state->startWorking(m_state);
}
