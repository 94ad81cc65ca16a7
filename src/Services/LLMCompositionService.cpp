/*
 * Sends a transcript or a rewrite request to a language model on the server and turns to another
 * CompositionProvider when that can't be done. compose and rewrite hand a shared block of
 * dependencies to composeWith and rewriteWith, which test the setting and the sign-in, fetch the
 * headers and await askServer. askServer posts the prompts, checks the status and gives the body
 * to parseStructuredJSONResponse, which unwraps the JSON answer inside the JSON reply. A
 * LocalizedError from askServer is logged in the coroutine that awaited it, and the fallback then
 * answers.
 */
#include "Services/LLMCompositionService.h"

#include "Foundation/LocalizedError.h"
#include "Foundation/Logger.h"
#include "Services/CleanupEnvelope.h"
#include "Services/DictionaryTerms.h"
#include "Services/Network/HTTPClient.h"
#include "Services/RewritingInstructions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

// What a running call needs, held as one const block that the service and its coroutines share.
// auth and defaults are plain pointers that own nothing; fallback is shared, so it lives at least
// until the last call lets go of the block.
struct LLMCompositionService::Dependencies
{
    CloudAuthorizing *auth;
    HTTPClient client;
    std::shared_ptr<CompositionProvider> fallback;
    UserDefaults *defaults;
    double timeout;
};

namespace {

using Dependencies = LLMCompositionService::Dependencies;

// Why a server answer was not used. These end in the failure log line; the caller gets the
// fallback's answer instead.
class LLMCompositionError : public LocalizedError
{
public:
    enum class Kind { http, invalidResponse, invalidPayload };

    static LLMCompositionError http(int status, std::optional<QString> body)
    {
        return LLMCompositionError(Kind::http, status, std::move(body));
    }
    static LLMCompositionError invalidResponse() { return LLMCompositionError(Kind::invalidResponse, 0, {}); }
    static LLMCompositionError invalidPayload() { return LLMCompositionError(Kind::invalidPayload, 0, {}); }

    QString errorDescription() const override
    {
        switch (m_kind) {
        case Kind::http:
            // The body is filled in last, so a percent sign followed by a digit in it isn't taken
            // for a placeholder.
            return QStringLiteral("The composition service failed with HTTP %1: %2")
                .arg(m_status)
                .arg(m_body.value_or(QStringLiteral("No body")));
        case Kind::invalidResponse:
            return QStringLiteral("The composition service returned an invalid response.");
        case Kind::invalidPayload:
            return QStringLiteral("The composition service returned malformed JSON.");
        }
        return {};
    }

private:
    LLMCompositionError(Kind kind, int status, std::optional<QString> body)
        : m_kind(kind)
        , m_status(status)
        , m_body(std::move(body))
    { }
    Kind m_kind;
    int m_status;
    std::optional<QString> m_body;
};

// A body or answer that is not JSON at all, described by the JSON reader.
class JSONReadError : public LocalizedError
{
public:
    explicit JSONReadError(const QJsonParseError &error)
        : m_description(error.errorString())
    { }
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};

struct ParsedComposition
{
    QString cleanText;
    QString structuredText;
    std::optional<double> confidence;
};

// A request to the server that failed for `failure` (private), the fallback answering instead.
void logFailure(const char *line, const QString &failure)
{
    qCCritical(Logger::transcription).noquote() << u"%1: %2"_qs.arg(QLatin1StringView(line), Logger::priv(failure));
}

void logNotUsed()
{
    qCInfo(Logger::transcription) << LLMCompositionService::notUsedLog;
}

// The first "text" string among the "content" objects of the "output" objects, in order.
std::optional<QString> extractOutputText(const std::optional<QJsonObject> &dictionary)
{
    if (!dictionary || dictionary->isEmpty())
        return std::nullopt;
    const auto outputs = CleanupEnvelope::objects(dictionary->value(QStringLiteral("output")));
    if (!outputs)
        return std::nullopt;
    // An output object without usable content is passed over, not treated as an error. With a
    // first object lacking "content" and a second whose content holds {"text": "a"}, the result is
    // "a".
    for (const QJsonObject &output : *outputs) {
        const auto contents = CleanupEnvelope::objects(output.value(QStringLiteral("content")));
        if (!contents)
            continue;
        for (const QJsonObject &content : *contents) {
            const QJsonValue text = content.value(QStringLiteral("text"));
            if (text.isString())
                return text.toString();
        }
    }
    return std::nullopt;
}

// Turns the parser's error into an exception, so a caller that gets a document knows the bytes
// were valid JSON. It may still be an array, so callers test isObject.
QJsonDocument readJSON(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw JSONReadError(error);
    return document;
}

// The model's answer, carried as "output_text" or inside "output", is itself JSON with "text"
// (or "cleanTranscript"), and may carry "structuredTranscript" and "confidence".
ParsedComposition parseStructuredJSONResponse(const QByteArray &data)
{
    const QJsonDocument reply = readJSON(data);
    const std::optional<QJsonObject> dictionary = reply.isObject() ? std::optional(reply.object()) : std::nullopt;
    std::optional<QString> answer;
    if (dictionary && dictionary->value(QStringLiteral("output_text")).isString())
        answer = dictionary->value(QStringLiteral("output_text")).toString();
    else
        answer = extractOutputText(dictionary);
    if (!answer)
        throw LLMCompositionError::invalidPayload();

    // The answer must be JSON by itself: {"text": "Hi"} passes, while the same object with prose
    // around it fails in readJSON and the call ends in the fallback.
    const QJsonDocument answerDocument = readJSON(answer->toUtf8());
    if (!answerDocument.isObject())
        throw LLMCompositionError::invalidPayload();
    const QJsonObject object = answerDocument.object();

    ParsedComposition parsed;
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue cleanTranscript = object.value(QStringLiteral("cleanTranscript"));
    // The two keys serve the two callers: composeWith asks for "text", rewriteWith for
    // "cleanTranscript". A string under "text" is taken first, even a blank one.
    if (text.isString())
        parsed.cleanText = text.toString().trimmed();
    else if (cleanTranscript.isString())
        parsed.cleanText = cleanTranscript.toString().trimmed();
    const QJsonValue structured = object.value(QStringLiteral("structuredTranscript"));
    parsed.structuredText = structured.isString() ? structured.toString().trimmed() : parsed.cleanText;
    const QJsonValue confidence = object.value(QStringLiteral("confidence"));
    if (confidence.isDouble())
        parsed.confidence = confidence.toDouble();

    // Tested after trimming, so an answer of spaces counts as none, even beside a filled
    // structuredTranscript.
    if (parsed.cleanText.isEmpty())
        throw LLMCompositionError::invalidPayload();
    if (parsed.structuredText.isEmpty())
        parsed.structuredText = parsed.cleanText;
    return parsed;
}

// One "cleanup" call: POST of the instructions and the user text with the schema, then the
// parsed answer. Every failure is thrown as a LocalizedError.
QCoro::Task<ParsedComposition> askServer(std::shared_ptr<const Dependencies> dependencies, HTTPHeaders headers,
    QString instructions, QString userText, QString schemaName, QString property)
{
    HTTPRequest request = CleanupEnvelope::request(*dependencies->auth, headers,
        CleanupEnvelope::body(instructions, userText, schemaName, property), dependencies->timeout);

    // Declared outside the try so the status check can use it. The two try blocks stay apart
    // because both steps throw HTTPError: from data it means no HTTP reply, from ensureSuccess a
    // refused status. A URLError matches neither handler and reaches the caller as it is.
    HTTPReply reply;
    try {
        reply = co_await dependencies->client.data(std::move(request));
    } catch (const HTTPError &) {
        // The client throws HTTPError only for a reply that is not HTTP.
        throw LLMCompositionError::invalidResponse();
    }
    // A refused request is never parsed, even when its body holds an answer.
    try {
        HTTPClient::ensureSuccess(reply.response, reply.body);
    } catch (const HTTPError &error) {
        // The body is carried along because HTTPError's own description leaves it out, and this
        // text ends up in the private part of the log line.
        throw LLMCompositionError::http(error.statusCode(), error.body());
    }
    co_return parseStructuredJSONResponse(reply.body);
}

// The transcript, mode, setting and sign-in are tested before the headers are awaited, so a
// request that can't go to the server never asks for them. The early returns hand the request on
// unchanged.
QCoro::Task<CompositionResponse> composeWith(
    std::shared_ptr<const Dependencies> dependencies, CompositionRequest request, CancelToken token)
{
    // A plain reference is enough: dependencies sits in the coroutine frame and keeps the fallback
    // alive until the call ends.
    CompositionProvider &fallback = *dependencies->fallback;
    if (!request.rawTranscript)
        co_return co_await fallback.compose(std::move(request), std::move(token));
    const QString transcript = request.rawTranscript->trimmed();
    if (transcript.isEmpty())
        co_return co_await fallback.compose(std::move(request), std::move(token));
    if (request.outputMode == OutputMode::raw || !LLMCompositionService::aiCleanupEnabled(*dependencies->defaults)
        || !dependencies->auth->isSignedIn()) {
        logNotUsed();
        co_return co_await fallback.compose(std::move(request), std::move(token));
    }
    const std::optional<HTTPHeaders> headers = co_await dependencies->auth->authorizedHeaders();
    if (!headers) {
        logNotUsed();
        co_return co_await fallback.compose(std::move(request), std::move(token));
    }

    // Carries the reason out of the handler, since C++ allows no co_await inside a catch block and
    // the fallback has to be awaited.
    QString failure;
    try {
        // The prompts are built without moving request, because the fallback below still needs it
        // whole if the server fails.
        const ParsedComposition parsed
            = co_await askServer(dependencies, *headers, RewritingInstructions::developerPrompt(request, QLocale()),
                RewritingInstructions::composeUserPrompt(request, transcript), QStringLiteral("composition_response"),
                QStringLiteral("text"));
        CompositionResponse response;
        response.rawTranscript = transcript;
        response.cleanTranscript = applyDictionaryTerms(request.customDictionary, parsed.cleanText);
        response.structuredTranscript = applyDictionaryTerms(request.customDictionary, parsed.structuredText);
        response.confidence = parsed.confidence;
        response.fromServer = true;
        qCInfo(Logger::transcription) << LLMCompositionService::completedLog;
        co_return response;
    } catch (const LocalizedError &error) {
        failure = error.errorDescription();
    }
    logFailure(LLMCompositionService::compositionFailedLog, failure);
    co_return co_await fallback.compose(std::move(request), std::move(token));
}

// Follows composeWith, but sends blank text too and writes a log line only for a failure.
QCoro::Task<QString> rewriteWith(
    std::shared_ptr<const Dependencies> dependencies, QString text, RewriteAction action, CancelToken token)
{
    CompositionProvider &fallback = *dependencies->fallback;
    if (!LLMCompositionService::aiCleanupEnabled(*dependencies->defaults) || !dependencies->auth->isSignedIn())
        co_return co_await fallback.rewrite(std::move(text), action, std::move(token));
    const std::optional<HTTPHeaders> headers = co_await dependencies->auth->authorizedHeaders();
    if (!headers)
        co_return co_await fallback.rewrite(std::move(text), action, std::move(token));

    QString failure;
    try {
        // text is copied into askServer, not moved, so the fallback can still get it. The property
        // has to match the field named by rewriteDeveloperPrompt.
        const ParsedComposition parsed
            = co_await askServer(dependencies, *headers, RewritingInstructions::rewriteDeveloperPrompt(action), text,
                QStringLiteral("rewrite_response"), QStringLiteral("cleanTranscript"));
        co_return parsed.cleanText;
    } catch (const LocalizedError &error) {
        failure = error.errorDescription();
    }
    logFailure(LLMCompositionService::rewriteFailedLog, failure);
    co_return co_await fallback.rewrite(std::move(text), action, std::move(token));
}

} // namespace

// Dependencies is filled in by position, so the values must follow the order of its fields.
LLMCompositionService::LLMCompositionService(CloudAuthorizing &auth, QNetworkAccessManager *session,
    std::shared_ptr<CompositionProvider> fallback, UserDefaults &defaults, double timeout)
    : m_dependencies(std::make_shared<const Dependencies>(
        Dependencies { &auth, HTTPClient(session), std::move(fallback), &defaults, timeout }))
{ }

QCoro::Task<CompositionResponse> LLMCompositionService::compose(CompositionRequest request, CancelToken token)
{
    // The work holds its own reference to what it needs, so replacing this service while a
    // call is under way is safe.
    return composeWith(m_dependencies, std::move(request), std::move(token));
}

QCoro::Task<QString> LLMCompositionService::rewrite(QString text, RewriteAction action, CancelToken token)
{
    return rewriteWith(m_dependencies, std::move(text), action, std::move(token));
}

bool LLMCompositionService::aiCleanupEnabled(const UserDefaults &defaults)
{
    // An unset value counts as off, so text goes to the server only once the setting holds true.
    return defaults.boolValue(QStringLiteral("aiCleanupEnabled")).value_or(false);
}
