#include "Core/Audio/AudioCaptureError.h"

QString AudioCaptureError::errorDescription() const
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
