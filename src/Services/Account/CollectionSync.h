#pragma once

#include "Platform/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class AccountStore;
class AuthClient;
class Clock;
#include "Services/Account/LocalDataGuard.h"

// Keeps the account's collection counters in step with the backend's copy. The exchange itself
// comes with the collection screens; until then a sync has nothing to exchange and reports
// false. Main thread.
class CollectionSync final : public QObject
{
    Q_OBJECT
public:
    CollectionSync(AuthClient &auth, AccountStore &store, Clock &clock, QObject *parent = nullptr);
    ~CollectionSync() override;

    LocalDataGuard *localData() const { return m_localData; }
    void setLocalData(LocalDataGuard *guard) { m_localData = guard; }

    // Syncs `seconds` from now; a newer call replaces a sync still waiting.
    void scheduleSync(double seconds);
    // One sync at a time; true when the counters were exchanged.
    QCoro::Task<bool> sync();
    // Syncs when the last activation sync is more than a minute ago.
    void syncOnActivation();

    int syncCount() const { return m_syncCount; }

private:
    static QCoro::Task<> syncLater(QPointer<CollectionSync> self, double seconds, CancelToken token);
    static QCoro::Task<> runSync(QPointer<CollectionSync> self);

    AuthClient &m_auth;
    AccountStore &m_store;
    Clock &m_clock;
    QPointer<LocalDataGuard> m_localData;
    std::shared_ptr<CancelSource> m_pending;
    std::optional<double> m_lastActivationSync; // monotonic seconds
    bool m_syncing = false;
    int m_syncCount = 0;
};
