/*
 * Drives WhisperCloudTranscriptionService against a backend double and checks both ends of the
 * exchange: the multipart form it uploads and what it makes of the reply. run() returns a
 * transcription and failure() catches one expected error type, while the double records requests,
 * the network manager records the time-outs asked for and m_quotas collects reported allowances.
 * Prompt building and echo removal are also tested directly through static functions. The default
 * locale steers the language and prompt fields, so init() sets it to US English, which adds no
 * style sentence, and cleanup() puts the C locale back.
 */
#include "Foundation/DecodingError.h"
#include "Services/Network/HTTPError.h"
#include "Services/Transcription/AudioEncoding.h"
#include "Services/Transcription/TranscriptionError.h"
#include "Services/Transcription/WhisperCloudTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"
#include "support/FakeCloudAuth.h"
#include "support/LogCapture.h"
#include "support/RecordingNetworkAccessManager.h"
#include "support/SpeechTestData.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using Service = WhisperCloudTranscriptionService;

namespace {

const QString transcribe = u"functions/v1/transcribe"_qs;
// Style sentence expected for Britain and Ireland; the dollar version below is the one for
// Australia and New Zealand. Both are matched to the letter, in the prompt and again when an echo
// is removed from a reply.
const QString british = u"British English. It costs £6.99 a month, and the colour is organised."_qs;
const QString dollar = u"It costs $6.99 a month, and the colour is organised."_qs;

// A tone loud enough to be sent.
QByteArray tone(double seconds, const AudioFormat &format)
{
    return SpeechTestData::tone(seconds, format, 0.3f);
}

// `seconds` of one constant sample value: its level is exactly 20·log10(value) dB.
QByteArray level(double seconds, const AudioFormat &format, double decibels)
{
    // Frames are rounded down before the channels are multiplied in, so the buffer always ends on
    // a whole frame.
    const qsizetype samples = qsizetype(seconds * format.sampleRate) * format.channelCount;
    QByteArray data(samples * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto *out = reinterpret_cast<float *>(data.data());
    // Amplitude is 10^(dB/20): -56 dB gives about 0.00158 and -54 dB about 0.0020. From -160 dB
    // downwards plain zeros are written, as true silence has no finite level.
    std::fill(out, out + samples, decibels <= -160 ? 0.0f : float(std::pow(10.0, decibels / 20.0)));
    return data;
}

BackendDouble::Reply reply(int status, const QByteArray &body, int delayMs = 0)
{
    return { status, body, "application/json", delayMs };
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A default-constructed QJsonValue as the quota is written as "quota":null, which differs from
// leaving the key out.
QByteArray textWithQuota(const QString &text, const QJsonValue &quota)
{
    return compact({ { u"text"_qs, text }, { u"quota"_qs, quota } });
}

// Only for complete quotas: the result is dereferenced without a check, so an object that does not
// decode must not be passed.
CloudQuota decoded(const QJsonObject &quota)
{
    return *CloudQuota::fromJSON(quota);
}

} // namespace

// The members are shared by all tests; init() runs before each test and data row to empty the
// recordings and build a new service.
class TestWhisperCloudTranscriptionService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void uploadsTheFormByteForByte();
    void formFieldsFollowLocaleAndDictionary_data();
    void formFieldsFollowLocaleAndDictionary();
    void prompt_data();
    void prompt();
    void echoedHintsAreRemoved_data();
    void echoedHintsAreRemoved();
    void refusals_data();
    void refusals();
    void successReplies_data();
    void successReplies();
    void stalledUploadIsTheTransportsTimeOut();
    void quietRecordingsAreNotSent_data();
    void quietRecordingsAreNotSent();
    void nothingIsSentWithoutAudioOrSignIn();
    void unsetFormatIsTreatedAs44100Mono();
    void longRecordingGoesInPieces_data();
    void longRecordingGoesInPieces();

private:
    TranscriptionResult run(const QByteArray &audio, const QStringList &dictionary = {})
    {
        return awaitTask(m_service->transcribe(audio, dictionary));
    }
    // Returns the error only if it has the type asked for, and nothing when the transcription
    // succeeds. An error of another type is not caught and fails the test, so the type itself is
    // part of each check.
    template <class Error> std::optional<Error> failure(const QByteArray &audio)
    {
        try {
            awaitTask(m_service->transcribe(audio, {}));
        } catch (const Error &error) {
            return error;
        }
        return std::nullopt;
    }

    BackendDouble m_backend;
    RecordingNetworkAccessManager m_manager;
    FakeCloudAuth m_auth { m_backend.baseURL() };
    QList<CloudQuota> m_quotas;
    std::unique_ptr<Service> m_service;
    // Stereo at 48 kHz differs from the upload format in both rate and channel count, so the
    // ordinary tests go through down-mixing and resampling too.
    const AudioFormat m_format { 48000, 2 };
};

void TestWhisperCloudTranscriptionService::init()
{
    m_backend.reset();
    // The manager outlives the single test, so time-outs left from an earlier one would spoil the
    // exact list comparisons.
    m_manager.requestedTimeouts.clear();
    m_manager.timeoutCapMs = 0;
    m_auth.setSignedIn(true);
    m_auth.setAccessToken(u"access-token"_qs);
    m_quotas.clear();
    m_service = std::make_unique<Service>(Service::Endpoint::managed(m_auth), HTTPClient(&m_manager),
        [this] { return [this](const CloudQuota &quota) { m_quotas.append(quota); }; });
    m_service->setCapturedFormat(m_format);
    QLocale::setDefault(QLocale(u"en_US"_qs));
}

void TestWhisperCloudTranscriptionService::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TestWhisperCloudTranscriptionService::uploadsTheFormByteForByte()
{
    QLocale::setDefault(QLocale(u"en_GB"_qs));
    const QByteArray audio = tone(2.0, m_format);
    // The dictionary is unsorted, has an empty term and names API twice; the prompt expected
    // further down lists "API, Zoe".
    const TranscriptionResult result = run(audio, { u"Zoe"_qs, u"API"_qs, QString(), u"API"_qs });
    QCOMPARE(result.text, u"Hello from the cloud."_qs);
    QCOMPARE(result.confidence, 0.95);
    // The default reply carries a quota, and it must be reported exactly once for the one upload.
    QCOMPARE(m_quotas, QList<CloudQuota> { decoded(BackendDouble::quota()) });

    const auto sent = m_backend.requests(transcribe);
    QCOMPARE(sent.size(), 1);
    const BackendDouble::Request &request = sent.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Tavro/1.0"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer access-token"));
    QCOMPARE(request.header("apikey"), QByteArray("anon-key"));
    // The boundary is random, so it is read from the request, checked for its form and then used
    // to build the expected body.
    const QByteArray boundary = request.boundary();
    QVERIFY2(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_qs)
                 .match(QString::fromLatin1(boundary))
                 .hasMatch(),
        boundary.constData());
    QCOMPARE(request.header("Content-Type"), "multipart/form-data; boundary=" + boundary);

    // Two seconds at 16 kHz, 16-bit mono, behind the 44-byte header.
    const QByteArray wav = *AudioEncoding::wav16kMono(audio, m_format.sampleRate, m_format.channelCount);
    QCOMPARE(wav.size(), 44 + 2 * 32000);
    // The order of the parts is fixed as language, prompt, file. Each line ends in CRLF, an empty
    // line separates headers from data, and two more dashes after the last boundary close the
    // form.
    const QByteArray expected = "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n" + "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"prompt\"\r\n\r\n"
        + u"British English. It costs £6.99 a month, and the colour is organised. Names and terms: API, Zoe."_qs
              .toUtf8()
        + "\r\n" + "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        + "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n" + "--" + boundary + "--\r\n";
    // Sizes are compared first because a mismatch then prints two numbers; the bytes are compared
    // with QVERIFY, which does not try to print the audio.
    QCOMPARE(request.body.size(), expected.size());
    QVERIFY(request.body == expected);
    // A two-second piece may stall 15 s plus a fifth of its length.
    QCOMPARE(m_manager.requestedTimeouts, QList<int> { 15400 });

    // The same audio again must get a new boundary.
    run(audio);
    QVERIFY(m_backend.requests(transcribe).last().boundary() != boundary);
}

// A field without content is left out altogether rather than sent empty: US English without a
// dictionary has no prompt part, and the C locale has no language part either.
void TestWhisperCloudTranscriptionService::formFieldsFollowLocaleAndDictionary_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("dictionary");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("prompt");
    const QByteArrayList all { "language", "prompt", "file" };
    QTest::newRow("US, no dictionary") << u"en_US"_qs << QStringList() << QByteArrayList { "language", "file" }
                                       << u"en"_qs << QString();
    QTest::newRow("US, dictionary") << u"en_US"_qs << QStringList { u"Kubernetes"_qs, u"Anna"_qs } << all << u"en"_qs
                                    << u"Names and terms: Anna, Kubernetes."_qs;
    QTest::newRow("Australia") << u"en_AU"_qs << QStringList { u"Tavro"_qs } << all << u"en"_qs
                               << dollar + u" Names and terms: Tavro."_qs;
    QTest::newRow("Ireland, no dictionary") << u"en_IE"_qs << QStringList() << all << u"en"_qs << british;
    // Non-ASCII terms show that the fields are encoded as UTF-8, since the test decodes them that
    // way.
    QTest::newRow("Germany, umlauts") << u"de_DE"_qs << QStringList { u"Müller"_qs, u"Straße"_qs } << all << u"de"_qs
                                      << u"Names and terms: Müller, Straße."_qs;
    QTest::newRow("C locale: no language")
        << u"C"_qs << QStringList() << QByteArrayList { "file" } << QString() << QString();
}

void TestWhisperCloudTranscriptionService::formFieldsFollowLocaleAndDictionary()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, dictionary);
    QFETCH(QByteArrayList, names);
    QFETCH(QString, language);
    QFETCH(QString, prompt);
    QLocale::setDefault(QLocale(locale));
    run(tone(0.5, m_format), dictionary);
    const auto parts = m_backend.requests(transcribe).last().formParts();
    QByteArrayList sentNames;
    for (const auto &part : parts)
        sentNames.append(part.name);
    QCOMPARE(sentNames, names);
    // Gives an empty string for a missing field, the same as for an empty one. The comparison of
    // the part names above is what tells the two apart.
    const auto field = [&](const QByteArray &name) {
        for (const auto &part : parts) {
            if (part.name == name)
                return QString::fromUtf8(part.data);
        }
        return QString();
    };
    QCOMPARE(field("language"), language);
    QCOMPARE(field("prompt"), prompt);
    // The audio must be the last part, whichever text fields precede it.
    QCOMPARE(parts.last().filename, QByteArray("audio.wav"));
    QCOMPARE(parts.last().contentType, QByteArray("audio/wav"));
    QVERIFY(parts.last().data.startsWith("RIFF"));
}

void TestWhisperCloudTranscriptionService::prompt_data()
{
    QTest::addColumn<QStringList>("dictionary");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("GB, duplicates and an empty term") << QStringList { u"Zoe"_qs, u"API"_qs, QString(),
        u"API"_qs } << QString() << u"en_GB"_qs << british + u" Names and terms: API, Zoe."_qs;
    QTest::newRow("NZ") << QStringList() << QString() << u"en_NZ"_qs << dollar;
    QTest::newRow("US, nothing") << QStringList() << QString() << u"en_US"_qs << QString();
    QTest::newRow("only empty terms") << QStringList { QString(), QString() } << QString() << u"en_US"_qs << QString();
    // Plain code point order puts capitals before small letters and É (U+00C9) after both; a
    // locale-aware sort would mix them.
    QTest::newRow("case-sensitive order") << QStringList { u"apple"_qs, u"Zoe"_qs, u"Émile"_qs, u"Eve"_qs } << QString()
                                          << u"en_US"_qs << u"Names and terms: Eve, Zoe, apple, Émile."_qs;
    // U+FF21 comes before U+1F600, although its UTF-16 unit is above the emoji's surrogates.
    QTest::newRow("order by code point") << QStringList { u"\U0001F600"_qs, u"\uFF21"_qs } << QString() << u"en_US"_qs
                                         << u"Names and terms: \uFF21, \U0001F600."_qs;
    // The two spellings of Zoë, with a combining mark and precomposed, count as one term, and the
    // spelling that came first is kept.
    QTest::newRow("canonically equivalent once") << QStringList { u"Zoe\u0308"_qs, u"Zo\u00EB"_qs, u"Al"_qs }
                                                 << QString() << u"en_US"_qs << u"Names and terms: Al, Zoe\u0308."_qs;
    // The earlier text goes last, after the style sentence and the terms.
    QTest::newRow("previous text") << QStringList { u"Tavro"_qs } << u"Hello there."_qs << u"en_AU"_qs
                                   << dollar + u" Names and terms: Tavro. Hello there."_qs;

    // Filled from term099 down to term000, while term000 to term059 are expected. The terms must
    // therefore be sorted before the list is cut; cutting first would keep term040 to term099.
    QStringList hundred;
    for (int i = 99; i >= 0; --i)
        hundred.append(u"term%1"_qs.arg(i, 3, 10, QLatin1Char('0')));
    QStringList sixty;
    for (int i = 0; i < 60; ++i)
        sixty.append(u"term%1"_qs.arg(i, 3, 10, QLatin1Char('0')));
    QTest::newRow("first 60 of 100 terms")
        << hundred << QString() << u"en_US"_qs << u"Names and terms: "_qs + sixty.join(u", "_qs) + u'.';

    // 300 characters of two code units each: the last 220 characters are 440 units.
    QString accents;
    for (int i = 0; i < 300; ++i)
        accents += (i < 80 ? u"a\u0301"_qs : u"e\u0301"_qs);
    QTest::newRow("last 220 characters of the previous text")
        << QStringList() << accents << u"en_US"_qs << accents.right(440);

    // Each term has 27 characters, 29 with its separator, and the label has 17. The full prompt is
    // 17 + 60 * 27 + 59 * 2 + 1 = 1756 long, and 800 falls right after the separator behind the
    // 27th term. The cut is a plain one: no full stop is added back.
    QStringList long60;
    for (int i = 0; i < 60; ++i)
        long60.append(u"Term%1_%2"_qs.arg(i, 2, 10, QLatin1Char('0')).arg(QString(20, u'x')));
    const QString full = u"Names and terms: "_qs + long60.join(u", "_qs) + u'.';
    QVERIFY(full.size() > 800);
    QTest::newRow("cut to 800") << long60 << QString() << u"en_US"_qs << full.left(800);
}

void TestWhisperCloudTranscriptionService::prompt()
{
    QFETCH(QStringList, dictionary);
    QFETCH(QString, previous);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    // A null column stands for no previous text at all. The locale is passed in directly, so the
    // default locale plays no part here.
    const std::optional<QString> previousText = previous.isNull() ? std::nullopt : std::optional(previous);
    QCOMPARE(Service::prompt(dictionary, previousText, QLocale(locale)), expected);
}

// The model may repeat its prompt in the transcription, and these rows set out what is stripped.
// The terms label goes together with everything up to the next full stop, or to the end if there
// is none: "Names and terms: Zoe, API. Hello there." leaves "Hello there."
void TestWhisperCloudTranscriptionService::echoedHintsAreRemoved_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("terms list") << u"Names and terms: Zoe, API. Hello there."_qs << u"Hello there."_qs;
    // Part of the style sentence is enough for a match, wherever it stands; the space left in
    // front of it is trimmed.
    QTest::newRow("style fragment") << u"I love British English."_qs << u"I love"_qs;
    // Matching is case-sensitive, so the label in small letters is kept as speech.
    QTest::newRow("lower-case label stays") << u"names and terms: Zoe"_qs << u"names and terms: Zoe"_qs;
    QTest::newRow("whole British prompt") << british + u" Names and terms: Tavro. Hello"_qs << u"Hello"_qs;
    // Runs of spaces, tabs and line breaks are also reduced to one space.
    QTest::newRow("dollar sentence, spaces") << dollar + u"  Hi\n\tthere "_qs << u"Hi there"_qs;
    QTest::newRow("terms to the end") << u"Hello. Names and terms: Zoe, API"_qs << u"Hello."_qs;
    QTest::newRow("only the echo") << british << QString();
    QTest::newRow("ordinary speech") << u"It costs five pounds."_qs << u"It costs five pounds."_qs;
}

void TestWhisperCloudTranscriptionService::echoedHintsAreRemoved()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Service::removingEchoedHints(text), expected);
}

// The status alone decides the kind of error. The body matters only for a 402, where a complete
// quota is reported in addition; a missing, null or damaged one is passed over and the error stays
// quotaExceeded.
void TestWhisperCloudTranscriptionService::refusals_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("quotaReports");
    const int network = int(TranscriptionError::Kind::network);
    const int quotaExceeded = int(TranscriptionError::Kind::quotaExceeded);
    const QString used = u"You've used your cloud allowance for now."_qs;
    const QJsonObject spent = BackendDouble::quota(u"words"_qs, 2000, 2000, true);
    // Lacks one member, so it no longer decodes as a quota.
    QJsonObject incomplete = spent;
    incomplete.remove(u"exhausted"_qs);

    QTest::newRow("401") << 401 << QByteArray("{}") << int(TranscriptionError::Kind::unauthenticated)
                         << u"Sign in to use Cloud accuracy."_qs << 0;
    QTest::newRow("402 with quota") << 402 << compact({ { u"quota"_qs, spent } }) << quotaExceeded << used << 1;
    QTest::newRow("402 quota null") << 402 << QByteArray(R"({"quota":null})") << quotaExceeded << used << 0;
    QTest::newRow("402 without quota") << 402 << QByteArray(R"({"error":"quota"})") << quotaExceeded << used << 0;
    QTest::newRow("402 not JSON") << 402 << QByteArray("Payment Required") << quotaExceeded << used << 0;
    QTest::newRow("402 incomplete quota")
        << 402 << compact({ { u"quota"_qs, incomplete } }) << quotaExceeded << used << 0;
    QTest::newRow("429") << 429 << QByteArray() << int(TranscriptionError::Kind::rateLimited)
                         << u"Cloud accuracy is busy. Please wait a moment."_qs << 0;
    QTest::newRow("503") << 503 << QByteArray() << network
                         << u"Transcription network error: Cloud accuracy is unavailable right now."_qs << 0;
    QTest::newRow("418") << 418 << QByteArray() << network << u"Transcription network error: HTTP 418"_qs << 0;
    // A usable text and quota in the body change nothing: with status 500 neither is taken.
    QTest::newRow("500 with a text") << 500 << textWithQuota(u"ignored"_qs, spent) << network
                                     << u"Transcription network error: HTTP 500"_qs << 0;
    // A redirect is not followed but ends as an ordinary network error.
    QTest::newRow("302") << 302 << QByteArray() << network << u"Transcription network error: HTTP 302"_qs << 0;
}

void TestWhisperCloudTranscriptionService::refusals()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(QString, description);
    QFETCH(int, quotaReports);
    m_backend.setReply(transcribe, reply(status, body));
    const auto error = failure<TranscriptionError>(tone(0.5, m_format));
    // QVERIFY leaves the function when there is no error, so the dereferences below are only
    // reached with one.
    QVERIFY(error);
    QCOMPARE(int(error->kind()), kind);
    QCOMPARE(error->errorDescription(), description);
    QCOMPARE(m_quotas.size(), quotaReports);
    // The list is empty in the rows without a report, where first() must not be called.
    if (quotaReports)
        QVERIFY(m_quotas.first().exhausted);
}

// A quota may be null or absent, but if present it has to be complete. Unlike with a 402, one
// missing member here makes the whole reply undecodable.
void TestWhisperCloudTranscriptionService::successReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text"); // null: the reply does not decode
    QTest::addColumn<int>("quotaReports");
    const QJsonObject quota = BackendDouble::quota();
    QJsonObject incomplete = quota;
    incomplete.remove(u"unit"_qs);

    QTest::newRow("trimmed, with quota") << 200 << textWithQuota(u"  Hi \n"_qs, quota) << u"Hi"_qs << 1;
    QTest::newRow("quota null") << 200 << textWithQuota(u"Hi"_qs, QJsonValue()) << u"Hi"_qs << 0;
    // 201 is accepted like 200, and unknown keys are ignored.
    QTest::newRow("without quota, other keys") << 201 << QByteArray(R"({"text":"Hi","model":"x"})") << u"Hi"_qs << 0;
    QTest::newRow("only an echo") << 200 << textWithQuota(british, quota) << u""_qs << 1;
    // The quota in this reply is valid and still goes unreported: nothing is passed on until the
    // whole reply has decoded.
    QTest::newRow("without text") << 200 << compact({ { u"quota"_qs, quota } }) << QString() << 0;
    QTest::newRow("text not a string") << 200 << QByteArray(R"({"text":12})") << QString() << 0;
    QTest::newRow("quota lacking a member") << 200 << textWithQuota(u"Hi"_qs, incomplete) << QString() << 0;
    QTest::newRow("not JSON") << 200 << QByteArray("Hi") << QString() << 0;
}

void TestWhisperCloudTranscriptionService::successReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(int, quotaReports);
    m_backend.setReply(transcribe, reply(status, body));
    // A null text selects the failing branch, where the error must be a DecodingError and not a
    // TranscriptionError.
    if (text.isNull()) {
        QVERIFY(failure<DecodingError>(tone(0.5, m_format)));
    } else {
        const TranscriptionResult result = run(tone(0.5, m_format));
        QCOMPARE(result.text, text);
        QCOMPARE(result.confidence, 0.95);
    }
    // Checked for both branches, so a quota reported ahead of a decoding failure would be noticed.
    QCOMPARE(m_quotas.size(), quotaReports);
}

void TestWhisperCloudTranscriptionService::stalledUploadIsTheTransportsTimeOut()
{
    // Cuts the wait to 300 ms while the reply takes 3 s, so the time-out strikes without the test
    // waiting 15 s for it.
    m_manager.timeoutCapMs = 300;
    m_backend.setReply(transcribe, reply(200, R"({"text":"late"})", 3000));
    // The transport's own error reaches the caller; it is not wrapped in a TranscriptionError.
    const auto error = failure<URLError>(tone(1.0, m_format));
    QVERIFY(error);
    QCOMPARE(error->code(), URLError::Code::timedOut);
    // The list holds what the service asked for, not the capped value: 15 s plus a fifth of one
    // second is 15200 ms.
    QCOMPARE(m_manager.requestedTimeouts, QList<int> { 15200 });
}

// The two rows at -56 and -54 dB enclose the limit below which nothing is uploaded. Digital
// silence is logged as -160 dB, not as minus infinity.
void TestWhisperCloudTranscriptionService::quietRecordingsAreNotSent_data()
{
    QTest::addColumn<double>("decibels");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("line");
    QTest::newRow("digital silence") << -160.0 << false
                                     << LogCapture::line(QtInfoMsg, WhisperCloudTranscriptionService::notSentLog,
                                            u" (-160 dB), not sent");
    QTest::newRow("-56 dB") << -56.0 << false
                            << LogCapture::line(
                                   QtInfoMsg, WhisperCloudTranscriptionService::notSentLog, u" (-56 dB), not sent");
    QTest::newRow("-54 dB") << -54.0 << true << QString();
}

void TestWhisperCloudTranscriptionService::quietRecordingsAreNotSent()
{
    QFETCH(double, decibels);
    QFETCH(bool, sent);
    QFETCH(QString, line);
    LogCapture log("com.tavro.app.Transcription");
    const TranscriptionResult result = run(level(1.0, m_format, decibels));
    QCOMPARE(m_backend.requests(transcribe).size(), sent ? 1 : 0);
    if (!sent) {
        // A quiet recording is a result and not an error, but its confidence of 0 sets it apart
        // from the 0.95 of a real reply.
        QCOMPARE(result.text, QString());
        QCOMPARE(result.confidence, 0.0);
        QCOMPARE(result.duration, 0.0);
        QCOMPARE(log.lines(), QStringList { line });
    }
}

void TestWhisperCloudTranscriptionService::nothingIsSentWithoutAudioOrSignIn()
{
    auto error = failure<TranscriptionError>(QByteArray());
    QVERIFY(error);
    QCOMPARE(error->errorDescription(), u"Transcription network error: No audio data to transcribe."_qs);

    // Signed in, but the session could not be refreshed: no headers, no upload.
    m_auth.setAccessToken(QString());
    error = failure<TranscriptionError>(tone(0.5, m_format));
    QVERIFY(error);
    QCOMPARE(error->kind(), TranscriptionError::Kind::unauthenticated);
    m_auth.setSignedIn(false);
    QVERIFY(failure<TranscriptionError>(tone(0.5, m_format)));
    // Asks for requests to any path, so an upload sent elsewhere would be noticed as well.
    QVERIFY(m_backend.requests().isEmpty());
}

// One second at 44.1 kHz mono becomes 16000 samples of 2 bytes behind the header. Read as the 48
// kHz stereo set in init(), the same bytes would last only about 0.46 s and give a much smaller
// file.
void TestWhisperCloudTranscriptionService::unsetFormatIsTreatedAs44100Mono()
{
    m_service->setCapturedFormat(std::nullopt);
    const QByteArray audio = tone(1.0, { 44100, 1 });
    run(audio);
    const auto file = m_backend.requests(transcribe).last().formPart("file");
    QVERIFY(file);
    QCOMPARE(file->data.size(), 44 + 32000);
    QVERIFY(file->data == *AudioEncoding::wav16kMono(audio, 44100, 1));
}

// The text of the first piece becomes the prompt of the second, so the later piece has its
// context. It is trimmed and freed of echoes beforehand: when nothing is left, the second upload
// has no prompt field.
void TestWhisperCloudTranscriptionService::longRecordingGoesInPieces_data()
{
    QTest::addColumn<QStringList>("answers"); // "503" answers with that status
    QTest::addColumn<QString>("text"); // null: the transcription fails
    QTest::addColumn<QString>("secondPrompt"); // null: no prompt field
    QTest::newRow("texts joined") << QStringList { u" Hello "_qs, u"world"_qs } << u"Hello world"_qs << u"Hello"_qs;
    QTest::newRow("an echoed piece adds nothing")
        << QStringList { u"British English."_qs, u"world"_qs } << u"world"_qs << QString();
    // The text already received is dropped; a partial transcription is not returned.
    QTest::newRow("a failed piece fails all") << QStringList { u"Hello"_qs, u"503"_qs } << QString() << u"Hello"_qs;
}

void TestWhisperCloudTranscriptionService::longRecordingGoesInPieces()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, text);
    QFETCH(QString, secondPrompt);
    m_backend.setHandler(transcribe, [this, answers](const BackendDouble::Request &) {
        // The request being answered is already in the list, so the size less one is its index.
        // value() gives an empty string past the end, so an unexpected third piece is answered and
        // then caught by the count below.
        const QString answer = answers.value(m_backend.requests(transcribe).size() - 1);
        if (answer == u"503")
            return reply(503, "{}");
        return reply(200, compact({ { u"text"_qs, answer } }));
    });
    // A low capture rate keeps the 490 seconds small; the uploads are 16 kHz all the same.
    const AudioFormat slow { 1000, 1 };
    m_service->setCapturedFormat(slow);
    const QByteArray audio = tone(490.0, slow);
    if (text.isNull()) {
        QVERIFY(failure<TranscriptionError>(audio));
    } else {
        const TranscriptionResult result = run(audio);
        QCOMPARE(result.text, text);
        QCOMPARE(result.confidence, 0.95);
    }

    const auto sent = m_backend.requests(transcribe);
    QCOMPARE(sent.size(), 2);
    // US English without a dictionary gives the first piece nothing to say; any prompt on the
    // second can only come from the first piece's text.
    QVERIFY(!sent[0].formPart("prompt"));
    const auto prompt = sent[1].formPart("prompt");
    QCOMPARE(prompt ? QString::fromUtf8(prompt->data) : QString(), secondPrompt);
    // Pieces are cut within six seconds before 480 s; the rest is the second piece.
    qsizetype total = 0;
    for (const auto &request : sent)
        total += request.formPart("file")->data.size() - 44;
    QCOMPARE(total, qsizetype(490 * 32000));
    const qsizetype first = sent[0].formPart("file")->data.size() - 44;
    QVERIFY(first > 474 * 32000 && first <= 480 * 32000);
    // The long piece may stall the longest time; the short one 15 s plus a fifth of its length.
    QCOMPARE(m_manager.requestedTimeouts.first(), 90000);
    const double secondSeconds = double(490 * 32000 - first) / 32000.0;
    // The second piece lasts 10 to 16 s, which gives 17 to 18.2 s. One millisecond of difference
    // is allowed for rounding to whole milliseconds.
    QVERIFY(qAbs(m_manager.requestedTimeouts.last() - int(1000 * (15 + 0.2 * secondSeconds))) <= 1);
}

QTEST_GUILESS_MAIN(TestWhisperCloudTranscriptionService)
#include "tst_WhisperCloudTranscriptionService.moc"
