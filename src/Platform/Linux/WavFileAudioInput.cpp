#include "Platform/Linux/WavFileAudioInput.h"

#include <QFileInfo>

#include <chrono>
#include <vector>

WavFileAudioInput::WavFileAudioInput(QString path)
    : m_path(std::move(path))
{ }

WavFileAudioInput::~WavFileAudioInput()
{
    stop();
}

const std::optional<WavAudio> &WavFileAudioInput::audio() const
{
    if (!m_audio)
        m_audio = WavFile::read(m_path);
    return *m_audio;
}

QList<AudioInput::Device> WavFileAudioInput::devices() const
{
    return { { m_path, QFileInfo(m_path).fileName(), false } };
}

AudioFormat WavFileAudioInput::inputFormat(const QString &) const
{
    return audio() ? audio()->format : AudioFormat {};
}

bool WavFileAudioInput::start(
    const QString &, const AudioFormat &format, qsizetype framesPerBuffer, BufferHandler handler, QString *error)
{
    if (!audio() || audio()->format != format) {
        if (error)
            *error = u"the WAV file could not be read"_qs;
        return false;
    }
    stop();
    m_stopping = false;
    m_thread = std::thread([this, framesPerBuffer, handler = std::move(handler)] { run(framesPerBuffer, handler); });
    return true;
}

void WavFileAudioInput::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WavFileAudioInput::run(qsizetype framesPerBuffer, BufferHandler handler)
{
    using Clock = std::chrono::steady_clock;
    const WavAudio &wav = *audio();
    const int channels = wav.format.channelCount;
    const double rate = wav.format.sampleRate;
    const auto *samples = reinterpret_cast<const float *>(wav.samples.constData());
    const qsizetype fileFrames = wav.frameCount();
    std::vector<float> buffer(size_t(framesPerBuffer * channels));
    const auto started = Clock::now();
    qsizetype delivered = 0;

    // Frames [from, from + count) of the endless recording: the file, then silence.
    auto fill = [&](qsizetype from, qsizetype count) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        const qsizetype fromFile = std::clamp<qsizetype>(fileFrames - from, 0, count);
        if (fromFile > 0)
            std::copy_n(samples + from * channels, fromFile * channels, buffer.begin());
    };
    auto framesDue = [&] { return qsizetype(std::chrono::duration<double>(Clock::now() - started).count() * rate); };

    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto due = started
            + std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(double(delivered + framesPerBuffer) / rate));
        if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
            break;
        lock.unlock();
        fill(delivered, framesPerBuffer);
        handler(buffer.data(), framesPerBuffer);
        delivered += framesPerBuffer;
        lock.lock();
    }
    // What was "recorded" since the last full buffer.
    const qsizetype rest = std::clamp<qsizetype>(framesDue() - delivered, 0, framesPerBuffer - 1);
    if (rest > 0) {
        fill(delivered, rest);
        handler(buffer.data(), rest);
    }
}
