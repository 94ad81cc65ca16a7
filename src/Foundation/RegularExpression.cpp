/*
 * Finds a compiled pattern in a process-wide cache or compiles it, then searches with ICU matchers
 * borrowed from that pattern's own pool. A search aliases the caller's text, holds one Matcher
 * while it reads positions or builds output, and gives it back at the end of its scope. Cache and
 * pool have separate locks, and neither is held while ICU compiles or searches. ICU errors are not
 * reported as such: callers get a null pointer, the original text, the matches so far or no match.
 */
#include "Foundation/RegularExpression.h"

#include "Foundation/ThreadSafety.h"

#include <QHash>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace {

// The result points into `text`, so that string must outlive it and any matcher set to it. Passing
// false tells ICU not to count on a terminating zero.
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
    Mutex mutex;
    QHash<QPair<QString, int>, std::shared_ptr<const RegularExpression>> patterns TAVRO_GUARDED_BY(mutex);
};

Cache &cache()
{
    // Never destroyed, so code that runs during static destruction can still use it.
    static Cache &instance = *new Cache;
    return instance;
}

// Patterns built from user data (dictionary words) would otherwise grow the cache forever.
constexpr qsizetype kCacheLimit = 1024;

} // namespace

struct RegularExpression::Compiled
{
    // Declared before `idle` and so destroyed after it: ICU matchers refer to their pattern.
    std::unique_ptr<icu::RegexPattern> pattern;
    // Matchers are costly to set up; finished ones wait here for the next search on any thread.
    Mutex mutex;
    std::vector<std::unique_ptr<icu::RegexMatcher>> idle TAVRO_GUARDED_BY(mutex);
};

namespace {

// A matcher of one pattern over one input, given back to the pattern's pool afterwards.
class Matcher
{
public:
    // ICU keeps a reference to `input`, so it must outlive this object; the searches below declare
    // it first, which destroys it last. `status` can change only when the pool is empty and a new
    // matcher is made.
    Matcher(RegularExpression::Compiled &compiled, const icu::UnicodeString &input, UErrorCode &status)
        : m_compiled(compiled)
    {
        {
            MutexLock lock(compiled.mutex);
            if (!compiled.idle.empty()) {
                m_matcher = std::move(compiled.idle.back());
                compiled.idle.pop_back();
            }
        }
        if (m_matcher)
            m_matcher->reset(input);
        else
            m_matcher.reset(compiled.pattern->matcher(input, status));
    }
    ~Matcher()
    {
        if (!m_matcher)
            return;
        // Drop the reference to the caller's text before the matcher waits for its next use.
        static const icu::UnicodeString &empty = *new icu::UnicodeString;
        // The matcher goes on referring to `empty` while it waits in the pool, so that string must
        // never be freed.
        m_matcher->reset(empty);
        MutexLock lock(m_compiled.mutex);
        // A matcher that finds eight already waiting is freed with this object, after the lock is
        // released.
        if (m_compiled.idle.size() < 8)
            m_compiled.idle.push_back(std::move(m_matcher));
    }
    Matcher(const Matcher &) = delete;
    Matcher &operator=(const Matcher &) = delete;
    icu::RegexMatcher *operator->() const { return m_matcher.get(); }
    explicit operator bool() const { return bool(m_matcher); }

private:
    RegularExpression::Compiled &m_compiled;
    std::unique_ptr<icu::RegexMatcher> m_matcher;
};

} // namespace

RegularExpression::RegularExpression(std::unique_ptr<Compiled> compiled)
    : m_compiled(std::move(compiled))
{ }

// Defined here because deleting through the unique_ptr needs the complete Compiled, which the
// header only declares.
RegularExpression::~RegularExpression() = default;

// Compiling happens outside the lock, so two threads may compile the same key; the later insert
// replaces the earlier entry and both results stay usable. A pattern that fails is not cached and
// is compiled again on the next call.
std::shared_ptr<const RegularExpression> RegularExpression::compile(const QString &pattern, int options)
{
    const auto key = qMakePair(pattern, options);
    Cache &c = cache();
    {
        MutexLock lock(c.mutex);
        const auto it = c.patterns.constFind(key);
        if (it != c.patterns.constEnd())
            return it.value();
    }
    uint32_t flags = 0;
    if (options & CaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & AnchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError {};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size())), flags,
        parseError, status));
    if (U_FAILURE(status) || !compiled)
        return nullptr;
    auto holder = std::make_unique<Compiled>();
    holder->pattern = std::move(compiled);
    auto result = std::make_shared<const RegularExpression>(std::move(holder));
    MutexLock lock(c.mutex);
    // Clearing drops only the cache's references; expressions held elsewhere live on through their
    // shared_ptr.
    if (c.patterns.size() >= kCacheLimit)
        c.patterns.clear();
    c.patterns.insert(key, result);
    return result;
}

QString RegularExpression::replaceAll(const QString &text, const QString &templ) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = aliasOf(text);
    Matcher matcher(*m_compiled, input, status);
    if (U_FAILURE(status) || !matcher)
        return text;
    const icu::UnicodeString replacement = aliasOf(templ);
    icu::UnicodeString output;
    bool replaced = false;
    // Each round appends the text since the previous match, then the expanded template. For
    // pattern "b", template "[$0]" and text "abcb!", the rounds add "a[b]" and "c[b]", and
    // appendTail adds "!".
    while (matcher->find(status) && U_SUCCESS(status)) {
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
    Matcher matcher(*m_compiled, input, status);
    if (U_FAILURE(status) || !matcher)
        return found;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        found.append({ start, end - start });
    }
    return found;
}

std::optional<RegularExpression::Match> RegularExpression::firstMatch(const QString &text, qsizetype from) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = aliasOf(text);
    Matcher matcher(*m_compiled, input, status);
    // The range check comes before find(), so a bad `from` gives no match without asking ICU.
    // `from` equal to the size is allowed, since an empty match can lie at the end.
    if (U_FAILURE(status) || !matcher || from < 0 || from > text.size() || !matcher->find(from, status)
        || U_FAILURE(status))
        return std::nullopt;
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Match { start, end - start };
}

// White space can stay bare because compile() sets no flag that makes ICU skip it. Letters and
// digits must stay bare, as "\d" would mean any digit. "a.b" becomes "a\.b".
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

QString RegularExpression::escapedTemplate(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar ch : text) {
        // Only these two are special in an ICU template: "$5\" becomes "\$5\\".
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('$'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(ch);
    }
    return escaped;
}
