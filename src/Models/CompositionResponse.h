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
    // The backend's language model wrote this text (not an on-device rewriter standing in for
    // it). Known only to this process: never written to or read from JSON.
    bool fromServer = false;

    // Reading fails without "rawTranscript" or "cleanTranscript"; fromServer stays false.
    QJsonObject toJson() const;
    static std::optional<CompositionResponse> fromJson(const QJsonObject &object);

    friend bool operator==(const CompositionResponse &, const CompositionResponse &) = default;
};
