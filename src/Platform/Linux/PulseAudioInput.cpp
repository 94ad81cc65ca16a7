#include "Platform/Linux/PulseAudioInput.h"

#include "Platform/Linux/PulseAudio.h"
#include "Platform/ThreadTimes.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

struct PulseAudioInput::Capture
{
    // Owned by its thread, which closes it as the recording ends, also when the server ended it.
    std::weak_ptr<PulseAudio::RecordStream> stream;
    std::atomic<bool> stopping = false;
    // Its thread's, once it runs.
    Mutex lock;
    std::optional<ThreadTimes> times TAVRO_GUARDED_BY(lock);
};

struct PulseAudioInput::Gate
{
    Mutex lock;
    PulseAudioInput *input TAVRO_GUARDED_BY(lock) = nullptr;
};

namespace {

// Reads whose times, as the server tells them, fall this close to where the reads before them
// end are taken to follow them without a gap: the server's timing is interpolated and jitters by
// a little, but its audio has no gaps unless the stream overflowed.
constexpr double kStampTolerance = 0.02;
// A read this far behind the microphone (seconds) found the server's room for the stream full: the
// reader was held still long enough for the server to drop audio.
constexpr double kFullBacklog = 1.0;
constexpr int kHighestRate = 48000;

} // namespace

PulseAudioInput::PulseAudioInput()
    : m_gate(std::make_shared<Gate>())
    // Made with the input, so that the server is known by the time it is first asked about.
    , m_watch(std::make_unique<PulseAudio::StateWatch>(
          [this] { QMetaObject::invokeMethod(this, &PulseAudioInput::checkDevices, Qt::QueuedConnection); }))
{
    MutexLock lock(m_gate->lock);
    m_gate->input = this;
}

PulseAudioInput::~PulseAudioInput()
{
    m_watch.reset();
    stop();
    // A capture thread still ending posts nothing to an input that is gone.
    MutexLock lock(m_gate->lock);
    m_gate->input = nullptr;
}

QList<AudioInput::Device> PulseAudioInput::devices() const
{
    QList<Device> list;
    if (const std::optional<PulseAudio::ServerState> server = PulseAudio::state()) {
        for (const PulseAudio::Source &source : server->sources)
            list.append({ source.name, source.description, source.isMonitor, source.priority });
    }
    return list;
}

bool PulseAudioInput::waitForDevices(std::chrono::milliseconds timeout)
{
    return PulseAudio::waitForFirstAnswer(timeout);
}

QString PulseAudioInput::defaultDeviceId() const
{
    const std::optional<PulseAudio::ServerState> server = PulseAudio::state();
    return server && server->source(QString()) ? server->defaultSource : QString();
}

AudioFormat PulseAudioInput::inputFormat(const QString &deviceId) const
{
    // No format, so no capture, for the monitor of an output.
    const std::optional<PulseAudio::ServerState> server = PulseAudio::state();
    const std::optional<PulseAudio::Source> source = server ? server->microphone(deviceId) : std::nullopt;
    if (!source)
        return {};
    // One channel: speech needs no more, and it halves what a stereo input would keep in memory.
    // At most 48 kHz, far above what speech needs: the server keeps a stream's audio for a reader
    // held still only up to a fixed size, which then holds over 40 seconds.
    return { double(std::min(source->sampleRate, kHighestRate)), 1 };
}

bool PulseAudioInput::start(const QString &deviceId, const AudioFormat &format, qsizetype framesPerBuffer,
    BufferHandler handler, QString *error)
{
    stop();
    // The input is looked at again as the stream opens: a monitor is never recorded.
    std::shared_ptr<PulseAudio::RecordStream> stream
        = PulseAudio::RecordStream::open(deviceId, int(format.sampleRate), format.channelCount, error);
    if (!stream)
        return false;
    auto capture = std::make_shared<Capture>();
    capture->stream = stream;
    {
        MutexLock lock(m_captureLock);
        m_capture = capture;
    }

    // A thread of its own that nobody waits for: a stop only tells it, and it ends with its stream
    // the next time the system lets it run, however long that is.
    std::thread([capture, gate = m_gate, stream = std::move(stream), channels = format.channelCount,
                    rate = format.sampleRate, framesPerBuffer, handler = std::move(handler)]() mutable {
        {
            MutexLock lock(capture->lock);
            capture->times = ThreadTimes::ofThisThread();
        }
        std::vector<float> piece(size_t(framesPerBuffer * channels));
        QString failure;
        bool serverStopped = false;
        // Where the audio read so far ends, on the monotonic clock.
        double nextAt = std::nan("");
        // How much more of what the server held when its times jumped ahead follows on without a gap.
        double followsFor = 0;
        for (;;) {
            double capturedAt = std::nan("");
            if (!stream->read(piece.data(), piece.size() * sizeof(float), &failure, &capturedAt)) {
                serverStopped = !capture->stopping && stream->serverStopped();
                break;
            }
            if (capture->stopping)
                break;
            // The server's times jump ahead of the reads before once it dropped audio for want of
            // room, the reader held still. It keeps the oldest it has and drops what comes once it
            // is full: what it still held at this read (as far behind the microphone as the read
            // is) follows on from the reads before, and the gap, as long as the jump, comes after it.
            if (!std::isnan(nextAt) && !std::isnan(capturedAt) && followsFor <= 0
                && capturedAt - nextAt > kStampTolerance) {
                const double behind
                    = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()
                    - capturedAt;
                if (behind >= kFullBacklog)
                    followsFor = behind;
            }
            if (followsFor > 0) {
                capturedAt = nextAt;
                followsFor -= double(framesPerBuffer) / rate;
            }
            // The server's time where it says one, unless it only jitters around where the last
            // read ended; where it says none yet, where the last read ended, or, for the first,
            // now less the read itself.
            if (!std::isnan(nextAt) && (std::isnan(capturedAt) || std::abs(capturedAt - nextAt) < kStampTolerance))
                capturedAt = nextAt;
            else if (std::isnan(capturedAt))
                capturedAt = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()
                    - double(framesPerBuffer) / rate;
            handler(piece.data(), framesPerBuffer, capturedAt);
            nextAt = capturedAt + double(framesPerBuffer) / rate;
        }
        // The stream closes here, on this thread: nobody waits for it.
        stream.reset();
        // Ended by the server, not by a stop: the owner hears of it on its own thread, once
        // everything read has been handed over, unless another recording has begun since.
        if (!capture->stopping) {
            MutexLock lock(gate->lock);
            if (PulseAudioInput *input = gate->input) {
                QMetaObject::invokeMethod(
                    input,
                    [input, capture, failure, serverStopped] {
                        bool current = false;
                        {
                            MutexLock lock(input->m_captureLock);
                            current = input->m_capture == capture;
                        }
                        if (current)
                            Q_EMIT input->interrupted(failure, serverStopped);
                    },
                    Qt::QueuedConnection);
            }
        }
    }).detach();
    // What the inputs were as the recording began, against which a change is told; kept on the
    // input's own thread, also for a start made on another.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_signature = deviceSignature();
            m_watching = true;
        },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
    return true;
}

std::optional<double> PulseAudioInput::captureThreadWork() const
{
    std::shared_ptr<Capture> capture;
    {
        MutexLock lock(m_captureLock);
        capture = m_capture;
    }
    if (!capture)
        return std::nullopt;
    MutexLock lock(capture->lock);
    // A thread not yet begun has had nothing.
    if (!capture->times)
        return 0.0;
    const std::optional<double> ran = capture->times->ranSeconds();
    if (!ran)
        return std::nullopt;
    // The capture thread waits, asleep, for the connection's thread to bring the audio: that
    // thread kept from a processor on a starved machine is work under way, not a server that hangs.
    return *ran + capture->times->waitedSeconds().value_or(0) + PulseAudio::connectionThreadWaitedSeconds().value_or(0);
}

void PulseAudioInput::stop()
{
    if (QThread::currentThread() == thread())
        m_watching = false;
    std::shared_ptr<Capture> capture;
    {
        MutexLock lock(m_captureLock);
        capture = std::exchange(m_capture, nullptr);
    }
    if (!capture)
        return;
    capture->stopping = true;
    // A read that waits for more audio ends now. Raising that takes the sound server's lock, which
    // a capture thread kept from the processor may hold for a while: another thread waits for it.
    if (std::shared_ptr<PulseAudio::RecordStream> stream = capture->stream.lock())
        std::thread([stream = std::move(stream)] { stream->interrupt(); }).detach();
}

QString PulseAudioInput::deviceSignature() const
{
    const std::optional<PulseAudio::ServerState> server = PulseAudio::state();
    if (!server)
        return QString();
    QStringList ids;
    for (const PulseAudio::Source &source : server->sources) {
        if (!source.isMonitor)
            ids.append(source.name);
    }
    return ids.join(u'\n') + u"\ndefault:"_qs + server->defaultSource;
}

void PulseAudioInput::checkDevices()
{
    if (!m_watching)
        return;
    const QString signature = deviceSignature();
    if (signature == m_signature)
        return;
    m_signature = signature;
    Q_EMIT devicesChanged();
}
