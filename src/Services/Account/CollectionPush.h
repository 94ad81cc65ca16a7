#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What one collection sync sends: the words dictated here since the last acknowledged push,
// and the current streak, last day and lists, which the server merges whole.
struct CollectionPush
{
    qint64 wordsDelta = 0;
    qint64 streakDays = 0;
    std::optional<QString> lastDay; // day key ("%04d-%02d-%02d") of the last dictation day
    QStringList specials;
    QStringList months; // "%04d-%02d"
    QStringList voices;

    friend bool operator==(const CollectionPush &, const CollectionPush &) = default;

    // The compact JSON object a sync posts: "words_delta", "streak_days", "last_dictation_day"
    // (left out when the day is unknown, never null), and "specials", "months" and "voices" as
    // arrays, empty ones included.
    QByteArray body() const;
};
