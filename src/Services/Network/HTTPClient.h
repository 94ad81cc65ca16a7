#pragma once

#include "Foundation/CancelToken.h"
#include "Services/Network/HTTPError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <functional>

class QNetworkAccessManager;

using HTTPHeaders = QMap<QString, QString>;

// A prepared request: what is sent is exactly what is here.
struct HTTPRequest
{
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Seconds the transfer may stall before it fails as timed out.
    double timeout = 60.0;
    // Called once the whole body has gone out on the connection, before the reply: from then on
    // the server may act on the request even when its reply never arrives.
    std::function<void()> onBodySent;

    void setHeader(const QByteArray &name, const QByteArray &value);
};

struct HTTPResponse
{
    int statusCode = 0;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
};

struct HTTPReply
{
    QByteArray body;
    HTTPResponse response;
};

// The small HTTP client shared by sign-in and cloud transcription. It never retries and keeps
// no state between requests. Failures are thrown: URLError for the transport, HTTPError for a
// reply that is not HTTP (and, through ensureSuccess, for an unsuccessful status).
class HTTPClient
{
public:
    explicit HTTPClient(QNetworkAccessManager *session);

    // The process-wide client, over one network access manager of the main thread.
    static HTTPClient &shared();

    // Sends the request and gives body and reply whatever the status. When `token` fires
    // first, the transfer is abandoned and URLError "cancelled" is thrown.
    QCoro::Task<HTTPReply> data(HTTPRequest request, CancelToken token = {}) const;
    // A JSON POST of `payload` with "User-Agent" "Tavro/1.0", "Content-Type"
    // "application/json", then `headers` (which may replace either).
    QCoro::Task<HTTPReply> post(QUrl url, QJsonValue payload, HTTPHeaders headers, double timeout) const;
    QCoro::Task<HTTPReply> post(QUrl url, QByteArray jsonBody, HTTPHeaders headers, double timeout) const;

    // Throws HTTPError unless the status is from 200 to 299.
    static void ensureSuccess(const HTTPResponse &response, const QByteArray &body);

    QNetworkAccessManager *session() const { return m_session; }

private:
    QPointer<QNetworkAccessManager> m_session;
};
