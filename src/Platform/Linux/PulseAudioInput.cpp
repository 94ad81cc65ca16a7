#include "Platform/Linux/PulseAudioInput.h"

#include "Platform/Linux/PulseAudio.h"

#include <vector>

PulseAudioInput::PulseAudioInput()
    // Made with the input, so that the server is known by the time it is first asked about.
    : m_watch(std::make_unique<PulseAudio::StateWatch>(
        [this] { QMetaObject::invokeMethod(this, &PulseAudioInput::checkDevices, Qt::QueuedConnection); }))
{ }

PulseAudioInput::~PulseAudioInput()
{
    m_watch.reset();
    stop();
    joinThread();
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
    return { double(source->sampleRate), 1 };
}

bool PulseAudioInput::start(const QString &deviceId, const AudioFormat &format, qsizetype framesPerBuffer,
    BufferHandler handler, QString *error)
{
    stop();
    joinThread();
    // The input is looked at again as the stream opens: a monitor is never recorded.
    std::shared_ptr<PulseAudio::RecordStream> stream
        = PulseAudio::RecordStream::open(deviceId, int(format.sampleRate), format.channelCount, error);
    if (!stream)
        return false;
    m_stream = stream;

    m_stopping = false;
    m_lastBufferDelivered = false;
    // Small reads of 10 ms: a stop is heeded within one of them, and the release of the shortcut
    // waits for no more than that.
    const qsizetype pieceFrames = std::max<qsizetype>(1, qsizetype(format.sampleRate) / 100);
    m_thread = std::thread([this, stream = std::move(stream), channels = format.channelCount, framesPerBuffer,
                               pieceFrames, handler = std::move(handler)]() mutable {
        const qsizetype perBuffer = framesPerBuffer * channels;
        std::vector<float> pending;
        pending.reserve(size_t(perBuffer));
        std::vector<float> piece(size_t(pieceFrames * channels));
        QString failure;
        // Once stopped, what the server already sent is read too: a capture thread kept from the
        // CPU falls behind the microphone, and what it has not read yet is the end of what the
        // user said. The reads end as soon as one would have to wait.
        for (;;) {
            if (!stream->read(piece.data(), piece.size() * sizeof(float), &failure))
                break;
            for (float sample : piece) {
                pending.push_back(sample);
                if (qsizetype(pending.size()) == perBuffer) {
                    handler(pending.data(), framesPerBuffer);
                    pending.clear();
                }
            }
        }
        if (!pending.empty())
            handler(pending.data(), qsizetype(pending.size()) / channels);
        {
            std::lock_guard lock(m_handOverLock);
            m_lastBufferDelivered = true;
        }
        m_handedOver.notify_all();
        // The stream closes here, on this thread: the stop does not wait for it.
        stream.reset();
        // Ended by the server, not by a stop: the owner hears of it on its own thread. The
        // destructor waits for this thread, so the object is still there to post to.
        if (!m_stopping)
            QMetaObject::invokeMethod(
                this, [this, failure] { Q_EMIT interrupted(failure); }, Qt::QueuedConnection);
    });
    m_signature = deviceSignature();
    m_watching = true;
    return true;
}

void PulseAudioInput::stop()
{
    m_watching = false;
    m_stopping = true;
    if (!m_thread.joinable())
        return;
    // A read that would wait for more audio ends now.
    if (m_stream)
        m_stream->interrupt();
    {
        std::unique_lock lock(m_handOverLock);
        m_handedOver.wait(lock, [this] { return m_lastBufferDelivered; });
    }
    // The stream closes as the capture thread lets go of it too.
    m_stream.reset();
}

void PulseAudioInput::joinThread()
{
    if (m_thread.joinable())
        m_thread.join();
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
