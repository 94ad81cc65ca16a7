#include "support/DesktopAccount.h"

#include "Platform/SecretStore.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Security/KeychainError.h"
#include "Services/Security/KeychainStore.h"
#include "support/AwaitTask.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The test desktop's keyring as the program sees it, each answer waited for however long it takes
// (within awaitTask's bound): a loaded machine may keep the daemon past the program's own limit,
// and the test's own setting up is no test of that. A failure throws as the program's store does.
SecretStore::Result answered(QCoro::Task<SecretStore::Result> work)
{
    SecretStore::Result result = awaitTask(std::move(work), 120000);
    if (result.outcome == SecretStore::Result::Outcome::failed) {
        qWarning().noquote() << "The test desktop's keyring failed:" << result.message;
        throw KeychainError::operationFailed(result.code);
    }
    return result;
}

void store(const QString &account, const QString &text)
{
    answered(SecretStore::system().write(KeychainStore::service(), account, text));
}

} // namespace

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
    answered(SecretStore::system().remove(KeychainStore::service(), AuthClient::accessTokenAccount));
    answered(SecretStore::system().remove(KeychainStore::service(), AuthClient::refreshTokenAccount));
}

QString DesktopAccount::keepSession(qint64 secondsAhead)
{
    keepAccessToken(secondsAhead);
    const QString refresh = m_backend.issueRefreshToken();
    store(AuthClient::refreshTokenAccount, refresh);
    return refresh;
}

void DesktopAccount::keepAccessToken(qint64 secondsAhead)
{
    const QByteArray token = BackendDouble::jwt(m_email, QDateTime::currentSecsSinceEpoch() + secondsAhead);
    store(AuthClient::accessTokenAccount, QString::fromLatin1(token));
}

std::optional<QString> DesktopAccount::refreshToken()
{
    const SecretStore::Result result
        = answered(SecretStore::system().read(KeychainStore::service(), AuthClient::refreshTokenAccount));
    if (result.outcome == SecretStore::Result::Outcome::notFound)
        return std::nullopt;
    return QString::fromUtf8(result.data);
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
