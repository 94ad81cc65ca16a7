#pragma once

#include "Foundation/Calendar.h"
#include "Foundation/CancelToken.h"
#include "Foundation/UnfinishedWork.h"
#include "Services/Network/HTTPClient.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class Account;
class AccountStore;
class AuthClient;
class Clock;
class LocalDataGuard;

// Keeps the account's collection counters (all-time words, streak, last day, specials, months,
// voices) in step with the backend's copy for the signed-in user: each sync posts what this
// computer adds to the "collection" function and merges the backend's totals into the account.
// One sync at a time; one instance for the life of the process. Main thread.
class CollectionSync final : public QObject
{
    Q_OBJECT
public:
    CollectionSync(AuthClient &auth, AccountStore &store, Clock &clock, HTTPClient http = HTTPClient::shared(),
        QObject *parent = nullptr);
    ~CollectionSync() override;

    LocalDataGuard *localData() const { return m_localData; }
    // Told the signed-in e-mail at every sync.
    void setLocalData(LocalDataGuard *guard) { m_localData = guard; }
    // The user's current calendar, asked at every sync (the system's unless set).
    void setCalendar(std::function<Calendar()> calendar) { m_calendar = std::move(calendar); }

    bool isSyncing() const { return m_syncing; }

    // Syncs `seconds` from now, replacing a scheduled sync that is still waiting. A sync that
    // has begun is never cancelled: its reply is applied.
    void scheduleSync(double seconds);
    // True only when a reply was received and applied. False when signed out, without an
    // e-mail, while another sync is under way, without request headers or account record, when
    // the store refuses to save the push's words leaving the unsynced count (all of these send
    // nothing), on a failure, on any status but 200, and for a reply that arrives
    // after the account changed. Never throws.
    QCoro::Task<bool> sync();
    // Syncs when the last activation sync started more than a minute ago.
    void syncOnActivation();

    static constexpr const char *unansweredPushLog
        = "Ended before the backend answered the collection push; its words count as synced";
    // A sync that failed, followed by ": " and why, and a reply that came for an account no
    // longer signed in.
    static constexpr const char *syncFailedLog = "Collection sync failed";
    static constexpr const char *replyDroppedLog
        = "Collection reply dropped: the account changed while the sync was under way";
    // A sync that sends nothing because the store would not save the words it was to push.
    static constexpr const char *notStoredLog = "Collection push held back: the store did not save its words";
    // The run ends: a push whose reply has not come is given up. The backend counts a push as it
    // receives it, so a push's words leave the unsynced count in the store before it goes, and
    // no later launch pushes them again, however this run ends (a kill included); a push refused
    // by an answer, or given up before it went out whole, gives them back (while the account it
    // was bound to is still the signed-in one). Until the end the reply of a push is waited for
    // as unfinished work, so that the totals it brings are stored.
    void giveUpPushUnderWay();

    // How often sync() was called, for tests.
    int syncCount() const { return m_syncCount; }

private:
    // The push whose reply is awaited: its words, whether its request went out whole, and the
    // account it was bound to.
    struct PushUnderWay
    {
        qint64 words = 0;
        bool sent = false;
        quint64 session = 0;
        std::shared_ptr<Account> account;
        std::optional<QString> boundTo;
        UnfinishedWork::Hold replying;
    };

    static QCoro::Task<> syncLater(QPointer<CollectionSync> self, double seconds, CancelToken token);
    static QCoro::Task<> runSync(QPointer<CollectionSync> self);
    QCoro::Task<bool> exchange(QString email);
    // Gives a push's words back to the unsynced count, or to the words waiting for its account.
    void giveBack(const PushUnderWay &push);
    // Whether the account a push was bound to is still the signed-in one, with the same counters.
    bool stillBound(
        quint64 session, const std::shared_ptr<Account> &account, const std::optional<QString> &boundTo) const;

    AuthClient &m_auth;
    AccountStore &m_store;
    Clock &m_clock;
    HTTPClient m_http;
    std::function<Calendar()> m_calendar;
    QPointer<LocalDataGuard> m_localData;
    // Cancels the sleep of the latest scheduled sync, not the sync it then starts.
    std::shared_ptr<CancelSource> m_pending;
    std::optional<double> m_lastActivationSync; // monotonic seconds
    bool m_syncing = false;
    // Moves on at every sign-in, sign-out or change of account (never at a new address of the same
    // account), so that a reply can tell whether the account it was asked for is still the
    // signed-in one.
    quint64 m_sessionGeneration = 0;
    int m_syncCount = 0;
    std::unique_ptr<PushUnderWay> m_underWay;
};
