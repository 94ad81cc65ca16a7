/*
 * Puts sessions into the keyring and reads them back in two forms: one item with both tokens
 * encoded together, or one item for each token. Keyring calls go through answered(), which turns a
 * failure into an exception, while an absent item comes back as no value. Signing in stores a
 * session first and then writes settings that name the same user.
 */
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
        // The exception is made from the code alone, so the message is printed before it is lost.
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
    // Both items go, whichever form was stored: a refresh token left behind would be picked up by
    // session() once the access item held a bare token.
    answered(SecretStore::system().remove(KeychainStore::service(), AuthClient::accessTokenAccount));
    answered(SecretStore::system().remove(KeychainStore::service(), AuthClient::refreshTokenAccount));
}

QString DesktopAccount::accessToken(qint64 secondsAhead) const
{
    // The expiry is an absolute time in seconds, so 3600 gives a token good for an hour and -60
    // one that ran out a minute ago.
    return QString::fromLatin1(BackendDouble::jwt(m_email, QDateTime::currentSecsSinceEpoch() + secondsAhead));
}

QString DesktopAccount::keepSession(qint64 secondsAhead)
{
    const QString refresh = m_backend.issueRefreshToken();
    store(AuthClient::accessTokenAccount, SessionTokens { accessToken(secondsAhead), refresh }.encoded());
    return refresh;
}

QString DesktopAccount::keepSessionOfEarlierForm(qint64 secondsAhead)
{
    const QString refresh = m_backend.issueRefreshToken();
    // The bare token has no refresh token beside it; session() reads the second item only when
    // decode() gives nothing for the first.
    store(AuthClient::accessTokenAccount, accessToken(secondsAhead));
    store(AuthClient::refreshTokenAccount, refresh);
    return refresh;
}

void DesktopAccount::keepAccessToken(qint64 secondsAhead)
{
    const QString access = accessToken(secondsAhead);
    // The stored item decides the form. A pair is encoded again with its old refresh token;
    // anything else, a missing item included, becomes a bare token, and the refresh token's own
    // item is not touched.
    const std::optional<QByteArray> kept = item(AuthClient::accessTokenAccount);
    const std::optional<SessionTokens> pair = kept ? SessionTokens::decode(QString::fromUtf8(*kept)) : std::nullopt;
    store(AuthClient::accessTokenAccount, pair ? SessionTokens { access, pair->refreshToken }.encoded() : access);
}

std::optional<QByteArray> DesktopAccount::item(const QString &account)
{
    const SecretStore::Result result = answered(SecretStore::system().read(KeychainStore::service(), account));
    // A missing item is an ordinary answer here; a failed read has already thrown in answered().
    if (result.outcome == SecretStore::Result::Outcome::notFound)
        return std::nullopt;
    return result.data;
}

std::optional<SessionTokens> DesktopAccount::session()
{
    const std::optional<QByteArray> access = item(AuthClient::accessTokenAccount);
    if (!access)
        return std::nullopt;
    if (std::optional<SessionTokens> tokens = SessionTokens::decode(QString::fromUtf8(*access)))
        return tokens;
    SessionTokens earlier { QString::fromUtf8(*access), std::nullopt };
    if (const std::optional<QByteArray> refresh = item(AuthClient::refreshTokenAccount))
        earlier.refreshToken = QString::fromUtf8(*refresh);
    return earlier;
}

std::optional<QString> DesktopAccount::refreshToken()
{
    const std::optional<SessionTokens> tokens = session();
    // Nothing can mean two things: no session at all, or an access token stored without a refresh
    // token.
    return tokens ? tokens->refreshToken : std::nullopt;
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
    // These two keys replace what the settings held under them, and the other settings stay as
    // passed in. The session is already in the keyring at this point, and it stays there when
    // writing the settings fails.
    settings.insert(QStringLiteral("localDataOwner"), m_email);
    settings.insert(QStringLiteral("shortcutPromptedAccounts"), QJsonArray { m_email });
    return tavro.writeSettings(QJsonDocument(settings).toJson());
}

QProcessEnvironment DesktopAccount::reaching(const BackendDouble &backend)
{
    // Starts empty rather than from the system's environment, so the result holds just these two
    // variables.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("SUPABASE_URL"), backend.baseURL().toString());
    environment.insert(QStringLiteral("SUPABASE_ANON_KEY"), QStringLiteral("anon-key"));
    return environment;
}
