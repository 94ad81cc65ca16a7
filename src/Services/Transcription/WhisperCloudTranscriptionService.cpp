/*
 * Transcribes a recording by uploading it in pieces to an HTTP endpoint and joining the texts that
 * come back. transcribe takes a snapshot of the format and hands over to transcribeWith, which
 * drops audio too quiet to hold speech, cuts the rest into ranges and encodes and sends them one
 * after another. They cannot run in parallel, because the prompt of a piece quotes the text before
 * it. An error in one piece ends the whole transcription, and no partial text is returned.
 */
#include "Services/Transcription/WhisperCloudTranscriptionService.h"

#include "Foundation/DecodingError.h"
#include "Foundation/Logger.h"
#include "Foundation/RegularExpression.h"
#include "Foundation/TextSegments.h"
#include "Services/Auth/CloudAuthorizing.h"
#include "Services/Transcription/AudioEncoding.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "Services/Transcription/TranscriptionError.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>

// What a running transcription needs from the service. It is built once and shared as const, so
// overlapping transcriptions read it without a lock and keep it alive after the service is gone;
// the clock is merely borrowed.
struct WhisperCloudTranscriptionService::Shared
{
    Endpoint endpoint;
    HTTPClient http;
    QuotaReporter reportQuota;
    Clock *clock;
};

namespace {

using Shared = WhisperCloudTranscriptionService::Shared;
using Headers = WhisperCloudTranscriptionService::Headers;

// These sentences are sent as prompts and also searched for in the replies, so prompt and
// removingEchoedHints must go on using the same constants.
const QString britishSentence = QStringLiteral("British English. It costs £6.99 a month, and the colour is organised.");
const QString dollarSentence = QStringLiteral("It costs $6.99 a month, and the colour is organised.");
// Has to match the opening of the terms list in prompt and the pattern in removingEchoedHints; if
// one changes alone, echoed lists stay in the transcript.
const QString termsLabel = QStringLiteral("Names and terms:");

// Used together with one channel when no captured format has been set.
constexpr double fallbackSampleRate = 44100.0;
constexpr qsizetype maxTerms = 60;
constexpr qsizetype previousTextLength = 220;
constexpr qsizetype maxPromptLength = 800;

QCoro::Task<Headers> authorizeWith(CloudAuthorizing *auth)
{
    const std::optional<Headers> headers = co_await auth->authorizedHeaders();
    if (!headers)
        throw TranscriptionError::unauthenticated();
    co_return *headers;
}

// An upload may stall longer the longer its piece: 15 s plus a fifth of the piece's length,
// at most 90 s.
double pieceTimeout(double pieceSeconds)
{
    // A piece of 60 s gets 15 + 12 = 27 s; the cap is reached at 375 s, where 15 + 75 = 90.
    return std::min(90.0, 15.0 + 0.2 * pieceSeconds);
}

// Builds a multipart/form-data body. The optional text fields come first and the audio last; a
// missing language or an empty prompt leaves its field out altogether instead of sending it blank.
QByteArray multipartBody(
    const QByteArray &boundary, const std::optional<QString> &language, const QString &prompt, const QByteArray &wav)
{
    QByteArray body;
    // One UTF-16 unit becomes at most three bytes of UTF-8, and 512 bytes leave room for the part
    // headers, so appending the audio should not force a reallocation.
    body.reserve(wav.size() + 512 + prompt.size() * 3);
    const auto field = [&](const QByteArray &name, const QString &value) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n";
        body += "\r\n";
        body += value.toUtf8() + "\r\n";
    };
    if (language)
        field("language", *language);
    if (!prompt.isEmpty())
        field("prompt", prompt);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n";
    body += "\r\n";
    body += wav;
    body += "\r\n";
    // The two extra hyphens after the boundary mark the end of the body.
    body += "--" + boundary + "--\r\n";
    return body;
}

using QuotaHandler = WhisperCloudTranscriptionService::QuotaHandler;

void reportQuota(const QuotaHandler &onQuota, const CloudQuota &quota)
{
    if (onQuota)
        onQuota(quota);
}

// Any status outside 200 to 299 ends the piece with its error; a refusal for the allowance
// first reports the allowance it carries.
void checkResponse(const QuotaHandler &onQuota, int status, const QByteArray &body)
{
    if (status >= 200 && status <= 299)
        return;
    switch (status) {
    case 401:
        throw TranscriptionError::unauthenticated();
    case 402:
        // The allowance is reported before the throw, as nothing after it runs. A body without a
        // readable record still ends in quotaExceeded, the kind the router treats apart from
        // ordinary failures.
        if (const std::optional<CloudQuota> quota = WhisperCloudTranscriptionService::quota(body))
            reportQuota(onQuota, *quota);
        throw TranscriptionError::quotaExceeded();
    case 429:
        throw TranscriptionError::rateLimited();
    case 503:
        throw TranscriptionError::network(QStringLiteral("Cloud accuracy is unavailable right now."));
    default:
        throw TranscriptionError::network(QStringLiteral("HTTP %1").arg(status));
    }
}

// The piece's text, trimmed, from a success reply {"text": ..., "quota": ...}. The whole reply
// fails to decode when "text" is missing or "quota" is not an allowance record.
QString parse(const QuotaHandler &onQuota, const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(error.errorString());
    if (!document.isObject())
        throw DecodingError(QStringLiteral("the reply is not an object"));
    const QJsonObject reply = document.object();
    const QJsonValue text = reply.value(QStringLiteral("text"));
    if (!text.isString())
        throw DecodingError(QStringLiteral("no text"));
    std::optional<CloudQuota> quota;
    const QJsonValue quotaValue = reply.value(QStringLiteral("quota"));
    // A reply without a quota, or with a null one, is accepted; just a value that is present but
    // malformed is refused.
    if (!quotaValue.isUndefined() && !quotaValue.isNull()) {
        quota = CloudQuota::fromJSON(quotaValue);
        if (!quota)
            throw DecodingError(QStringLiteral("the quota is not an allowance record"));
    }
    // Reported only once the text and the quota have both been accepted, so a reply that fails to
    // decode changes no allowance.
    if (quota)
        reportQuota(onQuota, *quota);
    return text.toString().trimmed();
}

QCoro::Task<QString> transcribePiece(
    std::shared_ptr<const Shared> shared, QByteArray wav, QString prompt, double timeout, CancelToken token)
{
    // Authorization is asked anew for each piece, so a long recording does not depend on headers
    // fetched at its start.
    const Headers headers = co_await shared->endpoint.authorize();
    // Asked now, with the headers of the session that sends the request.
    const QuotaHandler onQuota = shared->reportQuota ? shared->reportQuota() : QuotaHandler();
    // A fresh random boundary per request makes it practically impossible for the audio bytes to
    // contain it.
    const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();

    HTTPRequest request;
    request.url = shared->endpoint.transcriptionsURL;
    request.method = "POST";
    request.timeout = timeout;
    request.setHeader("User-Agent", "Tavro/1.0");
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setHeader(it.key().toUtf8(), it.value().toUtf8());
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.body = multipartBody(boundary, WhisperCloudTranscriptionService::languageHint(), prompt, wav);
    // The body holds its own copy of the audio, so this one need not stay in memory during the
    // upload.
    wav.clear();

    const HTTPReply reply = co_await shared->http.data(std::move(request), std::move(token));
    checkResponse(onQuota, reply.response.statusCode, reply.body);
    co_return parse(onQuota, reply.body);
}

QCoro::Task<TranscriptionResult> transcribeWith(std::shared_ptr<const Shared> shared, std::optional<AudioFormat> format,
    QByteArray audioData, QStringList customDictionary, CancelToken token)
{
    if (audioData.isEmpty())
        throw TranscriptionError::network(QStringLiteral("No audio data to transcribe."));
    const auto started = shared->clock->monotonic();
    const double sampleRate = format ? format->sampleRate : fallbackSampleRate;
    const int channels = format ? format->channelCount : 1;

    // The measurement runs on Qt's thread pool to keep the awaiting thread free. Capturing the
    // QByteArray by value shares its data without copying it and keeps it alive for the worker.
    QFuture<float> measuring = QtConcurrent::run([audioData, sampleRate, channels] {
        return AudioEncoding::loudestWindowDecibels(audioData, sampleRate, channels);
    });
    const float level = co_await measuring;
    // Audio at or below the threshold is answered with an empty text and no request. This is a
    // normal result, not an error, so the router takes it as a cloud success and does not ask the
    // device.
    if (level <= WhisperCloudTranscriptionService::speechLevelDecibels) {
        qCInfo(Logger::transcription).noquote()
            << QString::asprintf("%s (%.0f dB), not sent", WhisperCloudTranscriptionService::notSentLog, double(level));
        co_return TranscriptionResult { QString(), 0.0, 0.0 };
    }

    // One sample takes four bytes and a frame holds one per channel, so stereo has 8 bytes per
    // frame.
    const int bytesPerFrame = 4 * channels;
    const QList<SpeechTranscriptionService::ByteRange> ranges = SpeechTranscriptionService::chunkRanges(
        audioData, sampleRate, bytesPerFrame, WhisperCloudTranscriptionService::maxPieceSeconds);
    QStringList texts;
    for (const SpeechTranscriptionService::ByteRange &range : ranges) {
        const qsizetype length = range.end - range.start;
        QFuture<std::optional<QByteArray>> encoding
            = QtConcurrent::run([audioData, range, length, sampleRate, channels] {
                  // The view points into `audioData`, which the lambda captures for that reason;
                  // the piece itself is not copied before encoding.
                  return AudioEncoding::wav16kMono(
                      QByteArrayView(audioData).sliced(range.start, length), sampleRate, channels);
              });
        std::optional<QByteArray> wav = co_await encoding;
        if (!wav)
            throw TranscriptionError::unknown(QStringLiteral("Couldn't prepare the audio for upload."));
        // `texts` holds no empty entries, so after a piece without text the prompt still quotes
        // the last one that had some.
        const std::optional<QString> previous = texts.isEmpty() ? std::nullopt : std::optional(texts.last());
        const QString prompt = WhisperCloudTranscriptionService::prompt(customDictionary, previous, QLocale());
        // At 48000 Hz mono, 5,760,000 bytes are 5,760,000 / (4 × 48000) = 30 s, which gives the
        // upload a timeout of 21 s.
        const double seconds = double(length) / (double(bytesPerFrame) * sampleRate);
        const QString text = co_await transcribePiece(shared, std::move(*wav), prompt, pieceTimeout(seconds), token);
        const QString cleaned = WhisperCloudTranscriptionService::removingEchoedHints(text);
        if (!cleaned.isEmpty())
            texts.append(cleaned);
    }

    TranscriptionResult result;
    result.text = texts.join(u' ');
    // A fixed figure: parse takes nothing but the text and the allowance from a reply.
    result.confidence = 0.95;
    // The server was asked for the locale's language; without one it tells nothing back.
    if (const std::optional<QString> hint = WhisperCloudTranscriptionService::languageHint())
        result.language = QLocale::codeToLanguage(*hint);
    // Here the duration is the time the work took, uploads included, not the length of the audio.
    result.duration = std::chrono::duration<double>(shared->clock->monotonic() - started).count();
    qCInfo(Logger::transcription).noquote()
        << QString::asprintf("Cloud transcription complete: %lld chars, %lld piece(s), %.2fs",
               static_cast<long long>(TextSegments::graphemeCount(result.text)), static_cast<long long>(ranges.size()),
               result.duration);
    co_return result;
}

// The code points of a text in its canonically composed form, the order in which terms sort.
std::vector<char32_t> composedScalars(const QString &text)
{
    // Whole code points are compared because UTF-16 units sort differently: U+1F600 starts with
    // the unit D83D and would come before U+FF21, though its code point is larger.
    const QList<uint> scalars = text.normalized(QString::NormalizationForm_C).toUcs4();
    return std::vector<char32_t>(scalars.cbegin(), scalars.cend());
}

// The first `count` user-perceived characters of `text`.
QString leadingCharacters(const QString &text, qsizetype count)
{
    const QList<QStringView> characters = TextSegments::graphemes(text);
    if (characters.size() <= count)
        return text;
    // The graphemes are views into `text`, so the pointer difference is the UTF-16 index of the
    // first character to drop. Cutting there never splits a surrogate pair or a combined
    // character.
    return text.left(characters[count].data() - text.constData());
}

// The last `count` user-perceived characters of `text`.
QString trailingCharacters(const QString &text, qsizetype count)
{
    const QList<QStringView> characters = TextSegments::graphemes(text);
    if (characters.size() <= count)
        return text;
    // With 300 characters and a count of 220, the text is kept from character index 80 onwards.
    return text.mid(characters[characters.size() - count].data() - text.constData());
}

} // namespace

WhisperCloudTranscriptionService::Endpoint WhisperCloudTranscriptionService::Endpoint::managed(CloudAuthorizing &auth)
{
    Endpoint endpoint;
    endpoint.transcriptionsURL = auth.functionURL(QStringLiteral("transcribe"));
    // The lambda keeps the address of `auth`, which must therefore outlive the endpoint and its
    // requests. authorizeWith gets the pointer by value, so its coroutine does not rely on the
    // lambda staying alive.
    endpoint.authorize = [auth = &auth] { return authorizeWith(auth); };
    return endpoint;
}

WhisperCloudTranscriptionService::WhisperCloudTranscriptionService(
    Endpoint endpoint, HTTPClient http, QuotaReporter reportQuota, Clock &clock)
    : m_shared(std::make_shared<const Shared>(Shared { std::move(endpoint), http, std::move(reportQuota), &clock }))
{ }

QCoro::Task<TranscriptionResult> WhisperCloudTranscriptionService::transcribe(
    QByteArray audioData, QStringList customDictionary, CancelToken token)
{
    // The work holds its own reference to what it needs and reads the format once, here.
    return transcribeWith(
        m_shared, capturedFormat(), std::move(audioData), std::move(customDictionary), std::move(token));
}

std::optional<AudioFormat> WhisperCloudTranscriptionService::capturedFormat() const
{
    // The lock covers a format being set while another thread starts a transcription. Work already
    // started keeps the copy it took.
    MutexLock lock(m_stateLock);
    return m_capturedFormat;
}

void WhisperCloudTranscriptionService::setCapturedFormat(const std::optional<AudioFormat> &format)
{
    MutexLock lock(m_stateLock);
    m_capturedFormat = format;
}

// Goes by the territory alone, whatever the language: cy_GB gets the British sentence, en_AU the
// dollar one and en_US none.
std::optional<QString> WhisperCloudTranscriptionService::styleHint(const QLocale &locale)
{
    const QString region = QLocale::territoryToCode(locale.territory());
    if (region == u"GB" || region == u"IE")
        return britishSentence;
    if (region == u"AU" || region == u"NZ")
        return dollarSentence;
    return std::nullopt;
}

// Joins the style hint, the terms and the end of the previous text in that order. The limit cuts
// from the end, so an overlong prompt loses the previous text before the terms or the hint. For
// en_GB with the terms Zed and Ann, the hint is followed by "Names and terms: Ann, Zed."
QString WhisperCloudTranscriptionService::prompt(
    const QStringList &dictionary, const std::optional<QString> &previousText, const QLocale &locale)
{
    QStringList parts;
    if (const std::optional<QString> hint = styleHint(locale))
        parts.append(*hint);

    // Distinct terms: canonically equivalent spellings count once, the first one written wins.
    struct Term
    {
        std::vector<char32_t> key;
        QString text;
    };
    std::vector<Term> terms;
    QSet<QString> seen;
    for (const QString &term : dictionary) {
        if (term.isEmpty())
            continue;
        const QString composed = term.normalized(QString::NormalizationForm_C);
        if (seen.contains(composed))
            continue;
        seen.insert(composed);
        terms.push_back({ composedScalars(term), term });
    }
    // The keys are distinct, so there are no ties and the order does not depend on how the
    // dictionary was arranged. It is by code point: "Zed" comes before "ann".
    std::sort(terms.begin(), terms.end(), [](const Term &a, const Term &b) { return a.key < b.key; });
    if (!terms.empty()) {
        QStringList listed;
        // Beyond 60 terms, the ones that sort last are left out.
        for (size_t i = 0; i < terms.size() && qsizetype(i) < maxTerms; ++i)
            listed.append(terms[i].text);
        parts.append(QStringLiteral("Names and terms: ") + listed.join(QStringLiteral(", ")) + u'.');
    }

    if (previousText && !previousText->isEmpty())
        parts.append(trailingCharacters(*previousText, previousTextLength));
    return leadingCharacters(parts.join(u' '), maxPromptLength);
}

// The bare language code, en for en_GB. The C locale and an unspecified language give nothing, and
// the request then carries no language field.
std::optional<QString> WhisperCloudTranscriptionService::languageHint(const QLocale &locale)
{
    const QLocale::Language language = locale.language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return std::nullopt;
    const QString code = QLocale::languageToCode(language);
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

// Takes out prompt sentences that the service repeated in its transcript. "British English. Hello
// there." becomes "Hello there.", and a reply made up of nothing but hints becomes empty, which
// transcribeWith then skips.
QString WhisperCloudTranscriptionService::removingEchoedHints(const QString &text)
{
    QString cleaned = text;
    for (const QString &sentence : { britishSentence, dollarSentence }) {
        // Splitting lets a partly echoed hint be found as well. The point in 6.99 has no space
        // after it, so the price stays in one fragment.
        for (const QString &piece : sentence.split(QStringLiteral(". "))) {
            qsizetype start = 0;
            qsizetype end = piece.size();
            while (start < end && (piece[start] == u'.' || piece[start] == u' '))
                ++start;
            while (end > start && (piece[end - 1] == u'.' || piece[end - 1] == u' '))
                --end;
            const QString fragment = piece.mid(start, end - start);
            if (fragment.isEmpty())
                continue;
            // The form with its full stop goes first; the other way round, the stop would be left
            // behind in the text.
            cleaned.remove(fragment + u'.');
            cleaned.remove(fragment);
        }
    }
    if (cleaned.contains(termsLabel)) {
        // Matches from the label through the next full stop, or to the end when there is none. The
        // pattern is compiled on first use and deliberately never destroyed, so it stays valid
        // while the program shuts down.
        static const auto &terms = *new auto(RegularExpression::compile(QStringLiteral("Names and terms:[^.]*\\.?")));
        cleaned = terms->replaceAll(cleaned, QString());
    }
    static const auto &spaces = *new auto(RegularExpression::compile(QStringLiteral("\\s+")));
    // Removed fragments leave double or leading spaces behind, so runs of whitespace, line breaks
    // included, shrink to one space.
    return spaces->replaceAll(cleaned, QStringLiteral(" ")).trimmed();
}

// Unlike parse, this does not throw on a malformed body: invalid JSON yields a document that is
// not an object, hence no allowance, and checkResponse can still raise its own error.
std::optional<CloudQuota> WhisperCloudTranscriptionService::quota(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    return CloudQuota::fromJSON(document.object().value(QStringLiteral("quota")));
}
