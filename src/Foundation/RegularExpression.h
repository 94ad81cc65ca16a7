#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// ICU regular expressions over QString (both UTF-16, so match positions are QString indices).
// Compiled patterns are cached for the life of the process; matching is thread-safe.
class RegularExpression
{
public:
    enum Option {
        NoOptions = 0,
        CaseInsensitive = 1,
        AnchorsMatchLines = 16,
    };

    struct Match
    {
        qsizetype start = 0;
        qsizetype length = 0;
        qsizetype end() const { return start + length; }
    };

    // Nothing when the pattern does not compile.
    static std::shared_ptr<const RegularExpression> compile(const QString &pattern, int options = NoOptions);

    // Replaces every match (one pass) by `templ`, in which "$1" names a capture group and a
    // backslash escapes the next character.
    QString replaceAll(const QString &text, const QString &templ) const;
    QList<Match> matches(const QString &text) const;
    // The first match that starts at `from` or later; what lies before `from` still counts for
    // look-behind and word boundaries.
    std::optional<Match> firstMatch(const QString &text, qsizetype from = 0) const;

    // `text` as a pattern that matches exactly itself.
    static QString escapedPattern(const QString &text);
    // `text` as a replacement template that inserts exactly itself ("$" and "\" included).
    static QString escapedTemplate(const QString &text);

    struct Compiled;

    explicit RegularExpression(std::unique_ptr<Compiled> compiled);
    ~RegularExpression();

private:
    std::unique_ptr<Compiled> m_compiled;
};
