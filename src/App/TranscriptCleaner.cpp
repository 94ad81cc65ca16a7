#include "App/TranscriptCleaner.h"

#include "Foundation/RegularExpression.h"
#include "Foundation/TextSegments.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <optional>

#include <unicode/uchar.h>

namespace {

using Regex = RegularExpression;

const QSet<QString> &soundOnly()
{
    static const QSet<QString> &set = *new QSet<QString> {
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
    static const QSet<QString> &set = *new QSet<QString> {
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
    static const QSet<QString> &set = *new QSet<QString> {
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

// Every run of white space (the regular-expression class \s, the Unicode White_Space set:
// vertical tab and NEL included) becomes one space. Runs once per dictation over the whole
// transcript, so it is written out instead of going through the regex engine. Every White_Space
// character lies below U+10000, so code units can be judged one by one.
QString collapsingWhitespace(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool inRun = false;
    for (const QChar ch : text) {
        if (ch.isSpace()) {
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

// The text without the punctuation and white space at both ends, judged by code point.
QStringView trimmedPunctuationAndSpace(QStringView text)
{
    const auto trimmable = [](char32_t codePoint) { return QChar::isPunct(codePoint) || QChar::isSpace(codePoint); };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to) {
        const bool pair = from + 1 < to && text[from].isHighSurrogate() && text[from + 1].isLowSurrogate();
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(text[from], text[from + 1]) : text[from].unicode();
        if (!trimmable(codePoint))
            break;
        from += pair ? 2 : 1;
    }
    while (to > from) {
        const bool pair = to - 1 > from && text[to - 1].isLowSurrogate() && text[to - 2].isHighSurrogate();
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(text[to - 2], text[to - 1]) : text[to - 1].unicode();
        if (!trimmable(codePoint))
            break;
        to -= pair ? 2 : 1;
    }
    return text.mid(from, to - from);
}

// The characters (grapheme clusters) of one text, walked by their boundaries. A text without
// code units from U+0300 up (`belowMarks`) has a character per code unit, a CR LF pair aside,
// and needs no segmentation.
class Characters
{
public:
    explicit Characters(const QString &text)
        : Characters(text, TextSegments::isOneUnitPerCharacter(text))
    { }
    Characters(const QString &text, bool belowMarks)
        : m_text(text)
        , m_simple(belowMarks)
    {
        if (!m_simple)
            m_finder.emplace(QTextBoundaryFinder::Grapheme, text);
    }

    bool isBoundary(qsizetype index)
    {
        if (index <= 0 || index >= m_text.size())
            return true;
        if (m_simple)
            return !(m_text[index - 1] == u'\r' && m_text[index] == u'\n');
        m_finder->setPosition(index);
        return m_finder->isAtBoundary();
    }
    // Where the character that ends at `index` (a boundary above 0) starts.
    qsizetype previous(qsizetype index)
    {
        if (m_simple)
            return index >= 2 && m_text[index - 2] == u'\r' && m_text[index - 1] == u'\n' ? index - 2 : index - 1;
        m_finder->setPosition(index);
        return std::max<qsizetype>(0, m_finder->toPreviousBoundary());
    }
    // Where the character that starts at `index` (a boundary below the end) ends.
    qsizetype next(qsizetype index)
    {
        if (m_simple)
            return index + 1 < m_text.size() && m_text[index] == u'\r' && m_text[index + 1] == u'\n' ? index + 2
                                                                                                     : index + 1;
        m_finder->setPosition(index);
        const qsizetype found = m_finder->toNextBoundary();
        return found < 0 ? m_text.size() : found;
    }
    QStringView before(qsizetype index)
    {
        const qsizetype start = previous(index);
        return QStringView(m_text).mid(start, index - start);
    }
    QStringView from(qsizetype index) { return QStringView(m_text).mid(index, next(index) - index); }

private:
    const QString &m_text;
    bool m_simple;
    std::optional<QTextBoundaryFinder> m_finder;
};

// A space or a tab standing alone as a character (not carrying a combining mark).
bool isBlankCharacter(QStringView character)
{
    return character.size() == 1 && isBlank(character[0]);
}

bool isOneOf(QStringView character, QStringView marks)
{
    return character.size() == 1 && marks.contains(character[0]);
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
    static const QString &kTrimmed = *new QString(u".,;:!?\"'()"_qs);
    qsizetype from = 0;
    qsizetype to = word.size();
    while (from < to && kTrimmed.contains(word[from]))
        ++from;
    while (to > from && kTrimmed.contains(word[to - 1]))
        --to;
    return word.mid(from, to - from);
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80; });
}

QString asciiLowered(const QString &text)
{
    QString lower = text;
    char16_t *units = reinterpret_cast<char16_t *>(lower.data());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        if (units[i] >= u'A' && units[i] <= u'Z')
            units[i] = char16_t(units[i] + (u'a' - u'A'));
    }
    return lower;
}

bool isBlankUnit(QChar ch)
{
    return ch == u' ' || ch == u'\t';
}

constexpr QStringView kLeadingBlanks = u"[ \\t]*";

// Every match of a pattern of the chain, exactly where the regex engine finds it, found faster:
// - a case-insensitive pattern whose letters are lower-case ASCII matches ASCII text where it
//   matches the text's lower-case copy case-sensitively, so that copy is searched;
// - a pattern that begins with "[ \t]*" keeps the engine from jumping ahead to the likely first
//   character of a match, so the rest of it is searched and each match widened back over the
//   spaces and tabs before it, no further than the end of the previous match (the rest never
//   begins with a space or a tab).
QList<Regex::Match> findAll(const QString &pattern, int options, const QString &text)
{
    const bool widen = pattern.startsWith(kLeadingBlanks);
    const bool lower = (options & Regex::CaseInsensitive) && isAscii(text);
    const auto regex = Regex::compile(
        widen ? pattern.mid(kLeadingBlanks.size()) : pattern, lower ? options & ~Regex::CaseInsensitive : options);
    if (!regex)
        return {};
    QList<Regex::Match> found = regex->matches(lower ? asciiLowered(text) : text);
    if (widen) {
        qsizetype previousEnd = 0;
        for (Regex::Match &match : found) {
            qsizetype start = match.start;
            while (start > previousEnd && isBlankUnit(text[start - 1]))
                --start;
            match.length += match.start - start;
            match.start = start;
            previousEnd = match.end();
        }
    }
    return found;
}

QString replacedBy(const QString &text, const QList<Regex::Match> &found, QStringView replacement)
{
    if (found.isEmpty())
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    for (const Regex::Match &match : found) {
        result.append(QStringView(text).mid(copied, match.start - copied));
        result.append(replacement);
        copied = match.end();
    }
    result.append(QStringView(text).mid(copied));
    return result;
}

// A rule of the chain with a replacement without groups, repeated like `replace` until the
// text is stable, at most five passes. A rule whose one pass leaves nothing for another to
// change (`idempotent`) stops after the first pass that changes the text.
QString replaceLiterally(
    const QString &pattern, const QString &text, QStringView replacement, int options, bool idempotent = false)
{
    QString current = text;
    for (int pass = 0; pass < 5; ++pass) {
        QString next = replacedBy(current, findAll(pattern, options, current), replacement);
        if (next == current)
            break;
        current = std::move(next);
        if (idempotent)
            break;
    }
    return current;
}

bool isAsciiWordUnit(QChar ch)
{
    const char16_t u = ch.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// One pass of "\b(word)(?:[ \t]+\1\b){n,}" with the template "$1", case-insensitive, over ASCII
// text, written out: a word (a run of ASCII word characters) followed by at least `minimum`
// repetitions of itself, each after spaces or tabs, keeps its first occurrence. `accepts`
// decides which words (in lower case) the rule is about.
template <typename Accepts> QString collapsingRepeatedWords(const QString &text, int minimum, Accepts accepts)
{
    const QString lower = asciiLowered(text);
    const qsizetype size = text.size();
    QString result;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < size) {
        if (!isAsciiWordUnit(text[i])) {
            ++i;
            continue;
        }
        qsizetype wordEnd = i;
        while (wordEnd < size && isAsciiWordUnit(text[wordEnd]))
            ++wordEnd;
        const QStringView word = QStringView(lower).mid(i, wordEnd - i);
        qsizetype end = wordEnd;
        int repetitions = 0;
        if (accepts(word)) {
            for (;;) {
                qsizetype next = end;
                while (next < size && isBlankUnit(text[next]))
                    ++next;
                const qsizetype nextEnd = next + word.size();
                if (next == end || nextEnd > size || QStringView(lower).mid(next, word.size()) != word
                    || (nextEnd < size && isAsciiWordUnit(text[nextEnd])))
                    break;
                end = nextEnd;
                ++repetitions;
            }
        }
        if (repetitions >= minimum) {
            result.append(QStringView(text).mid(copied, wordEnd - copied));
            copied = end;
            i = end;
        } else {
            i = wordEnd;
        }
    }
    if (copied == 0)
        return text;
    result.append(QStringView(text).mid(copied));
    return result;
}

// Rules 4 and 5 of the chain: a short word said twice or more, any word said three times or more.
const QString kRepeatedShortWord
    = u"\\b(the|a|an|i|to|and|of|in|it|we|you|my|is|but|if|on|for|with)(?:[ \\t]+\\1\\b)+"_qs;
const QString kRepeatedWord = u"\\b(\\w+)(?:[ \\t]+\\1\\b){2,}"_qs;

bool isRepeatableShortWord(QStringView word)
{
    static const QSet<QString> &words
        = *new QSet<QString> { u"the"_qs, u"a"_qs, u"an"_qs, u"i"_qs, u"to"_qs, u"and"_qs, u"of"_qs, u"in"_qs, u"it"_qs,
              u"we"_qs, u"you"_qs, u"my"_qs, u"is"_qs, u"but"_qs, u"if"_qs, u"on"_qs, u"for"_qs, u"with"_qs };
    return word.size() <= 4 && words.contains(word.toString());
}

QString removingRepeatedWords(const QString &text)
{
    if (!isAscii(text)) {
        const QString shortWords = TranscriptCleaner::replace(kRepeatedShortWord, text, u"$1"_qs, kCaseInsensitive);
        return TranscriptCleaner::replace(kRepeatedWord, shortWords, u"$1"_qs, kCaseInsensitive);
    }
    // ASCII stays ASCII, so both rules run written out, pass after pass like `replace`.
    const auto repeatedly = [](QString current, auto pass) {
        for (int round = 0; round < 5; ++round) {
            QString next = pass(current);
            if (next == current)
                break;
            current = std::move(next);
        }
        return current;
    };
    const QString shortWords
        = repeatedly(text, [](const QString &t) { return collapsingRepeatedWords(t, 1, isRepeatableShortWord); });
    return repeatedly(
        shortWords, [](const QString &t) { return collapsingRepeatedWords(t, 2, [](QStringView) { return true; }); });
}

// The capitals caption holds two capitals in a row (or a capital and an apostrophe); a text
// without them is not searched.
bool mayHoldCapitalsCaption(QStringView text)
{
    const auto isCapital = [](QChar ch) { return ch >= u'A' && ch <= u'Z'; };
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (isCapital(text[i]) && (isCapital(text[i + 1]) || text[i + 1] == u'\''))
            return true;
    }
    return false;
}

constexpr QStringView kPronounLookBehind = u"(?<![\\w.'’/-])";

// A pronoun rule (the look-behind above, the letter i, a look-ahead) with the template "I". The
// look-behind keeps the engine from jumping ahead to the letter, so over ASCII text the rest is
// searched and the look-behind checked here. Turning i into I changes nothing another match
// looks at, so one pass is all `replace` would make.
QString capitalisingPronoun(const QString &pattern, const QString &text)
{
    if (!isAscii(text) || !pattern.startsWith(kPronounLookBehind))
        return TranscriptCleaner::replace(pattern, text, u"I"_qs, Regex::NoOptions);
    const auto regex = Regex::compile(pattern.mid(kPronounLookBehind.size()));
    if (!regex)
        return text;
    QString result = text;
    for (const Regex::Match &match : regex->matches(text)) {
        const QChar before = match.start > 0 ? text[match.start - 1] : QChar();
        if (match.start > 0 && (isAsciiWordUnit(before) || QStringView(u".'/-").contains(before)))
            continue;
        result[match.start] = u'I';
    }
    return result;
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
    if (mayHoldCapitalsCaption(result))
        result = Regex::compile(kCapitalsCaptionPattern)->replaceAll(result, u" "_qs);
    result = collapsingWhitespace(result).trimmed();

    const QString lower = result.toLower();
    const QStringView key = trimmedPunctuationAndSpace(lower);
    if (key.isEmpty() || soundOnly().contains(key.toString()))
        return QString();
    return result;
}

QString TranscriptCleaner::applyScratchThat(const QString &text)
{
    // ASCII text is searched through its lower-case copy (see findAll).
    const bool ascii = isAscii(text);
    const auto correction = Regex::compile(kCorrectionPattern, ascii ? Regex::NoOptions : kCaseInsensitive);
    QString current = text;
    // No command starts before `from`: the kept text holds none, so the search resumes after it.
    qsizetype from = 0;
    for (int round = 0; round < 20; ++round) {
        const auto match = correction->firstMatch(ascii ? asciiLowered(current) : current, from);
        if (!match)
            break;
        Characters characters(current, ascii || TextSegments::isOneUnitPerCharacter(current));
        // A command that starts or ends inside a character cannot be cut out of the text.
        if (!characters.isBoundary(match->start) || !characters.isBoundary(match->end()))
            break;

        // before: the text ahead of the command without the blanks at both ends, then without
        // its closing marks.
        qsizetype start = 0;
        qsizetype end = match->start;
        while (start < end && isBlankCharacter(characters.from(start)))
            start = characters.next(start);
        while (end > start && isBlankCharacter(characters.before(end)))
            end = characters.previous(end);
        while (end > start && isOneOf(characters.before(end), u".!?,;:"))
            end = characters.previous(end);

        // kept: before up to its last sentence end, when it has one.
        QString kept;
        for (qsizetype at = end; at > start; at = characters.previous(at)) {
            if (isOneOf(characters.before(at), u".!?\n")) {
                kept = QStringView(current).mid(start, at - start).toString() + u' ';
                break;
            }
        }

        qsizetype after = match->end();
        while (after < current.size() && isOneOf(characters.from(after), u".,;:!? \n"))
            after = characters.next(after);

        from = kept.size();
        kept.append(QStringView(current).mid(after));
        current = std::move(kept);
    }
    return current;
}

QString TranscriptCleaner::replaceCommand(const QString &pattern, const QString &text, const QString &replacement)
{
    if (!Regex::compile(pattern, kCaseInsensitive))
        return text;
    const auto found = findAll(pattern, kCaseInsensitive, text);
    if (found.isEmpty())
        return text;

    Characters characters(text);
    QString result = text;
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        // A match that starts or ends inside a character is left alone.
        if (!characters.isBoundary(it->start) || !characters.isBoundary(it->end()))
            continue;

        // The last run of letters and apostrophes before the command.
        qsizetype end = it->start;
        while (end > 0 && !isLetterOrApostrophe(characters.before(end)))
            end = characters.previous(end);
        qsizetype start = end;
        while (start > 0 && isLetterOrApostrophe(characters.before(start)))
            start = characters.previous(start);
        const QString previousWord = QStringView(text).mid(start, end - start).toString().toLower();

        // The last character before the command that is not a space or a tab.
        qsizetype last = it->start;
        while (last > 0 && isBlankCharacter(characters.before(last)))
            last = characters.previous(last);
        const bool namingTheMark = !previousWord.isEmpty() && last > 0 && !isOneOf(characters.before(last), u".!?,\n")
            && namesTheMark().contains(previousWord);
        if (!namingTheMark)
            result.replace(it->start, it->length, replacement);
    }
    return result;
}

QString TranscriptCleaner::capitalise(const QString &text)
{
    QString pronouns = capitalisingPronoun(kPronounBeforeContraction, text);
    pronouns = capitalisingPronoun(kLonePronoun, pronouns);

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
    QString result = replaceLiterally(kFillerBetweenCommas, text, {}, kCaseInsensitive);
    result = replaceLiterally(kFillerAtLineStart, result, {}, kMultiline);
    return replaceLiterally(kFillerAnywhere, result, {}, kCaseInsensitive);
}

QString TranscriptCleaner::cleanupChain(const QString &text)
{
    QString result = removingFillerWords(text);
    result = removingRepeatedWords(result);
    // Case-insensitive matching compares full case foldings, so a match of a command is always
    // a substring of the folded text: where the keyword is missing there is nothing to find.
    QString folded = isAscii(result) ? asciiLowered(result) : TextSegments::caseFolded(result);
    for (const Command &command : kCommands) {
        if (!folded.contains(command.keyword))
            continue;
        QString next = replaceCommand(command.pattern, result, command.replacement);
        if (next != result) {
            result = std::move(next);
            folded = isAscii(result) ? asciiLowered(result) : TextSegments::caseFolded(result);
        }
    }
    // The spacing rules have no letters, so case cannot matter to them; those with a plain
    // replacement leave nothing for a second pass of themselves to change.
    constexpr bool idempotent = true;
    result = replaceLiterally(u"[ \\t]{2,}"_qs, result, u" ", Regex::NoOptions, idempotent);
    result = replace(u"[ \\t]+([,.;:!?])"_qs, result, u"$1"_qs, Regex::NoOptions);
    result = replace(u"([,.;:!?])\\1+"_qs, result, u"$1"_qs, Regex::NoOptions);
    result = replaceLiterally(u"[ \\t]*\\n[ \\t]*"_qs, result, u"\n", Regex::NoOptions, idempotent);
    return replaceLiterally(u"\\n{3,}"_qs, result, u"\n\n", Regex::NoOptions, idempotent);
}

QString TranscriptCleaner::cleaned(const QString &text)
{
    return capitalise(cleanupChain(applyScratchThat(text))).trimmed();
}
