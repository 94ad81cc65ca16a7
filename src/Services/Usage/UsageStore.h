#pragma once

#include "Services/Account/CloudQuota.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

class AuthClient;

// The latest cloud allowance of the signed-in account. `quota` notifies only when it changes.
// Main thread only.
class UsageStore final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    AuthClient *auth() const { return m_auth; }
    void setAuth(AuthClient *auth) { m_auth = auth; }

    std::optional<CloudQuota> quota() const { return m_quota; }
    void setQuota(const std::optional<CloudQuota> &quota);

    // Without an account client or while signed out the allowance is forgotten; otherwise the
    // known one stays until the backend reports another.
    QCoro::Task<> refresh();
    void clear() { setQuota(std::nullopt); }

Q_SIGNALS:
    void quotaChanged();

private:
    QPointer<AuthClient> m_auth;
    std::optional<CloudQuota> m_quota;
};
