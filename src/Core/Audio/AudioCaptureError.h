#pragma once

#include <QString>

#include <exception>

// Why a capture could not start. Thrown by AudioCaptureManager::startCapture.
class AudioCaptureError : public std::exception
{
public:
    enum Code {
        engineStartFailed,
        noMicrophone,
        // Kept for the owner's own permission check; no capture operation raises it.
        permissionDenied,
    };

    explicit AudioCaptureError(Code code, QString cause = {});

    Code code() const { return m_code; }
    // The underlying failure of engineStartFailed.
    QString cause() const { return m_cause; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Code m_code;
    QString m_cause;
    QByteArray m_what;
};
