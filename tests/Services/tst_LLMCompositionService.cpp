/*
 * Drives LLMCompositionService against a backend double and checks what it sends, how it reads the
 * reply, and when it hands the text to the on-device fallback instead. One service is built in
 * initTestCase and shared by most tests, while init puts the backend, the sign-in state, the
 * clean-up setting and private logging back to a known start. A typical test sets a reply for the
 * clean-up path, awaits compose or rewrite, then compares the result, the captured log lines and
 * the recorded requests. Fallback results are checked against the same rule-based service called
 * directly, or against literal text.
 */
#include "Foundation/CancellationError.h"
#include "Foundation/Logger.h"
#include "Services/LLMCompositionService.h"
#include "Services/RewritingInstructions.h"
#include "Services/RuleBasedCompositionService.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"
#include "support/ExpectedCleanupRequest.h"
#include "support/FakeCloudAuth.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Replies are set and recorded requests looked up under this same path, so a service that posted
// elsewhere would leave the request count at 0 and fail the tests that expect 1.
const QString cleanup = u"functions/v1/cleanup"_qs;
// Whole expected lines, level included. Tests compare them with the complete captured list, so an
// extra line fails as surely as a missing one.
const QString notUsedLine = LogCapture::line(QtInfoMsg, LLMCompositionService::notUsedLog);
const QString completedLine = LogCapture::line(QtInfoMsg, LLMCompositionService::completedLog);

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Sends the bytes exactly as given but labels them JSON whatever they hold, so the malformed
// bodies below have to be caught by parsing and not by content type.
BackendDouble::Reply raw(int status, const QByteArray &body, int delayMs = 0)
{
    return { status, body, "application/json", delayMs };
}

// The dictionary holds "GitHub" for all requests built here, so a lower-case "github" in a server
// answer shows whether the dictionary pass ran.
CompositionRequest dictation(const QString &transcript, OutputMode mode = OutputMode::clean)
{
    CompositionRequest request;
    request.rawTranscript = transcript;
    request.outputMode = mode;
    request.customDictionary = { u"GitHub"_qs };
    return request;
}

} // namespace

// The members outlive the single tests. A test that changes shared state has to rely on init to
// undo it, so new shared state needs a reset there too.
class TestLLMCompositionService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void composesThroughTheServer();
    void serverAnswers_data();
    void serverAnswers();
    void failuresFallBack_data();
    void failuresFallBack();
    void failureTextIsPrivate();
    void backendNotUsed_data();
    void backendNotUsed();
    void blankTranscriptSilentlyOnDevice_data();
    void blankTranscriptSilentlyOnDevice();
    void rewritesThroughTheServer();
    void rewriteFallsBack();
    void fallbackCancellationPropagates();

private:
    // Runs the very fallback instance that the service was given, without the service in between,
    // so that a fallen-back response can be compared as a whole.
    CompositionResponse onDevice(const CompositionRequest &request) { return awaitTask(m_fallback->compose(request)); }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    // Must be declared before m_auth, whose initialiser reads baseURL() from it. m_service comes
    // last of all and is therefore destroyed first, ahead of the objects it was built with.
    BackendDouble m_backend;
    FakeCloudAuth m_auth { m_backend.baseURL() };
    QNetworkAccessManager m_session;
    std::shared_ptr<RuleBasedCompositionService> m_fallback = std::make_shared<RuleBasedCompositionService>();
    // A short time-out, so that a slow backend is given up on within the test.
    std::unique_ptr<LLMCompositionService> m_service;
};

void TestLLMCompositionService::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the test functions, so a missing directory or a
    // backend without a port is reported once and not by each test.
    QVERIFY(m_dir.isValid());
    QVERIFY(m_backend.port() != 0);
    m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(u"settings.json"_qs));
    // Built once only: tests change its behaviour through m_auth, m_defaults and m_backend, which
    // it was handed here.
    m_service = std::make_unique<LLMCompositionService>(m_auth, &m_session, m_fallback, *m_defaults, 2.0);
    Logger::setPrivateLoggingEnabled(true);
}

// Qt Test calls this before each test function and again before each data row, so rows cannot
// influence one another through recorded requests or settings.
void TestLLMCompositionService::init()
{
    m_backend.reset();
    // Assigned over and not recreated, so that the object given to m_service stays in place. It
    // also brings the count of header requests back to 0 for blankTranscriptSilentlyOnDevice.
    m_auth = FakeCloudAuth(m_backend.baseURL());
    // backendNotUsed removes this key or stores other values in it; without the reset, later tests
    // would stay on the device.
    m_defaults->setValue(u"aiCleanupEnabled"_qs, true);
    Logger::setPrivateLoggingEnabled(true);
}

void TestLLMCompositionService::cleanupTestCase()
{
    // The switch is static and not tied to this object, so it is put back once the tests are over.
    Logger::setPrivateLoggingEnabled(false);
}

void TestLLMCompositionService::composesThroughTheServer()
{
    // The padding and the lower-case "github" make one reply prove both the trimming and the
    // dictionary spelling.
    m_backend.setReply(cleanup, BackendDouble::cleanupAnswer({ { u"text"_qs, u" Pushed to github. "_qs } }));
    // Structured mode and an app context both feed the instructions, so the body comparison at the
    // end would fail if the service dropped either of them.
    CompositionRequest request = dictation(u"  pushed to github  "_qs, OutputMode::structured);
    ActiveAppContext app;
    app.appName = u"Slack"_qs;
    request.appContext = app;

    LogCapture log("com.tavro.app.Transcription");
    const CompositionResponse response = awaitTask(m_service->compose(request));
    // The server's text with the dictionary spellings; the raw text is the trimmed transcript.
    QCOMPARE(response.rawTranscript, u"pushed to github"_qs);
    QCOMPARE(response.cleanTranscript, u"Pushed to GitHub."_qs);
    // The reply holds only "text", so the structured transcript is filled from the clean one.
    QCOMPARE(response.structuredTranscript, std::optional(u"Pushed to GitHub."_qs));
    QCOMPARE(response.confidence, std::nullopt);
    // Only a server answer says so, and the mark never travels in JSON.
    QVERIFY(response.fromServer);
    QVERIFY(!response.toJson().contains(u"fromServer"_qs));
    QCOMPARE(log.lines(), QStringList { completedLine });

    // The expected prompts are built with the same RewritingInstructions calls, so this checks
    // that they are passed on intact. Their wording is pinned down in tst_RewritingInstructions.
    const auto requests = m_backend.requests(cleanup);
    QCOMPARE(requests.size(), 1);
    const BackendDouble::Request &sent = requests.first();
    QCOMPARE(ExpectedCleanupRequest::envelope(sent), ExpectedCleanupRequest::signedInEnvelope);
    // Exactly the instructions, the user message and the schema; the backend picks the model.
    QCOMPARE(sent.json(),
        ExpectedCleanupRequest::body(RewritingInstructions::developerPrompt(request, QLocale()),
            RewritingInstructions::composeUserPrompt(request, u"pushed to github"_qs), u"composition_response"_qs,
            u"text"_qs));
}

void TestLLMCompositionService::serverAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("clean");
    QTest::addColumn<QString>("structured");
    QTest::addColumn<std::optional<double>>("confidence");

    // The answer is JSON carried as a string inside the JSON body, so it is parsed twice: first
    // the body, then this text, whose "text" field is trimmed to "Hello there."
    const QString hello = QString::fromUtf8(compact({ { u"text"_qs, u" Hello there. "_qs } }));
    QTest::newRow("output_text") << compact({ { u"output_text"_qs, hello } }) << u"Hello there."_qs
                                 << u"Hello there."_qs << std::optional<double>();
    // The answer may come inside "output": the first string "text" of a "content" list,
    // whatever the content's type; outputs without content are passed over.
    QTest::newRow("output[].content[].text") << compact({ { u"output"_qs,
        QJsonArray { QJsonObject { { u"type"_qs, u"reasoning"_qs } },
            QJsonObject { { u"content"_qs,
                QJsonArray { QJsonObject { { u"type"_qs, u"refusal"_qs }, { u"text"_qs, 7 } },
                    QJsonObject { { u"type"_qs, u"anything"_qs }, { u"text"_qs, hello } } } } } } } })
                                             << u"Hello there."_qs << u"Hello there."_qs << std::optional<double>();
    // The number 5 does not count as an answer and is no error either: the search goes on to
    // "output".
    QTest::newRow("output_text not a string") << compact({ { u"output_text"_qs, 5 },
        { u"output"_qs,
            QJsonArray { QJsonObject { { u"content"_qs, QJsonArray { QJsonObject { { u"text"_qs, hello } } } } } } } })
                                              << u"Hello there."_qs << u"Hello there."_qs << std::optional<double>();
    // "Done. " is trimmed to "Done.", and a structured transcript of three spaces counts as
    // missing, so it becomes "Done." as well. The numeric confidence 0.9 is passed through.
    QTest::newRow("cleanTranscript, blank structured, confidence") << BackendDouble::cleanupAnswer(
        { { u"cleanTranscript"_qs, u"Done. "_qs }, { u"structuredTranscript"_qs, u"   "_qs },
            { u"confidence"_qs, 0.9 } }).body << u"Done."_qs << u"Done."_qs
                                                                   << std::optional(0.9);
    // With both fields present "text" wins, so "other" is not seen. The structured text loses its
    // line break and gets the dictionary spelling too. A confidence given as the string "0.9" is
    // dropped, not converted.
    QTest::newRow("text before cleanTranscript, structured kept") << BackendDouble::cleanupAnswer(
        { { u"text"_qs, u"Use github"_qs }, { u"cleanTranscript"_qs, u"other"_qs },
            { u"structuredTranscript"_qs, u"- use github\n"_qs },
            { u"confidence"_qs, u"0.9"_qs } }).body << u"Use GitHub"_qs
                                                                  << u"- use GitHub"_qs << std::optional<double>();
}

void TestLLMCompositionService::serverAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, clean);
    QFETCH(QString, structured);
    QFETCH(std::optional<double>, confidence);
    m_backend.setReply(cleanup, raw(200, body));
    const CompositionResponse response = awaitTask(m_service->compose(dictation(u"hello there"_qs)));
    QCOMPARE(response.cleanTranscript, clean);
    QCOMPARE(response.structuredTranscript, std::optional(structured));
    QCOMPARE(response.confidence, confidence);
}

void TestLLMCompositionService::failuresFallBack_data()
{
    QTest::addColumn<BackendDouble::Reply>("reply");
    QTest::addColumn<QString>("reason");

    // A perfectly usable answer, so the rows that carry it fail because of the status or the delay
    // alone.
    const QByteArray good = BackendDouble::cleanupAnswer({ { u"text"_qs, u"Server text."_qs } }).body;
    QTest::newRow("500") << raw(500, "busy") << u"The composition service failed with HTTP 500: busy"_qs;
    QTest::newRow("refused reply is never parsed")
        << raw(429, good) << u"The composition service failed with HTTP 429: "_qs + QString::fromUtf8(good);
    // The bytes FF FE are not valid UTF-8, so the reason says "No body" where the text would
    // stand.
    QTest::newRow("body not UTF-8") << raw(502, QByteArray("\xff\xfe", 2))
                                    << u"The composition service failed with HTTP 502: No body"_qs;
    // "illegal value" is Qt's own JSON parse error text. It appears in this row for the outer body
    // and in the next one for the answer inside it.
    QTest::newRow("body not JSON") << raw(200, "<html>oops</html>") << u"illegal value"_qs;
    QTest::newRow("answer not JSON") << BackendDouble::json({ { u"output_text"_qs, u"Hello"_qs } })
                                     << u"illegal value"_qs;
    // The entries of "output" are numbers and not objects. They are passed over, and the search
    // ends without an answer.
    QTest::newRow("no answer") << BackendDouble::json({ { u"output"_qs, QJsonArray { 1, 2 } } })
                               << u"The composition service returned malformed JSON."_qs;
    // Valid JSON, but the top level has to be an object. The next row asks the same of the inner
    // answer.
    QTest::newRow("body an array") << raw(200, "[{\"output_text\":\"{}\"}]")
                                   << u"The composition service returned malformed JSON."_qs;
    QTest::newRow("answer an array") << BackendDouble::json({ { u"output_text"_qs, u"[\"Hello\"]"_qs } })
                                     << u"The composition service returned malformed JSON."_qs;
    // "text" is blank once trimmed, and a non-blank structured transcript does not make up for it.
    QTest::newRow("empty text") << BackendDouble::cleanupAnswer(
        { { u"text"_qs, u"  "_qs }, { u"structuredTranscript"_qs, u"x"_qs } })
                                << u"The composition service returned malformed JSON."_qs;
    // The reply is held back 6000 ms, well beyond the time-out of 2.0 given to the service in
    // initTestCase.
    QTest::newRow("time-out") << raw(200, good, 6000) << u"The request timed out."_qs;
}

void TestLLMCompositionService::failuresFallBack()
{
    QFETCH(BackendDouble::Reply, reply);
    QFETCH(QString, reason);
    m_backend.setReply(cleanup, reply);
    const CompositionRequest request = dictation(u" push to github "_qs);

    LogCapture log("com.tavro.app.Transcription");
    const CompositionResponse response = awaitTask(m_service->compose(request));
    // Exactly one request: a failure leads straight to the fallback, with no second try.
    QCOMPARE(m_backend.requests(cleanup).size(), 1);
    // The on-device result, which echoes the transcript untrimmed.
    QCOMPARE(response, onDevice(request));
    QVERIFY(!response.fromServer);
    QCOMPARE(response.rawTranscript, u" push to github "_qs);
    // The on-device run in the comparison above falls within the capture too, so this also shows
    // that the fallback logs nothing here.
    QCOMPARE(log.lines(),
        QStringList {
            LogCapture::line(QtCriticalMsg, LLMCompositionService::compositionFailedLog, u": "_qs + reason) });
}

void TestLLMCompositionService::failureTextIsPrivate()
{
    // A reply body may echo what the user said: the reason is logged only when asked for.
    Logger::setPrivateLoggingEnabled(false);
    // The reply repeats the dictated words, the very case in which the reason must be masked. The
    // fixed part of the log line stays readable.
    m_backend.setReply(cleanup, raw(500, "you said: my secret"));
    LogCapture log("com.tavro.app.Transcription");
    awaitTask(m_service->compose(dictation(u"my secret"_qs)));
    QCOMPARE(log.lines(),
        QStringList { LogCapture::line(QtCriticalMsg, LLMCompositionService::compositionFailedLog, u": <private>") });
}

void TestLLMCompositionService::backendNotUsed_data()
{
    QTest::addColumn<int>("outputMode");
    QTest::addColumn<QVariant>("aiCleanup"); // null: not set
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("token");

    // Each row spoils one condition and leaves the others favourable, so a failing row points at
    // the check that broke.
    const int clean = int(OutputMode::clean);
    QTest::newRow("raw output") << int(OutputMode::raw) << QVariant(true) << true << u"access-token"_qs;
    QTest::newRow("AI clean-up never set") << clean << QVariant() << true << u"access-token"_qs;
    QTest::newRow("AI clean-up off") << clean << QVariant(false) << true << u"access-token"_qs;
    // The string "true" must not be converted: only a stored Boolean turns the clean-up on.
    QTest::newRow("AI clean-up not a Boolean") << clean << QVariant(u"true"_qs) << true << u"access-token"_qs;
    QTest::newRow("signed out") << clean << QVariant(true) << false << u"access-token"_qs;
    QTest::newRow("no access token") << clean << QVariant(true) << true << QString();
}

void TestLLMCompositionService::backendNotUsed()
{
    QFETCH(int, outputMode);
    QFETCH(QVariant, aiCleanup);
    QFETCH(bool, signedIn);
    QFETCH(QString, token);
    // init has already stored true, so "never set" can only be reached by removing the key.
    if (aiCleanup.isNull())
        m_defaults->remove(u"aiCleanupEnabled"_qs);
    else
        m_defaults->setValue(u"aiCleanupEnabled"_qs, aiCleanup);
    m_auth.setSignedIn(signedIn);
    m_auth.setAccessToken(token);
    const CompositionRequest request = dictation(u"use github"_qs, OutputMode(outputMode));

    LogCapture log("com.tavro.app.Transcription");
    QCOMPARE(awaitTask(m_service->compose(request)), onDevice(request));
    QCOMPARE(log.lines(), QStringList { notUsedLine });
    // Rewrites go on-device in the same cases (the output mode aside), without a log line.
    if (OutputMode(outputMode) != OutputMode::raw) {
        // Drops the line left by compose, so that the emptiness check sees the rewrite alone. The
        // on-device shortening keeps two of the four sentences.
        log.clear();
        QCOMPARE(awaitTask(m_service->rewrite(u"A. B. C. D."_qs, RewriteAction::makeShorter)), u"A. B."_qs);
        QVERIFY(log.lines().isEmpty());
    }
    QVERIFY(m_backend.requests().isEmpty());
}

void TestLLMCompositionService::blankTranscriptSilentlyOnDevice_data()
{
    QTest::addColumn<QVariant>("transcript");
    QTest::newRow("absent") << QVariant();
    QTest::newRow("blank") << QVariant(u" \n\t "_qs);
}

void TestLLMCompositionService::blankTranscriptSilentlyOnDevice()
{
    QFETCH(QVariant, transcript);
    CompositionRequest request = dictation(QString());
    // An absent transcript and one of white space are different values but must take the same
    // path. Mode, setting and sign-in all favour the server here, so the transcript alone keeps
    // the text on the device.
    request.rawTranscript = transcript.isNull() ? std::nullopt : std::optional(transcript.toString());
    LogCapture log("com.tavro.app.Transcription");
    QCOMPARE(awaitTask(m_service->compose(request)), onDevice(request));
    QVERIFY(log.lines().isEmpty());
    // The decision falls before authentication headers are asked for, so blank dictation costs no
    // work on the sign-in side.
    QCOMPARE(m_auth.headerRequests(), 0);
    QVERIFY(m_backend.requests().isEmpty());
}

void TestLLMCompositionService::rewritesThroughTheServer()
{
    // The answer comes in "cleanTranscript" here, the field that the rewrite request names.
    // "github" stays in lower case because a rewrite has no dictionary to apply.
    m_backend.setReply(
        cleanup, BackendDouble::cleanupAnswer({ { u"cleanTranscript"_qs, u"  Shorter, via github.  "_qs } }));
    LogCapture log("com.tavro.app.Transcription");
    // The text goes as it is, untrimmed; the answer comes back trimmed, with no dictionary pass.
    QCOMPARE(awaitTask(m_service->rewrite(u" Long text. "_qs, RewriteAction::makeShorter)), u"Shorter, via github."_qs);
    QVERIFY(log.lines().isEmpty());

    const auto requests = m_backend.requests(cleanup);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(ExpectedCleanupRequest::envelope(requests.first()), ExpectedCleanupRequest::signedInEnvelope);
    QCOMPARE(requests.first().json(),
        ExpectedCleanupRequest::body(RewritingInstructions::rewriteDeveloperPrompt(RewriteAction::makeShorter),
            u" Long text. "_qs, u"rewrite_response"_qs, u"cleanTranscript"_qs));
}

void TestLLMCompositionService::rewriteFallsBack()
{
    m_backend.setReply(cleanup, raw(503, "down"));
    LogCapture log("com.tavro.app.Transcription");
    // The on-device bullets split at the sentences and drop their full stops. The failure is
    // logged under the rewrite's own message, not the one for compose.
    QCOMPARE(
        awaitTask(m_service->rewrite(u"A. B. C. D."_qs, RewriteAction::convertToBullets)), u"- A\n- B\n- C\n- D"_qs);
    QCOMPARE(log.lines(),
        QStringList { LogCapture::line(QtCriticalMsg, LLMCompositionService::rewriteFailedLog,
            u": The composition service failed with HTTP 503: down") });
}

void TestLLMCompositionService::fallbackCancellationPropagates()
{
    // The fallback's own error reaches the caller unchanged.
    auto slowFallback = std::make_shared<RuleBasedCompositionService>(5.0);
    // A separate service, because m_service is tied to the shared fallback, which is built with
    // default arguments.
    LLMCompositionService service(m_auth, &m_session, slowFallback, *m_defaults, 1.0);
    m_backend.setReply(cleanup, raw(500, "busy"));
    CancelSource source;
    // Cancelled before either call starts, so the outcome does not depend on timing. Both calls
    // must throw and not return a fallback text.
    source.cancel();
    QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(service.compose(dictation(u"hi"_qs), source.token())));
    QVERIFY_THROWS_EXCEPTION(
        CancellationError, awaitTask(service.rewrite(u"hi"_qs, RewriteAction::summarize, source.token())));
}

// The tests need an event loop but no display, so a core application is enough. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLLMCompositionService)
#include "tst_LLMCompositionService.moc"
