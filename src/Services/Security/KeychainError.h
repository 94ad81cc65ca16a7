#pragma once

#include "Foundation/LocalizedError.h"

// A keyring operation that did not do what was asked.
class KeychainError : public LocalizedError
{
public:
    enum class Kind { operationFailed, encodingFailed, decodingFailed };

    // The keyring answered with a failure `status`, or did not answer in time.
    static KeychainError operationFailed(int status) { return KeychainError(Kind::operationFailed, status); }
    static KeychainError encodingFailed() { return KeychainError(Kind::encodingFailed, 0); }
    static KeychainError decodingFailed() { return KeychainError(Kind::decodingFailed, 0); }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString errorDescription() const override;

private:
    KeychainError(Kind kind, int status)
        : m_kind(kind)
        , m_status(status)
    { }
    Kind m_kind;
    int m_status;
};
