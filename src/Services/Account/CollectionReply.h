#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The server's merged collection counters for the signed-in account, answering one push.
struct CollectionReply
{
    qint64 wordsAllTime = 0; // includes the words of the push it answers
    qint64 streakDays = 0;
    std::optional<QString> lastDictationDay; // a day key as in CollectionPush::lastDay
    QStringList specials;
    QStringList months;
    QStringList voices;

    friend bool operator==(const CollectionReply &, const CollectionReply &) = default;

    // Reads the body of a reply: "words_all_time" and "streak_days" integers, "specials",
    // "months" and "voices" arrays of strings, and "last_dictation_day" a string, null or
    // absent. Unknown keys are ignored; anything else missing or of another type throws
    // DecodingError.
    static CollectionReply decode(const QByteArray &body);
};
