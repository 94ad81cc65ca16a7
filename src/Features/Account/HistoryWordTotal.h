#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class ModelContext;

// The number of words the saved history holds: the words of every session's clean transcript,
// counted as the account counts them. The store is read a batch at a time on the main thread,
// between events, and each batch is counted on the thread pool, so a long history never holds
// up a screen. It is worked out when made and again after each save of the store; the figure
// already known stays until the new one arrives.
class HistoryWordTotal final : public QObject
{
    Q_OBJECT
public:
    static constexpr int batchSize = 2000;

    explicit HistoryWordTotal(ModelContext &context, QObject *parent = nullptr);

    // None until the first count has finished.
    std::optional<qint64> total() const { return m_total; }
    // Starts counting afresh; a count under way is dropped.
    void refresh();

Q_SIGNALS:
    // A count finished (also when it gave the same figure as before).
    void totalChanged();

private:
    void readBatch(quint64 generation);
    void finishIfDone();

    QPointer<ModelContext> m_context;
    std::optional<qint64> m_total;
    quint64 m_generation = 0;
    qint64 m_offset = 0;
    qint64 m_sum = 0;
    int m_outstanding = 0;
    bool m_readAll = false;
};
