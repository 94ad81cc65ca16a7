#pragma once

#include "Foundation/CancelToken.h"
#include "Foundation/Clock.h"
#include "Services/Auth/CloudAuthorizing.h"
#include "Services/Security/KeychainStore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class HTTPClient;
class UserDefaults;

// The reply of a code verification or a token refresh.
struct SupabaseSession
{
    QString accessToken;
    std::optional<QString> refreshToken;
    // "user"."email", when the reply names one.
    std::optional<QString> email;
    // "user"."id", when the reply names one.
    std::optional<QString> userID;

    // Throws DecodingError when the body is not such a reply.
    static SupabaseSession decode(const QByteArray &body);
};

// The two tokens of a session as the keyring keeps them: in one item, so that no write cut short
// (a keyring that gives up, the end of a run) leaves the access token of one session beside the
// refresh token of another, which the backend has spent.
struct SessionTokens
{
    QString accessToken;
    std::optional<QString> refreshToken;

    // {"access_token":…,"refresh_token":…}, without "refresh_token" when there is none.
    QString encoded() const;
    // The tokens of a stored session; nothing for any other text, such as the access token alone
    // that the earlier form kept in the item (a token is never a JSON object).
    static std::optional<SessionTokens> decode(const QString &stored);
    friend bool operator==(const SessionTokens &, const SessionTokens &) = default;
};

// The backend account client: where the backend is, the session kept in the keyring (the access
// and refresh tokens, SessionTokens), signing in with an e-mailed code, and the headers of a request on the
// signed-in user's behalf. The backend address ("SUPABASE_URL") and public client key
// ("SUPABASE_ANON_KEY") are built in and can be overridden by environment variables of the same
// names; the address must be https (plain http only on this computer's loopback).
// Main thread only.
class AuthClient final : public QObject, public CloudAuthorizing
{
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(std::optional<QString> email READ email NOTIFY emailChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
public:
    struct Configuration
    {
        QString url;
        QString anonKey;
        // False for the host of an automated test run, which leaves the keyring alone.
        bool restoresSession = true;
        // Where a sign-out is kept until the keyring has deleted its session, so that no later
        // launch takes that session up again; none keeps nothing.
        UserDefaults *signOuts = nullptr;
    };

    // The keyring's item of the session: both tokens, SessionTokens::encoded. A keyring written in
    // the earlier form holds the access token alone there and the refresh token in the item of
    // refreshTokenAccount: read as a session all the same, and that item removed once a session
    // of the new form is stored.
    static inline const QString accessTokenAccount = QStringLiteral("tavro.auth.accesstoken");
    static inline const QString refreshTokenAccount = QStringLiteral("tavro.auth.refreshtoken");
    static constexpr const char *refreshedLog = "Session refreshed";
    // Followed by ": " and why.
    static constexpr const char *refreshRejectedLog = "Session refresh rejected, signing out";
    static constexpr const char *refreshFailedLog = "Session refresh failed, keeping session";
    // A backend address that is not https (or not loopback) or cannot be read: no sign-in at all.
    static constexpr const char *insecureURLLog = "Ignoring insecure SUPABASE_URL; auth disabled";
    static constexpr const char *malformedURLLog = "Ignoring malformed SUPABASE_URL; auth disabled";
    // The session found in the keyring at launch: taken up, refreshed, or of no use.
    static constexpr const char *restoredLog = "Restored auth session from Keychain";
    static constexpr const char *expiredLog = "Stored session expired, attempting refresh";
    static constexpr const char *expiredForGoodLog = "Stored session expired and no refresh token available";
    static constexpr const char *signedOutLog = "Signed out";
    // The settings key of the accounts signed out of whose deletion the keyring has not yet
    // confirmed: "sub:<id>" and "email:<address>" of each, or "*" for whatever session is stored.
    static inline const QString signedOutKey = QStringLiteral("auth.signedOutSessions");
    // A launch found a session that was signed out of in the keyring: it is deleted again.
    static constexpr const char *signedOutAgainLog = "Stored session was signed out of; deleting it";
    static constexpr const char *signedInLog = "Signed in with code";
    // Followed by ": " and why.
    static constexpr const char *verificationFailedLog = "Code verification failed";

    // The built-in configuration with the environment's overrides.
    static Configuration configuration();

    // The client of this desktop: the built-in configuration, the keyring, the system clock.
    explicit AuthClient(HTTPClient &http, QObject *parent = nullptr);
    // Reads the configuration and starts restoring the session from `keychain` (unless the
    // configuration says not to, or names no account service). A keyring that answers at once
    // has restored it when this returns; a late one is waited for as long as it takes (it may be
    // unlocking, or asking for its password), asked again whenever its library gives up, and
    // meanwhile the client is restoring, signed out. A sign-in or sign-out in that time ends the
    // restore and stands over what the keyring then answers.
    AuthClient(HTTPClient &http, KeychainStore &keychain, const Configuration &configuration, Clock &clock,
        QObject *parent = nullptr);
    ~AuthClient() override;

    bool isSignedIn() const override { return m_isSignedIn; }
    // The signed-in address, normalised (normalizedEmail) whatever spelling a reply or token gave.
    std::optional<QString> email() const { return m_email; }
    // The backend's identifier of the signed-in account (the "sub" of its access token), which
    // stays when the account's address changes; none when signed out or when no token names one.
    std::optional<QString> userID() const { return m_userID; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool isConfigured() const override { return m_isConfigured; }
    QUrl baseURL() const override { return m_baseURL; }
    std::optional<QString> anonKey() const { return m_anonKey; }

    // Whether the launch restore is still reading the keyring: its session, if any, is not known
    // yet, and being signed out is not yet the truth.
    bool isRestoring() const { return m_restoring; }
    // Runs the event loop until the restore is done, at most `limit`; true when it is done. The
    // restore itself goes on after `limit`. Only for the launch, before any window exists.
    bool waitForRestore(std::chrono::milliseconds limit);

    // An access token valid for more than a minute, refreshed first when needed; nothing when
    // there is none. Never throws.
    QCoro::Task<std::optional<QString>> validAccessToken();
    QCoro::Task<std::optional<QMap<QString, QString>>> authorizedHeaders() override;
    // The signed-in headers, else only "apikey" when a key is configured, else none. Never throws.
    QCoro::Task<QMap<QString, QString>> headersAllowingAnonymous() override;
    // Exchanges the refresh token for new tokens: true when they were obtained and stored. The
    // new tokens are the session's from the backend's answer on, however long the keyring takes
    // to store them, and for the rest of the run if it refuses; validAccessToken() hands them out
    // without waiting for the keyring. Callers that arrive while the backend is still to answer
    // share its answer. Never throws.
    QCoro::Task<bool> refreshSession();
    // Forgets the session: both keyring items are deleted, signed out. The sign-out is kept in the
    // settings before this returns, so that however late the keyring is, and whether or not the
    // run lasts until it answers, no launch takes the session up again.
    void signOut();
    // Abandons the code verification under way, if any: its answer signs no one in, the busy flag
    // falls at once, and a session it already handed to the keyring is forgotten as at a sign-out.
    void cancelSignIn();
    // Whether a code verification is under way.
    bool isVerifying() const { return m_verification != 0; }

    // Asks the backend to e-mail a sign-in code to `email` (sent as given). Never throws.
    QCoro::Task<bool> requestCode(QString email);
    // Verifies the typed code; true when signed in. Never throws.
    QCoro::Task<bool> verifyCode(QString email, QString code);

    // Whether the failure of a refresh means that the backend no longer accepts the session.
    static bool rejectsSession(const std::exception &error);
    static std::optional<QJsonObject> jwtPayload(const QString &token);
    static std::optional<QDateTime> jwtExpiry(const QString &token);
    static std::optional<QString> jwtEmail(const QString &token);
    static std::optional<QString> jwtSubject(const QString &token);

Q_SIGNALS:
    // Another account, or none, is signed in now: a sign-in, a sign-out, a code verified for
    // another account. Told before the sign-in state and the e-mail change. Accounts are told
    // apart by their identifier, by their address only where a token names no identifier. A
    // refresh keeps the session's account, whatever e-mail its reply names (its owner may have
    // changed it).
    void accountChanged();
    // The signed-in account is named by another address now (a refresh, or a code verified for
    // the same account under its new address): what this computer keeps under `from` is that
    // account's under `to`. Told once the e-mail has changed.
    void accountRenamed(const QString &from, const QString &to);
    void isSignedInChanged();
    void emailChanged();
    void isLoadingChanged();
    void lastErrorChanged();
    void restoreFinished();

private:
    // What the keyring's answer about a session write came to.
    struct WriteOutcome
    {
        enum class Kind { stored, refused, forgotten };
        Kind kind = Kind::forgotten;
        // Why the keyring refused it, for the log and the user.
        QString refusal;
    };

    QCoro::Task<> restoreSession();
    // A sign-in or sign-out while the launch restore still waits for the keyring: the restore is
    // over, and its late answer changes nothing.
    void overtakeRestore();
    // The stored session: the item's pair, or its access token alone in the earlier form (then
    // without the refresh token, which is an item of its own); nothing when the item is absent or
    // empty. Throws KeychainError.
    QCoro::Task<std::optional<SessionTokens>> storedSession(
        KeychainStore::Patience patience, CancelToken stop, bool *earlierForm);
    // The session's tokens: the ones the backend issued last while the keyring may not hold them,
    // else the stored ones; nothing when absent, empty or unreadable.
    QCoro::Task<std::optional<QString>> accessToken();
    QCoro::Task<std::optional<QString>> refreshToken();
    // Exchanges the refresh token with the backend, or joins the exchange under way: the write
    // that stores the new tokens (see keepSession), nothing when none were obtained. Ends with the
    // backend's answer, never waiting for the keyring.
    QCoro::Task<std::optional<quint64>> exchange();
    QCoro::Task<std::optional<quint64>> performRefresh();
    // Logs whether the keyring stored the tokens of a refresh (`write`).
    QCoro::Task<> reportRefreshStored(quint64 write);
    // Deletes the session's items, then signs out; the task ends when the keyring has answered.
    // `announce`: logged as a sign-out.
    QCoro::Task<> forgetSession(bool announce = true);
    // The marks of the signed-in account in the settings' list of sign-outs; "*" when none is
    // known (signed out already, or the launch restore still reading).
    QStringList signedOutMarks() const;
    // Whether the stored session's access token is of an account the list names.
    static bool isMarked(const QStringList &marks, const QString &accessToken);
    QStringList signOutsPending() const;
    void setSignOutsPending(const QStringList &marks);
    // Forgets the kept sign-outs when the keyring has confirmed the latest one's deletion and no
    // write from before it is still on its way.
    void settleSignOuts();
    // Hands the tokens of a session the backend has issued to the keyring (after any write under
    // way, in place of any still waiting: only the newest matters), and returns the number of the
    // write. `inUse`: they are the session's from now on, whatever the keyring does with them.
    quint64 keepSession(const SessionTokens &tokens, bool inUse);
    // Writes the sessions handed over, one at a time, each waiting for the keyring however late:
    // the backend has spent what they replace.
    QCoro::Task<> writeSessions();
    // The outcome of write `write`, or of a later one that stands in its place, once known. A
    // sign-out while it waits makes it `forgotten`: nothing more of that session is written, and
    // what landed after the sign-out's deletions is removed.
    QCoro::Task<WriteOutcome> written(quint64 write);
    void answerWrites(quint64 upTo, const WriteOutcome &outcome);
    QUrl endpoint(const QString &path) const;
    QMap<QString, QString> signInHeaders() const;
    // Marks a sign-in request as under way; false, with the user told, when there is no backend.
    bool startRequest();
    void finishRequest();
    static QString friendly(const std::exception &error, bool whileSending);

    // Observers hear of a change only.
    template <typename T> void update(T &field, const T &value, void (AuthClient::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }
    void setSignedIn(bool value);
    // Signed in as the account of `email` and `userID`, with the e-mail set before the sign-in is
    // announced.
    void setSignedInAs(const std::optional<QString> &email, const std::optional<QString> &userID);
    // Signed in still (or again) as the session's own account, its e-mail as a refresh names it.
    void setRefreshed(const std::optional<QString> &email, const std::optional<QString> &userID);
    // The same account, now under `email`.
    void setRenamed(const std::optional<QString> &email, const std::optional<QString> &userID);
    void setSignedOut();
    // Tells observers of another account, or none, signed in.
    void announceAccountChange();
    // Kept normalised (normalizedEmail); an address empty once normalised is none.
    void setEmail(const std::optional<QString> &value);
    void setLoading(bool value);
    void setLastError(const std::optional<QString> &value);

    HTTPClient &m_http;
    KeychainStore &m_keychain;
    Clock &m_clock;
    QUrl m_baseURL;
    std::optional<QString> m_anonKey;
    bool m_isConfigured = false;
    bool m_isSignedIn = false;
    std::optional<QString> m_email;
    std::optional<QString> m_userID;
    bool m_isLoading = false;
    int m_requestsInFlight = 0;
    std::optional<QString> m_lastError;
    bool m_restoring = false;
    // Counts the changes of account (and the sessions forgotten), so that a restore answered
    // late can tell that it has been overtaken.
    quint64 m_accountGeneration = 0;
    // Counts the sessions forgotten, so that a refresh answered or stored after a sign-out does
    // not bring its session back.
    quint64 m_sessionsForgotten = 0;
    // Calls off the asking again of the launch restore's reads once it is overtaken.
    CancelSource m_restoreStop;
    // Numbers the sessions handed to the keyring.
    quint64 m_sessionWrites = 0;
    // The session waiting for the write under way to be answered.
    std::optional<SessionTokens> m_toStore;
    bool m_writing = false;
    // Calls off the asking again of the write under way at a sign-out.
    CancelSource m_writeStop;
    // The last write answered (or overtaken by a sign-out), and the waiters for the next answer.
    quint64 m_writesAnswered = 0;
    WriteOutcome m_lastWriteOutcome;
    QPointer<SleepWaiter> m_writeAnswered;
    UserDefaults *m_signOuts = nullptr;
    // The forget (m_sessionsForgotten) whose deletions the keyring has confirmed.
    quint64 m_forgetDeleted = 0;
    // The value of m_sessionsForgotten when the write under way began.
    quint64 m_writeBeganAfter = 0;
    // Numbers the code verifications; the one under way (0: none).
    quint64 m_verifications = 0;
    quint64 m_verification = 0;
    // Whether the sign-in under way has handed its session to the keyring.
    bool m_verificationWriting = false;
    // Whether the refresh token's item of the earlier form is known to be gone.
    bool m_earlierFormRemoved = false;
    // The session a refresh obtained while the keyring may not hold it (its write still waiting,
    // or refused): the backend has spent the stored refresh token, so this one is the session for
    // the rest of the run.
    std::optional<SessionTokens> m_unstored;
    // The backend's exchange under way, which later callers join, and the write of the last
    // exchange's tokens.
    QPointer<SleepWaiter> m_refresh;
    quint64 m_refreshWrite = 0;
};
