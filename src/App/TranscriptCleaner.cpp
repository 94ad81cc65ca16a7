#include "App/TranscriptCleaner.h"

#include "Platform/RegularExpression.h"
#include "Platform/TextSegments.h"

#include <QSet>

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

namespace {

using Regex = RegularExpression;

const QSet<QString> &soundOnly()
{
    static const QSet<QString> set {
        u"beep"_qs,
        u"beeps"_qs,
        u"beeping"_qs,
        u"ding"_qs,
        u"dings"_qs,
        u"ding ding"_qs,
        u"bell"_qs,
        u"bell rings"_qs,
        u"bell ringing"_qs,
        u"bell dings"_qs,
        u"chime"_qs,
        u"chimes"_qs,
        u"chiming"_qs,
        u"click"_qs,
        u"clicks"_qs,
        u"tone"_qs,
        u"music"_qs,
        u"applause"_qs,
        u"silence"_qs,
        u"static"_qs,
        u"ringing"_qs,
        u"phone rings"_qs,
        u"notification"_qs,
        u"whoosh"_qs,
    };
    return set;
}

const QSet<QString> &namesTheMark()
{
    static const QSet<QString> set {
        u"the"_qs,
        u"a"_qs,
        u"an"_qs,
        u"this"_qs,
        u"that"_qs,
        u"these"_qs,
        u"those"_qs,
        u"my"_qs,
        u"your"_qs,
        u"his"_qs,
        u"her"_qs,
        u"its"_qs,
        u"our"_qs,
        u"their"_qs,
        u"no"_qs,
        u"one"_qs,
        u"every"_qs,
        u"each"_qs,
        u"another"_qs,
        u"any"_qs,
        u"some"_qs,
        u"word"_qs,
        u"words"_qs,
        u"called"_qs,
        u"say"_qs,
        u"said"_qs,
        u"saying"_qs,
        u"literally"_qs,
        u"red"_qs,
        u"orange"_qs,
        u"yellow"_qs,
        u"green"_qs,
        u"blue"_qs,
        u"purple"_qs,
        u"pink"_qs,
        u"black"_qs,
        u"white"_qs,
        u"grey"_qs,
        u"gray"_qs,
        u"brown"_qs,
        u"big"_qs,
        u"small"_qs,
        u"little"_qs,
        u"tiny"_qs,
        u"extra"_qs,
        u"missing"_qs,
        u"final"_qs,
        u"last"_qs,
        u"first"_qs,
        u"double"_qs,
        u"single"_qs,
    };
    return set;
}

const QSet<QString> &abbreviations()
{
    static const QSet<QString> set {
        u"e.g"_qs,
        u"i.e"_qs,
        u"etc"_qs,
        u"vs"_qs,
        u"mr"_qs,
        u"mrs"_qs,
        u"ms"_qs,
        u"dr"_qs,
        u"approx"_qs,
        u"no"_qs,
        u"st"_qs,
        u"prof"_qs,
    };
    return set;
}

const std::array<QString, 3> kCaptionPatterns {
    u"\\[[^\\]]*\\]"_qs,
    u"\\*[^*]{1,40}\\*"_qs,
    u"\\((?:\\s*[A-Za-z]+){1,4}\\s*\\)"_qs,
};
const QString kCapitalsCaptionPattern = u"(?:^|(?<=[.!?]))\\s*[A-Z][A-Z']+(?:\\s+[A-Z][A-Z']*)+\\s*(?:[.!?]+|$)"_qs;
const QString kCorrectionPattern = u"\\b(?:scratch|delete|forget|ignore) that\\b"_qs;

struct Command
{
    QString pattern;
    QString replacement;
    // Words every match contains, in case-folded form: a text whose case folding lacks them
    // cannot match, and the search is skipped.
    QString keyword;
};
const std::array<Command, 6> kCommands { {
    { u"[ \\t]*\\bnew paragraph\\b[.,]?[ \\t]*"_qs, u"\n\n"_qs, u"new paragraph"_qs },
    { u"[ \\t]*\\bnew line\\b[.,]?[ \\t]*"_qs, u"\n"_qs, u"new line"_qs },
    { u"[ \\t]*\\bfull stop\\b[.,]?[ \\t]*"_qs, u". "_qs, u"full stop"_qs },
    { u"[ \\t]*\\bquestion mark\\b[.,]?[ \\t]*"_qs, u"? "_qs, u"question mark"_qs },
    { u"[ \\t]*\\bexclamation (?:mark|point)\\b[.,]?[ \\t]*"_qs, u"! "_qs, u"exclamation "_qs },
    { u"[ \\t]*\\bcomma\\b[.,]?[ \\t]*"_qs, u", "_qs, u"comma"_qs },
} };

const QString kFillerBetweenCommas
    = u",[ \\t]*(?<![\\w'’-])(?:um+|uhm+|uh+|erm+|er|hmm+|hm+)(?![\\w'’]|-\\w)[ \\t]*(?=,)"_qs;
const QString kFillerAtLineStart
    = u"^[ \\t]*(?<![\\w'’-])(?:um+|uhm+|uh+|erm+|er|hmm+|hm+)(?![\\w'’]|-\\w)[,.]?[ \\t]*"_qs;
const QString kFillerAnywhere = u"[ \\t]*(?<![\\w'’-])(?:um+|uhm+|uh+|erm+|er|hmm+|hm+)(?![\\w'’]|-\\w)[,.]?"_qs;

const QString kPronounBeforeContraction = u"(?<![\\w.'’/-])i(?=['’](?:m|ll|ve|d)\\b)"_qs;
const QString kLonePronoun = u"(?<![\\w.'’/-])i(?=[\\s,;:!?)]|\\.(?:\\s|$)|$)"_qs;

constexpr int kCaseInsensitive = Regex::CaseInsensitive;
constexpr int kMultiline = Regex::CaseInsensitive | Regex::AnchorsMatchLines;

// Spaces and tabs, not line breaks.
bool isBlank(QChar ch)
{
    return ch == u'\t' || ch.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Every run of white space (the regular-expression class \s: tab, line feed, form feed,
// carriage return and the Unicode separators) becomes one space. Runs once per dictation over
// the whole transcript, so it is written out instead of going through the regex engine.
QString collapsingWhitespace(const QString &text)
{
    const auto isSpace = [](QChar ch) {
        const char16_t u = ch.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r')
            return true;
        const QChar::Category category = ch.category();
        return category == QChar::Separator_Space || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
    };
    QString result;
    result.reserve(text.size());
    bool inRun = false;
    for (const QChar ch : text) {
        if (isSpace(ch)) {
            if (!inRun)
                result.append(u' ');
            inRun = true;
        } else {
            result.append(ch);
            inRun = false;
        }
    }
    return result;
}

// A match boundary that falls inside a surrogate pair cannot be expressed in characters.
bool splitsSurrogatePair(const QString &text, qsizetype index)
{
    return index > 0 && index < text.size() && text[index - 1].isHighSurrogate() && text[index].isLowSurrogate();
}

bool isLetter(char32_t codePoint)
{
    return u_isUAlphabetic(UChar32(codePoint));
}

bool isLetterOrApostrophe(QStringView character)
{
    if (character == u"'")
        return true;
    return !character.isEmpty() && isLetter(TextSegments::firstCodePoint(character));
}

// The word that ends just before `index`, lower-cased and without surrounding punctuation.
QString precedingWord(const QList<QStringView> &characters, qsizetype index)
{
    qsizetype start = index;
    while (start > 0 && !TextSegments::isWhitespace(characters[start - 1]))
        --start;
    QString word;
    for (qsizetype i = start; i < index; ++i)
        word.append(characters[i]);
    word = word.toLower();
    static const QString kTrimmed = u".,;:!?\"'()"_qs;
    qsizetype from = 0;
    qsizetype to = word.size();
    while (from < to && kTrimmed.contains(word[from]))
        ++from;
    while (to > from && kTrimmed.contains(word[to - 1]))
        --to;
    return word.mid(from, to - from);
}

} // namespace

QString TranscriptCleaner::replace(const QString &pattern, const QString &text, const QString &templ, int options)
{
    const auto regex = Regex::compile(pattern, options);
    if (!regex)
        return text;
    QString current = text;
    for (int pass = 0; pass < 5; ++pass) {
        QString next = regex->replaceAll(current, templ);
        if (next == current)
            break;
        current = std::move(next);
    }
    return current;
}

QString TranscriptCleaner::removingSoundCaptions(const QString &text)
{
    QString result = text;
    for (const QString &pattern : kCaptionPatterns)
        result = Regex::compile(pattern)->replaceAll(result, u" "_qs);
    result = Regex::compile(kCapitalsCaptionPattern)->replaceAll(result, u" "_qs);
    result = collapsingWhitespace(result).trimmed();

    QString key = result.toLower();
    qsizetype from = 0;
    qsizetype to = key.size();
    const auto trimmable = [](QChar ch) { return ch.isPunct() || ch.isSpace(); };
    while (from < to && trimmable(key[from]))
        ++from;
    while (to > from && trimmable(key[to - 1]))
        --to;
    key = key.mid(from, to - from);
    if (key.isEmpty() || soundOnly().contains(key))
        return QString();
    return result;
}

QString TranscriptCleaner::applyScratchThat(const QString &text)
{
    const auto correction = Regex::compile(kCorrectionPattern, kCaseInsensitive);
    QString current = text;
    for (int round = 0; round < 20; ++round) {
        const auto match = correction->firstMatch(current);
        if (!match)
            break;
        if (splitsSurrogatePair(current, match->start) || splitsSurrogatePair(current, match->end()))
            break;

        QStringView before = trimmedBlanks(QStringView(current).left(match->start));
        static const QString kTrailing = u".!?,;:"_qs;
        while (!before.isEmpty() && kTrailing.contains(before.back()))
            before.chop(1);

        QString kept;
        for (qsizetype i = before.size() - 1; i >= 0; --i) {
            const QChar ch = before[i];
            if (ch == u'.' || ch == u'!' || ch == u'?' || ch == u'\n') {
                kept = before.left(i + 1).toString() + u' ';
                break;
            }
        }

        QStringView after = QStringView(current).mid(match->end());
        static const QString kLeading = u".,;:!? \n"_qs;
        while (!after.isEmpty() && kLeading.contains(after.front()))
            after = after.mid(1);

        current = kept + after.toString();
    }
    return current;
}

QString TranscriptCleaner::replaceCommand(const QString &pattern, const QString &text, const QString &replacement)
{
    const auto regex = Regex::compile(pattern, kCaseInsensitive);
    if (!regex)
        return text;
    const auto found = regex->matches(text);
    if (found.isEmpty())
        return text;

    // Characters of the whole text once; each match then only looks back to the word before it.
    const QList<QStringView> characters = TextSegments::graphemes(text);
    QString result = text;
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        if (splitsSurrogatePair(text, it->start) || splitsSurrogatePair(text, it->end()))
            continue;
        // Index of the first character at or after the match start.
        const auto firstAfter = std::lower_bound(characters.begin(), characters.end(), it->start,
            [&text](QStringView ch, qsizetype offset) { return ch.data() - text.constData() < offset; });
        const qsizetype prefixEnd = firstAfter - characters.begin();

        // The last run of letters and apostrophes before the command.
        qsizetype end = prefixEnd;
        while (end > 0 && !isLetterOrApostrophe(characters[end - 1]))
            --end;
        qsizetype start = end;
        while (start > 0 && isLetterOrApostrophe(characters[start - 1]))
            --start;
        QString previousWord;
        for (qsizetype i = start; i < end; ++i)
            previousWord.append(characters[i]);
        previousWord = previousWord.toLower();

        // The last character before the command that is not a space or a tab.
        qsizetype last = it->start;
        while (last > 0 && isBlank(text[last - 1]))
            --last;
        const bool hasLast = last > 0;
        const bool namingTheMark = !previousWord.isEmpty() && hasLast
            && !QStringView(u".!?,\n").contains(text[last - 1]) && namesTheMark().contains(previousWord);
        if (!namingTheMark)
            result.replace(it->start, it->length, replacement);
    }
    return result;
}

QString TranscriptCleaner::capitalise(const QString &text)
{
    QString pronouns = replace(kPronounBeforeContraction, text, u"I"_qs, Regex::NoOptions);
    pronouns = replace(kLonePronoun, pronouns, u"I"_qs, Regex::NoOptions);

    const QList<QStringView> characters = TextSegments::graphemes(pronouns);
    QString result;
    result.reserve(pronouns.size());
    bool capitaliseNext = true;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QStringView ch = characters[i];
        if (isLetter(TextSegments::firstCodePoint(ch))) {
            if (capitaliseNext) {
                result.append(ch.toString().toUpper());
                capitaliseNext = false;
            } else {
                result.append(ch);
            }
            continue;
        }
        result.append(ch);
        if (ch == u"\n") {
            capitaliseNext = true;
        } else if (ch == u"." || ch == u"!" || ch == u"?") {
            if (i + 1 == characters.size() || !TextSegments::isWhitespace(characters[i + 1]))
                capitaliseNext = false;
            else if (ch != u".")
                capitaliseNext = true;
            else
                capitaliseNext = !abbreviations().contains(precedingWord(characters, i));
        } else if (TextSegments::isWhitespace(ch)) {
            // leaves the flag as it is
        } else {
            const bool opening = ch == u"\"" || ch == u"'" || ch == u"“" || ch == u"‘" || ch == u"(";
            capitaliseNext = capitaliseNext && opening;
        }
    }
    return result;
}

QString TranscriptCleaner::removingFillerWords(const QString &text)
{
    QString result = replace(kFillerBetweenCommas, text, QString(), kCaseInsensitive);
    result = replace(kFillerAtLineStart, result, QString(), kMultiline);
    return replace(kFillerAnywhere, result, QString(), kCaseInsensitive);
}

QString TranscriptCleaner::cleanupChain(const QString &text)
{
    QString result = removingFillerWords(text);
    result = replace(u"\\b(the|a|an|i|to|and|of|in|it|we|you|my|is|but|if|on|for|with)(?:[ \\t]+\\1\\b)+"_qs, result,
        u"$1"_qs, kCaseInsensitive);
    result = replace(u"\\b(\\w+)(?:[ \\t]+\\1\\b){2,}"_qs, result, u"$1"_qs, kCaseInsensitive);
    // Case-insensitive matching compares full case foldings, so a match of a command is always
    // a substring of the folded text: where the keyword is missing there is nothing to find.
    QString folded = TextSegments::caseFolded(result);
    for (const Command &command : kCommands) {
        if (!folded.contains(command.keyword))
            continue;
        QString next = replaceCommand(command.pattern, result, command.replacement);
        if (next != result) {
            result = std::move(next);
            folded = TextSegments::caseFolded(result);
        }
    }
    result = replace(u"[ \\t]{2,}"_qs, result, u" "_qs, kCaseInsensitive);
    result = replace(u"[ \\t]+([,.;:!?])"_qs, result, u"$1"_qs, kCaseInsensitive);
    result = replace(u"([,.;:!?])\\1+"_qs, result, u"$1"_qs, kCaseInsensitive);
    result = replace(u"[ \\t]*\\n[ \\t]*"_qs, result, u"\n"_qs, kCaseInsensitive);
    return replace(u"\\n{3,}"_qs, result, u"\n\n"_qs, kCaseInsensitive);
}

QString TranscriptCleaner::cleaned(const QString &text)
{
    return capitalise(cleanupChain(applyScratchThat(text))).trimmed();
}
