#include "Core/Audio/CaptureInput.h"

#include <algorithm>
#include <utility>

namespace {

// How much the input hands over at a time: a hundredth of a second, so that live recognition is
// never more than that behind the microphone.
qsizetype framesPerRead(const AudioFormat &format)
{
    return std::max<qsizetype>(1, qsizetype(format.sampleRate / 100));
}

} // namespace

quint64 CaptureInput::beginRun(bool early, double openedAt)
{
    m_open = true;
    setOpenedEarly(early, openedAt);
    return ++m_run;
}

bool CaptureInput::endRun()
{
    ++m_run;
    m_openedEarly = false;
    return std::exchange(m_open, false);
}

bool CaptureInput::start(
    const QString &device, const AudioFormat &format, AudioInput::BufferHandler reads, QString *failure)
{
    return m_input->start(device, format, framesPerRead(format), std::move(reads), failure);
}

void CaptureInput::setOpenedEarly(bool early, double openedAt, double pressedAt)
{
    m_openedEarly = early;
    if (early) {
        m_openedAt = openedAt;
        m_pressedAt = pressedAt;
    }
}

void CaptureInput::remember(const QString &choice, const QString &device, const AudioFormat &format)
{
    m_lastChoice = choice;
    m_lastDevice = device;
    m_lastFormat = format;
}
