#pragma once

#include "Foundation/LocalizedError.h"

// Why a capture could not start. Thrown by AudioCaptureManager::startCapture.
class AudioCaptureError : public LocalizedError
{
public:
    enum Code {
        engineStartFailed,
        noMicrophone,
        // Kept for the owner's own permission check; no capture operation raises it.
        permissionDenied,
    };

    explicit AudioCaptureError(Code code, QString cause = {})
        : m_code(code)
        , m_cause(std::move(cause))
    { }

    Code code() const { return m_code; }
    // The underlying failure of engineStartFailed.
    QString cause() const { return m_cause; }
    QString errorDescription() const override;

private:
    Code m_code;
    QString m_cause;
};
