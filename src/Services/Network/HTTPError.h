#pragma once

#include "Foundation/LocalizedError.h"

#include <QNetworkReply>
#include <QString>

#include <optional>

// An HTTP reply whose status is not a success, or a reply that is not HTTP at all.
class HTTPError : public LocalizedError
{
public:
    enum class Kind { clientError, serverError, nonHTTPResponse };

    static HTTPError clientError(int statusCode, std::optional<QString> body);
    static HTTPError serverError(int statusCode, std::optional<QString> body);
    static HTTPError nonHTTPResponse();

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    // The reply body as UTF-8 text; absent when it is not valid UTF-8. Never part of the
    // description.
    const std::optional<QString> &body() const { return m_body; }

    QString errorDescription() const override;

private:
    HTTPError(Kind kind, int statusCode, std::optional<QString> body);
    Kind m_kind;
    int m_statusCode = 0;
    std::optional<QString> m_body;
};

// A failure of the transport itself (no connection, time-out, cancellation), passed through
// unchanged by the HTTP client.
class URLError : public LocalizedError
{
public:
    enum class Code { notConnectedToInternet, cannotConnectToHost, timedOut, cancelled, secureConnectionFailed, other };

    URLError(Code code, QNetworkReply::NetworkError qtError, QString description);
    Code code() const { return m_code; }
    QNetworkReply::NetworkError networkError() const { return m_qtError; }
    QString errorDescription() const override { return m_description; }

private:
    Code m_code;
    QNetworkReply::NetworkError m_qtError;
    QString m_description;
};
