#include "Services/Usage/UsageStore.h"

#include "Foundation/Clock.h"
#include "Foundation/DecodingError.h"
#include "Foundation/Logger.h"
#include "Services/Account/BackendExchange.h"
#include "Services/Auth/AuthClient.h"

namespace {

// The body of a successful reply: {"quota": <allowance record>}.
CloudQuota decodeReply(const QByteArray &body)
{
    const QJsonObject object = BackendExchange::jsonObject(body);
    if (!object.contains(u"quota"))
        throw DecodingError(QStringLiteral("\"quota\" is missing"));
    const std::optional<CloudQuota> quota = CloudQuota::fromJSON(object.value(u"quota"));
    if (!quota)
        throw DecodingError(QStringLiteral("\"quota\" is not an allowance record"));
    return *quota;
}

const QString failure = QString::fromLatin1(UsageStore::refreshFailedLog) + u": %1"_qs;

} // namespace

UsageStore::UsageStore(QObject *parent)
    : UsageStore(HTTPClient::shared(), parent)
{ }

UsageStore::UsageStore(HTTPClient http, QObject *parent)
    : UsageStore(std::move(http), Clock::system(), parent)
{ }

UsageStore::UsageStore(HTTPClient http, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_http(std::move(http))
    , m_clock(clock)
{ }

void UsageStore::setAuth(AuthClient *auth)
{
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = auth;
    ++m_sessionGeneration;
    if (!auth)
        return;
    // A refresh of the session's tokens keeps its account: the reply to a request made before it
    // is still that account's allowance.
    connect(auth, &AuthClient::accountChanged, this, [this] {
        ++m_sessionGeneration;
        m_retried = 0;
    });
}

void UsageStore::clear()
{
    ++m_sessionGeneration;
    setQuota(std::nullopt);
}

void UsageStore::setQuota(const std::optional<CloudQuota> &quota)
{
    if (std::exchange(m_quota, quota) != quota)
        Q_EMIT quotaChanged();
}

std::function<void(const CloudQuota &)> UsageStore::reportForCurrentSession()
{
    return [self = QPointer<UsageStore>(this), session = m_sessionGeneration](const CloudQuota &quota) {
        QMetaObject::invokeMethod(
            self.get(),
            [self, session, quota] {
                if (!self)
                    return;
                if (self->m_sessionGeneration != session) {
                    qCWarning(Logger::account) << allowanceDroppedLog;
                    return;
                }
                self->setQuota(quota);
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<> UsageStore::retryLater(QPointer<UsageStore> self, quint64 session)
{
    const bool reached = co_await self->m_clock.sleep(retryDelay);
    if (!reached || !self)
        co_return;
    // Only for the account it was asked for, and only while nothing newer answered.
    if (self->m_sessionGeneration == session && !self->m_quota)
        co_await self->refresh();
}

QCoro::Task<> UsageStore::refresh(CancelToken token)
{
    const QPointer<UsageStore> self(this);
    const QPointer<AuthClient> auth = m_auth;
    if (!auth || !auth->isSignedIn()) {
        clear();
        co_return;
    }
    const quint64 session = m_sessionGeneration;
    // The allowance of one account must never be shown to the next one.
    const auto sessionChanged = [&] {
        if (m_sessionGeneration == session)
            return false;
        qCWarning(Logger::account) << usageDroppedLog;
        return true;
    };
    const std::optional<QMap<QString, QString>> headers = co_await auth->authorizedHeaders();
    if (!self || token.isCancelled())
        co_return;
    if (!auth || !auth->isSignedIn()) {
        clear();
        co_return;
    }
    // Still signed in without headers: the keyring did not answer in time, or a refresh of the
    // tokens failed for now. The account is the same, and so is its allowance: forgetting it would
    // show none, and moving the session on would drop the reply of a refresh under way for it.
    if (!headers) {
        if (!m_quota && m_retried < retries) {
            ++m_retried;
            retryLater(this, session);
        }
        co_return;
    }
    if (sessionChanged())
        co_return;

    const std::optional<HTTPReply> reply = co_await BackendExchange::send(m_http,
        BackendExchange::signedInRequest(auth->functionURL(QStringLiteral("usage")), "GET", 15.0, {}, *headers),
        failure);
    if (!reply || !self || token.isCancelled() || sessionChanged())
        co_return;
    // An error status (a rejected session included) keeps what is known; signing out over it
    // is the sign-in client's business.
    if (reply->response.statusCode < 200 || reply->response.statusCode > 299)
        co_return;
    try {
        setQuota(decodeReply(reply->body));
        m_retried = 0;
    } catch (const DecodingError &error) {
        qCCritical(Logger::account).noquote() << failure.arg(error.errorDescription());
    }
}
