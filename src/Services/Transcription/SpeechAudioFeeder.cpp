/*
 * Down-mixes each chunk to mono and resamples it into m_resampled, from which emitBlocks() cuts
 * 16-bit blocks for the sink. Samples short of a full block wait there for the next append();
 * finish() comes last and sends them too.
 */
#include "Services/Transcription/SpeechAudioFeeder.h"

#include "Platform/WavFile.h"
#include "Services/Transcription/AudioEncoding.h"

SpeechAudioFeeder::SpeechAudioFeeder(const AudioFormat &source, int targetRate, Sink sink)
    : m_source(source)
    , m_resampler(source.sampleRate, double(targetRate))
    , m_sink(std::move(sink))
{
    m_block.reserve(size_t(blockSize));
}

void SpeechAudioFeeder::append(QByteArrayView floatPCM)
{
    if (!isValid())
        return;
    const std::vector<float> mono = AudioEncoding::downmixedToMono(floatPCM, m_source.channelCount);
    m_resampler.process(mono.data(), qsizetype(mono.size()), m_resampled);
    emitBlocks(false);
}

void SpeechAudioFeeder::finish()
{
    if (!isValid())
        return;
    m_resampler.flush(m_resampled);
    emitBlocks(true);
}

void SpeechAudioFeeder::emitBlocks(bool all)
{
    qsizetype offset = 0;
    qsizetype remaining = qsizetype(m_resampled.size());
    // With 400 samples waiting, two blocks of 160 go out and 80 stay; when `all` is set, those 80
    // follow as a shorter last block.
    while (remaining >= blockSize || (all && remaining > 0)) {
        const qsizetype count = std::min(remaining, blockSize);
        m_block.resize(size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            m_block[size_t(i)] = WavFile::int16Of(m_resampled[size_t(offset + i)]);
        m_sink(m_block.data(), count);
        offset += count;
        remaining -= count;
    }
    // Keep only what has not gone out yet.
    m_resampled.erase(m_resampled.begin(), m_resampled.begin() + offset);
}
