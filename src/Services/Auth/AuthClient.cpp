#include "Services/Auth/AuthClient.h"

#include "Foundation/Clock.h"
#include "Foundation/DecodingError.h"
#include "Foundation/Logger.h"
#include "Foundation/UnfinishedWork.h"
#include "Foundation/UserDefaults.h"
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

#include <limits>
#include <utility>

namespace {
// Wakes the coroutines awaiting `waiter`, then lets it go. They resume through calls queued on the
// waiter, which its deletion drops; a deferred deletion can run ahead of them (a nested event loop
// that returns, QTest's waits), so the deletion is queued behind them instead.
void finishThenDelete(SleepWaiter *waiter, bool completed)
{
    waiter->finish(completed);
    QMetaObject::invokeMethod(waiter, &QObject::deleteLater, Qt::QueuedConnection);
}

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

QString SessionTokens::encoded() const
{
    if (!refreshToken)
        return QString::fromUtf8(orderedObject({ { QStringLiteral("access_token"), accessToken } }));
    return QString::fromUtf8(orderedObject(
        { { QStringLiteral("access_token"), accessToken }, { QStringLiteral("refresh_token"), *refreshToken } }));
}

std::optional<SessionTokens> SessionTokens::decode(const QString &stored)
{
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(u"access_token");
    const QJsonValue refresh = object.value(u"refresh_token");
    if (!access.isString() || !(refresh.isString() || refresh.isUndefined()))
        return std::nullopt;
    SessionTokens tokens { access.toString(), std::nullopt };
    if (refresh.isString())
        tokens.refreshToken = refresh.toString();
    return tokens;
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
    , m_signOuts(configuration.signOuts)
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
    // Whoever waits for a session write hears that nothing more comes of it.
    answerWrites(std::numeric_limits<quint64>::max(), WriteOutcome {});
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

QCoro::Task<std::optional<SessionTokens>> AuthClient::storedSession(
    KeychainStore::Patience patience, CancelToken stop, bool *earlierForm)
{
    // Made before it is awaited: GCC 12 destroys the temporaries of a co_await expression twice.
    QCoro::Task<std::optional<QString>> reading = m_keychain.get(accessTokenAccount, patience, stop);
    const std::optional<QString> stored = co_await std::move(reading);
    if (!stored || stored->isEmpty())
        co_return std::nullopt;
    if (std::optional<SessionTokens> tokens = SessionTokens::decode(*stored)) {
        if (earlierForm)
            *earlierForm = false;
        co_return tokens;
    }
    if (earlierForm)
        *earlierForm = true;
    co_return SessionTokens { *stored, std::nullopt };
}

QCoro::Task<std::optional<QString>> AuthClient::accessToken()
{
    // Copies: QCoro's co_return moves from an lvalue of another type than the task's.
    if (m_unstored)
        co_return std::optional<QString>(m_unstored->accessToken);
    const QPointer<AuthClient> self(this);
    std::optional<QString> access;
    QCoro::Task<std::optional<SessionTokens>> reading = storedSession(KeychainStore::Patience::bounded, {}, nullptr);
    try {
        const std::optional<SessionTokens> stored = co_await std::move(reading);
        if (stored && !stored->accessToken.isEmpty())
            access = stored->accessToken;
    } catch (const KeychainError &) {
        // Logged by the store; an unreadable keyring gives no token.
    }
    // A refresh answered while the keyring was read: the keyring gave what its tokens replace.
    if (self && m_unstored)
        co_return std::optional<QString>(m_unstored->accessToken);
    co_return access;
}

QCoro::Task<std::optional<QString>> AuthClient::refreshToken()
{
    if (m_unstored)
        co_return std::optional<QString>(m_unstored->refreshToken);
    const QPointer<AuthClient> self(this);
    std::optional<QString> refresh;
    bool earlierForm = false;
    QCoro::Task<std::optional<SessionTokens>> reading
        = storedSession(KeychainStore::Patience::bounded, {}, &earlierForm);
    try {
        const std::optional<SessionTokens> stored = co_await std::move(reading);
        if (self && stored) {
            refresh = stored->refreshToken;
            if (earlierForm) {
                QCoro::Task<std::optional<QString>> readingEarlier = m_keychain.get(refreshTokenAccount);
                refresh = co_await std::move(readingEarlier);
            }
        }
    } catch (const KeychainError &) {
        // Logged by the store; an unreadable keyring gives no token.
    }
    // A refresh answered while the keyring was read has spent the token it gave.
    if (self && m_unstored)
        co_return std::optional<QString>(m_unstored->refreshToken);
    if (refresh && refresh->isEmpty())
        refresh.reset();
    co_return refresh;
}

void AuthClient::overtakeRestore()
{
    if (!m_restoring)
        return;
    m_restoreStop.cancel();
    m_restoring = false;
    Q_EMIT restoreFinished();
}

QCoro::Task<> AuthClient::restoreSession()
{
    const QPointer<AuthClient> self(this);
    const quint64 generation = m_accountGeneration;
    const CancelToken stop = m_restoreStop.token();
    const auto finish = [self] {
        if (!self || !self->m_restoring)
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
    bool earlierForm = false;
    std::optional<SessionTokens> stored;
    QCoro::Task<std::optional<SessionTokens>> reading
        = storedSession(KeychainStore::Patience::untilAnswered, stop, &earlierForm);
    try {
        stored = co_await std::move(reading);
    } catch (const KeychainError &) {
        unreadable = true;
    }
    if (superseded() || unreadable) {
        finish();
        co_return;
    }
    // A sign-out whose deletion the keyring never confirmed (the run ended first, or the keyring
    // gave up) is final all the same: the session it signed out of is deleted again, not used.
    const QStringList signedOut = signOutsPending();
    if (stored && isMarked(signedOut, stored->accessToken)) {
        qCInfo(Logger::auth) << signedOutAgainLog;
        co_await forgetSession(false);
        finish();
        co_return;
    }
    // No session, or another one than was signed out of: that deletion is done.
    if (!signedOut.isEmpty())
        setSignOutsPending({});
    if (!stored) {
        finish();
        co_return;
    }
    const QString access = stored->accessToken;
    const std::optional<QDateTime> expiry = jwtExpiry(access);
    if (expiry && *expiry > m_clock.now()) {
        setSignedInAs(jwtEmail(access), jwtSubject(access));
        qCInfo(Logger::auth) << restoredLog;
        finish();
        co_return;
    }

    // A keyring that cannot be read now may hold a good refresh token: only one known to be
    // absent ends the session.
    std::optional<QString> refresh = stored->refreshToken;
    if (earlierForm) {
        QCoro::Task<std::optional<QString>> readingEarlier
            = m_keychain.get(refreshTokenAccount, KeychainStore::Patience::untilAnswered, stop);
        try {
            refresh = co_await std::move(readingEarlier);
        } catch (const KeychainError &) {
            unreadable = true;
        }
        if (superseded() || unreadable) {
            finish();
            co_return;
        }
    }
    if (!refresh) {
        qCInfo(Logger::auth) << expiredForGoodLog;
        co_await forgetSession();
        finish();
        co_return;
    }
    setSignedInAs(jwtEmail(access), jwtSubject(access));
    qCInfo(Logger::auth) << expiredLog;
    finish();
    refreshSession();
}

QCoro::Task<std::optional<QString>> AuthClient::validAccessToken()
{
    if (!m_isConfigured)
        co_return std::nullopt;
    const QPointer<AuthClient> self(this);
    const std::optional<QString> token = co_await accessToken();
    if (!self || !token)
        co_return std::nullopt;
    const std::optional<QDateTime> expiry = jwtExpiry(*token);
    if (expiry && m_clock.now().msecsTo(*expiry) > 60000)
        co_return token;
    // The new tokens are in use from the backend's answer on: a keyring slow to store them
    // (or never answering) keeps no request waiting.
    if (!co_await exchange() || !self)
        co_return std::nullopt;
    co_return co_await accessToken();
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
    const QPointer<AuthClient> self(this);
    const std::optional<quint64> write = co_await exchange();
    if (!self || !write)
        co_return false;
    const WriteOutcome outcome = co_await written(*write);
    co_return self &&outcome.kind == WriteOutcome::Kind::stored;
}

QCoro::Task<std::optional<quint64>> AuthClient::exchange()
{
    const QPointer<AuthClient> self(this);
    // Refresh tokens are single-use: callers that find an exchange under way share it rather
    // than spend the same token twice.
    if (m_refresh) {
        const bool obtained = co_await qCoro(m_refresh.data(), &SleepWaiter::finished);
        co_return (obtained && self) ? std::optional<quint64>(m_refreshWrite) : std::nullopt;
    }
    // The backend spends the stored refresh token as it answers: the end of the run waits until
    // the tokens of the answer are handed to the keyring, whose write it waits for too.
    const UnfinishedWork::Hold exchanging;
    auto *flight = new SleepWaiter;
    m_refresh = flight;
    const std::optional<quint64> write = co_await performRefresh();
    if (self && m_refresh == flight) {
        m_refresh = nullptr;
        if (write)
            m_refreshWrite = *write;
    }
    finishThenDelete(flight, write.has_value());
    co_return write;
}

QCoro::Task<std::optional<quint64>> AuthClient::performRefresh()
{
    if (!m_isConfigured)
        co_return std::nullopt;
    const QPointer<AuthClient> self(this);
    const std::optional<QString> refresh = co_await refreshToken();
    if (!self || !refresh)
        co_return std::nullopt;
    QUrl url = endpoint(QStringLiteral("auth/v1/token"));
    url.setQuery(QUrlQuery { { QStringLiteral("grant_type"), QStringLiteral("refresh_token") } });
    if (!url.isValid())
        co_return std::nullopt;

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
        co_return std::nullopt;
    // A sign-out while the backend answered stands: its session is not taken up again.
    if (m_sessionsForgotten != forgotten)
        co_return std::nullopt;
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
        co_return std::nullopt;
    }
    // The backend has spent the stored refresh token: from now on only the new one is good,
    // whatever the keyring does with it. A reply without a refresh token keeps the one sent.
    const quint64 write = keepSession(
        SessionTokens { session.accessToken, session.refreshToken ? session.refreshToken : refresh }, true);
    const std::optional<QString> subject = jwtSubject(session.accessToken);
    setRefreshed(session.email ? session.email : m_email, subject ? subject : session.userID);
    reportRefreshStored(write);
    co_return write;
}

QCoro::Task<> AuthClient::reportRefreshStored(quint64 write)
{
    const QPointer<AuthClient> self(this);
    const WriteOutcome outcome = co_await written(write);
    if (!self)
        co_return;
    if (outcome.kind == WriteOutcome::Kind::stored)
        qCInfo(Logger::auth) << refreshedLog;
    else if (outcome.kind == WriteOutcome::Kind::refused)
        qCCritical(Logger::auth).noquote()
            << QStringLiteral("%1: %2").arg(QLatin1StringView(refreshFailedLog), outcome.refusal);
}

quint64 AuthClient::keepSession(const SessionTokens &tokens, bool inUse)
{
    if (inUse)
        m_unstored = tokens;
    m_toStore = tokens;
    const quint64 write = ++m_sessionWrites;
    if (!m_writing)
        writeSessions();
    return write;
}

QCoro::Task<> AuthClient::writeSessions()
{
    const QPointer<AuthClient> self(this);
    // The end of the run waits while a session the backend issued is on its way to the keyring:
    // the next launch would offer the refresh token it replaces, which the backend has spent.
    const UnfinishedWork::Hold writing;
    m_writing = true;
    while (m_toStore) {
        const SessionTokens tokens = *std::exchange(m_toStore, std::nullopt);
        const quint64 write = m_sessionWrites;
        const quint64 forgotten = m_sessionsForgotten;
        m_writeBeganAfter = forgotten;
        m_writeStop = CancelSource();
        WriteOutcome outcome { WriteOutcome::Kind::stored, {} };
        // Made before it is awaited: GCC 12 destroys the temporaries of a co_await expression
        // twice.
        QCoro::Task<> storing = m_keychain.set(
            tokens.encoded(), accessTokenAccount, KeychainStore::Patience::untilAnswered, m_writeStop.token());
        try {
            co_await std::move(storing);
        } catch (const KeychainError &error) {
            outcome = WriteOutcome { WriteOutcome::Kind::refused, error.errorDescription() };
        }
        if (!self)
            co_return;
        if (m_sessionsForgotten != forgotten) {
            // The sign-out's deletion may have reached the keyring before this write did: unless
            // a newer session waits to be written over it, what it wrote goes again.
            if (!m_toStore) {
                const bool gone = co_await m_keychain.deleteItem(accessTokenAccount);
                if (!self)
                    co_return;
                if (gone) {
                    m_writeBeganAfter = m_sessionsForgotten;
                    settleSignOuts();
                } else {
                    m_forgetDeleted = 0;
                }
            }
            answerWrites(write, WriteOutcome {});
            continue;
        }
        // A session stored after the last sign-out stands in place of whatever it signed out of.
        if (outcome.kind == WriteOutcome::Kind::stored)
            setSignOutsPending({});
        if (outcome.kind == WriteOutcome::Kind::stored && m_unstored == tokens)
            m_unstored.reset();
        answerWrites(write, outcome);
        // The refresh token of the earlier form is the one just stored, or spent: only the pair
        // is read from now on.
        if (outcome.kind == WriteOutcome::Kind::stored && !m_earlierFormRemoved) {
            m_earlierFormRemoved = co_await m_keychain.deleteItem(refreshTokenAccount);
            if (!self)
                co_return;
        }
    }
    m_writing = false;
}

void AuthClient::answerWrites(quint64 upTo, const WriteOutcome &outcome)
{
    if (upTo < m_writesAnswered)
        return;
    m_writesAnswered = upTo;
    m_lastWriteOutcome = outcome;
    if (SleepWaiter *waiters = m_writeAnswered) {
        m_writeAnswered = nullptr;
        finishThenDelete(waiters, true);
    }
}

QCoro::Task<AuthClient::WriteOutcome> AuthClient::written(quint64 write)
{
    const QPointer<AuthClient> self(this);
    while (self && m_writesAnswered < write) {
        if (!m_writeAnswered)
            m_writeAnswered = new SleepWaiter;
        co_await qCoro(m_writeAnswered.data(), &SleepWaiter::finished);
    }
    if (!self)
        co_return WriteOutcome {};
    co_return WriteOutcome(m_lastWriteOutcome);
}

void AuthClient::signOut()
{
    forgetSession();
}

void AuthClient::cancelSignIn()
{
    if (!m_verification)
        return;
    m_verification = 0;
    const bool handedOver = std::exchange(m_verificationWriting, false);
    qCInfo(Logger::auth) << "Sign-in abandoned";
    setLastError(std::nullopt);
    finishRequest();
    // The keyring may store the abandoned session after any answer here: it is forgotten as at
    // a sign-out, and the next launch deletes it if the keyring never confirms that.
    if (handedOver)
        forgetSession(false);
}

QStringList AuthClient::signedOutMarks() const
{
    QStringList marks;
    if (m_isSignedIn && !m_restoring) {
        if (m_userID)
            marks.append(u"sub:"_qs + *m_userID);
        if (m_email)
            marks.append(u"email:"_qs + *m_email);
    }
    if (marks.isEmpty())
        marks.append(u"*"_qs);
    return marks;
}

bool AuthClient::isMarked(const QStringList &marks, const QString &accessToken)
{
    if (marks.contains(u"*"_qs))
        return true;
    const std::optional<QString> subject = jwtSubject(accessToken);
    if (subject && marks.contains(u"sub:"_qs + *subject))
        return true;
    const std::optional<QString> email = jwtEmail(accessToken);
    return email && !normalizedEmail(*email).isEmpty() && marks.contains(u"email:"_qs + normalizedEmail(*email));
}

QStringList AuthClient::signOutsPending() const
{
    return m_signOuts ? m_signOuts->stringListValue(signedOutKey).value_or(QStringList()) : QStringList();
}

void AuthClient::setSignOutsPending(const QStringList &marks)
{
    if (!m_signOuts)
        return;
    if (marks.isEmpty()) {
        if (m_signOuts->contains(signedOutKey))
            m_signOuts->remove(signedOutKey);
        return;
    }
    m_signOuts->setValue(signedOutKey, marks);
}

void AuthClient::settleSignOuts()
{
    if (m_forgetDeleted != m_sessionsForgotten)
        return;
    // A write from before the sign-out may still land after its deletions (and is deleted then).
    if (m_writing && m_writeBeganAfter != m_sessionsForgotten)
        return;
    setSignOutsPending({});
}

QCoro::Task<> AuthClient::forgetSession(bool announce)
{
    // Kept before the keyring is asked anything, and written through at once: the run may end,
    // or the keyring give up, before the deletions below are done.
    QStringList marks = signOutsPending();
    for (const QString &mark : signedOutMarks()) {
        if (!marks.contains(mark))
            marks.append(mark);
    }
    setSignOutsPending(marks);
    const QPointer<AuthClient> self(this);
    // The deletions are asked for before either answer is awaited, so that a later write to the
    // keyring always comes after them. The item of the earlier form goes too.
    QCoro::Task<bool> access = m_keychain.deleteItem(accessTokenAccount);
    QCoro::Task<bool> refresh = m_keychain.deleteItem(refreshTokenAccount);
    // Even signed out already: a launch restore still waiting for the keyring must not take up
    // the session deleted here, nor a refresh or sign-in still under way store or keep its own.
    ++m_accountGeneration;
    const quint64 forget = ++m_sessionsForgotten;
    m_unstored.reset();
    m_toStore.reset();
    m_writeStop.cancel();
    answerWrites(m_sessionWrites, WriteOutcome {});
    overtakeRestore();
    setSignedOut();
    if (announce)
        qCInfo(Logger::auth) << signedOutLog;
    const bool accessGone = co_await std::move(access);
    const bool refreshGone = co_await std::move(refresh);
    if (self && accessGone && refreshGone && forget == m_sessionsForgotten) {
        m_forgetDeleted = forget;
        self->settleSignOuts();
    }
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
    const quint64 attempt = ++m_verifications;
    m_verification = attempt;
    // Abandoned (cancelSignIn): its answer signs no one in, and its request is over already.
    const auto abandoned = [self, attempt] { return !self || self->m_verification != attempt; };
    const auto done = [self, attempt] {
        if (!self || self->m_verification != attempt)
            return;
        self->m_verification = 0;
        self->m_verificationWriting = false;
        self->finishRequest();
    };
    // A code is spent by its verification: the session it gives is stored before the run ends.
    const UnfinishedWork::Hold exchanging;
    std::optional<QString> failure;
    std::optional<QString> told;
    SupabaseSession session;
    SessionTokens tokens;
    WriteOutcome outcome;
    const QByteArray body = verificationBody(email, code.trimmed());
    try {
        const HTTPReply reply
            = co_await m_http.post(endpoint(QStringLiteral("auth/v1/verify")), body, signInHeaders(), requestTimeout);
        HTTPClient::ensureSuccess(reply.response, reply.body);
        session = SupabaseSession::decode(reply.body);
    } catch (const std::exception &error) {
        failure = descriptionOf(error);
        told = friendly(error, false);
    }
    if (abandoned())
        co_return false;
    if (told)
        setLastError(told);
    if (!failure) {
        // A reply without a refresh token keeps the one stored.
        tokens = SessionTokens { session.accessToken, session.refreshToken };
        if (!tokens.refreshToken)
            tokens.refreshToken = co_await refreshToken();
        if (abandoned())
            co_return false;
        // However late the keyring is: the code is spent, and its session is the only one.
        m_verificationWriting = true;
        outcome = co_await written(keepSession(tokens, false));
        if (abandoned())
            co_return false;
        m_verificationWriting = false;
        if (outcome.kind == WriteOutcome::Kind::refused) {
            failure = outcome.refusal;
            setLastError(friendly(KeychainError::operationFailed(0), false));
        }
    }
    // Signed out while the keyring was storing the session: the sign-out stands.
    if (!failure && outcome.kind == WriteOutcome::Kind::forgotten) {
        done();
        co_return false;
    }
    if (failure) {
        qCCritical(Logger::auth).noquote()
            << QStringLiteral("%1: %2").arg(QLatin1StringView(verificationFailedLog), *failure);
        done();
        co_return false;
    }
    // The keyring holds the new session now, not one a refresh left in memory.
    m_unstored.reset();
    overtakeRestore();
    const std::optional<QString> subject = jwtSubject(session.accessToken);
    setSignedInAs(session.email ? session.email : std::optional<QString>(email), subject ? subject : session.userID);
    setLastError(std::nullopt);
    qCInfo(Logger::auth) << signedInLog;
    done();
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
