#include "Core/Audio/AudioAccumulator.h"

void AudioAccumulator::append(const AudioChunk &chunk)
{
    std::lock_guard lock(m_lock);
    m_chunks.append(chunk);
}

QByteArray AudioAccumulator::allData() const
{
    std::lock_guard lock(m_lock);
    qsizetype total = 0;
    for (const AudioChunk &chunk : m_chunks)
        total += chunk.data.size();
    QByteArray data;
    data.reserve(total);
    for (const AudioChunk &chunk : m_chunks)
        data.append(chunk.data);
    return data;
}

void AudioAccumulator::reset()
{
    std::lock_guard lock(m_lock);
    m_chunks.clear();
}

qsizetype AudioAccumulator::count() const
{
    std::lock_guard lock(m_lock);
    return m_chunks.size();
}
