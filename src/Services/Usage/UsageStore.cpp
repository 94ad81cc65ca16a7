#include "Services/Usage/UsageStore.h"

#include "Models/DecodingError.h"
#include "Models/Logger.h"
#include "Services/Auth/AuthClient.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The body of a successful reply: {"quota": <allowance record>}.
CloudQuota decodeReply(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(parseError.errorString());
    if (!document.isObject())
        throw DecodingError(QStringLiteral("the reply is not a JSON object"));
    const QJsonObject object = document.object();
    if (!object.contains(u"quota"))
        throw DecodingError(QStringLiteral("\"quota\" is missing"));
    const std::optional<CloudQuota> quota = CloudQuota::fromJSON(object.value(u"quota"));
    if (!quota)
        throw DecodingError(QStringLiteral("\"quota\" is not an allowance record"));
    return *quota;
}

void logFailure(const QString &description)
{
    qCCritical(Logger::account).noquote() << QStringLiteral("Couldn't refresh usage: %1").arg(description);
}

} // namespace

UsageStore::UsageStore(QObject *parent)
    : UsageStore(HTTPClient::shared(), parent)
{ }

UsageStore::UsageStore(HTTPClient http, QObject *parent)
    : QObject(parent)
    , m_http(std::move(http))
{ }

void UsageStore::setQuota(const std::optional<CloudQuota> &quota)
{
    if (std::exchange(m_quota, quota) != quota)
        Q_EMIT quotaChanged();
}

QCoro::Task<> UsageStore::refresh()
{
    const QPointer<UsageStore> self(this);
    const QPointer<AuthClient> auth = m_auth;
    if (!auth || !auth->isSignedIn()) {
        clear();
        co_return;
    }
    const std::optional<QMap<QString, QString>> headers = co_await auth->authorizedHeaders();
    if (!self)
        co_return;
    if (!headers || !auth) {
        clear();
        co_return;
    }

    HTTPRequest request;
    request.url = auth->functionURL(QStringLiteral("usage"));
    request.method = "GET";
    request.timeout = 15.0;
    for (auto header = headers->cbegin(); header != headers->cend(); ++header)
        request.setHeader(header.key().toUtf8(), header.value().toUtf8());

    const HTTPClient http = m_http;
    HTTPReply reply;
    try {
        reply = co_await http.data(std::move(request));
    } catch (const URLError &error) {
        logFailure(error.errorDescription());
        co_return;
    } catch (const HTTPError &) {
        co_return; // not an HTTP reply
    }
    if (!self)
        co_return;
    // An error status (a rejected session included) keeps what is known; signing out over it
    // is the sign-in client's business.
    if (reply.response.statusCode < 200 || reply.response.statusCode > 299)
        co_return;
    try {
        setQuota(decodeReply(reply.body));
    } catch (const DecodingError &error) {
        logFailure(error.errorDescription());
    }
}
