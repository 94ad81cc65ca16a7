#include "Services/Transcription/SpeechDecoderPool.h"
#include "Models/Logger.h"

#include <QThreadPool>

SpeechDecoderPool::SpeechDecoderPool(std::shared_ptr<SpeechModel> model, std::shared_ptr<Phonemizer> phonemizer)
    : m_model(std::move(model))
    , m_vocabulary(std::move(phonemizer))
{ }

SpeechDecoderPool::Lease SpeechDecoderPool::take()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (!m_idle.empty()) {
            Lease lease = std::move(m_idle.back());
            m_idle.pop_back();
            return lease;
        }
        if (m_loading == 0 && m_preparing == 0)
            break;
        // One is on its way (loaded or taught ahead of time): wait for it rather than load a
        // second.
        m_changed.wait(lock);
    }
    ++m_loading;
    lock.unlock();
    Lease lease { m_model->createDecoder(), {} };
    lock.lock();
    --m_loading;
    m_changed.notify_all();
    return lease;
}

void SpeechDecoderPool::fit(Lease &lease, const QStringList &terms)
{
    const QList<ContextualVocabulary::Word> words = ContextualVocabulary::words(terms);
    QSet<QString> wanted;
    for (const ContextualVocabulary::Word &word : words)
        wanted.insert(word.key);
    if (!lease.addedWords.isEmpty() && !wanted.contains(lease.addedWords)) {
        lease = { m_model->createDecoder(), {} };
        if (!lease)
            return;
    }
    m_vocabulary.teach(*lease.decoder, words, lease.addedWords);
}

SpeechDecoderPool::Lease SpeechDecoderPool::acquire(const QStringList &terms)
{
    Lease lease = take();
    if (lease)
        fit(lease, terms);
    return lease;
}

void SpeechDecoderPool::release(Lease lease)
{
    if (!lease)
        return;
    std::lock_guard lock(m_lock);
    if (m_idle.size() < kMaxIdle)
        m_idle.push_back(std::move(lease));
    m_changed.notify_all();
}

void SpeechDecoderPool::prepare(const QStringList &terms)
{
    {
        std::lock_guard lock(m_lock);
        ++m_preparing;
    }
    QThreadPool::globalInstance()->start([self = shared_from_this(), terms] {
        Lease lease;
        {
            std::unique_lock lock(self->m_lock);
            self->m_changed.wait(lock, [&] { return !self->m_idle.empty() || self->m_loading == 0; });
            if (!self->m_idle.empty()) {
                lease = std::move(self->m_idle.back());
                self->m_idle.pop_back();
            }
        }
        if (!lease)
            lease = { self->m_model->createDecoder(), {} };
        if (lease)
            self->fit(lease, terms);
        self->settle(std::move(lease), self->m_preparing);
    });
}

void SpeechDecoderPool::prewarm()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_idle.empty() || m_loading > 0)
            return;
        ++m_loading;
    }
    QThreadPool::globalInstance()->start([self = shared_from_this()] {
        self->settle({ self->m_model->createDecoder(), {} }, self->m_loading);
    });
}

void SpeechDecoderPool::settle(Lease lease, int &pending)
{
    bool ready = false;
    {
        std::lock_guard lock(m_lock);
        --pending;
        if (lease && m_idle.size() < kMaxIdle)
            m_idle.push_back(std::move(lease));
        ready = !m_idle.empty() && m_loading == 0 && m_preparing == 0;
        m_changed.notify_all();
    }
    // Only once nothing else is on its way: from here a dictation starts without waiting.
    if (ready)
        qCInfo(Logger::transcription, "Speech recognizer ready");
}
