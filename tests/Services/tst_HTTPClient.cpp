/*
 * Checks how the HTTP client classifies statuses, what it sends and logs, and how it reports
 * failures below HTTP. Status classification is tested directly on made-up responses, the rest
 * through real exchanges with local servers or a local file. The slots share one client and one
 * backend double, and initTestCase() prepares the listener and the log capture they depend on.
 * Because that state carries over, slots that count requests reset the double first, and those
 * that check log lines clear them first.
 */
#include "Services/Network/HTTPClient.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>

namespace {

// At namespace scope because a Qt message handler is a plain function and can carry no state of
// its own.
QStringList capturedLines;
// Messages of other categories are dropped, not passed on to the handler this one replaced.
void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (QByteArray(context.category) == "com.tavro.app.Network")
        capturedLines << message;
}

} // namespace

class TestHTTPClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void statusCheck_data();
    void statusCheck();
    void repliesOfEveryStatusComeBackAndAreLogged();
    void invalidUtf8BodyHasNoText();
    void postHeadersAndOverrides();
    void nonHTTPReply();
    void transportFailures();
    void cancellation();

private:
    // Declared before the client, whose initializer takes its address; it is also destroyed after
    // the client.
    QNetworkAccessManager m_manager;
    HTTPClient m_client { &m_manager };
    BackendDouble m_backend;
};

void TestHTTPClient::initTestCase()
{
    // A failure here keeps the other slots from running, so they need not check the port
    // themselves.
    QVERIFY(m_backend.port() != 0);
    // Lets debug messages of the category reach capture(); the name has to match the one compared
    // there.
    QLoggingCategory::setFilterRules(QStringLiteral("com.tavro.app.Network.debug=true"));
    qInstallMessageHandler(capture);
}

// The rows sit on the edges of the ranges: 200 and 299 succeed, 400 and 499 are client errors. The
// other statuses listed count as server errors, including 199 and the redirects 300 and 302, which
// lie just outside success.
void TestHTTPClient::statusCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind"); // -1 success, else HTTPError::Kind
    QTest::addColumn<QString>("description");
    const int ok = -1;
    const int client = int(HTTPError::Kind::clientError);
    const int server = int(HTTPError::Kind::serverError);
    QTest::newRow("200") << 200 << ok << QString();
    QTest::newRow("299") << 299 << ok << QString();
    QTest::newRow("199") << 199 << server << u"The server had a problem (HTTP 199). Please try again."_qs;
    QTest::newRow("300") << 300 << server << u"The server had a problem (HTTP 300). Please try again."_qs;
    QTest::newRow("302") << 302 << server << u"The server had a problem (HTTP 302). Please try again."_qs;
    QTest::newRow("400") << 400 << client << u"The request was rejected (HTTP 400)."_qs;
    QTest::newRow("404") << 404 << client << u"The request was rejected (HTTP 404)."_qs;
    QTest::newRow("429") << 429 << client << u"The request was rejected (HTTP 429)."_qs;
    QTest::newRow("499") << 499 << client << u"The request was rejected (HTTP 499)."_qs;
    QTest::newRow("500") << 500 << server << u"The server had a problem (HTTP 500). Please try again."_qs;
    QTest::newRow("503") << 503 << server << u"The server had a problem (HTTP 503). Please try again."_qs;
}

void TestHTTPClient::statusCheck()
{
    QFETCH(int, status);
    QFETCH(int, kind);
    QFETCH(QString, description);
    HTTPResponse response;
    response.statusCode = status;
    try {
        // Both ways out are checked: if a 404 did not throw, the next line would compare its kind
        // with -1 and fail; if a 200 threw, the -1 would fail against the error's kind.
        HTTPClient::ensureSuccess(response, "{\"error\":\"secret detail\"}");
        QCOMPARE(kind, -1);
    } catch (const HTTPError &error) {
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.statusCode(), status);
        QCOMPARE(error.errorDescription(), description);
        // The server's body stays available to the caller through body(), but must not leak into
        // the text meant for the user.
        QCOMPARE(error.body(), std::optional<QString>(u"{\"error\":\"secret detail\"}"_qs));
        QVERIFY(!error.errorDescription().contains(u"secret"_qs));
    }
}

void TestHTTPClient::repliesOfEveryStatusComeBackAndAreLogged()
{
    // Error statuses come back as ordinary replies and not as exceptions; judging them is left to
    // ensureSuccess().
    for (const int status : { 200, 404, 418, 503 }) {
        m_backend.setReply(u"functions/v1/usage"_qs, { status, "{\"s\":1}", "application/json", 0 });
        capturedLines.clear();
        const HTTPReply reply = awaitTask(
            m_client.post(m_backend.baseURL().resolved(QUrl(u"/functions/v1/usage"_qs)), QJsonObject {}, {}, 10));
        QCOMPARE(reply.response.statusCode, status);
        QCOMPARE(reply.body, QByteArray("{\"s\":1}"));
        // The whole list is compared, so a second line for the same request would fail, as would a
        // port or a scheme in the logged address.
        QCOMPARE(capturedLines, QStringList { u"HTTP %1 127.0.0.1/functions/v1/usage"_qs.arg(status) });
    }
}

void TestHTTPClient::invalidUtf8BodyHasNoText()
{
    HTTPResponse response;
    response.statusCode = 401;
    try {
        // Seven bytes: three that cannot form UTF-8, then " bad". The space also ends the hex
        // escape, which would otherwise take in the letters b, a and d.
        HTTPClient::ensureSuccess(response, QByteArray("\xff\xfe\x80 bad", 7));
        QFAIL("a 401 must fail");
    } catch (const HTTPError &error) {
        QCOMPARE(error.kind(), HTTPError::Kind::clientError);
        // Undecodable bytes give no text at all, not a string with replacement characters; kind
        // and description still follow from the status.
        QVERIFY(!error.body().has_value());
        QCOMPARE(error.errorDescription(), u"The request was rejected (HTTP 401)."_qs);
    }
}

void TestHTTPClient::postHeadersAndOverrides()
{
    m_backend.reset();
    const QUrl url = m_backend.baseURL().resolved(QUrl(u"/functions/v1/checkin"_qs));
    awaitTask(m_client.post(url, QJsonObject { { u"a"_qs, 1 } }, { { u"apikey"_qs, u"key"_qs } }, 10));
    // Headers given by the caller replace the client's defaults, here both the content type and
    // the user agent.
    awaitTask(m_client.post(
        url, QByteArray("[]"), { { u"Content-Type"_qs, u"text/plain"_qs }, { u"User-Agent"_qs, u"Other"_qs } }, 10));
    const auto requests = m_backend.requests(u"functions/v1/checkin"_qs);
    // A mismatch returns from the slot here, so the indexing below stays within the list.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].header("User-Agent"), QByteArray("Tavro/1.0"));
    QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(requests[0].header("apikey"), QByteArray("key"));
    QCOMPARE(requests[0].body, QByteArray("{\"a\":1}"));
    QCOMPARE(requests[1].header("User-Agent"), QByteArray("Other"));
    QCOMPARE(requests[1].header("Content-Type"), QByteArray("text/plain"));
}

void TestHTTPClient::nonHTTPReply()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("not http");
    // The client opens the file by its name, so the bytes have to leave this object's buffer
    // first.
    file.flush();
    capturedLines.clear();
    HTTPRequest request;
    // The network manager also serves file URLs, which yields a reply without an HTTP status.
    request.url = QUrl::fromLocalFile(file.fileName());
    try {
        awaitTask(m_client.data(request));
        QFAIL("a file reply is not HTTP");
    } catch (const HTTPError &error) {
        QCOMPARE(error.kind(), HTTPError::Kind::nonHTTPResponse);
        QCOMPARE(error.errorDescription(), u"Unexpected non-HTTP response."_qs);
    }
    // The log line belongs to HTTP replies; this one leaves none.
    QVERIFY(capturedLines.isEmpty());
}

void TestHTTPClient::transportFailures()
{
    // A reply slower than the time-out is the transport's time-out, not an HTTP error.
    m_backend.setReply(u"functions/v1/slow"_qs, { 200, "{}", "application/json", 3000 });
    try {
        awaitTask(m_client.post(m_backend.baseURL().resolved(QUrl(u"/functions/v1/slow"_qs)), QJsonObject {}, {}, 0.3));
        QFAIL("the request must time out");
    } catch (const URLError &error) {
        QCOMPARE(error.code(), URLError::Code::timedOut);
    }

    // The status line arrived, then the body stalled: still the transport's time-out, not a
    // reply with half a body.
    QTcpServer stalling;
    // Port 0 lets the system choose a free port, read back through serverPort().
    QVERIFY(stalling.listen(QHostAddress::LocalHost, 0));
    connect(&stalling, &QTcpServer::newConnection, &stalling, [&stalling] {
        QTcpSocket *socket = stalling.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // Promises 100 bytes of body and sends four, so the reply can never complete and only
            // the time-out ends the wait.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"te");
        });
    });
    try {
        awaitTask(m_client.post(QUrl(u"http://127.0.0.1:%1/x"_qs.arg(stalling.serverPort())), QJsonObject {}, {}, 0.3));
        QFAIL("the request must time out");
    } catch (const URLError &error) {
        QCOMPARE(error.code(), URLError::Code::timedOut);
    }

    // Nobody listening: the transport's own failure.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    // Read before close(), after which the server no longer reports a port. Having just been free
    // to listen on, the port should now refuse connections.
    const quint16 port = closed.serverPort();
    closed.close();
    try {
        // The longer time-out leaves room for the refusal to arrive, as the expected code is the
        // failed connection and not timedOut.
        awaitTask(m_client.post(QUrl(u"http://127.0.0.1:%1/x"_qs.arg(port)), QJsonObject {}, {}, 5));
        QFAIL("the request must fail");
    } catch (const URLError &error) {
        QCOMPARE(error.code(), URLError::Code::cannotConnectToHost);
    }
}

void TestHTTPClient::cancellation()
{
    // Cancelled while the server is still working on the answer: abandoned at once.
    m_backend.reset();
    CancelSource source;
    // Cancelling from inside the handler ensures that the request has reached the server by then,
    // with no timing guesswork.
    m_backend.setHandler(u"functions/v1/slow"_qs, [&source](const BackendDouble::Request &) {
        source.cancel();
        return BackendDouble::Reply { 200, "{}", "application/json", 5000 };
    });
    HTTPRequest request;
    request.url = m_backend.baseURL().resolved(QUrl(u"/functions/v1/slow"_qs));
    request.method = "POST";
    // Far longer than the reply's delay, so a time-out cannot end the wait in place of the
    // cancellation.
    request.timeout = 30;
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        awaitTask(m_client.data(request, source.token()));
        QFAIL("the request must be cancelled");
    } catch (const URLError &error) {
        QCOMPARE(error.code(), URLError::Code::cancelled);
    }
    // Below the 5000 ms delay of the reply, so passing shows that the wait did not last until the
    // answer was due.
    QVERIFY(elapsed.elapsed() < 4000);

    // Cancelled before it starts: nothing is sent.
    try {
        // The source is still cancelled from the first part, so this token is cancelled before the
        // request begins.
        awaitTask(m_client.data(request, source.token()));
        QFAIL("the request must be cancelled");
    } catch (const URLError &error) {
        QCOMPARE(error.code(), URLError::Code::cancelled);
    }
    // The one request is that of the first part, counted since the reset; the second attempt added
    // none.
    QCOMPARE(m_backend.requests().size(), 1);
}

QTEST_GUILESS_MAIN(TestHTTPClient)
#include "tst_HTTPClient.moc"
