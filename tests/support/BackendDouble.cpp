/*
 * Records each HTTP request that reaches a loopback port and answers it from a table of handlers
 * keyed by endpoint, or with built-in replies that imitate a sign-in service and cloud functions.
 * handleRequest() copies the request into m_requests, picks the reply through m_handlers or
 * defaultReply(), then sends it at once, after a delay, or when releaseHeld() is called. The
 * default replies change state as they answer: refresh tokens are issued and spent, and pushed
 * words are added up, so an answer can depend on the requests before it. reset() clears this
 * between tests.
 */
#include "support/BackendDouble.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

QByteArray BackendDouble::Request::header(const QByteArray &name) const
{
    // HTTP header names ignore case, so "content-type" finds "Content-Type". When a header is
    // repeated, its first value is given.
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

QJsonObject BackendDouble::Request::json() const
{
    // A body that is empty or is not a JSON object gives an empty object, so callers then read
    // missing members as "" or 0.
    return QJsonDocument::fromJson(body).object();
}

QByteArray BackendDouble::Request::boundary() const
{
    const QByteArray contentType = header("Content-Type");
    if (!contentType.startsWith("multipart/form-data"))
        return {};
    // For "multipart/form-data; boundary=abc" the second piece trims to "boundary=abc", and mid(9)
    // leaves "abc".
    for (QByteArray parameter : contentType.split(';')) {
        parameter = parameter.trimmed();
        if (parameter.startsWith("boundary="))
            return parameter.mid(9);
    }
    return {};
}

QList<BackendDouble::Request::FormPart> BackendDouble::Request::formParts() const
{
    const QByteArray mark = boundary();
    if (mark.isEmpty())
        return {};
    const QByteArray delimiter = "--" + mark;
    // With the boundary "abc" the body has to start with "--abc" and a line break, and end with a
    // line break, "--abc--" and another line break. Anything else counts as malformed.
    if (!body.startsWith(delimiter + "\r\n") || !body.endsWith("\r\n" + delimiter + "--\r\n"))
        return {};
    QList<FormPart> parts;
    // Skips the first delimiter and its line break: "--abc" has 5 bytes, so the first part's
    // headers start at 7.
    qsizetype position = delimiter.size() + 2;
    const QByteArray separator = "\r\n" + delimiter;
    for (;;) {
        // The line break before a delimiter belongs to the delimiter, not to the part. Searching
        // for both together keeps it out of the data, while line breaks inside the data stay.
        const qsizetype next = body.indexOf(separator, position);
        if (next < 0)
            return {};
        const QByteArray whole = body.mid(position, next - position);
        // The first blank line ends the part's headers. A part without one makes the whole form
        // malformed, and the parts already read are dropped too.
        const qsizetype headerEnd = whole.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return {};
        FormPart part;
        part.data = whole.mid(headerEnd + 4);
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        for (const QByteArray &line : whole.left(headerEnd).split('\n')) {
            const QByteArray text = line.trimmed();
            if (text.startsWith("Content-Type: ")) {
                part.contentType = text.mid(14);
            } else if (text.startsWith("Content-Disposition: form-data")) {
                for (QByteArray parameter : text.split(';')) {
                    parameter = parameter.trimmed();
                    // Takes the value from between its quotes: name="file" has 11 characters and a
                    // key of 4, so mid(6, 4) gives "file". A value without quotes gives an empty
                    // array.
                    const auto quoted = [&](const QByteArray &key) {
                        return parameter.startsWith(key + "=\"") && parameter.endsWith('"')
                            ? parameter.mid(key.size() + 2, parameter.size() - key.size() - 3)
                            : QByteArray();
                    };
                    if (parameter.startsWith("name="))
                        part.name = quoted("name");
                    else if (parameter.startsWith("filename="))
                        part.filename = quoted("filename");
                }
            }
        }
        parts.append(part);
        position = next + separator.size();
        // What follows a delimiter decides how to go on: "--" and a line break close the form, a
        // line break alone starts another part, and anything else is malformed.
        if (body.mid(position, 4) == "--\r\n")
            return parts;
        if (body.mid(position, 2) != "\r\n")
            return {};
        position += 2;
    }
}

std::optional<BackendDouble::Request::FormPart> BackendDouble::Request::formPart(const QByteArray &name) const
{
    // Parses the body anew on each call. A malformed form looks the same as one without the part,
    // and the first of several parts with the same name wins.
    for (const FormPart &part : formParts()) {
        if (part.name == name)
            return part;
    }
    return std::nullopt;
}

BackendDouble::BackendDouble(QObject *parent)
    : QAbstractHttpServer(parent)
{
    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // collide. listen() returns the chosen port, which baseURL() needs.
    m_port = listen(QHostAddress::LocalHost, 0);
}

QUrl BackendDouble::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

BackendDouble::Reply BackendDouble::json(const QJsonObject &object, int status, int delayMs)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    reply.delayMs = delayMs;
    return reply;
}

BackendDouble::Reply BackendDouble::redirect(const QUrl &location)
{
    Reply reply;
    reply.status = 307;
    reply.headers = { { "Location", location.toEncoded() } };
    return reply;
}

BackendDouble::Reply BackendDouble::cleanupAnswer(const QJsonObject &answer, int status, int delayMs)
{
    // The answer travels as a string of JSON inside the JSON reply, so the client has to parse
    // twice: first the reply, then the text in "output_text".
    return json(
        { { QStringLiteral("output_text"), QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)) } },
        status, delayMs);
}

QJsonObject BackendDouble::quota(
    const QString &unit, qint64 used, qint64 limit, bool exhausted, const QString &resetsAt)
{
    // "remaining" stops at 0 when more than the limit is used: 2100 of 2000 gives 0, not -100.
    // "exhausted" is passed on as given and not worked out from the numbers, so the caller has to
    // keep them consistent.
    return QJsonObject {
        { QStringLiteral("unit"), unit },
        { QStringLiteral("used"), used },
        { QStringLiteral("limit"), limit },
        { QStringLiteral("remaining"), std::max<qint64>(0, limit - used) },
        { QStringLiteral("resetsAt"), resetsAt },
        { QStringLiteral("exhausted"), exhausted },
    };
}

QString BackendDouble::userIDOf(const QString &email)
{
    return QStringLiteral("user-") + email.trimmed().toLower();
}

QByteArray BackendDouble::jwt(const QString &email, qint64 expiresAtSeconds, const QString &userID)
{
    // Each segment of the token is compact JSON in the URL-safe base64 alphabet without padding,
    // as the JWT format requires.
    const auto part = [](const QJsonObject &object) {
        return QJsonDocument(object)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QByteArray header
        = part({ { QStringLiteral("alg"), QStringLiteral("none") }, { QStringLiteral("typ"), QStringLiteral("JWT") } });
    const QByteArray payload = part({ { QStringLiteral("email"), email }, { QStringLiteral("exp"), expiresAtSeconds },
        { QStringLiteral("sub"), userID.isEmpty() ? userIDOf(email) : userID } });
    // The last segment is a fixed word, so the token suits clients that read its claims without
    // verifying a signature.
    return header + '.' + payload + ".signature";
}

QString BackendDouble::issueRefreshToken()
{
    // reset() leaves this counter alone, so a token issued before a reset never equals one issued
    // after it.
    const QString token = QStringLiteral("refresh-%1").arg(++m_refreshTokensIssued);
    m_refreshTokens.insert(token);
    return token;
}

BackendDouble::Reply BackendDouble::sessionReply(const QString &email, const QString &userID)
{
    // "exp" and "expires_in" come from the same lifetime and so agree. A lifetime of 0 or less
    // gives a session that has already expired.
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + m_accessTokenLifetime;
    const QString id = userID.isEmpty() ? userIDOf(email) : userID;
    return json({ { QStringLiteral("access_token"), QString::fromLatin1(jwt(email, expiry, id)) },
        { QStringLiteral("refresh_token"), issueRefreshToken() },
        { QStringLiteral("token_type"), QStringLiteral("bearer") },
        { QStringLiteral("expires_in"), m_accessTokenLifetime },
        { QStringLiteral("user"), QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("email"), email } } } });
}

void BackendDouble::setReply(const QString &endpoint, const Reply &reply)
{
    // The handler keeps its own copy of the reply and gives it to every later request, until
    // another handler for the endpoint replaces it.
    m_handlers.insert(endpoint, [reply](const Request &) { return reply; });
}

void BackendDouble::setHandler(const QString &endpoint, Handler handler)
{
    m_handlers.insert(endpoint, std::move(handler));
}

void BackendDouble::reset()
{
    m_handlers.clear();
    m_delays.clear();
    // Held answers are dropped unsent, so their clients get no reply. Answers already waiting on a
    // delay timer are not cancelled and still go out.
    m_held.clear();
    m_requests.clear();
    m_collectionWords = 0;
    m_collectionWordsOf.clear();
    m_accessTokenLifetime = 3600;
    m_refreshTokens.clear();
}

QList<BackendDouble::Request> BackendDouble::requests(const QString &endpoint) const
{
    QList<Request> found;
    for (const Request &request : m_requests) {
        if (request.endpoint == endpoint)
            found.append(request);
    }
    return found;
}

bool BackendDouble::waitForRequests(const QString &endpoint, int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // Requests recorded before the call count too. Processing events is what lets the server take
    // in the requests waited for. A request is recorded before it is answered, so a true result
    // does not mean that the client has its reply.
    while (requests(endpoint).size() < count) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

BackendDouble::Reply BackendDouble::defaultReply(const Request &request)
{
    const QString &endpoint = request.endpoint;
    if (endpoint == u"auth/v1/otp")
        return json({});
    if (endpoint == u"auth/v1/verify") {
        // No code is checked here: any verification succeeds, for the address in the request or a
        // fixed one when there is none.
        const QString email = request.json().value(u"email").toString();
        return sessionReply(email.isEmpty() ? QStringLiteral("user@example.com") : email);
    }
    if (endpoint == u"auth/v1/token") {
        // Each refresh token is spent by its first use.
        if (!m_refreshTokens.remove(request.json().value(u"refresh_token").toString()))
            return json(
                { { QStringLiteral("error"), QStringLiteral("invalid_grant") },
                    { QStringLiteral("error_description"), QStringLiteral("Invalid Refresh Token: Already Used") } },
                400);
        // m_refreshTokens keeps no account with a token, so the default refresh is for this fixed
        // address. A test with another account can set a handler that answers with sessionReply().
        return sessionReply(QStringLiteral("user@example.com"));
    }
    if (endpoint == u"functions/v1/transcribe")
        return json({ { QStringLiteral("text"), QStringLiteral("Hello from the cloud.") },
            { QStringLiteral("quota"), quota() } });
    if (endpoint == u"functions/v1/cleanup") {
        // The answer follows the schema the request names: a translation, or a rewrite.
        const QJsonObject format = request.json()[u"text"][u"format"].toObject();
        if (format.value(u"name").toString() == u"translation")
            return cleanupAnswer({ { QStringLiteral("translation"), QStringLiteral("Translated by the server.") } });
        return cleanupAnswer({ { QStringLiteral("text"), QStringLiteral("Rewritten by the server.") } });
    }
    if (endpoint == u"functions/v1/usage")
        return json({ { QStringLiteral("quota"), quota() } });
    if (endpoint == u"functions/v1/collection") {
        // The server's merged counters: every push's words added up for the account its token
        // names, the rest as pushed.
        const QJsonObject push = request.json();
        const qint64 words = push.value(QStringLiteral("words_delta")).toInteger();
        m_collectionWords += words;
        // Dropping the 7 characters of "Bearer " leaves the token, whose second segment holds the
        // claims. Without a usable token the claims are empty, and the words are counted under an
        // empty identifier.
        const QList<QByteArray> token = request.header("Authorization").mid(7).split('.');
        const QJsonObject claims = QJsonDocument::fromJson(
            QByteArray::fromBase64(token.value(1), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                                       .object();
        // operator[] starts an unknown account at 0, and the reference updates the stored total:
        // pushes of 5 and 7 words are answered with 5 and then 12.
        qint64 &total = m_collectionWordsOf[claims.value(u"sub").toString()];
        total += words;
        QJsonObject merged {
            { QStringLiteral("words_all_time"), total },
            { QStringLiteral("streak_days"), push.value(QStringLiteral("streak_days")).toInteger() },
        };
        if (push.value(QStringLiteral("last_dictation_day")).isString())
            merged.insert(QStringLiteral("last_dictation_day"), push.value(QStringLiteral("last_dictation_day")));
        // These three members are in every reply, as an empty array when the push had none,
        // whereas "last_dictation_day" is left out unless it was a string.
        for (const QString &key : { QStringLiteral("specials"), QStringLiteral("months"), QStringLiteral("voices") })
            merged.insert(key, push.value(key).isArray() ? push.value(key) : QJsonArray());
        return json(merged);
    }
    if (endpoint.startsWith(u"functions/v1/"))
        return json({});
    Reply notFound;
    notFound.status = 404;
    notFound.body = "{\"error\":\"not found\"}";
    return notFound;
}

bool BackendDouble::handleRequest(const QHttpServerRequest &httpRequest, QTcpSocket *socket)
{
    Request request;
    switch (httpRequest.method()) {
    case QHttpServerRequest::Method::Get:
        request.method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        request.method = "POST";
        break;
    case QHttpServerRequest::Method::Put:
        request.method = "PUT";
        break;
    case QHttpServerRequest::Method::Delete:
        request.method = "DELETE";
        break;
    case QHttpServerRequest::Method::Patch:
        request.method = "PATCH";
        break;
    default:
        request.method = "OTHER";
        break;
    }
    QString path = httpRequest.url().path();
    // Handlers, delays and held answers are all keyed by the path without leading slashes, so
    // "/functions/v1/usage" has to become "functions/v1/usage" before any lookup.
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    request.endpoint = path;
    request.query = httpRequest.query();
    request.headers = httpRequest.headers();
    request.body = httpRequest.body();
    // Recorded before the handler runs, so a handler that looks at requests() finds the current
    // one there.
    m_requests.append(request);

    const auto handler = m_handlers.constFind(request.endpoint);
    Reply reply = handler != m_handlers.constEnd() ? (*handler)(request) : defaultReply(request);
    // The longer delay wins and they are not added: 200 ms in the reply and 500 ms from setDelay()
    // wait 500 ms.
    reply.delayMs = std::max(reply.delayMs, m_delays.value(request.endpoint));

    // Written by hand rather than through a responder, so that a late answer to a client that
    // has given up (a time-out test) finds the socket gone and is simply dropped.
    const QPointer<QTcpSocket> target(socket);
    // Captures copies, because a delayed or held answer is sent after this method has returned.
    const auto respond = [target, reply] {
        if (!target || target->state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        out += "Content-Type: " + reply.contentType + "\r\n";
        // The connection stays open after the answer, so the client relies on this byte count to
        // know where the body ends.
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        for (const auto &[name, value] : reply.headers)
            out += name + ": " + value + "\r\n";
        out += "Connection: keep-alive\r\n\r\n";
        out += reply.body;
        target->write(out);
        // On its way now, not at the next turn of the event loop: a test may act right after.
        target->flush();
    };
    // Holding comes before any delay: a held answer ignores delayMs and goes out as soon as
    // releaseHeld() runs.
    if (const auto held = m_held.find(request.endpoint); held != m_held.end())
        held->append(respond);
    else if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, respond);
    else
        respond();
    // Tells the base class that the request is taken care of, even when its answer is still to
    // come.
    return true;
}

void BackendDouble::releaseHeld(const QString &endpoint)
{
    // take() removes the entry first, which ends the holding; the answers then go out in the order
    // their requests came. An endpoint that is not held gives an empty list.
    for (const std::function<void()> &respond : m_held.take(endpoint))
        respond();
}

// The base class requires this override. It has nothing to do, since handleRequest() accepts every
// request.
void BackendDouble::missingHandler(const QHttpServerRequest &, QTcpSocket *) { }
