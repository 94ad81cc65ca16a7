/*
 * Words a capture failure by its code, adding the stored cause only for engineStartFailed.
 */
#include "Core/Audio/AudioCaptureError.h"

#include "Foundation/PlatformTexts.h"

QString AudioCaptureError::errorDescription() const
{
    switch (m_code) {
    case engineStartFailed:
        return u"Audio engine failed: "_qs + m_cause;
    case noMicrophone:
        return PlatformTexts::noMicrophone.toString();
    case permissionDenied:
        return u"Microphone permission denied"_qs;
    }
    // Reached only by a value outside Code.
    return {};
}
