#include "Services/DictionaryTerms.h"

#include "Platform/RegularExpression.h"
#include "Platform/TextSegments.h"

#include <QSet>

#include <algorithm>
#include <vector>

QString applyDictionaryTerms(const QStringList &terms, const QString &text)
{
    if (terms.isEmpty() || text.isEmpty())
        return text;

    // A dictionary can hold thousands of terms and a dictation passes through here several
    // times, so only the terms that can match are looked at: a case-insensitive match folds to
    // the folded term, and replacing a match by its term leaves the folded text as it was.
    const QString foldedText = TextSegments::caseFolded(text);
    QSet<QString> seen;
    QStringList candidates;
    for (const QString &term : terms) {
        if (term.isEmpty() || seen.contains(term))
            continue;
        seen.insert(term);
        if (foldedText.contains(TextSegments::caseFolded(term)))
            candidates.append(term);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const QString &a, const QString &b) {
        return TextSegments::graphemeCount(a) > TextSegments::graphemeCount(b);
    });

    QString result = text;
    for (const QString &term : std::as_const(candidates)) {
        const QString pattern = u"\\b"_qs + RegularExpression::escapedPattern(term) + u"\\b"_qs;
        const auto regex = RegularExpression::compile(pattern, RegularExpression::CaseInsensitive);
        if (!regex)
            continue;
        result = regex->replaceAll(result, RegularExpression::escapedTemplate(term));
    }
    return result;
}

QStringList contextualStrings(const QStringList &terms)
{
    struct Hint
    {
        QString text;
        QList<uint> codePoints;
    };
    QSet<QString> seen;
    std::vector<Hint> hints;
    for (const QString &term : terms) {
        QString normalized = term.normalized(QString::NormalizationForm_C);
        if (seen.contains(normalized))
            continue;
        seen.insert(normalized);
        QList<uint> codePoints = normalized.toUcs4();
        hints.push_back({ std::move(normalized), std::move(codePoints) });
    }
    // QString compares UTF-16 code units; compare code points so that characters beyond the
    // basic plane sort where they belong.
    std::sort(hints.begin(), hints.end(), [](const Hint &a, const Hint &b) {
        return std::lexicographical_compare(
            a.codePoints.cbegin(), a.codePoints.cend(), b.codePoints.cbegin(), b.codePoints.cend());
    });
    QStringList sorted;
    sorted.reserve(qsizetype(hints.size()));
    for (Hint &hint : hints)
        sorted.append(std::move(hint.text));
    return sorted;
}
