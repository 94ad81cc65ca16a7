#include "Core/Audio/AudioCaptureManager.h"

#include "Core/Audio/MicrophoneChoice.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"

#include <algorithm>
#include <cmath>

namespace {

// How long a press waits for the sound server's first answer when Tavro has only just started
// on a busy machine: long enough for a loaded desktop, short enough that a server that hangs
// does not hold the press up for good.
constexpr std::chrono::milliseconds kFirstAnswerWait { 3000 };
// How long an input opened at a press waits, once the main thread has read that press, for the
// recording it starts (seconds).
constexpr double kUnclaimedOpenWait = 1.0;
// A wait for a press that comes due later than this (seconds) ran late because the main thread
// was held: the presses it held up may not be read yet, and are looked at again kUnclaimedOpenWait
// later.
constexpr double kLateWake = 0.5;

} // namespace

AudioCaptureManager::AudioCaptureManager(std::shared_ptr<AudioInput> input, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_input(input)
    , m_clock(clock)
    , m_gate(std::make_shared<Gate>())
    , m_device(std::move(input))
{
    m_gate->manager = this;
    connect(m_input.get(), &AudioInput::devicesChanged, this, &AudioCaptureManager::inputDevicesChanged);
    connect(m_input.get(), &AudioInput::interrupted, this, &AudioCaptureManager::inputEnded);
}

AudioCaptureManager::~AudioCaptureManager()
{
    if (m_pressWait)
        m_pressWait->cancel();
    {
        MutexLock inputLock(m_inputLock);
        stopInputLocked();
    }
    // The input calls back into this object: a read still under way hands nothing to it once it
    // is gone.
    MutexLock lock(m_gate->lock);
    m_gate->manager = nullptr;
}

void AudioCaptureManager::setCapturing(bool capturing)
{
    if (m_isCapturing == capturing)
        return;
    m_isCapturing = capturing;
    Q_EMIT isCapturingChanged(capturing);
}

void AudioCaptureManager::setCapturedFormat(const std::optional<AudioFormat> &format)
{
    if (m_capturedFormat == format)
        return;
    m_capturedFormat = format;
    Q_EMIT capturedFormatChanged();
}

QList<AudioInputDeviceInfo> AudioCaptureManager::availableDevices() const
{
    QList<AudioInputDeviceInfo> list;
    for (const AudioInput::Device &device : m_input->devices()) {
        if (!device.isMonitor)
            list.append({ device.id, device.name });
    }
    return list;
}

std::optional<AudioInputDeviceInfo> AudioCaptureManager::defaultStandIn() const
{
    const QString defaultId = m_input->defaultDeviceId();
    const std::optional<AudioInput::Device> microphone = chooseMicrophone(m_input->devices(), defaultId, QString());
    if (!microphone || microphone->id == defaultId)
        return std::nullopt;
    return AudioInputDeviceInfo { microphone->id, microphone->name };
}

bool AudioCaptureManager::waitForInputs()
{
    return m_input->waitForDevices(kFirstAnswerWait);
}

bool AudioCaptureManager::onTimeline(RecordingId id) const
{
    MutexLock lock(m_deliveryLock);
    return m_timeline.contains(id);
}

AudioCaptureManager::RecordingId AudioCaptureManager::startCapture(
    const std::optional<QString> &deviceID, Listener listener, std::optional<double> startAt, bool endsAtRelease)
{
    const RecordingId id = m_lastId + 1;
    // The presses that opened the input which this recording takes up: up to its own.
    const std::optional<double> askedStart = startAt;
    const QString chosen = deviceID.value_or(QString());

    MutexLock inputLock(m_inputLock);
    bool openedEarlyElsewhere = false;
    // Set when the recording goes on from the input already open.
    std::optional<AudioFormat> continuedFormat;
    bool early = false;
    double openedAt = 0;
    // The input ended while its audio was kept for presses not read here yet, and this recording
    // takes up what it kept.
    bool fromEnded = false;
    // The presses still unclaimed when the input is opened again on another microphone.
    std::vector<double> presses;
    {
        MutexLock lock(m_deliveryLock);
        if (m_capture.isOpen()) {
            // Its speech is in what the ended input kept: it records from that, up to where the
            // input ended. A press made after that opens the input again.
            const bool ended = m_timeline.hasInputEnded();
            fromEnded = ended && askedStart && keptFromLocked(*askedStart);
            if (m_timeline.hasOpenEnd() || (ended && !fromEnded && !m_timeline.isEmpty()) || !m_timeline.format()) {
                qCWarning(Logger::audio) << alreadyCapturingLog;
                return 0;
            }
            openedEarlyElsewhere = !fromEnded && m_timeline.isEmpty()
                && (ended || (m_capture.hasUnclaimedPress() && chosen != m_capture.lastChoice()));
            // Without a time of its own, it takes up the press made first.
            if (askedStart)
                m_capture.claimThrough(*askedStart);
            else if (m_capture.hasUnclaimedPress())
                m_capture.dropPress(m_capture.presses().front());
            if (!openedEarlyElsewhere) {
                // The one before waits for its end, or the input was opened at the press before this
                // thread read it: this one goes on from the same input, and takes up what was read
                // of it already.
                startAt = m_timeline.begin(id, std::move(listener), startAt, endsAtRelease);
                postLocked();
                early = m_capture.takeUp();
                openedAt = m_capture.openedAt();
                continuedFormat = *m_timeline.format();
            } else {
                presses = m_capture.presses();
            }
        }
    }
    // Recordings no longer on the time line (the input closed under them) are forgotten.
    std::erase_if(m_pending, [this](const auto &pending) { return !onTimeline(pending.first); });
    if (continuedFormat) {
        inputLock.unlock();
        m_lastId = id;
        m_pending[id].startedMonotonic = m_clock.monotonic();
        qCInfo(Logger::audio) << (early ? "Audio capture opened at the press goes on for its recording"
                                        : "Audio capture goes on for the next recording");
        // The audio is there from the press on, or from when the input opened at it.
        Logger::timing(Logger::audio(), startedTiming, early ? std::optional<double>(openedAt) : startAt);
        if (early) {
            m_chunkCount = 0;
            setCapturedFormat(continuedFormat);
        }
        setCapturing(true);
        if (fromEnded)
            takeUpEndedInput(id);
        reviewOpenedAtPress();
        return id;
    }
    // Opened at the press on another microphone than the one chosen since: opened again.
    if (openedEarlyElsewhere)
        stopInputLocked();

    const QString defaultId = m_input->defaultDeviceId();
    const std::optional<AudioInput::Device> microphone = chooseMicrophone(m_input->devices(), defaultId, chosen);
    // Empty: the system's default input.
    QString device;
    if (!chosen.isEmpty()) {
        if (microphone && microphone->id == chosen) {
            device = chosen;
            qCInfo(Logger::audio).noquote() << u"%1: %2"_qs.arg(QLatin1StringView(inputDeviceLog), device);
        } else {
            qCWarning(Logger::audio).noquote() << PlatformTexts::inputDeviceNotFound(chosen);
        }
    }
    if (microphone && device.isEmpty() && microphone->id != defaultId) {
        device = microphone->id;
        qCInfo(Logger::audio).noquote() << u"%1: %2 (%3); the default input %4 is not a microphone"_qs.arg(
            QLatin1StringView(otherMicrophoneLog), microphone->name, microphone->id,
            defaultId.isEmpty() ? u"(none)"_qs : defaultId);
    }

    const AudioFormat format = microphone ? m_input->inputFormat(device) : AudioFormat {};
    if (!(format.sampleRate > 0) || format.channelCount < 1) {
        qCWarning(Logger::audio) << noMicrophoneLog;
        throw AudioCaptureError(AudioCaptureError::noMicrophone);
    }

    m_lastId = id;
    m_chunkCount = 0;
    setCapturedFormat(format);
    QString failure;
    m_pending[id].startedMonotonic = m_clock.monotonic();
    if (!startInputLocked(device, format, id, std::move(listener), startAt, endsAtRelease, &failure)) {
        inputLock.unlock();
        m_pending.erase(id);
        setCapturedFormat(std::nullopt);
        throw AudioCaptureError(AudioCaptureError::engineStartFailed, failure);
    }
    {
        MutexLock lock(m_deliveryLock);
        m_capture.remember(chosen, device, format);
        // Later presses seen before the input was opened again still wait for their recordings.
        m_capture.setPresses(std::move(presses));
    }
    inputLock.unlock();

    setCapturing(true);
    reviewOpenedAtPress();
    Logger::timing(Logger::audio(), startedTiming);
    qCInfo(Logger::audio).noquote() << QString::asprintf("Audio capture started, format: %fHz", format.sampleRate);
    return id;
}

bool AudioCaptureManager::startInputLocked(const QString &device, const AudioFormat &format, RecordingId id,
    Listener listener, std::optional<double> startAt, bool endsAtRelease, QString *failure)
{
    quint64 run = 0;
    {
        MutexLock lock(m_deliveryLock);
        run = m_capture.beginRun(id == 0, m_clock.monotonicSeconds());
        m_timeline.open(format, m_input->stampsCaptureTimes());
        if (id != 0)
            m_timeline.begin(id, std::move(listener), startAt, endsAtRelease);
    }
    const bool started = m_device.start(
        device, format,
        [gate = m_gate, run](const float *samples, qsizetype frameCount, double capturedAt) {
            MutexLock lock(gate->lock);
            if (gate->manager) {
                gate->manager->gateHeld();
                gate->manager->handleBuffer(samples, frameCount, capturedAt, run);
            }
        },
        failure);
    if (!started) {
        MutexLock lock(m_deliveryLock);
        m_capture.endRun();
        m_timeline.close();
    }
    return started;
}

void AudioCaptureManager::openAtPress(double pressedAt)
{
    MutexLock inputLock(m_inputLock);
    QString device;
    AudioFormat format;
    {
        MutexLock lock(m_deliveryLock);
        // Already open, for a recording whose capture has not read up to its end yet: it stays
        // open past that end, what it reads then kept for the recording this press starts.
        if (m_capture.isOpen()) {
            m_capture.addPress(pressedAt);
            QMetaObject::invokeMethod(this, &AudioCaptureManager::reviewOpenedAtPress, Qt::QueuedConnection);
            return;
        }
        // Never opened yet: the main thread opens it, with the microphone it chooses.
        if (!m_capture.lastFormat())
            return;
        device = m_capture.lastDevice();
        format = *m_capture.lastFormat();
    }
    if (!startInputLocked(device, format, 0, {}, std::nullopt, false, nullptr))
        return;
    const double openedAt = m_clock.monotonicSeconds();
    {
        MutexLock lock(m_deliveryLock);
        m_capture.addPress(pressedAt);
    }
    qCDebug(Logger::audio, "Audio capture opened at the press, %.0f ms after it", (openedAt - pressedAt) * 1000);
    // The main thread may read the press long after this: it takes the input up then, or, when
    // the press starts no recording, closes it.
    QMetaObject::invokeMethod(this, &AudioCaptureManager::reviewOpenedAtPress, Qt::QueuedConnection);
}

std::function<void(double pressedAt)> AudioCaptureManager::pressOpener() const
{
    return [gate = m_gate](double pressedAt) {
        MutexLock lock(gate->lock);
        if (gate->manager) {
            gate->manager->gateHeld();
            gate->manager->openAtPress(pressedAt);
        }
    };
}

void AudioCaptureManager::releasedAt(double releasedAt)
{
    MutexLock lock(m_deliveryLock);
    m_timeline.released(releasedAt);
    postLocked();
}

std::function<void(double releasedAt)> AudioCaptureManager::releaseReporter() const
{
    return [gate = m_gate](double releasedAt) {
        MutexLock lock(gate->lock);
        if (gate->manager) {
            gate->manager->gateHeld();
            gate->manager->releasedAt(releasedAt);
        }
    };
}

void AudioCaptureManager::pressesReadThrough(double time)
{
    if (m_pressesReadThrough && *m_pressesReadThrough >= time)
        return;
    m_pressesReadThrough = time;
    reviewOpenedAtPress();
}

void AudioCaptureManager::reviewPresses(bool fromWait, bool wokeLate)
{
    std::vector<double> presses;
    {
        MutexLock lock(m_deliveryLock);
        if (m_capture.isOpen())
            presses = m_capture.presses();
    }
    std::erase_if(m_pressesFoundRead, [&presses](const auto &found) {
        return std::find(presses.begin(), presses.end(), found.first) == presses.end();
    });
    if (presses.empty()) {
        if (m_pressWait)
            m_pressWait->cancel();
        m_pressWait.reset();
        m_pressWaitDue.reset();
        return;
    }
    const double now = m_clock.monotonicSeconds();
    std::optional<double> due;
    std::vector<double> unclaimed;
    bool neverRead = false;
    for (const double pressedAt : presses) {
        double deadline = 0;
        // This thread runs long before it reads the press when the desktop hands it its events late
        // (a starved machine): only the press read, and the moment after it that its recording
        // takes to start, tell that it starts none.
        if (m_pressesReadThrough && *m_pressesReadThrough >= pressedAt) {
            deadline = m_pressesFoundRead.try_emplace(pressedAt, now).first->second + kUnclaimedOpenWait;
        } else {
            // Never read (the shortcut suspended or changed meanwhile, and no event since): kept open
            // no longer than a recording begun late would find the press's audio.
            deadline = pressedAt + unclaimedSeconds;
        }
        const bool read = m_pressesFoundRead.contains(pressedAt);
        if (deadline <= now && !read && !fromWait) {
            // Never read, and looked at as this thread runs again after a hold (the review the press
            // posted, a recording's start): the events held up with it are read first, and the wait
            // decides.
            due = std::min(due.value_or(now + kUnclaimedOpenWait), now + kUnclaimedOpenWait);
        } else if (deadline <= now) {
            unclaimed.push_back(pressedAt);
            neverRead = neverRead || !read;
        } else {
            due = std::min(due.value_or(deadline), deadline);
        }
    }
    // Come due while this thread was held: the events it held up are read first.
    if (wokeLate && !unclaimed.empty()) {
        unclaimed.clear();
        due = std::min(due.value_or(now + kUnclaimedOpenWait), now + kUnclaimedOpenWait);
    }
    if (!unclaimed.empty()) {
        for (const double pressedAt : unclaimed)
            m_pressesFoundRead.erase(pressedAt);
        closeUnclaimed(unclaimed,
            neverRead ? "Audio capture opened at a press not read in time: closed"
                      : "Audio capture opened at a press that started no recording: closed");
    }
    if (!due || due == m_pressWaitDue)
        return;
    if (m_pressWait)
        m_pressWait->cancel();
    m_pressWait = std::make_unique<CancelSource>();
    m_pressWaitDue = due;
    const auto wait = std::chrono::milliseconds(qint64(std::ceil((*due - now) * 1000)));
    waitForPresses(this, &m_clock, wait, *due, m_pressWait->token());
}

QCoro::Task<> AudioCaptureManager::waitForPresses(
    QPointer<AudioCaptureManager> self, Clock *clock, std::chrono::milliseconds wait, double dueAt, CancelToken token)
{
    const bool elapsed = co_await clock->sleep(wait, token);
    if (!elapsed || !self || token.isCancelled())
        co_return;
    self->m_pressWait.reset();
    self->m_pressWaitDue.reset();
    self->reviewPresses(true, clock->monotonicSeconds() - dueAt > kLateWake);
}

void AudioCaptureManager::closeUnclaimed(const std::vector<double> &presses, const char *why)
{
    {
        MutexLock inputLock(m_inputLock);
        {
            MutexLock lock(m_deliveryLock);
            for (const double pressedAt : presses)
                m_capture.dropPress(pressedAt);
            // Kept by a press made since, which is reviewed on its own; a recording still under way
            // closes the input once it ends, as any.
            if (!m_capture.isOpen() || m_capture.hasUnclaimedPress() || !m_timeline.isEmpty())
                return;
        }
        qCInfo(Logger::audio) << why;
        stopInputLocked();
    }
    setCapturing(false);
}

// On the capture thread.
void AudioCaptureManager::handleBuffer(const float *samples, qsizetype frameCount, double capturedAt, quint64 run)
{
    MutexLock lock(m_deliveryLock);
    if (run != m_capture.run())
        return;
    m_timeline.read(samples, frameCount, capturedAt);
    postLocked();
}

void AudioCaptureManager::postLocked()
{
    if (m_timeline.hasChunks() && !m_deliveryPosted) {
        m_deliveryPosted = true;
        QMetaObject::invokeMethod(this, &AudioCaptureManager::deliverPending, Qt::QueuedConnection);
    }
    if (m_timeline.takeReachedNews() && !m_finishPosted) {
        m_finishPosted = true;
        QMetaObject::invokeMethod(this, &AudioCaptureManager::finishReached, Qt::QueuedConnection);
    }
}

// On the main thread. One chunk at a time, so that a callback which stops the capture (and so
// delivers the rest itself) keeps the order.
void AudioCaptureManager::deliverPending()
{
    for (;;) {
        std::optional<AudioChunk> chunk;
        {
            MutexLock lock(m_deliveryLock);
            chunk = m_timeline.takeChunk();
            if (!chunk) {
                m_deliveryPosted = false;
                return;
            }
        }
        ++m_chunkCount;
        if (onAudioChunk)
            onAudioChunk(*chunk);
    }
}

std::optional<qint64> AudioCaptureManager::framesRead(RecordingId id) const
{
    MutexLock lock(m_deliveryLock);
    return m_timeline.framesOf(id);
}

void AudioCaptureManager::setCaptureEnd(RecordingId id, double endAt)
{
    MutexLock lock(m_deliveryLock);
    // Only where the capture can tell: an input that does not stamp its reads ends when told to.
    if (m_timeline.contains(id) && m_timeline.findsEnds()) {
        m_timeline.setEnd(id, endAt);
        postLocked();
    }
}

void AudioCaptureManager::endCaptureAt(RecordingId id, double endAt, Finished finished, bool nextFollows)
{
    bool now = false;
    {
        MutexLock lock(m_deliveryLock);
        if (m_timeline.contains(id)) {
            now = m_timeline.setEnd(id, endAt);
            postLocked();
        } else {
            id = 0;
        }
    }
    if (id == 0) {
        if (finished)
            finished({});
        return;
    }
    m_pending[id].finished = std::move(finished);
    m_pending[id].asked = true;
    if (now)
        finish(id, !nextFollows);
}

AudioCaptureManager::CapturedAudio AudioCaptureManager::endCaptureNow(RecordingId id, bool serverStopped)
{
    {
        MutexLock lock(m_deliveryLock);
        if (!m_timeline.contains(id))
            return {};
        const auto pending = m_pending.find(id);
        if (serverStopped && pending != m_pending.end()) {
            const std::vector<RecordingId> reached = m_timeline.reached();
            if (std::ranges::find(reached, id) == reached.end()) {
                pending->second.cutShort = true;
                pending->second.cutByServer = true;
            }
        }
        m_timeline.endNow(id);
        postLocked();
    }
    return finish(id, true);
}

void AudioCaptureManager::finishReached()
{
    {
        MutexLock lock(m_deliveryLock);
        m_finishPosted = false;
    }
    for (;;) {
        std::vector<RecordingId> reached;
        {
            MutexLock lock(m_deliveryLock);
            reached = m_timeline.reached();
        }
        // One whose end was set ahead of its hand-over waits for it (endCaptureAt).
        const auto asked = std::find_if(reached.begin(), reached.end(), [this](RecordingId id) {
            const auto pending = m_pending.find(id);
            return pending != m_pending.end() && pending->second.asked;
        });
        if (asked == reached.end())
            return;
        finish(*asked, true);
    }
}

AudioCaptureManager::CapturedAudio AudioCaptureManager::finish(RecordingId id, bool stopInput)
{
    std::optional<QByteArray> data;
    bool stamped = false;
    double lostAtStart = 0;
    {
        MutexLock lock(m_deliveryLock);
        lostAtStart = m_timeline.lostAtStart(id);
        data = m_timeline.take(id);
        stamped = m_timeline.isStamped();
    }
    const auto found = m_pending.find(id);
    Pending pending = found != m_pending.end() ? std::move(found->second) : Pending {};
    if (found != m_pending.end())
        m_pending.erase(found);
    if (!data)
        return {};
    // Chunks recorded before its end may still be on their way to the main thread; the owner sees
    // them before it sees the whole recording.
    deliverPending();

    CapturedAudio captured { std::move(*data), 0, lostAtStart, pending.cutShort, pending.cutByServer };
    const int bytesPerFrame = m_capturedFormat ? m_capturedFormat->bytesPerFrame() : 0;
    const double seconds
        = bytesPerFrame > 0 ? double(captured.data.size() / bytesPerFrame) / m_capturedFormat->sampleRate : 0.0;
    captured.duration
        = stamped ? seconds : std::chrono::duration<double>(m_clock.monotonic() - pending.startedMonotonic).count();
    Logger::timing(Logger::audio(), stoppedTiming);
    qCInfo(Logger::audio).noquote() << QString::asprintf(
        "%s, %lld chunks, %.1fs", stoppedLog, static_cast<long long>(m_chunkCount), captured.duration);
    m_chunkCount = 0;
    // The audio itself, against the time above: what a late start of the input lost.
    if (bytesPerFrame > 0)
        qCInfo(Logger::audio).noquote() << QString::asprintf("%s %.3f s of audio", recordedLog, seconds);
    if (stopInput)
        stopInputIfDone();
    if (pending.finished)
        pending.finished(captured);
    return captured;
}

void AudioCaptureManager::stopInputIfDone(bool evenForAPress)
{
    {
        MutexLock inputLock(m_inputLock);
        {
            MutexLock lock(m_deliveryLock);
            // A press seen on the thread that watches the keys, not yet read here, records from
            // this input once it is.
            if (!m_timeline.isEmpty() || (m_capture.hasUnclaimedPress() && !evenForAPress))
                return;
        }
        stopInputLocked();
    }
    setCapturing(false);
}

void AudioCaptureManager::stopInputLocked()
{
    bool open = false;
    {
        MutexLock lock(m_deliveryLock);
        // Reads still under way are no recording's.
        open = m_capture.endRun();
        m_timeline.close();
    }
    if (open)
        m_device.stop();
}

AudioCaptureManager::CapturedAudio AudioCaptureManager::stopCapture()
{
    std::vector<RecordingId> recordings;
    {
        MutexLock lock(m_deliveryLock);
        if (!m_capture.isOpen())
            return {};
        recordings = m_timeline.ids();
    }
    CapturedAudio last;
    for (const RecordingId id : recordings)
        last = endCaptureNow(id);
    stopInputIfDone(true);
    return last;
}

void AudioCaptureManager::prepareEngine()
{
    if (m_isCapturing)
        return;
    m_input->prepare();
    // Before the first recording, a press opens the input a recording without a choice uses.
    {
        MutexLock lock(m_deliveryLock);
        if (m_capture.lastFormat())
            return;
    }
    const QString defaultId = m_input->defaultDeviceId();
    const std::optional<AudioInput::Device> microphone = chooseMicrophone(m_input->devices(), defaultId, QString());
    if (!microphone)
        return;
    const QString device = microphone->id == defaultId ? QString() : microphone->id;
    const AudioFormat format = m_input->inputFormat(device);
    if (!(format.sampleRate > 0) || format.channelCount < 1)
        return;
    MutexLock lock(m_deliveryLock);
    m_capture.remember(QString(), device, format);
}

void AudioCaptureManager::inputDevicesChanged()
{
    if (!m_isCapturing)
        return;
    qCWarning(Logger::audio) << configurationChangedLog;
    if (onInterrupted)
        onInterrupted(false);
}

bool AudioCaptureManager::keptFromLocked(double pressedAt) const
{
    return m_timeline.isStamped() && m_timeline.keptFrames() > 0 && pressedAt < m_timeline.readThrough();
}

bool AudioCaptureManager::keptAfterItsInputEnded(double pressedAt) const
{
    MutexLock lock(m_deliveryLock);
    return m_capture.isOpen() && m_timeline.hasInputEnded() && keptFromLocked(pressedAt);
}

void AudioCaptureManager::takeUpEndedInput(RecordingId id)
{
    bool whole = false;
    {
        MutexLock lock(m_deliveryLock);
        whole = m_timeline.readToItsEnd(id);
    }
    if (whole)
        return;
    // The input ended before the release this recording ends at, or the key is still held: it is
    // cut short there, and its owner stops it as for an input that ends under a recording.
    Pending &pending = m_pending[id];
    pending.cutShort = true;
    pending.cutByServer = m_inputEndedByServer;
    QMetaObject::invokeMethod(
        this,
        [this, byServer = m_inputEndedByServer] {
            if (m_isCapturing && onInterrupted)
                onInterrupted(byServer);
        },
        Qt::QueuedConnection);
}

void AudioCaptureManager::inputEnded(const QString &reason, bool soundServerStopped)
{
    m_inputEndedByServer = soundServerStopped;
    if (!m_isCapturing) {
        // Opened at a press not read here yet (this thread held still): what the input read is
        // kept for the press's recording, which takes it up once the press is read. Otherwise
        // nothing of it is kept.
        bool kept = false;
        {
            MutexLock lock(m_deliveryLock);
            if (m_capture.isOpen() && m_capture.hasUnclaimedPress() && keptFromLocked(m_capture.presses().front())) {
                m_timeline.inputEnded();
                kept = true;
            }
        }
        if (kept) {
            qCWarning(Logger::audio, "%s: %s", inputStoppedLog, qUtf8Printable(reason));
            return;
        }
        stopInputIfDone(true);
        return;
    }
    // Everything the input read has been handed over: a recording waiting for its end has all
    // it will get. What was recorded is kept: the owner stops as for a changed microphone and
    // processes it.
    std::vector<RecordingId> recordings;
    std::vector<RecordingId> reached;
    {
        MutexLock lock(m_deliveryLock);
        reached = m_timeline.reached();
        m_timeline.inputEnded();
        recordings = m_timeline.ids();
    }
    qCWarning(Logger::audio, "%s: %s", inputStoppedLog, qUtf8Printable(reason));
    // Those the capture had not read up to the end of are cut short, whenever they are handed over.
    for (const RecordingId id : recordings) {
        const auto pending = m_pending.find(id);
        if (pending != m_pending.end() && std::find(reached.begin(), reached.end(), id) == reached.end()) {
            pending->second.cutShort = true;
            pending->second.cutByServer = soundServerStopped;
        }
    }
    for (const RecordingId id : recordings) {
        // One whose hand-over was asked for goes now; one whose end is only known waits for that
        // ask, and is handed over at once then.
        const auto pending = m_pending.find(id);
        if (pending != m_pending.end() && pending->second.asked)
            endCaptureNow(id);
    }
    if (onInterrupted)
        onInterrupted(soundServerStopped);
}
