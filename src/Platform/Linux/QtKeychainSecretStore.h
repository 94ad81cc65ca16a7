#pragma once

#include "Platform/SecretStore.h"

// The Secret Service (or KWallet on Plasma) through QtKeychain. Never falls back to a plain-text
// file: without a keyring every operation fails. A job that the service never answers is left
// to finish on its own; the caller decides how long to wait. A job the library gives up on (its
// D-Bus call timed out, some 25 s a call) answers `noAnswer`, never a failure.
class QtKeychainSecretStore final : public SecretStore
{
public:
    QCoro::Task<Result> read(QString service, QString account) override;
    QCoro::Task<Result> write(QString service, QString account, QString text) override;
    QCoro::Task<Result> remove(QString service, QString account) override;
};
