#include "Core/Audio/AudioCaptureError.h"

AudioCaptureError::AudioCaptureError(Code code, QString cause)
    : m_code(code)
    , m_cause(std::move(cause))
    , m_what(description().toUtf8())
{ }

QString AudioCaptureError::description() const
{
    switch (m_code) {
    case engineStartFailed:
        return u"Audio engine failed: "_qs + m_cause;
    case noMicrophone:
        return u"No microphone available"_qs;
    case permissionDenied:
        return u"Microphone permission denied"_qs;
    }
    return {};
}
