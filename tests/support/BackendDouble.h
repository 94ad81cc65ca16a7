#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

// The backend as the application sees it, on a free loopback port: the sign-in endpoints
// ("auth/v1/otp", "auth/v1/verify", "auth/v1/token") and the functions ("functions/v1/<name>").
// Every request is recorded; each endpoint answers what the test told it to (status, body,
// delay), or a plausible success by default: a session with a token for the sign-in, a text
// and the allowance for "transcribe", the allowance for "usage", the pushed counters added up
// for "collection".
// Sign-in works like the real service: every session carries a new refresh token that can be
// spent once ("auth/v1/token" answers a spent or unknown one with 400 "invalid_grant"), and an
// access token that expires a chosen number of seconds after it is issued.
class BackendDouble : public QAbstractHttpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QString endpoint; // the path without its leading "/", e.g. "functions/v1/transcribe"
        QUrlQuery query;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const;
        QJsonObject json() const;
        // The parts of a "multipart/form-data" body, split at the boundary its Content-Type
        // names; empty when the body is not such a form or is malformed.
        struct FormPart
        {
            QByteArray name;
            QByteArray filename; // empty when the part has none
            QByteArray contentType; // empty when the part has none
            QByteArray data;
        };
        QByteArray boundary() const;
        QList<FormPart> formParts() const;
        // The part named `name`; nothing when there is none.
        std::optional<FormPart> formPart(const QByteArray &name) const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;
        // Further header lines, such as the "Location" of a redirect.
        QList<QPair<QByteArray, QByteArray>> headers = {};
    };
    using Handler = std::function<Reply(const Request &)>;

    explicit BackendDouble(QObject *parent = nullptr);

    QUrl baseURL() const;
    quint16 port() const { return m_port; }

    static Reply json(const QJsonObject &object, int status = 200, int delayMs = 0);
    // A temporary redirect (307, which keeps the method and the body) to `location`.
    static Reply redirect(const QUrl &location);
    // A "cleanup" reply whose model answer is `answer`, carried as the "output_text" string.
    static Reply cleanupAnswer(const QJsonObject &answer, int status = 200, int delayMs = 0);
    // An allowance record as the "quota" member of "transcribe" and "usage" replies carry it.
    static QJsonObject quota(const QString &unit = QStringLiteral("words"), qint64 used = 100, qint64 limit = 2000,
        bool exhausted = false, const QString &resetsAt = QStringLiteral("2026-03-09T00:00:00Z"));
    // An unsigned JSON Web Token whose payload carries "email", "exp" (seconds since 1970) and
    // "sub", the account's identifier: `userID`, else the one of the account `email` names.
    static QByteArray jwt(const QString &email, qint64 expiresAtSeconds, const QString &userID = {});
    // The identifier of the account whose address is `email`, as long as its owner keeps it.
    static QString userIDOf(const QString &email);

    // Seconds from issue to expiry of the access tokens of later sessions (3600 unless set).
    void setAccessTokenLifetime(qint64 seconds) { m_accessTokenLifetime = seconds; }
    // A new refresh token that "auth/v1/token" accepts once, as if a session had issued it.
    QString issueRefreshToken();
    // A session reply for `email`, as a successful verification or refresh answers; `userID`
    // names the account when its address has changed.
    Reply sessionReply(const QString &email, const QString &userID = {});
    // How many token requests ("auth/v1/token") arrived.
    int tokenRequests() const { return int(requests(QStringLiteral("auth/v1/token")).size()); }

    void setReply(const QString &endpoint, const Reply &reply);
    // Holds every answer of `endpoint`, its default one included, `delayMs` before sending it.
    void setDelay(const QString &endpoint, int delayMs) { m_delays.insert(endpoint, delayMs); }
    // Keeps every answer of `endpoint` from now on, its default one included, until
    // releaseHeld() sends them.
    void holdReplies(const QString &endpoint) { m_held.insert(endpoint, {}); }
    // Sends the answers held for `endpoint` at once, and holds its later answers no more.
    void releaseHeld(const QString &endpoint);
    // The server's all-time words of the collections: every push's "words_delta" added up, of
    // every account, or of the account `userID` names (as its token's "sub" does), whose total is
    // what its pushes are answered with.
    qint64 collectionWords() const { return m_collectionWords; }
    qint64 collectionWords(const QString &userID) const { return m_collectionWordsOf.value(userID); }
    void setHandler(const QString &endpoint, Handler handler);
    // Back to the default answers, with no recorded requests.
    void reset();

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QString &endpoint) const;
    // Runs the event loop until `count` requests to `endpoint` arrived, at most `timeoutMs`.
    bool waitForRequests(const QString &endpoint, int count, int timeoutMs = 5000) const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Reply defaultReply(const Request &request);

    quint16 m_port = 0;
    QMap<QString, Handler> m_handlers;
    QMap<QString, int> m_delays;
    // The endpoints whose answers are held, with the sending of each answer held so far.
    QMap<QString, QList<std::function<void()>>> m_held;
    QList<Request> m_requests;
    // The words of every collection push so far, as the server's all-time count.
    qint64 m_collectionWords = 0;
    QMap<QString, qint64> m_collectionWordsOf;
    qint64 m_accessTokenLifetime = 3600;
    int m_refreshTokensIssued = 0;
    // The refresh tokens not spent yet.
    QSet<QString> m_refreshTokens;
};
