#pragma once

#include "Models/ActiveAppContext.h"
#include "Models/OutputMode.h"
#include "Models/RewriteAction.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// What is handed to a rewriter. Without a voice the five voice texts are absent and the three
// flags false. Tone, formality and length travel as raw texts.
struct CompositionRequest
{
    std::optional<QByteArray> audioData;
    std::optional<QString> rawTranscript;
    OutputMode outputMode = OutputMode::clean;
    QStringList customDictionary;
    std::optional<RewriteAction> action;
    std::optional<ActiveAppContext> appContext;
    std::optional<QString> personaName;
    std::optional<QString> personaToneRaw;
    std::optional<QString> personaFormalityRaw;
    std::optional<QString> personaLengthRaw;
    bool personaExpandContractions = false;
    bool personaStripFillerWords = false;
    bool personaAddEmoji = false;
    std::optional<QString> personaCustomInstruction;

    // Keys are the field names; absent fields are left out. Reading fails (none) without
    // "outputMode", "customDictionary" or one of the three flags, or with a value of the wrong
    // type (an output mode or action that is not a raw value included); unknown keys are ignored.
    QJsonObject toJson() const;
    static std::optional<CompositionRequest> fromJson(const QJsonObject &object);

    friend bool operator==(const CompositionRequest &, const CompositionRequest &) = default;
};
