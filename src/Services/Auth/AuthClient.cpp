#include "Services/Auth/AuthClient.h"

#include "Models/Logger.h"

#include <QtGlobal>

namespace {
// Builds without a backend leave these empty: no sign-in is asked for and everything runs on
// this computer.
constexpr const char *builtInURL = "";
constexpr const char *builtInAnonKey = "";

const QUrl placeholderURL(QStringLiteral("https://backend.invalid"));
} // namespace

AuthClient::Configuration AuthClient::configuration()
{
    Configuration configuration { QString::fromUtf8(builtInURL), QString::fromUtf8(builtInAnonKey) };
    if (qEnvironmentVariableIsSet("SUPABASE_URL"))
        configuration.url = qEnvironmentVariable("SUPABASE_URL");
    if (qEnvironmentVariableIsSet("SUPABASE_ANON_KEY"))
        configuration.anonKey = qEnvironmentVariable("SUPABASE_ANON_KEY");
    return configuration;
}

AuthClient::AuthClient(HTTPClient &http, QObject *parent)
    : AuthClient(http, configuration(), parent)
{ }

AuthClient::AuthClient(HTTPClient &http, const Configuration &configuration, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_baseURL(placeholderURL)
    , m_anonKey(configuration.anonKey.trimmed())
{
    const QString text = configuration.url.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    const bool hasHost = url.isValid() && !url.host().isEmpty();
    if (hasHost)
        m_baseURL = url;
    else if (!text.isEmpty())
        qCWarning(Logger::auth) << "Ignoring malformed SUPABASE_URL; auth disabled";
    m_isConfigured = hasHost && !m_anonKey.isEmpty();
}

QCoro::Task<std::optional<QMap<QString, QString>>> AuthClient::authorizedHeaders()
{
    if (!m_accessToken)
        co_return std::nullopt;
    co_return QMap<QString, QString> { { QStringLiteral("apikey"), m_anonKey },
        { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *m_accessToken } };
}

QCoro::Task<QMap<QString, QString>> AuthClient::headersAllowingAnonymous()
{
    if (auto headers = co_await authorizedHeaders())
        co_return *headers;
    if (!m_anonKey.isEmpty())
        co_return QMap<QString, QString> { { QStringLiteral("apikey"), m_anonKey } };
    co_return {};
}

void AuthClient::signOut()
{
    const bool wasSignedIn = isSignedIn();
    m_accessToken.reset();
    if (std::exchange(m_email, std::nullopt))
        Q_EMIT emailChanged();
    if (wasSignedIn)
        Q_EMIT isSignedInChanged();
}
