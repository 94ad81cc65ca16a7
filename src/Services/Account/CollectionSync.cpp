#include "Services/Account/CollectionSync.h"

#include "Foundation/Clock.h"
#include "Foundation/DecodingError.h"
#include "Foundation/Logger.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/BackendExchange.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Auth/AuthClient.h"

#include <chrono>

namespace {

const QString failure = QString::fromLatin1(CollectionSync::syncFailedLog) + u": %1"_qs;

} // namespace

CollectionSync::CollectionSync(AuthClient &auth, AccountStore &store, Clock &clock, HTTPClient http, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_store(store)
    , m_clock(clock)
    , m_http(std::move(http))
    , m_calendar(&Calendar::current)
{
    // A refresh naming the account by a new address is not a change of account: the push under
    // way is still its own.
    connect(&m_auth, &AuthClient::accountChanged, this, [this] { ++m_sessionGeneration; });
}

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
    // From here on the sync runs to its end: cancelling the token stops only the sleep, so that
    // a push under way is never abandoned with its reply unapplied.
    co_await self->sync();
}

QCoro::Task<bool> CollectionSync::sync()
{
    ++m_syncCount;
    if (!m_auth.isSignedIn())
        co_return false;
    const std::optional<QString> email = m_auth.email();
    if (!email || email->isEmpty())
        co_return false;
    if (m_localData)
        m_localData->accountSignedIn(*email, m_store);
    if (m_syncing)
        co_return false;
    // Tested and set before anything waits, so that a second call meanwhile returns above.
    m_syncing = true;
    const QPointer<CollectionSync> self(this);
    const bool applied = co_await exchange(*email);
    if (self)
        m_syncing = false;
    co_return applied;
}

QCoro::Task<bool> CollectionSync::exchange(QString email)
{
    const QPointer<CollectionSync> self(this);
    const quint64 session = m_sessionGeneration;
    const std::optional<QMap<QString, QString>> headers = co_await m_auth.authorizedHeaders();
    // Headers of another session would carry this account's counters to someone else.
    if (!self || !headers || m_sessionGeneration != session)
        co_return false;

    m_store.prepareCollectionSync(email);
    const std::optional<CollectionPush> push = m_store.collectionPush(m_calendar());
    if (!push)
        co_return false;
    const std::shared_ptr<Account> account = m_store.account();
    const std::optional<QString> boundTo = account->collectionAccount();

    // The backend counts a push as it receives it, and nothing tells it one sent again: its words
    // leave the unsynced count in the store's file before it goes, so that however this run ends
    // (a kill included) no later launch pushes them a second time. Missing words are better than
    // words counted twice. A store that refuses that save holds neither the words nor their
    // sessions: nothing goes.
    if (!m_store.acknowledgePushedWords(push->wordsDelta)) {
        qCWarning(Logger::account) << notStoredLog;
        co_return false;
    }
    HTTPRequest request = BackendExchange::signedInRequest(m_auth.functionURL(QStringLiteral("collection")), "POST",
        20.0, { { "Content-Type", "application/json" } }, *headers);
    request.body = push->body();
    m_underWay.reset(new PushUnderWay { push->wordsDelta, false, session, account, boundTo, {} });
    const PushUnderWay *const mine = m_underWay.get();
    request.onBodySent = [self, mine] {
        if (self && self->m_underWay.get() == mine)
            self->m_underWay->sent = true;
    };
    const std::optional<HTTPReply> reply = co_await BackendExchange::send(m_http, std::move(request), failure);
    // A push given up at the end of the run has been settled already.
    if (!self || m_underWay.get() != mine)
        co_return false;
    // Released once this step, which runs to its end without waiting, has stored the reply.
    const std::unique_ptr<PushUnderWay> answered = std::move(m_underWay);
    // A push refused by an answer, or that never went out whole, gives its words back to the
    // next one; one that went out and was never answered was counted.
    const auto notTaken = [&] {
        giveBack(*answered);
        return false;
    };
    if (!reply)
        co_return answered->sent ? false : notTaken();
    if (reply->response.statusCode != 200)
        co_return notTaken();

    CollectionReply decoded;
    try {
        decoded = CollectionReply::decode(reply->body);
    } catch (const DecodingError &error) {
        qCCritical(Logger::account).noquote() << failure.arg(error.errorDescription());
        co_return notTaken();
    }

    // The totals belong to the account the push was bound to. After a sign-out, a sign-in, or
    // another account's clean start they would land on counters that are no longer that
    // account's.
    if (!stillBound(session, account, boundTo)) {
        qCWarning(Logger::account) << replyDroppedLog;
        co_return false;
    }
    m_store.applyCollection(decoded, 0, m_calendar());
    co_return true;
}

void CollectionSync::giveBack(const PushUnderWay &push)
{
    if (stillBound(push.session, push.account, push.boundTo)) {
        m_store.returnPushedWords(push.words);
        return;
    }
    // Signed out, or another account's counters here now: no backend has these words, and they
    // wait for their account's next sign-in.
    if (push.boundTo)
        m_store.keepWordsFor(*push.boundTo, push.words);
}

bool CollectionSync::stillBound(
    quint64 session, const std::shared_ptr<Account> &account, const std::optional<QString> &boundTo) const
{
    return m_sessionGeneration == session && m_auth.isSignedIn() && m_store.account() == account
        && (account->collectionAccount() == boundTo || m_store.isSameAccount(account->collectionAccount(), boundTo));
}

void CollectionSync::giveUpPushUnderWay()
{
    const std::unique_ptr<PushUnderWay> given = std::move(m_underWay);
    if (!given)
        return;
    if (!given->sent) {
        qCInfo(Logger::account) << "Ended before the collection push went out; its words wait for the next push";
        giveBack(*given);
        return;
    }
    // Its words left the unsynced count before it went; the log names a push of the account still
    // signed in.
    if (stillBound(given->session, given->account, given->boundTo))
        qCWarning(Logger::account, "%s", unansweredPushLog);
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
