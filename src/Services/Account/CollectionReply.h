#pragma once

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
};
