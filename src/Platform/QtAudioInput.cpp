/*
 * Records through Qt Multimedia on a capture thread that is started when first needed and kept
 * between recordings. The public object passes each start and stop to a worker on that thread and
 * blocks until it is done, so errors come back directly and the last samples are delivered before
 * stop returns. The buffer handler runs on the capture thread and must not call start or stop,
 * which would deadlock. During a recording, a timer and Qt's change signal both lead to a
 * comparison of the device list with the one last seen.
 */
#include "Platform/QtAudioInput.h"

#include <QAudioDevice>
#include <QAudioSource>

#include <cstring>
#include <vector>

namespace {

bool isMonitorId(const QString &id)
{
    // PulseAudio and PipeWire name the monitor of an output "<output>.monitor".
    return id.endsWith(u".monitor"_qs);
}

// An id that is no longer present gives a null device, not the default one; callers test for that.
QAudioDevice findDevice(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return QMediaDevices::defaultAudioInput();
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    for (const QAudioDevice &device : inputs) {
        if (QString::fromUtf8(device.id()) == deviceId)
            return device;
    }
    return {};
}

// An empty text means no error, and the worker's start relies on that. The switch has no default
// label, so compilers can warn when an enum value is not handled.
QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        return {};
    case QAudio::OpenError:
        return u"the input device could not be opened"_qs;
    case QAudio::IOError:
        return u"the input device stopped delivering audio"_qs;
    case QAudio::UnderrunError:
        return u"the input device ran out of audio"_qs;
    case QAudio::FatalError:
        return u"the sound system failed"_qs;
    }
    return u"unknown audio error"_qs;
}

} // namespace

// Lives on the capture thread: owns the QAudioSource, turns what it reads into floats and hands
// them on in buffers of a fixed frame count.
class QtAudioCaptureWorker : public QObject
{
public:
    // Returns an empty string on success, otherwise the reason. Must run on the capture thread,
    // where the source it creates then lives, and expects the previous recording to have been
    // stopped.
    QString start(const QAudioDevice &device, const AudioFormat &format, qsizetype framesPerBuffer,
        AudioInput::BufferHandler handler)
    {
        QAudioFormat wanted;
        wanted.setSampleRate(int(format.sampleRate));
        wanted.setChannelCount(format.channelCount);
        wanted.setSampleFormat(QAudioFormat::Float);
        // Float needs no conversion; 16-bit integers are the fallback, converted in sampleAt.
        if (!device.isFormatSupported(wanted))
            wanted.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(wanted))
            return u"the input device does not record %1 channel(s) at %2 Hz"_qs.arg(format.channelCount)
                .arg(format.sampleRate);

        m_format = wanted;
        m_channels = format.channelCount;
        m_framesPerBuffer = framesPerBuffer;
        m_handler = std::move(handler);
        m_pending.clear();
        // Room for one full buffer up front, so that appending samples does not allocate during
        // capture: 1024 stereo frames take 2048 floats.
        m_pending.reserve(size_t(framesPerBuffer * m_channels));
        m_raw.clear();

        m_source = new QAudioSource(device, wanted, this);
        // Sized in bytes to match one handler buffer, and set before start because Qt ignores
        // later changes until the next start.
        m_source->setBufferSize(int(framesPerBuffer * wanted.bytesPerFrame()));
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            // The error is read before the source that holds it is deleted.
            const QString reason = describe(m_source->error());
            releaseSource();
            // A missing device without an error code still needs a text, since an empty one would
            // mean success.
            return reason.isEmpty() ? describe(QAudio::OpenError) : reason;
        }
        connect(m_io, &QIODevice::readyRead, this, [this] { read(); });
        return {};
    }

    // The order matters: fetch what the device still holds, hand over the incomplete buffer, and
    // only then stop the source. The final buffer can thus be shorter than framesPerBuffer. A
    // second call does nothing.
    void stop()
    {
        if (!m_source)
            return;
        read();
        if (!m_pending.empty())
            m_handler(m_pending.data(), qsizetype(m_pending.size()) / m_channels);
        m_pending.clear();
        m_source->stop();
        releaseSource();
        // Dropping the handler releases whatever it captured.
        m_handler = nullptr;
    }

private:
    // The QIODevice belongs to the source, so its pointer is cleared along with it; read() checks
    // for null.
    void releaseSource()
    {
        delete m_source;
        m_source = nullptr;
        m_io = nullptr;
    }

    // Bytes may arrive split anywhere, so an incomplete sample waits in m_raw for the next call:
    // 10 bytes of float data give two samples and leave 2 bytes.
    void read()
    {
        if (!m_io)
            return;
        m_raw.append(m_io->readAll());
        const int bytesPerSample = m_format.bytesPerSample();
        const qsizetype samples = m_raw.size() / bytesPerSample;
        const char *in = m_raw.constData();
        // A multiple of the channel count, so full buffers end on a frame boundary.
        const size_t perBuffer = size_t(m_framesPerBuffer * m_channels);
        for (qsizetype i = 0; i < samples; ++i) {
            m_pending.push_back(sampleAt(in + i * bytesPerSample));
            if (m_pending.size() == perBuffer) {
                // The handler is given a pointer into m_pending, which is reused right after; it
                // must copy what it wants to keep.
                m_handler(m_pending.data(), m_framesPerBuffer);
                m_pending.clear();
            }
        }
        m_raw.remove(0, samples * bytesPerSample);
    }

    // Copied with memcpy because the bytes need not be aligned. Integers are scaled to the range
    // from -1 to just below 1: -32768 becomes -1.0 and 16384 becomes 0.5.
    float sampleAt(const char *p) const
    {
        if (m_format.sampleFormat() == QAudioFormat::Float) {
            float value;
            std::memcpy(&value, p, sizeof value);
            return value;
        }
        qint16 value;
        std::memcpy(&value, p, sizeof value);
        return float(value) / 32768.0f;
    }

    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    QAudioFormat m_format;
    int m_channels = 1;
    qsizetype m_framesPerBuffer = 0;
    AudioInput::BufferHandler m_handler;
    QByteArray m_raw;
    std::vector<float> m_pending;
};

QtAudioInput::QtAudioInput()
{
    m_thread.setObjectName(u"Audio capture"_qs);
    m_poll.setInterval(500);
    connect(&m_poll, &QTimer::timeout, this, &QtAudioInput::checkDevices);
    connect(&m_mediaDevices, &QMediaDevices::audioInputsChanged, this, &QtAudioInput::checkDevices);
}

QtAudioInput::~QtAudioInput()
{
    // Ends a running capture first, so the handler gets its last samples before the worker goes.
    stop();
    if (m_thread.isRunning()) {
        // The worker is deleted on its own thread, while that still has an event loop. The thread
        // must then have finished before its QThread object is destroyed.
        QMetaObject::invokeMethod(
            m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
}

QList<AudioInput::Device> QtAudioInput::devices() const
{
    QList<Device> list;
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    for (const QAudioDevice &device : inputs) {
        const QString id = QString::fromUtf8(device.id());
        list.append({ id, device.description(), isMonitorId(id) });
    }
    return list;
}

QString QtAudioInput::defaultDeviceId() const
{
    return QString::fromUtf8(QMediaDevices::defaultAudioInput().id());
}

// Takes the device's preferred rate and its lowest channel count, raised to 1 if it reports 0. An
// unknown id gives a default-constructed format.
AudioFormat QtAudioInput::inputFormat(const QString &deviceId) const
{
    const QAudioDevice device = findDevice(deviceId);
    if (device.isNull())
        return {};
    // One channel where the device offers it: speech needs no more, and it halves what a
    // stereo input would keep in memory.
    return { double(device.preferredFormat().sampleRate()), std::max(1, device.minimumChannelCount()) };
}

void QtAudioInput::ensureThread()
{
    if (m_thread.isRunning())
        return;
    // Created without a parent, because Qt cannot move an object that has one to another thread.
    m_worker = new QtAudioCaptureWorker;
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::TimeCriticalPriority);
}

void QtAudioInput::prepare()
{
    ensureThread();
    // Listing the devices connects to the sound server, so the first start does not wait for it.
    (void)QMediaDevices::audioInputs();
}

bool QtAudioInput::start(const QString &deviceId, const AudioFormat &format, qsizetype framesPerBuffer,
    BufferHandler handler, QString *error)
{
    const QAudioDevice device = findDevice(deviceId);
    if (device.isNull()) {
        if (error)
            *error = u"no input device"_qs;
        return false;
    }
    ensureThread();
    QString failure;
    // Blocking keeps the captured references valid and makes sure failure is written before it is
    // read.
    QMetaObject::invokeMethod(
        m_worker, [&] { failure = m_worker->start(device, format, framesPerBuffer, std::move(handler)); },
        Qt::BlockingQueuedConnection);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    // The baseline is taken before polling starts, so only later changes are reported.
    m_signature = deviceSignature();
    m_poll.start();
    return true;
}

// Once this returns, the handler is no longer called. Polling ends first, so no device change is
// reported for a finished recording.
void QtAudioInput::stop()
{
    m_poll.stop();
    if (!m_thread.isRunning())
        return;
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->stop(); }, Qt::BlockingQueuedConnection);
}

// Real inputs in listed order plus the default, as in "a", "b", "default:a" on separate lines. A
// new default alone therefore counts as a change, while a monitor coming or going does not.
QString QtAudioInput::deviceSignature() const
{
    QStringList ids;
    for (const Device &device : devices()) {
        if (!device.isMonitor)
            ids.append(device.id);
    }
    return ids.join(u'\n') + u"\ndefault:"_qs + defaultDeviceId();
}

void QtAudioInput::checkDevices()
{
    // Qt's change signal also arrives between recordings; the timer's state tells whether one is
    // running.
    if (!m_poll.isActive())
        return;
    const QString signature = deviceSignature();
    if (signature == m_signature)
        return;
    // Stored before the signal, so one change is reported once even when the timer and Qt both
    // notice it.
    m_signature = signature;
    Q_EMIT devicesChanged();
}
