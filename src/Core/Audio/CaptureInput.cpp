/*
 * Keeps the state of an audio input that is opened and closed in numbered runs, along with the
 * times of the presses that hold it open. The run counter moves both when a run begins and when it
 * ends, so a read that carries an ended run's number no longer matches, even before another run
 * begins.
 */
#include "Core/Audio/CaptureInput.h"

#include <algorithm>
#include <utility>

namespace {

// How much the input hands over at a time: a hundredth of a second, so that live recognition is
// never more than that behind the microphone.
qsizetype framesPerRead(const AudioFormat &format)
{
    // At 48000 Hz this gives 480 frames. A rate under 100 would divide down to zero, so one frame
    // is the least.
    return std::max<qsizetype>(1, qsizetype(format.sampleRate / 100));
}

} // namespace

quint64 CaptureInput::beginRun(bool early, double openedAt)
{
    m_open = true;
    m_openedEarly = early;
    m_openedAt = openedAt;
    return ++m_run;
}

bool CaptureInput::endRun()
{
    ++m_run;
    m_openedEarly = false;
    m_presses.clear();
    return std::exchange(m_open, false);
}

bool CaptureDevice::start(
    const QString &device, const AudioFormat &format, AudioInput::BufferHandler reads, QString *failure)
{
    return m_input->start(device, format, framesPerRead(format), std::move(reads), failure);
}

void CaptureInput::addPress(double pressedAt)
{
    m_presses.insert(std::upper_bound(m_presses.begin(), m_presses.end(), pressedAt), pressedAt);
}

void CaptureInput::claimThrough(double startAt)
{
    std::erase_if(m_presses, [startAt](double pressedAt) { return pressedAt <= startAt; });
}

void CaptureInput::dropPress(double pressedAt)
{
    const auto found = std::find(m_presses.begin(), m_presses.end(), pressedAt);
    if (found != m_presses.end())
        m_presses.erase(found);
}

void CaptureInput::remember(const QString &choice, const QString &device, const AudioFormat &format)
{
    m_lastChoice = choice;
    m_lastDevice = device;
    m_lastFormat = format;
}
