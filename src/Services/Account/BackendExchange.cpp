/*
 * Covers the three stages of a backend call. A caller builds its request with signedInRequest, may
 * still add a body or callback, and passes it to send, which does not look at the status of a
 * reply. Once the caller has checked that status, jsonObject turns the body into an object or
 * throws.
 */
#include "Services/Account/BackendExchange.h"

#include "Foundation/DecodingError.h"
#include "Foundation/Logger.h"

#include <QJsonDocument>

HTTPRequest BackendExchange::signedInRequest(const QUrl &url, const QByteArray &method, double timeout,
    const QList<QPair<QByteArray, QByteArray>> &ownHeaders, const QMap<QString, QString> &headers)
{
    HTTPRequest request;
    request.url = url;
    request.method = method;
    request.timeout = timeout;
    for (const auto &[name, value] : ownHeaders)
        request.setHeader(name, value);
    // Runs second, so where both lists name a header, the user's value is the last one set.
    for (auto header = headers.cbegin(); header != headers.cend(); ++header)
        request.setHeader(header.key().toUtf8(), header.value().toUtf8());
    return request;
}

QCoro::Task<std::optional<HTTPReply>> BackendExchange::send(HTTPClient http, HTTPRequest request, QString failure)
{
    try {
        co_return co_await http.data(std::move(request));
    } catch (const URLError &error) {
        qCCritical(Logger::account).noquote() << failure.arg(error.errorDescription());
    } catch (const HTTPError &) {
        // Not an HTTP reply: nothing to say about it.
    }
    co_return std::nullopt;
}

QJsonObject BackendExchange::jsonObject(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Tested first because a failed parse yields a null document, which isObject() would report as
    // a wrong type. A body of [1] parses and fails only the second test.
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(parseError.errorString());
    if (!document.isObject())
        throw DecodingError(QStringLiteral("the reply is not a JSON object"));
    return document.object();
}
