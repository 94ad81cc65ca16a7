#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// What a rewriter hands back; cleanTranscript is what the pipeline delivers.
struct CompositionResponse
{
    QString rawTranscript;
    QString cleanTranscript;
    std::optional<QString> structuredTranscript;
    std::optional<double> confidence;

    // Reading fails without "rawTranscript" or "cleanTranscript".
    QJsonObject toJson() const;
    static std::optional<CompositionResponse> fromJson(const QJsonObject &object);

    friend bool operator==(const CompositionResponse &, const CompositionResponse &) = default;
};
