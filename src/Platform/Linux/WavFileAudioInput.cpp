/*
 * Plays a WAV file in real time into a buffer handler. A start checks the format, ends the
 * previous capture and gives a detached thread its own copy of the audio and a shared Run; from
 * then on the two sides meet only in that Run. A stop sets its flag and wakes the thread without
 * joining it, so a handler call already under way can outlast the stop.
 */
#include "Platform/Linux/WavFileAudioInput.h"

#include "Foundation/ThreadSafety.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

// Shared by the player's thread and its owner's: the owner tells it to stop.
struct WavFileAudioInput::Run
{
    Mutex mutex;
    // Waited on with the mutex.
    std::condition_variable_any wake;
    bool stopping TAVRO_GUARDED_BY(mutex) = false;
};

namespace {

void play(const std::shared_ptr<WavFileAudioInput::Run> &run, const WavAudio &wav, qsizetype framesPerBuffer,
    const AudioInput::BufferHandler &handler)
{
    using Clock = std::chrono::steady_clock;
    const int channels = wav.format.channelCount;
    const double rate = wav.format.sampleRate;
    const auto *samples = reinterpret_cast<const float *>(wav.samples.constData());
    const qsizetype fileFrames = wav.frameCount();
    std::vector<float> buffer(size_t(framesPerBuffer * channels));
    const auto started = Clock::now();
    const double startedAt = std::chrono::duration<double>(started.time_since_epoch()).count();
    qsizetype delivered = 0;

    // Frames [from, from + count) of the endless recording: the file, then silence.
    auto fill = [&](qsizetype from, qsizetype count) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        // With 1000 frames in the file and buffers of 480, the third buffer takes 40 frames and
        // later ones clamp to 0.
        const qsizetype fromFile = std::clamp<qsizetype>(fileFrames - from, 0, count);
        if (fromFile > 0)
            std::copy_n(samples + from * channels, fromFile * channels, buffer.begin());
    };

    for (;;) {
        // Counted from the start, not from the previous buffer, so that lateness does not add up.
        // At 48000 Hz with 480 frames, the first buffer is due after 10 ms and stamped 0 ms, the
        // second is due after 20 ms and stamped 10 ms.
        const auto due = started
            + std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(double(delivered + framesPerBuffer) / rate));
        {
            // Until the next buffer is due, or until told to stop.
            MutexLock lock(run->mutex);
            while (!run->stopping && run->wake.wait_until(run->mutex, due) != std::cv_status::timeout) { }
            if (run->stopping)
                break;
        }
        fill(delivered, framesPerBuffer);
        handler(buffer.data(), framesPerBuffer, startedAt + double(delivered) / rate);
        delivered += framesPerBuffer;
    }
}

} // namespace

WavFileAudioInput::WavFileAudioInput(QString path)
    : m_path(std::move(path))
{ }

WavFileAudioInput::~WavFileAudioInput()
{
    stop();
}

const std::optional<WavAudio> &WavFileAudioInput::audio() const
{
    // The outer optional records that a read was tried, so a failed one is not repeated.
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
    // Checked before stop(), so a refused start leaves a running capture playing.
    if (!audio() || audio()->format != format) {
        if (error)
            *error = u"the WAV file could not be read"_qs;
        return false;
    }
    stop();
    m_run = std::make_shared<Run>();
    std::thread([run = m_run, wav = *audio(), framesPerBuffer, handler = std::move(handler)] {
        play(run, wav, framesPerBuffer, handler);
    }).detach();
    return true;
}

void WavFileAudioInput::stop()
{
    const std::shared_ptr<Run> run = std::exchange(m_run, nullptr);
    if (!run)
        return;
    {
        // Set under the mutex, so that the thread cannot miss the wake between its check and its
        // wait.
        MutexLock lock(run->mutex);
        run->stopping = true;
    }
    run->wake.notify_all();
}
