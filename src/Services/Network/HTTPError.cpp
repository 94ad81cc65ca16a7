/*
 * Builds the HTTP and transport errors and words the HTTP ones for a reader. An HTTPError is made
 * through its three static functions, and the kind they set picks the sentence in
 * errorDescription.
 */
#include "Services/Network/HTTPError.h"

HTTPError::HTTPError(Kind kind, int statusCode, std::optional<QString> body)
    : m_kind(kind)
    , m_statusCode(statusCode)
    , m_body(std::move(body))
{ }

HTTPError HTTPError::clientError(int statusCode, std::optional<QString> body)
{
    return HTTPError(Kind::clientError, statusCode, std::move(body));
}

// HTTPClient::ensureSuccess uses this for each failing status outside 400 to 499, so a 302 gets
// the server's wording too.
HTTPError HTTPError::serverError(int statusCode, std::optional<QString> body)
{
    return HTTPError(Kind::serverError, statusCode, std::move(body));
}

HTTPError HTTPError::nonHTTPResponse()
{
    return HTTPError(Kind::nonHTTPResponse, 0, std::nullopt);
}

QString HTTPError::errorDescription() const
{
    switch (m_kind) {
    case Kind::clientError:
        return QStringLiteral("The request was rejected (HTTP %1).").arg(m_statusCode);
    case Kind::serverError:
        return QStringLiteral("The server had a problem (HTTP %1). Please try again.").arg(m_statusCode);
    case Kind::nonHTTPResponse:
        break;
    }
    return QStringLiteral("Unexpected non-HTTP response.");
}

URLError::URLError(Code code, QNetworkReply::NetworkError qtError, QString description)
    : m_code(code)
    , m_qtError(qtError)
    , m_description(std::move(description))
{ }
