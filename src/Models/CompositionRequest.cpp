/*
 * Converts a rewrite request to JSON and back. The two methods mirror each other field by field,
 * with the application context nested as an object that ActiveAppContext writes and reads. Reading
 * goes through one Reader that remembers a failure, so the fields are read straight through and
 * the result is judged once at the end.
 */
#include "Models/CompositionRequest.h"

#include "Models/JsonFields.h"

using JsonFields::put;

QJsonObject CompositionRequest::toJson() const
{
    QJsonObject object;
    put(object, u"audioData"_qs, audioData);
    put(object, u"rawTranscript"_qs, rawTranscript);
    put(object, u"outputMode"_qs, outputMode);
    put(object, u"customDictionary"_qs, customDictionary);
    put(object, u"action"_qs, action);
    // Without a context the key is left out, which fromJson reads back as an absent context.
    if (appContext)
        object.insert(u"appContext"_qs, appContext->toJson());
    put(object, u"personaName"_qs, personaName);
    put(object, u"personaToneRaw"_qs, personaToneRaw);
    put(object, u"personaFormalityRaw"_qs, personaFormalityRaw);
    put(object, u"personaLengthRaw"_qs, personaLengthRaw);
    put(object, u"personaExpandContractions"_qs, personaExpandContractions);
    put(object, u"personaStripFillerWords"_qs, personaStripFillerWords);
    put(object, u"personaAddEmoji"_qs, personaAddEmoji);
    put(object, u"personaCustomInstruction"_qs, personaCustomInstruction);
    return object;
}

std::optional<CompositionRequest> CompositionRequest::fromJson(const QJsonObject &object)
{
    JsonFields::Reader reader(object);
    CompositionRequest request;
    request.audioData = reader.optional<QByteArray>(u"audioData"_qs);
    request.rawTranscript = reader.optional<QString>(u"rawTranscript"_qs);
    // Required although the struct starts at OutputMode::clean: a missing mode fails the read
    // instead of passing as clean.
    request.outputMode = reader.required<OutputMode>(u"outputMode"_qs);
    request.customDictionary = reader.required<QStringList>(u"customDictionary"_qs);
    request.action = reader.optional<RewriteAction>(u"action"_qs);
    if (const std::optional<QJsonObject> context = reader.optionalObject(u"appContext"_qs)) {
        request.appContext = ActiveAppContext::fromJson(*context);
        // A context that is present but unreadable comes back as none, just like an absent one.
        // Failing the reader keeps the two apart: an appContext holding only appName has no
        // timestamp, so the whole request is refused.
        if (!request.appContext)
            reader.fail();
    }
    request.personaName = reader.optional<QString>(u"personaName"_qs);
    request.personaToneRaw = reader.optional<QString>(u"personaToneRaw"_qs);
    request.personaFormalityRaw = reader.optional<QString>(u"personaFormalityRaw"_qs);
    request.personaLengthRaw = reader.optional<QString>(u"personaLengthRaw"_qs);
    request.personaExpandContractions = reader.required<bool>(u"personaExpandContractions"_qs);
    request.personaStripFillerWords = reader.required<bool>(u"personaStripFillerWords"_qs);
    request.personaAddEmoji = reader.required<bool>(u"personaAddEmoji"_qs);
    request.personaCustomInstruction = reader.optional<QString>(u"personaCustomInstruction"_qs);
    if (!reader.ok())
        return std::nullopt;
    return request;
}
