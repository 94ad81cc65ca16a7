/*
 * Compiles ICU regular expressions and uses them to find and replace text in QStrings. compile
 * hands out shared patterns from one process-wide cache, keyed by pattern text and options and
 * guarded by a mutex. Each search makes its own matcher over the shared pattern and reads the
 * caller's text through an alias. Offsets count UTF-16 units in both libraries, so match positions
 * need no conversion. An ICU failure shows as a null pattern, the unchanged text or a shorter or
 * empty result.
 */
#include "Platform/RegularExpression.h"

#include <QHash>

#include <mutex>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace {

// The alias points into `text`, so that string must outlive it and any matcher made on it.
icu::UnicodeString aliasOf(const QString &text)
{
    // Read-only alias: no copy of the text.
    return icu::UnicodeString(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString toQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

struct Cache
{
    std::mutex mutex;
    QHash<QPair<QString, int>, std::shared_ptr<const RegularExpression>> patterns;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

// Patterns built from user data (dictionary words) would otherwise grow the cache forever.
constexpr qsizetype kCacheLimit = 1024;

} // namespace

struct RegularExpression::Compiled
{
    std::unique_ptr<icu::RegexPattern> pattern;
};

RegularExpression::RegularExpression(std::unique_ptr<Compiled> compiled)
    : m_compiled(std::move(compiled))
{ }

RegularExpression::~RegularExpression() = default;

// Returns null for a pattern ICU rejects. That result is not cached, so the same bad pattern is
// compiled again on the next call.
std::shared_ptr<const RegularExpression> RegularExpression::compile(const QString &pattern, int options)
{
    const auto key = qMakePair(pattern, options);
    Cache &c = cache();
    {
        std::lock_guard lock(c.mutex);
        const auto it = c.patterns.constFind(key);
        if (it != c.patterns.constEnd())
            return it.value();
    }
    // Compiling happens without the lock, so a slow pattern holds up no other thread. Two threads
    // may compile the same pattern at once; the later insert replaces the earlier entry, and both
    // results stay usable.
    uint32_t flags = 0;
    if (options & CaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & AnchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError {};
    // Unlike aliasOf, this constructor copies the characters, so the cached pattern does not point
    // into the caller's string.
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size())), flags,
        parseError, status));
    if (U_FAILURE(status) || !compiled)
        return nullptr;
    auto result
        = std::make_shared<const RegularExpression>(std::make_unique<Compiled>(Compiled { std::move(compiled) }));
    std::lock_guard lock(c.mutex);
    // At 1024 entries the whole cache is emptied before the insert, leaving one. Patterns still in
    // use survive, because their callers share ownership.
    if (c.patterns.size() >= kCacheLimit)
        c.patterns.clear();
    c.patterns.insert(key, result);
    return result;
}

QString RegularExpression::replaceAll(const QString &text, const QString &templ) const
{
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string rather than copying it, so it has to be a named variable
    // that outlives the matcher.
    const icu::UnicodeString input = aliasOf(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString replacement = aliasOf(templ);
    icu::UnicodeString output;
    bool replaced = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        // Adds the text between the previous match and this one, then the template with its group
        // references such as $1 filled in.
        matcher->appendReplacement(output, replacement, status);
        if (U_FAILURE(status))
            return text;
        replaced = true;
    }
    // Nothing matched (or the engine gave up): the text as it was, without a copy.
    if (!replaced || U_FAILURE(status))
        return text;
    matcher->appendTail(output);
    return toQString(output);
}

QList<RegularExpression::Match> RegularExpression::matches(const QString &text) const
{
    QList<Match> found;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = aliasOf(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return found;
    // For example, \d+ on "a12b3" gives {1, 2} and {4, 1}, as start and length. find itself steps
    // past an empty match, so the loop still ends.
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        found.append({ start, end - start });
    }
    return found;
}

std::optional<RegularExpression::Match> RegularExpression::firstMatch(const QString &text) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = aliasOf(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Match { start, end - start };
}

// "C++ 1" becomes "C\+\+ 1".
QString RegularExpression::escapedPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Every ASCII character that is not a letter, digit or white space may be an operator;
        // a backslash before it always means the character itself.
        if (u < 0x80 && !ch.isLetterOrNumber() && !ch.isSpace())
            escaped.append(QLatin1Char('\\'));
        escaped.append(ch);
    }
    return escaped;
}

// "$5" becomes "\$5", which replaceAll inserts literally instead of looking for group five.
QString RegularExpression::escapedTemplate(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('$'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(ch);
    }
    return escaped;
}
