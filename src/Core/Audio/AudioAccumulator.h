#pragma once

#include "Core/Audio/AudioChunk.h"

#include <QList>

#include <mutex>

// The chunks of the current capture, appended on the audio thread and read on the main thread.
// Every operation holds the lock for its whole duration.
class AudioAccumulator
{
public:
    void append(const AudioChunk &chunk);
    // All chunks' samples concatenated in arrival order (allocated once).
    QByteArray allData() const;
    void reset();
    qsizetype count() const;

private:
    mutable std::mutex m_lock;
    QList<AudioChunk> m_chunks;
};
