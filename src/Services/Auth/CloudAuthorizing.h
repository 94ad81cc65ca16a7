#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

// What the speech, rewriting and translation services and the anonymous counts need of the
// account client: whether a user is signed in, where the backend is, and the request headers.
class CloudAuthorizing
{
public:
    virtual ~CloudAuthorizing() = default;

    virtual bool isSignedIn() const = 0;
    // True when a backend address with a host and a public client key are configured.
    virtual bool isConfigured() const = 0;
    virtual QUrl baseURL() const = 0;
    // "Authorization" and "apikey" of the signed-in user, or nothing when signed out (or the
    // session could not be refreshed). Never throws.
    virtual QCoro::Task<std::optional<QMap<QString, QString>>> authorizedHeaders() = 0;
    // The signed-in headers when there are any; else "apikey" alone when a public client key is
    // configured; else none. Never throws.
    virtual QCoro::Task<QMap<QString, QString>> headersAllowingAnonymous() = 0;

    // baseURL followed by "functions/v1/<name>".
    QUrl functionURL(const QString &name) const;
};
