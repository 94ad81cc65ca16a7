#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <mutex>

// The samples of the current capture, appended on the audio thread and read on the main thread.
// They are kept in one buffer as they arrive, so that the recording is whole the moment the
// capture stops: joining a long recording's chunks at that moment would delay its answer.
// Every operation holds the lock for its whole duration.
class AudioAccumulator
{
public:
    void append(QByteArrayView samples);
    // All samples in arrival order; shares the buffer, copies nothing.
    QByteArray allData() const;
    // All samples, leaving the accumulator empty.
    QByteArray take();
    void reset();

private:
    mutable std::mutex m_lock;
    QByteArray m_data;
};
