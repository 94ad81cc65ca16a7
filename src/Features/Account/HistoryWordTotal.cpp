#include "Features/Account/HistoryWordTotal.h"

#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Models/StoreError.h"
#include "Services/Account/WordCounter.h"

#include <QStringList>
#include <QTimer>
#include <QtConcurrent>

HistoryWordTotal::HistoryWordTotal(ModelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(&context)
{
    connect(&context, &ModelContext::didSave, this, &HistoryWordTotal::refresh);
    refresh();
}

void HistoryWordTotal::refresh()
{
    const quint64 generation = ++m_generation;
    m_offset = 0;
    m_sum = 0;
    m_outstanding = 0;
    m_readAll = false;
    QTimer::singleShot(0, this, [this, generation] { readBatch(generation); });
}

void HistoryWordTotal::readBatch(quint64 generation)
{
    if (generation != m_generation || !m_context)
        return;
    QStringList texts;
    try {
        const auto sessions = m_context->fetch<DictationSession>(
            FetchDescriptor<DictationSession> { .fetchLimit = batchSize, .fetchOffset = m_offset });
        texts.reserve(sessions.size());
        for (const auto &session : sessions)
            texts.append(session->cleanTranscript());
    } catch (const StoreError &) {
        // An unreadable store shows what it showed before; the next save counts again.
        return;
    }
    m_offset += texts.size();
    m_readAll = texts.size() < batchSize;
    if (texts.isEmpty()) {
        finishIfDone();
        return;
    }
    // The batch's count finishes the total once every batch is read and counted. A count already
    // done comes back at once, inside then(), so nothing after it finishes the total again.
    ++m_outstanding;
    QtConcurrent::run([texts] {
        qint64 words = 0;
        for (const QString &text : texts)
            words += WordCounter::wordCount(text);
        return words;
    }).then(this, [this, generation](qint64 words) {
        if (generation != m_generation)
            return;
        m_sum += words;
        --m_outstanding;
        finishIfDone();
    });
    if (!m_readAll)
        QTimer::singleShot(0, this, [this, generation] { readBatch(generation); });
}

void HistoryWordTotal::finishIfDone()
{
    if (!m_readAll || m_outstanding > 0)
        return;
    m_total = m_sum;
    Q_EMIT totalChanged();
}
