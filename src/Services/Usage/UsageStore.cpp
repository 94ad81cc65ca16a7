#include "Services/Usage/UsageStore.h"

#include "Services/Auth/AuthClient.h"

void UsageStore::setQuota(const std::optional<CloudQuota> &quota)
{
    if (std::exchange(m_quota, quota) != quota)
        Q_EMIT quotaChanged();
}

QCoro::Task<> UsageStore::refresh()
{
    if (!m_auth || !m_auth->isSignedIn())
        clear();
    co_return;
}
