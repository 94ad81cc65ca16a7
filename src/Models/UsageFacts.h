#pragma once

#include <QString>

#include <optional>

// What one finished dictation contributes to the skills.
struct UsageFacts
{
    bool wordForWord = false; // delivered word for word (the raw output mode)
    bool translated = false;
    bool locked = false; // recording was locked on by a double tap
    double seconds = 0; // length of the dictation
    std::optional<QString> appBundleID; // the application dictated into
    std::optional<QString> voiceName; // the voice used
    qint64 dictionaryWords = 0; // entries in the personal dictionary
    bool hasMouseShortcut = false;
    bool hasCustomVoice = false; // the user has a voice of their own

    friend bool operator==(const UsageFacts &, const UsageFacts &) = default;
};
