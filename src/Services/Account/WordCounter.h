#pragma once

#include <QStringView>

// Counts the words of dictated text. Every word count of the application (the account, the
// overlay, the Home tab, the history, the anonymous counts) uses this one segmentation.
class WordCounter
{
public:
    WordCounter() = delete;

    // The words of the text by Unicode word boundaries (ICU), counting the segments that hold a
    // letter, a digit or an ideograph: white space, punctuation and symbols between words do not
    // count. Safe on any thread.
    static qint64 wordCount(QStringView text);
};
