#include "Core/Audio/AudioAccumulator.h"

void AudioAccumulator::append(const AudioChunk &chunk)
{
    std::lock_guard lock(m_lock);
    // Grows geometrically, so a recording is copied about once in all while it is made.
    m_data.append(chunk.data);
    ++m_count;
}

QByteArray AudioAccumulator::allData() const
{
    std::lock_guard lock(m_lock);
    return m_data;
}

void AudioAccumulator::reset()
{
    std::lock_guard lock(m_lock);
    m_data = QByteArray();
    m_count = 0;
}

qsizetype AudioAccumulator::count() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}
