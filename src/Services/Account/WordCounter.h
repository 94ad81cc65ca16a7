#pragma once

#include "Foundation/Calendar.h"
#include "Foundation/Clock.h"
#include "Models/Unlock.h"

#include <QStringView>

#include <optional>

class AccountStore;

// Counts the words of dictated text. Every word count of the application (the account, the
// overlay, the Home tab, the history, the anonymous counts) uses this one segmentation.
class WordCounter
{
public:
    WordCounter() = delete;

    // The log line of the words recorded: followed by " <n> words (total this week: <n>)".
    static constexpr const char *recordedLog = "Recorded";

    // The words of the text by Unicode word boundaries (ICU), counting the segments that hold a
    // letter, a digit or an ideograph: white space, punctuation and symbols between words do not
    // count. Safe on any thread.
    static qint64 wordCount(QStringView text);

    // Counts a finished dictation's words on the account, as made now in the user's calendar,
    // and gives what they unlocked. Text without words records nothing. Main thread only.
    static std::optional<Unlock> record(QStringView text, AccountStore &store, const Clock &clock = Clock::system(),
        const Calendar &calendar = Calendar::current());
    // Logs the words of the text recorded, once they are saved; nothing for text without words.
    static void logRecorded(QStringView text, const AccountStore &store);
};
