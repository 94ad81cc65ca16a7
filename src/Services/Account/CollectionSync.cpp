#include "Services/Account/CollectionSync.h"

#include "Platform/Clock.h"
#include "Services/Account/AccountStore.h"
#include "Services/Auth/AuthClient.h"

#include <chrono>

CollectionSync::CollectionSync(AuthClient &auth, AccountStore &store, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_store(store)
    , m_clock(clock)
{ }

CollectionSync::~CollectionSync()
{
    if (m_pending)
        m_pending->cancel();
}

void CollectionSync::scheduleSync(double seconds)
{
    if (m_pending)
        m_pending->cancel();
    m_pending = std::make_shared<CancelSource>();
    syncLater(this, seconds, m_pending->token());
}

QCoro::Task<> CollectionSync::syncLater(QPointer<CollectionSync> self, double seconds, CancelToken token)
{
    const auto delay = std::chrono::milliseconds(qRound64(seconds * 1000));
    const bool reached = co_await self->m_clock.sleep(delay, token);
    if (!reached || !self || token.isCancelled())
        co_return;
    co_await self->sync();
}

QCoro::Task<bool> CollectionSync::sync()
{
    if (m_syncing)
        co_return false;
    ++m_syncCount;
    if (!m_auth.isSignedIn() || !m_auth.email())
        co_return false;
    m_syncing = true;
    m_store.prepareCollectionSync(*m_auth.email());
    m_syncing = false;
    co_return false;
}

void CollectionSync::syncOnActivation()
{
    const double now = m_clock.monotonicSeconds();
    if (m_lastActivationSync && now - *m_lastActivationSync <= 60.0)
        return;
    m_lastActivationSync = now;
    runSync(this);
}

QCoro::Task<> CollectionSync::runSync(QPointer<CollectionSync> self)
{
    if (self)
        co_await self->sync();
}
