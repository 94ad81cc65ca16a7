#include "support/BackendDouble.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

QByteArray BackendDouble::Request::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

QJsonObject BackendDouble::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

BackendDouble::BackendDouble(QObject *parent)
    : QAbstractHttpServer(parent)
{
    m_port = listen(QHostAddress::LocalHost, 0);
}

QUrl BackendDouble::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

BackendDouble::Reply BackendDouble::json(const QJsonObject &object, int status, int delayMs)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    reply.delayMs = delayMs;
    return reply;
}

BackendDouble::Reply BackendDouble::cleanupAnswer(const QJsonObject &answer, int status, int delayMs)
{
    return json(
        { { QStringLiteral("output_text"), QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)) } },
        status, delayMs);
}

void BackendDouble::setReply(const QString &endpoint, const Reply &reply)
{
    m_handlers.insert(endpoint, [reply](const Request &) { return reply; });
}

void BackendDouble::setHandler(const QString &endpoint, Handler handler)
{
    m_handlers.insert(endpoint, std::move(handler));
}

void BackendDouble::reset()
{
    m_handlers.clear();
    m_requests.clear();
}

QList<BackendDouble::Request> BackendDouble::requests(const QString &endpoint) const
{
    QList<Request> found;
    for (const Request &request : m_requests) {
        if (request.endpoint == endpoint)
            found.append(request);
    }
    return found;
}

bool BackendDouble::waitForRequests(const QString &endpoint, int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (requests(endpoint).size() < count) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

BackendDouble::Reply BackendDouble::defaultReply(const Request &request) const
{
    const QString &endpoint = request.endpoint;
    if (endpoint == u"auth/v1/otp")
        return json({});
    if (endpoint == u"auth/v1/verify" || endpoint == u"auth/v1/token") {
        return json({ { QStringLiteral("access_token"), QStringLiteral("access-token") },
            { QStringLiteral("refresh_token"), QStringLiteral("refresh-token") },
            { QStringLiteral("token_type"), QStringLiteral("bearer") }, { QStringLiteral("expires_in"), 3600 },
            { QStringLiteral("user"),
                QJsonObject { { QStringLiteral("email"), QStringLiteral("user@example.com") } } } });
    }
    if (endpoint == u"functions/v1/transcribe")
        return json({ { QStringLiteral("text"), QStringLiteral("Hello from the cloud.") } });
    if (endpoint == u"functions/v1/cleanup") {
        // The answer follows the schema the request names: a translation, or a rewrite.
        const QJsonObject format = request.json()[u"text"][u"format"].toObject();
        if (format.value(u"name").toString() == u"translation")
            return cleanupAnswer({ { QStringLiteral("translation"), QStringLiteral("Translated by the server.") } });
        return cleanupAnswer({ { QStringLiteral("text"), QStringLiteral("Rewritten by the server.") } });
    }
    if (endpoint.startsWith(u"functions/v1/"))
        return json({});
    Reply notFound;
    notFound.status = 404;
    notFound.body = "{\"error\":\"not found\"}";
    return notFound;
}

bool BackendDouble::handleRequest(const QHttpServerRequest &httpRequest, QTcpSocket *socket)
{
    Request request;
    switch (httpRequest.method()) {
    case QHttpServerRequest::Method::Get:
        request.method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        request.method = "POST";
        break;
    case QHttpServerRequest::Method::Put:
        request.method = "PUT";
        break;
    case QHttpServerRequest::Method::Delete:
        request.method = "DELETE";
        break;
    case QHttpServerRequest::Method::Patch:
        request.method = "PATCH";
        break;
    default:
        request.method = "OTHER";
        break;
    }
    QString path = httpRequest.url().path();
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    request.endpoint = path;
    request.query = httpRequest.query();
    request.headers = httpRequest.headers();
    request.body = httpRequest.body();
    m_requests.append(request);

    const auto handler = m_handlers.constFind(request.endpoint);
    const Reply reply = handler != m_handlers.constEnd() ? (*handler)(request) : defaultReply(request);

    // Written by hand rather than through a responder, so that a late answer to a client that
    // has given up (a time-out test) finds the socket gone and is simply dropped.
    const QPointer<QTcpSocket> target(socket);
    const auto respond = [target, reply] {
        if (!target || target->state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        out += "Content-Type: " + reply.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        out += "Connection: keep-alive\r\n\r\n";
        out += reply.body;
        target->write(out);
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, respond);
    else
        respond();
    return true;
}

void BackendDouble::missingHandler(const QHttpServerRequest &, QTcpSocket *) { }
