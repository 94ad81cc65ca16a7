#pragma once

#include <QString>

// Rule-based clean-up of a transcript: sound captions, the spoken correction ("scratch that"),
// spoken punctuation, filler and repeated words, spacing and capitals. Pure functions of their
// arguments, safe on any thread.
class TranscriptCleaner
{
public:
    TranscriptCleaner() = delete;

    // The text without sound captions, white space collapsed and trimmed; empty when only
    // captions or a sound word remain.
    static QString removingSoundCaptions(const QString &text);
    // Each spoken correction removed together with the clause it retracts.
    static QString applyScratchThat(const QString &text);
    // The lone pronoun i as a capital, and capitals at sentence starts.
    static QString capitalise(const QString &text);
    // Replaces every match of `pattern` by `templ` ("$1" names a group), repeating until the
    // text is stable, at most five passes. A pattern that does not compile changes nothing.
    static QString replace(const QString &pattern, const QString &text, const QString &templ, int options);

    // The sixteen rules of the clean-up chain, in order: filler words, repeated words, spoken
    // commands, spacing.
    static QString cleanupChain(const QString &text);
    // The three filler-word rules of the chain alone.
    static QString removingFillerWords(const QString &text);
    // What dictation processing does after pronunciation mapping: the spoken correction, the
    // clean-up chain, capitals, and a final trim of white space and line breaks.
    static QString cleaned(const QString &text);

private:
    static QString replaceCommand(const QString &pattern, const QString &text, const QString &replacement);
};
