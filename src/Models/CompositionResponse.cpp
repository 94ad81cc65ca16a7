/*
 * Converts a rewriter's answer to JSON and back, with both the raw and clean transcripts required
 * and the structured text and confidence optional.
 */
#include "Models/CompositionResponse.h"

#include "Models/JsonFields.h"

using JsonFields::put;

QJsonObject CompositionResponse::toJson() const
{
    QJsonObject object;
    put(object, u"rawTranscript"_qs, rawTranscript);
    put(object, u"cleanTranscript"_qs, cleanTranscript);
    put(object, u"structuredTranscript"_qs, structuredTranscript);
    put(object, u"confidence"_qs, confidence);
    return object;
}

// fromServer is not restored, yet the defaulted comparison includes it, so a response with
// fromServer set does not equal its own copy read back from JSON.
std::optional<CompositionResponse> CompositionResponse::fromJson(const QJsonObject &object)
{
    JsonFields::Reader reader(object);
    CompositionResponse response;
    response.rawTranscript = reader.required<QString>(u"rawTranscript"_qs);
    response.cleanTranscript = reader.required<QString>(u"cleanTranscript"_qs);
    response.structuredTranscript = reader.optional<QString>(u"structuredTranscript"_qs);
    response.confidence = reader.optional<double>(u"confidence"_qs);
    if (!reader.ok())
        return std::nullopt;
    return response;
}
