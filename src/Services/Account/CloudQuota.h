#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// The cloud allowance that the backend reports for the signed-in user.
struct CloudQuota
{
    // "words": the allowance counts dictated words; anything else: seconds of audio.
    QString unit;
    qint64 used = 0;
    qint64 limit = 0;
    qint64 remaining = 0;
    // When the allowance starts afresh, exactly as the backend sent it (an ISO 8601 date-time).
    std::optional<QString> resetsAt;
    bool exhausted = false;

    friend bool operator==(const CloudQuota &, const CloudQuota &) = default;

    // The one line the screens show, in the user's locale: "1,900 words left this week", or for
    // audio time the hours to the nearest tenth (halves to even) without a trailing zero,
    // "1.5 hours left this month".
    QString summary() const;
    // `seconds` in tenths of an hour, rounded to the nearest with halves to even; the sign kept.
    static qint64 tenthsOfHours(qint64 seconds);

    // The record of a JSON object with the keys "unit", "used", "limit", "remaining",
    // "resetsAt" (may be absent or null) and "exhausted". Nothing when the value is not an
    // object, a required key is missing, or a value has another type; unknown keys are ignored.
    static std::optional<CloudQuota> fromJSON(const QJsonValue &value);
};
