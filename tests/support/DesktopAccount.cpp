#include "support/DesktopAccount.h"

#include "Services/Auth/AuthClient.h"
#include "Services/Security/KeychainStore.h"
#include "support/AwaitTask.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

DesktopAccount::DesktopAccount(BackendDouble &backend, const QString &email)
    : m_backend(backend)
    , m_email(email)
{
    forget();
}

DesktopAccount::~DesktopAccount()
{
    forget();
}

void DesktopAccount::forget()
{
    awaitTask(KeychainStore::shared().deleteItem(AuthClient::accessTokenAccount));
    awaitTask(KeychainStore::shared().deleteItem(AuthClient::refreshTokenAccount));
}

QString DesktopAccount::keepSession(qint64 secondsAhead)
{
    keepAccessToken(secondsAhead);
    const QString refresh = m_backend.issueRefreshToken();
    awaitTask(KeychainStore::shared().set(refresh, AuthClient::refreshTokenAccount));
    return refresh;
}

void DesktopAccount::keepAccessToken(qint64 secondsAhead)
{
    const QByteArray token = BackendDouble::jwt(m_email, QDateTime::currentSecsSinceEpoch() + secondsAhead);
    awaitTask(KeychainStore::shared().set(QString::fromLatin1(token), AuthClient::accessTokenAccount));
}

std::optional<QString> DesktopAccount::refreshToken()
{
    return awaitTask(KeychainStore::shared().get(AuthClient::refreshTokenAccount));
}

bool DesktopAccount::signIn(FrontApplication::Program &tavro)
{
    return signInWith(tavro, tavro.settings());
}

bool DesktopAccount::signInWithCloudAccuracy(FrontApplication::Program &tavro)
{
    QJsonObject settings = tavro.settings();
    settings.insert(QStringLiteral("cloudAccuracyEnabled"), true);
    return signInWith(tavro, settings);
}

bool DesktopAccount::signInWith(FrontApplication::Program &tavro, QJsonObject settings)
{
    keepSession(3600);
    settings.insert(QStringLiteral("localDataOwner"), m_email);
    settings.insert(QStringLiteral("shortcutPromptedAccounts"), QJsonArray { m_email });
    return tavro.writeSettings(QJsonDocument(settings).toJson());
}

QProcessEnvironment DesktopAccount::reaching(const BackendDouble &backend)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("SUPABASE_URL"), backend.baseURL().toString());
    environment.insert(QStringLiteral("SUPABASE_ANON_KEY"), QStringLiteral("anon-key"));
    return environment;
}
