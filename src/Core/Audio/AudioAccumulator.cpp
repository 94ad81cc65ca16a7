#include "Core/Audio/AudioAccumulator.h"

void AudioAccumulator::append(QByteArrayView samples)
{
    std::lock_guard lock(m_lock);
    // Grows geometrically, so a recording is copied about once in all while it is made.
    m_data.append(samples.data(), samples.size());
}

QByteArray AudioAccumulator::allData() const
{
    std::lock_guard lock(m_lock);
    return m_data;
}

QByteArray AudioAccumulator::take()
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_data, QByteArray());
}

void AudioAccumulator::reset()
{
    std::lock_guard lock(m_lock);
    m_data = QByteArray();
}
