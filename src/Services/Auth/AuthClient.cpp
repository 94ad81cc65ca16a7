#include "Services/Auth/AuthClient.h"

#include "Foundation/Clock.h"
#include "Foundation/DecodingError.h"
#include "Foundation/Logger.h"
#include "Foundation/UnfinishedWork.h"
#include "Services/Account/NormalizedEmail.h"
#include "Services/Network/HTTPClient.h"
#include "Services/Network/HTTPError.h"
#include "Services/Security/KeychainError.h"
#include "Services/Security/KeychainStore.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>
#include <QtGlobal>

#include <QCoroSignal>

#include <utility>
#include <vector>

namespace {
// Builds without a backend leave these empty: no sign-in is asked for and everything runs on
// this computer.
constexpr const char *builtInURL = "";
constexpr const char *builtInAnonKey = "";

const QUrl placeholderURL(QStringLiteral("https://backend.invalid"));
constexpr double requestTimeout = 30.0;

bool isLoopback(const QString &host)
{
    return host == u"127.0.0.1" || host == u"::1" || host == u"localhost";
}

// One JSON value as compact text.
QByteArray encoded(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A compact JSON object whose members keep the given order.
QByteArray orderedObject(std::initializer_list<std::pair<QString, QJsonValue>> members)
{
    QByteArray body = "{";
    for (const auto &[key, value] : members) {
        if (body.size() > 1)
            body += ',';
        body += encoded(key) + ':' + encoded(value);
    }
    return body + '}';
}

// The request bodies, their members in this order.
QByteArray refreshBody(const QString &refreshToken)
{
    return orderedObject({ { QStringLiteral("refresh_token"), refreshToken } });
}

QByteArray codeRequestBody(const QString &email)
{
    return orderedObject({ { QStringLiteral("email"), email }, { QStringLiteral("create_user"), true } });
}

QByteArray verificationBody(const QString &email, const QString &code)
{
    return orderedObject({ { QStringLiteral("type"), QStringLiteral("email") }, { QStringLiteral("email"), email },
        { QStringLiteral("token"), code } });
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DecodingError(QStringLiteral("\"%1\" is not a text").arg(key));
    return value.toString();
}

QString descriptionOf(const std::exception &error)
{
    if (const auto *localized = dynamic_cast<const LocalizedError *>(&error))
        return localized->errorDescription();
    return QString::fromUtf8(error.what());
}

} // namespace

SupabaseSession SupabaseSession::decode(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError(QStringLiteral("the reply is not a JSON object"));
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(u"access_token");
    if (!access.isString())
        throw DecodingError(QStringLiteral("\"access_token\" is missing"));
    SupabaseSession session;
    session.accessToken = access.toString();
    session.refreshToken = optionalText(object, QStringLiteral("refresh_token"));
    const QJsonValue user = object.value(u"user");
    if (user.isObject()) {
        session.email = optionalText(user.toObject(), QStringLiteral("email"));
        session.userID = optionalText(user.toObject(), QStringLiteral("id"));
    } else if (!user.isUndefined() && !user.isNull())
        throw DecodingError(QStringLiteral("\"user\" is not an object"));
    return session;
}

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
    : AuthClient(http, KeychainStore::shared(), configuration(), Clock::system(), parent)
{ }

AuthClient::AuthClient(
    HTTPClient &http, KeychainStore &keychain, const Configuration &configuration, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_keychain(keychain)
    , m_clock(clock)
    , m_baseURL(placeholderURL)
{
    const QString key = configuration.anonKey.trimmed();
    if (!key.isEmpty())
        m_anonKey = key;

    const QString text = configuration.url.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    const bool hasHost = url.isValid() && !url.host().isEmpty();
    // The tokens travel in these requests: nothing but https leaves this computer.
    const bool secure = url.scheme() == u"https" || (url.scheme() == u"http" && isLoopback(url.host()));
    if (hasHost && secure) {
        m_baseURL = url;
        m_isConfigured = m_anonKey.has_value();
    } else if (hasHost) {
        qCCritical(Logger::auth) << insecureURLLog;
    } else if (!text.isEmpty()) {
        qCCritical(Logger::auth) << malformedURLLog;
    }

    // Without an account service there is no account to act for: a session kept from a build
    // that had one stays in the keyring, neither taken up nor deleted.
    if (!configuration.restoresSession || !m_isConfigured)
        return;
    m_restoring = true;
    restoreSession();
}

AuthClient::~AuthClient()
{
    if (m_refresh)
        m_refresh->finish(false);
}

bool AuthClient::waitForRestore(std::chrono::milliseconds limit)
{
    if (!m_restoring)
        return true;
    QEventLoop loop;
    connect(this, &AuthClient::restoreFinished, &loop, &QEventLoop::quit);
    // A coarse timer may fire up to 5 % early; the launch promises the keyring its whole time.
    QTimer::singleShot(limit, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return !m_restoring;
}

QCoro::Task<std::optional<QString>> AuthClient::sessionToken(QString account)
{
    // Copies: QCoro's co_return moves from an lvalue of another type than the task's.
    if (m_unstored) {
        if (account == accessTokenAccount)
            co_return std::optional<QString>(m_unstored->accessToken);
        // A reply without a refresh token keeps the stored one.
        if (account == refreshTokenAccount && m_unstored->refreshToken)
            co_return std::optional<QString>(m_unstored->refreshToken);
    }
    try {
        std::optional<QString> token = co_await m_keychain.get(account);
        if (token && !token->isEmpty())
            co_return token;
    } catch (const KeychainError &) {
        // Logged by the store; an unreadable keyring gives no token.
    }
    co_return std::nullopt;
}

QCoro::Task<> AuthClient::restoreSession()
{
    const QPointer<AuthClient> self(this);
    const quint64 generation = m_accountGeneration;
    const auto finish = [self] {
        if (!self)
            return;
        self->m_restoring = false;
        Q_EMIT self->restoreFinished();
    };
    // A sign-in or a sign-out while the keyring was still to answer (a late keyring) is newer
    // than the session read: it stands, and the restore changes nothing.
    const auto superseded = [self, generation] { return !self || self->m_accountGeneration != generation; };

    // A keyring that answers late (still unlocking at login, or asking for its password) is
    // waited for: its session is the user's, and only an answer tells that there is none.
    bool unreadable = false;
    std::optional<QString> access;
    try {
        access = co_await m_keychain.get(accessTokenAccount, KeychainStore::Patience::untilAnswered);
    } catch (const KeychainError &) {
        unreadable = true;
    }
    if (!self)
        co_return;
    if (superseded() || unreadable || !access || access->isEmpty()) {
        finish();
        co_return;
    }
    const std::optional<QDateTime> expiry = jwtExpiry(*access);
    if (expiry && *expiry > m_clock.now()) {
        setSignedInAs(jwtEmail(*access), jwtSubject(*access));
        qCInfo(Logger::auth) << restoredLog;
        finish();
        co_return;
    }

    // A keyring that cannot be read now may hold a good refresh token: only one known to be
    // absent ends the session.
    std::optional<QString> refresh;
    try {
        refresh = co_await m_keychain.get(refreshTokenAccount, KeychainStore::Patience::untilAnswered);
    } catch (const KeychainError &) {
        unreadable = true;
    }
    if (!self)
        co_return;
    if (superseded() || unreadable) {
        finish();
        co_return;
    }
    if (!refresh) {
        qCInfo(Logger::auth) << expiredForGoodLog;
        co_await forgetSession();
        finish();
        co_return;
    }
    setSignedInAs(jwtEmail(*access), jwtSubject(*access));
    qCInfo(Logger::auth) << expiredLog;
    finish();
    refreshSession();
}

QCoro::Task<std::optional<QString>> AuthClient::validAccessToken()
{
    if (!m_isConfigured)
        co_return std::nullopt;
    const QPointer<AuthClient> self(this);
    const std::optional<QString> token = co_await sessionToken(accessTokenAccount);
    if (!self || !token)
        co_return std::nullopt;
    const std::optional<QDateTime> expiry = jwtExpiry(*token);
    if (expiry && m_clock.now().msecsTo(*expiry) > 60000)
        co_return token;
    if (!co_await refreshSession() || !self)
        co_return std::nullopt;
    co_return co_await sessionToken(accessTokenAccount);
}

QCoro::Task<std::optional<QMap<QString, QString>>> AuthClient::authorizedHeaders()
{
    const std::optional<QString> token = co_await validAccessToken();
    if (!token)
        co_return std::nullopt;
    QMap<QString, QString> headers { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token } };
    if (m_anonKey)
        headers.insert(QStringLiteral("apikey"), *m_anonKey);
    co_return headers;
}

QCoro::Task<QMap<QString, QString>> AuthClient::headersAllowingAnonymous()
{
    const QPointer<AuthClient> self(this);
    if (auto headers = co_await authorizedHeaders())
        co_return *headers;
    if (self && m_anonKey)
        co_return QMap<QString, QString> { { QStringLiteral("apikey"), *m_anonKey } };
    co_return {};
}

QCoro::Task<bool> AuthClient::refreshSession()
{
    // Refresh tokens are single-use: callers that find a refresh under way share it rather
    // than spend the same token twice.
    if (m_refresh)
        co_return co_await qCoro(m_refresh.data(), &SleepWaiter::finished);
    const QPointer<AuthClient> self(this);
    // The backend spends the stored refresh token as it answers: the end of the run waits until
    // the tokens of the answer are stored, or the next launch would offer the spent one.
    const UnfinishedWork::Hold exchanging;
    auto *flight = new SleepWaiter;
    m_refresh = flight;
    const bool refreshed = co_await performRefresh();
    if (self && m_refresh == flight)
        m_refresh = nullptr;
    flight->finish(refreshed);
    flight->deleteLater();
    co_return refreshed;
}

QCoro::Task<bool> AuthClient::performRefresh()
{
    if (!m_isConfigured)
        co_return false;
    const QPointer<AuthClient> self(this);
    const std::optional<QString> refresh = co_await sessionToken(refreshTokenAccount);
    if (!self || !refresh)
        co_return false;
    QUrl url = endpoint(QStringLiteral("auth/v1/token"));
    url.setQuery(QUrlQuery { { QStringLiteral("grant_type"), QStringLiteral("refresh_token") } });
    if (!url.isValid())
        co_return false;

    const QByteArray body = refreshBody(*refresh);
    const quint64 forgotten = m_sessionsForgotten;
    std::exception_ptr failure;
    SupabaseSession session;
    try {
        const HTTPReply reply = co_await m_http.post(url, body, signInHeaders(), requestTimeout);
        HTTPClient::ensureSuccess(reply.response, reply.body);
        session = SupabaseSession::decode(reply.body);
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // A sign-out while the backend answered stands: its session is not taken up again.
    if (m_sessionsForgotten != forgotten)
        co_return false;
    if (failure) {
        bool rejected = false;
        QString description;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            rejected = rejectsSession(error);
            description = descriptionOf(error);
        }
        if (rejected) {
            qCCritical(Logger::auth).noquote()
                << QStringLiteral("%1: %2").arg(QLatin1StringView(refreshRejectedLog), description);
            co_await forgetSession();
        } else {
            qCCritical(Logger::auth).noquote()
                << QStringLiteral("%1: %2").arg(QLatin1StringView(refreshFailedLog), description);
        }
        co_return false;
    }
    // The backend has spent the stored refresh token: from now on only the new one is good,
    // whatever the keyring does with it.
    m_unstored = session;
    const std::optional<QString> subject = jwtSubject(session.accessToken);
    setRefreshed(session.email ? session.email : m_email, subject ? subject : session.userID);

    bool stored = false;
    try {
        stored = co_await storeIssued(session);
    } catch (const KeychainError &error) {
        if (self)
            qCCritical(Logger::auth).noquote()
                << QStringLiteral("%1: %2").arg(QLatin1StringView(refreshFailedLog), error.errorDescription());
        co_return false;
    }
    if (!self || !stored)
        co_return false;
    if (m_unstored && m_unstored->accessToken == session.accessToken)
        m_unstored.reset();
    qCInfo(Logger::auth) << refreshedLog;
    co_return true;
}

QCoro::Task<bool> AuthClient::storeIssued(SupabaseSession session, bool *wroteAccess)
{
    const QPointer<AuthClient> self(this);
    const quint64 forgotten = m_sessionsForgotten;
    std::vector<std::pair<QString, QString>> writes { { accessTokenAccount, session.accessToken } };
    if (session.refreshToken)
        writes.emplace_back(refreshTokenAccount, *session.refreshToken);
    for (const auto &[account, value] : writes) {
        const quint64 write = ++m_sessionWrites;
        co_await m_keychain.set(value, account, KeychainStore::Patience::untilAnswered);
        if (!self)
            co_return false;
        if (m_sessionsForgotten != forgotten) {
            // The sign-out's deletion may have reached the keyring before this write did: unless
            // a newer session's write came after it, what it wrote goes too.
            if (m_sessionWrites == write)
                co_await m_keychain.deleteItem(account);
            co_return false;
        }
        if (wroteAccess && account == accessTokenAccount)
            *wroteAccess = true;
    }
    co_return true;
}

void AuthClient::signOut()
{
    forgetSession();
}

QCoro::Task<> AuthClient::forgetSession()
{
    // Both deletions are asked for before either answer is awaited, so that a later write to
    // the keyring always comes after them.
    QCoro::Task<bool> access = m_keychain.deleteItem(accessTokenAccount);
    QCoro::Task<bool> refresh = m_keychain.deleteItem(refreshTokenAccount);
    // Even signed out already: a launch restore still waiting for the keyring must not take up
    // the session deleted here, nor a refresh still under way store or keep its own.
    ++m_accountGeneration;
    ++m_sessionsForgotten;
    m_unstored.reset();
    setSignedOut();
    qCInfo(Logger::auth) << signedOutLog;
    co_await std::move(access);
    co_await std::move(refresh);
}

QCoro::Task<bool> AuthClient::requestCode(QString email)
{
    if (!startRequest())
        co_return false;
    const QPointer<AuthClient> self(this);
    const QByteArray body = codeRequestBody(email);
    std::optional<QString> failure;
    try {
        const HTTPReply reply
            = co_await m_http.post(endpoint(QStringLiteral("auth/v1/otp")), body, signInHeaders(), requestTimeout);
        HTTPClient::ensureSuccess(reply.response, reply.body);
    } catch (const std::exception &error) {
        failure = descriptionOf(error);
        if (self)
            setLastError(friendly(error, true));
    }
    if (!self)
        co_return false;
    if (failure)
        qCCritical(Logger::auth).noquote() << QStringLiteral("Sign-in code request failed: %1").arg(*failure);
    else
        qCInfo(Logger::auth) << "Sign-in code requested";
    finishRequest();
    co_return !failure;
}

QCoro::Task<bool> AuthClient::verifyCode(QString email, QString code)
{
    if (!startRequest())
        co_return false;
    const QPointer<AuthClient> self(this);
    // A code is spent by its verification: the session it gives is stored before the run ends.
    const UnfinishedWork::Hold exchanging;
    std::optional<QString> failure;
    SupabaseSession session;
    bool stored = false;
    bool wroteAccessToken = false;
    const QByteArray body = verificationBody(email, code.trimmed());
    try {
        const HTTPReply reply
            = co_await m_http.post(endpoint(QStringLiteral("auth/v1/verify")), body, signInHeaders(), requestTimeout);
        HTTPClient::ensureSuccess(reply.response, reply.body);
        session = SupabaseSession::decode(reply.body);
        stored = co_await storeIssued(session, &wroteAccessToken);
    } catch (const std::exception &error) {
        failure = descriptionOf(error);
        if (self)
            setLastError(friendly(error, false));
    }
    if (!self)
        co_return false;
    // Signed out while the keyring was storing the session: the sign-out stands.
    if (!failure && !stored) {
        finishRequest();
        co_return false;
    }
    if (failure) {
        qCCritical(Logger::auth).noquote()
            << QStringLiteral("%1: %2").arg(QLatin1StringView(verificationFailedLog), *failure);
        // A new access token beside an older refresh token (perhaps another account's) would
        // be restored as a session at the next launch.
        if (wroteAccessToken)
            co_await m_keychain.deleteItem(accessTokenAccount);
        if (self)
            finishRequest();
        co_return false;
    }
    m_unstored.reset();
    const std::optional<QString> subject = jwtSubject(session.accessToken);
    setSignedInAs(session.email ? session.email : std::optional<QString>(email), subject ? subject : session.userID);
    setLastError(std::nullopt);
    qCInfo(Logger::auth) << signedInLog;
    finishRequest();
    co_return true;
}

bool AuthClient::rejectsSession(const std::exception &error)
{
    const auto *http = dynamic_cast<const HTTPError *>(&error);
    if (!http || http->kind() == HTTPError::Kind::nonHTTPResponse)
        return false;
    const int status = http->statusCode();
    return status == 400 || status == 401 || status == 403 || status == 422;
}

QString AuthClient::friendly(const std::exception &error, bool whileSending)
{
    if (const auto *http = dynamic_cast<const HTTPError *>(&error);
        http && http->kind() != HTTPError::Kind::nonHTTPResponse) {
        const int status = http->statusCode();
        if (status == 400 || status == 401 || status == 403 || status == 422)
            return whileSending ? QStringLiteral("That email address wasn't accepted.")
                                : QStringLiteral("That code didn't work. Check it, or ask for a new one.");
        if (status == 429)
            return QStringLiteral("Please wait a minute before asking for another code.");
    }
    if (dynamic_cast<const URLError *>(&error))
        return QStringLiteral("Couldn't reach Tavro. Check your internet connection.");
    return QStringLiteral("Something went wrong. Please try again.");
}

std::optional<QJsonObject> AuthClient::jwtPayload(const QString &token)
{
    const QStringList pieces = token.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    QString piece = pieces.at(1);
    piece.replace(u'-', u'+').replace(u'_', u'/');
    while (piece.size() % 4 != 0)
        piece += u'=';
    const auto decoded = QByteArray::fromBase64Encoding(piece.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QDateTime> AuthClient::jwtExpiry(const QString &token)
{
    const std::optional<QJsonObject> payload = jwtPayload(token);
    if (!payload || !payload->value(u"exp").isDouble())
        return std::nullopt;
    const double seconds = payload->value(u"exp").toDouble();
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), QTimeZone::utc());
}

std::optional<QString> AuthClient::jwtEmail(const QString &token)
{
    const std::optional<QJsonObject> payload = jwtPayload(token);
    if (!payload || !payload->value(u"email").isString())
        return std::nullopt;
    return payload->value(u"email").toString();
}

std::optional<QString> AuthClient::jwtSubject(const QString &token)
{
    const std::optional<QJsonObject> payload = jwtPayload(token);
    if (!payload || !payload->value(u"sub").isString() || payload->value(u"sub").toString().isEmpty())
        return std::nullopt;
    return payload->value(u"sub").toString();
}

QUrl AuthClient::endpoint(const QString &path) const
{
    QUrl url = m_baseURL;
    QString base = url.path();
    if (!base.endsWith(u'/'))
        base += u'/';
    url.setPath(base + path);
    return url;
}

QMap<QString, QString> AuthClient::signInHeaders() const
{
    QMap<QString, QString> headers;
    if (m_anonKey)
        headers.insert(QStringLiteral("apikey"), *m_anonKey);
    return headers;
}

bool AuthClient::startRequest()
{
    ++m_requestsInFlight;
    setLoading(true);
    setLastError(std::nullopt);
    if (m_isConfigured)
        return true;
    setLastError(QStringLiteral("Sign-in is not available in this build yet."));
    finishRequest();
    return false;
}

void AuthClient::finishRequest()
{
    // The flag falls just after the caller has its answer, and only once no other request is
    // still waiting for its own.
    QTimer::singleShot(0, this, [this] {
        if (--m_requestsInFlight == 0)
            setLoading(false);
    });
}

void AuthClient::setSignedIn(bool value)
{
    update(m_isSignedIn, value, &AuthClient::isSignedInChanged);
}

void AuthClient::setSignedInAs(const std::optional<QString> &email, const std::optional<QString> &userID)
{
    // An address can change while the account stays: where both tokens name the account's
    // identifier, it decides.
    const bool sameAccount = m_isSignedIn
        && (m_userID && userID
                ? *m_userID == *userID
                : normalizedEmail(m_email.value_or(QString())) == normalizedEmail(email.value_or(QString())));
    if (sameAccount) {
        setRenamed(email, userID);
        return;
    }
    announceAccountChange();
    m_userID = userID;
    // The e-mail first: whoever hears of the sign-in asks whose account it is.
    setEmail(email);
    setSignedIn(true);
}

void AuthClient::setRefreshed(const std::optional<QString> &email, const std::optional<QString> &userID)
{
    // A refresh token belongs to one account: its new tokens are that account's, and only a
    // client that was signed out has become signed in.
    if (m_isSignedIn) {
        setRenamed(email, userID);
        return;
    }
    announceAccountChange();
    m_userID = userID;
    setEmail(email);
    setSignedIn(true);
}

void AuthClient::setRenamed(const std::optional<QString> &email, const std::optional<QString> &userID)
{
    if (userID)
        m_userID = userID;
    const std::optional<QString> before = m_email;
    setEmail(email);
    if (before && m_email && *before != *m_email)
        Q_EMIT accountRenamed(*before, *m_email);
}

void AuthClient::setSignedOut()
{
    if (m_isSignedIn || m_email)
        announceAccountChange();
    m_userID.reset();
    setSignedIn(false);
    setEmail(std::nullopt);
}

void AuthClient::announceAccountChange()
{
    ++m_accountGeneration;
    Q_EMIT accountChanged();
}

void AuthClient::setEmail(const std::optional<QString> &value)
{
    // Replies and tokens may name the address with other capitals or stray white space: it is
    // kept, shown and compared in one form, so that a change of spelling is never another account.
    std::optional<QString> address;
    if (value && !normalizedEmail(*value).isEmpty())
        address = normalizedEmail(*value);
    update(m_email, address, &AuthClient::emailChanged);
}

void AuthClient::setLoading(bool value)
{
    update(m_isLoading, value, &AuthClient::isLoadingChanged);
}

void AuthClient::setLastError(const std::optional<QString> &value)
{
    update(m_lastError, value, &AuthClient::lastErrorChanged);
}
