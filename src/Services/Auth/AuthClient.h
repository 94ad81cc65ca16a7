#pragma once

#include "Services/Auth/CloudAuthorizing.h"

#include <QObject>
#include <QString>

#include <optional>

class HTTPClient;

// The backend account client: where the backend is, whether a user is signed in, and the
// headers of a request on that user's behalf. The backend address ("SUPABASE_URL") and public
// client key ("SUPABASE_ANON_KEY") are built in and can be overridden by environment variables
// of the same names. Sign-in itself (the e-mail code) comes with the account screens; until then
// the client stays signed out. Main thread only.
class AuthClient final : public QObject, public CloudAuthorizing
{
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(std::optional<QString> email READ email NOTIFY emailChanged)
public:
    struct Configuration
    {
        QString url;
        QString anonKey;
    };

    // The built-in configuration with the environment's overrides.
    static Configuration configuration();

    explicit AuthClient(HTTPClient &http, QObject *parent = nullptr);
    AuthClient(HTTPClient &http, const Configuration &configuration, QObject *parent = nullptr);

    bool isSignedIn() const override { return m_accessToken.has_value(); }
    std::optional<QString> email() const { return m_email; }
    bool isConfigured() const override { return m_isConfigured; }
    QUrl baseURL() const override { return m_baseURL; }
    QString anonKey() const { return m_anonKey; }

    QCoro::Task<std::optional<QMap<QString, QString>>> authorizedHeaders() override;
    // The signed-in headers, else only "apikey" when a key is configured, else none. Never throws.
    QCoro::Task<QMap<QString, QString>> headersAllowingAnonymous();

    // Forgets the session.
    void signOut();

Q_SIGNALS:
    void isSignedInChanged();
    void emailChanged();

private:
    HTTPClient &m_http;
    QUrl m_baseURL;
    QString m_anonKey;
    bool m_isConfigured = false;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_email;
};
