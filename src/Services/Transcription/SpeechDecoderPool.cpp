#include "Services/Transcription/SpeechDecoderPool.h"

#include "Foundation/Logger.h"
#include "Foundation/ThreadSafety.h"
#include "Services/Transcription/RecognitionWork.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <optional>
#include <thread>

// What the pool and its background thread share; the thread keeps it alive for as long as it
// runs, so the pool itself can go at any time.
struct SpeechDecoderPool::State
{
    State(std::shared_ptr<SpeechModel> model, std::shared_ptr<Phonemizer> phonemizer, int maxDecoders)
        : model(std::move(model))
        , maxDecoders(std::max(maxDecoders, 1))
        , vocabulary(std::move(phonemizer))
    { }

    const std::shared_ptr<SpeechModel> model;
    const int maxDecoders;
    ContextualVocabulary vocabulary;

    Mutex lock;
    std::condition_variable_any changed;
    // The decoder kept between uses.
    std::optional<Lease> idle TAVRO_GUARDED_BY(lock);
    // The background thread runs: a decoder is on its way.
    bool working TAVRO_GUARDED_BY(lock) = false;
    // What the background thread is asked for: a decoder, and one that knows these terms.
    bool loadWanted TAVRO_GUARDED_BY(lock) = false;
    std::optional<QStringList> wantedTerms TAVRO_GUARDED_BY(lock);
    // The decoders that exist: handed out, idle, being loaded or taught. Counted before a load
    // begins and after a decoder is freed, so that never more than maxDecoders are in memory.
    int decoders TAVRO_GUARDED_BY(lock) = 0;
    // Those who wait for a decoder are served in the order they asked: the ticket the next one
    // takes, and the ticket served next.
    quint64 nextTicket TAVRO_GUARDED_BY(lock) = 0;
    quint64 serving TAVRO_GUARDED_BY(lock) = 0;
    // The pool is gone; the application quits.
    std::atomic<bool> stopped = false;
    std::atomic<bool> quitting = false;

    bool givenUp() const { return stopped || quitting; }
    bool hasRoom() const TAVRO_REQUIRES(lock) { return decoders < maxDecoders; }

    // Starts the background thread unless it runs.
    void startWorking(const std::shared_ptr<State> &self) TAVRO_REQUIRES(lock)
    {
        if (working || givenUp())
            return;
        working = true;
        std::thread([self] { work(self); }).detach();
    }

    // A decoder counted in `decoders` is gone (freed, or its load failed).
    void forget()
    {
        {
            MutexLock guard(lock);
            --decoders;
        }
        changed.notify_all();
    }

    // The background thread: loads and teaches what is asked for, the latest terms only, until
    // nothing more is.
    static void work(std::shared_ptr<State> self)
    {
        const RecognitionWork::OnThisThread counted;
        self->lock.lock();
        for (;;) {
            // A new decoder waits for room; a dictation waiting meanwhile waits for this one.
            while (!self->givenUp() && !self->idle && !self->hasRoom() && (self->loadWanted || self->wantedTerms))
                self->changed.wait(self->lock);
            const std::optional<QStringList> terms = std::exchange(self->wantedTerms, std::nullopt);
            const bool load = std::exchange(self->loadWanted, false) && !self->idle;
            if (self->givenUp()) {
                self->lock.unlock();
                return giveUp(std::move(self), {});
            }
            if (!terms && !load)
                break;
            Lease lease;
            if (self->idle) {
                lease = std::move(*self->idle);
                self->idle.reset();
            } else {
                ++self->decoders;
            }
            self->lock.unlock();
            if (!lease)
                lease = { self->model->createDecoder(), {} };
            if (lease && terms && !self->givenUp())
                self->fit(lease, *terms);
            if (self->givenUp())
                return giveUp(std::move(self), std::move(lease));
            self->lock.lock();
            if (lease)
                self->idle = std::move(lease);
            else
                --self->decoders;
            self->changed.notify_all();
        }
        self->working = false;
        // From here a dictation starts without waiting. Said before the decoder can be taken, so
        // that whoever waits for these words finds it ready.
        if (self->idle)
            qCInfo(Logger::transcription, "%s", readyLog);
        self->lock.unlock();
        self->changed.notify_all();
    }

    // Ends the background thread once the pool is gone or the application quits.
    static void giveUp(std::shared_ptr<State> self, Lease lease)
    {
        {
            MutexLock guard(self->lock);
            self->working = false;
        }
        self->changed.notify_all();
        if (!self->quitting)
            return;
        // The process is exiting: what this thread holds is left as it is, so that nothing is
        // destroyed here while the exit tears the program down.
        (void)lease.decoder.release();
        (void)new std::shared_ptr<State>(std::move(self));
    }

    // The idle decoder, or one on its way; otherwise a new one once there is room.
    Lease take()
    {
        Lease lease;
        {
            MutexLock guard(lock);
            const quint64 ticket = nextTicket++;
            // A decoder being loaded or taught ahead of time is waited for rather than load a
            // second; nor is one loaded once the application quits.
            while (!quitting && !(ticket == serving && (idle || (!working && hasRoom()))))
                changed.wait(lock);
            if (quitting)
                return {};
            ++serving;
            if (idle) {
                lease = std::move(*idle);
                idle.reset();
            } else {
                ++decoders;
            }
        }
        changed.notify_all();
        if (!lease) {
            lease = { model->createDecoder(), {} };
            if (!lease)
                forget();
        }
        return lease;
    }

    // Makes `lease` know the words of `terms` and no others it was taught. Its decoder stays
    // counted: a replaced one is freed before the new one loads, never two for one.
    void fit(Lease &lease, const QStringList &terms)
    {
        const QList<ContextualVocabulary::Word> words = ContextualVocabulary::words(terms);
        QSet<QString> wanted;
        for (const ContextualVocabulary::Word &word : words)
            wanted.insert(word.key);
        if (!lease.addedWords.isEmpty() && !wanted.contains(lease.addedWords)) {
            lease.decoder.reset();
            lease = { model->createDecoder(), {} };
            if (!lease)
                return;
        }
        vocabulary.teach(*lease.decoder, words, lease.addedWords);
    }
};

SpeechDecoderPool::SpeechDecoderPool(
    std::shared_ptr<SpeechModel> model, std::shared_ptr<Phonemizer> phonemizer, int maxDecoders)
    : m_model(model)
    , m_state(std::make_shared<State>(std::move(model), std::move(phonemizer), maxDecoders))
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [state = std::weak_ptr<State>(m_state)] {
            const std::shared_ptr<State> quitting = state.lock();
            if (!quitting)
                return;
            {
                MutexLock guard(quitting->lock);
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
        MutexLock guard(m_state->lock);
        m_state->stopped = true;
        idle.swap(m_state->idle);
    }
    m_state->changed.notify_all();
}

SpeechDecoderPool::Lease SpeechDecoderPool::acquire(const QStringList &terms)
{
    Lease lease = m_state->take();
    if (lease) {
        m_state->fit(lease, terms);
        if (!lease)
            m_state->forget();
    }
    return lease;
}

void SpeechDecoderPool::release(Lease lease)
{
    if (!lease)
        return;
    {
        MutexLock guard(m_state->lock);
        // One decoder is kept: a second, loaded while two were in use, goes (as does this one
        // when the background thread brings a newer one).
        if (!m_state->idle && !m_state->working) {
            m_state->idle = std::move(lease);
            guard.unlock();
            m_state->changed.notify_all();
            return;
        }
    }
    // Freed outside the lock, and only then uncounted: the room it leaves is free memory.
    lease.decoder.reset();
    m_state->forget();
}

void SpeechDecoderPool::prewarm()
{
    MutexLock guard(m_state->lock);
    if (m_state->idle || m_state->working)
        return;
    m_state->loadWanted = true;
    m_state->startWorking(m_state);
}

void SpeechDecoderPool::prepare(const QStringList &terms)
{
    MutexLock guard(m_state->lock);
    m_state->wantedTerms = terms;
    m_state->startWorking(m_state);
}
