#pragma once

#include "Services/Auth/CloudAuthorizing.h"

// The account client as the cloud services see it, set by the test: signed in or not, whether
// a token can be had, which backend address and which public client key. Counts how often the
// headers were asked for.
class FakeCloudAuth final : public CloudAuthorizing
{
public:
    explicit FakeCloudAuth(QUrl baseURL = QUrl(QStringLiteral("http://127.0.0.1:9")))
        : m_baseURL(std::move(baseURL))
    { }

    bool isSignedIn() const override { return m_signedIn; }
    bool isConfigured() const override
    {
        return m_baseURL.isValid() && !m_baseURL.host().isEmpty() && !m_anonKey.isEmpty();
    }
    QUrl baseURL() const override { return m_baseURL; }

    // "Bearer <token>" and the public key while signed in with a token; nothing otherwise.
    QCoro::Task<std::optional<QMap<QString, QString>>> authorizedHeaders() override
    {
        ++m_headerRequests;
        if (!m_signedIn || m_accessToken.isEmpty())
            co_return std::nullopt;
        QMap<QString, QString> headers { { QStringLiteral("Authorization"),
            QStringLiteral("Bearer ") + m_accessToken } };
        if (!m_anonKey.isEmpty())
            headers.insert(QStringLiteral("apikey"), m_anonKey);
        co_return headers;
    }

    QCoro::Task<QMap<QString, QString>> headersAllowingAnonymous() override
    {
        if (const auto headers = co_await authorizedHeaders())
            co_return *headers;
        if (m_anonKey.isEmpty())
            co_return QMap<QString, QString>();
        co_return QMap<QString, QString> { { QStringLiteral("apikey"), m_anonKey } };
    }

    void setSignedIn(bool signedIn) { m_signedIn = signedIn; }
    // An empty token stands for a session that could not be refreshed: still signed in, but
    // no headers.
    void setAccessToken(const QString &token) { m_accessToken = token; }
    void setAnonKey(const QString &key) { m_anonKey = key; }
    void setBaseURL(const QUrl &url) { m_baseURL = url; }

    int headerRequests() const { return m_headerRequests; }

private:
    QUrl m_baseURL;
    bool m_signedIn = true;
    QString m_accessToken = QStringLiteral("access-token");
    QString m_anonKey = QStringLiteral("anon-key");
    int m_headerRequests = 0;
};
