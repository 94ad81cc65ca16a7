#include "Services/Network/HTTPClient.h"

#include "Foundation/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <QCoroNetworkReply>

#include <memory>

void HTTPRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({ name, value });
}

QByteArray HTTPResponse::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

namespace {

URLError urlErrorFor(QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    URLError::Code code = URLError::Code::other;
    // Qt ends a transfer that stalls past its transfer time-out as "cancelled"; a cancel token
    // that aborted the transfer is told apart before this is asked, so that is the time-out.
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
        code = URLError::Code::timedOut;
    } else {
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            code = URLError::Code::cannotConnectToHost;
            break;
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
            code = URLError::Code::notConnectedToInternet;
            break;
        case QNetworkReply::SslHandshakeFailedError:
            code = URLError::Code::secureConnectionFailed;
            break;
        default:
            break;
        }
    }
    const QString description
        = code == URLError::Code::timedOut ? QStringLiteral("The request timed out.") : reply->errorString();
    return URLError(code, error, description);
}

URLError cancelledError()
{
    return URLError(
        URLError::Code::cancelled, QNetworkReply::OperationCanceledError, QStringLiteral("The request was cancelled."));
}

} // namespace

HTTPClient::HTTPClient(QNetworkAccessManager *session)
    : m_session(session)
{ }

HTTPClient &HTTPClient::shared()
{
    static auto *manager = new QNetworkAccessManager;
    static HTTPClient &client = *new HTTPClient(manager);
    return client;
}

QCoro::Task<HTTPReply> HTTPClient::data(HTTPRequest request, CancelToken token) const
{
    if (!m_session || token.isCancelled())
        throw cancelledError();
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setTransferTimeout(int(request.timeout * 1000));
    // A redirect is the reply, never followed: following it would carry the request's secrets
    // (tokens, audio, text) to an address nobody configured, and take that host's answer as
    // the backend's. Its 3xx status fails like any other unsuccessful one.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *sent = nullptr;
    if (request.method == "GET" && request.body.isEmpty())
        sent = m_session->get(networkRequest);
    else if (request.method == "POST")
        sent = m_session->post(networkRequest, request.body);
    else
        sent = m_session->sendCustomRequest(networkRequest, request.method, request.body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(sent, [](QNetworkReply *r) { r->deleteLater(); });
    if (request.onBodySent && !request.body.isEmpty()) {
        QObject::connect(sent, &QNetworkReply::uploadProgress, sent,
            [onBodySent = request.onBodySent, told = false](qint64 bytesSent, qint64 bytesTotal) mutable {
                if (!told && bytesTotal > 0 && bytesSent >= bytesTotal) {
                    told = true;
                    onBodySent();
                }
            });
    }
    // Cancellation may come from any thread: the transfer is aborted on the reply's own.
    const QPointer<QNetworkReply> guard(sent);
    const int cancelCallback = token.onCancel([guard] {
        if (QNetworkReply *target = guard.data()) {
            QMetaObject::invokeMethod(
                target,
                [guard] {
                    if (guard)
                        guard->abort();
                },
                Qt::QueuedConnection);
        }
    });
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    token.removeCallback(cancelCallback);
    if (token.isCancelled() && reply->error() == QNetworkReply::OperationCanceledError)
        throw cancelledError();

    // The status decides first: an HTTP reply with a status of 404 or 500 is a reply, not a
    // transport failure, whatever Qt's own error code says. Qt never gives a status an error of
    // the connection group (below 100), so such an error means the connection failed after the
    // status arrived (a stalled or cut-off body): that is the transport's failure.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const bool connectionFailed = error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
    if (!status.isValid() || connectionFailed) {
        if (error != QNetworkReply::NoError)
            throw urlErrorFor(reply.get());
        throw HTTPError::nonHTTPResponse();
    }

    HTTPReply result;
    result.body = reply->readAll();
    result.response.statusCode = status.toInt();
    result.response.url = reply->url();
    for (const auto &pair : reply->rawHeaderPairs())
        result.response.headers.append(pair);
    qCDebug(Logger::network).noquote()
        << QStringLiteral("HTTP %1 %2").arg(result.response.statusCode).arg(request.url.host() + request.url.path());
    co_return result;
}

QCoro::Task<HTTPReply> HTTPClient::post(QUrl url, QJsonValue payload, HTTPHeaders headers, double timeout) const
{
    QByteArray body;
    if (payload.isObject())
        body = QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact);
    else if (payload.isArray())
        body = QJsonDocument(payload.toArray()).toJson(QJsonDocument::Compact);
    else {
        // A lone value: encode it inside an array and take the array's brackets off.
        body = QJsonDocument(QJsonArray { payload }).toJson(QJsonDocument::Compact);
        body = body.mid(1, body.size() - 2);
    }
    co_return co_await post(std::move(url), std::move(body), std::move(headers), timeout);
}

QCoro::Task<HTTPReply> HTTPClient::post(QUrl url, QByteArray jsonBody, HTTPHeaders headers, double timeout) const
{
    HTTPRequest request;
    request.url = std::move(url);
    request.method = "POST";
    request.timeout = timeout;
    request.body = std::move(jsonBody);
    request.setHeader("User-Agent", "Tavro/1.0");
    request.setHeader("Content-Type", "application/json");
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setHeader(it.key().toUtf8(), it.value().toUtf8());
    co_return co_await data(std::move(request));
}

void HTTPClient::ensureSuccess(const HTTPResponse &response, const QByteArray &body)
{
    const int status = response.statusCode;
    if (status >= 200 && status <= 299)
        return;
    std::optional<QString> text;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(body);
    if (!decoder.hasError())
        text = decoded;
    if (status >= 400 && status <= 499)
        throw HTTPError::clientError(status, text);
    throw HTTPError::serverError(status, text);
}
