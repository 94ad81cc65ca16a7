#include "Services/DictionaryTerms.h"

#include "Platform/RegularExpression.h"
#include "Platform/TextSegments.h"

#include <algorithm>

QString applyDictionaryTerms(const QStringList &terms, const QString &text)
{
    if (terms.isEmpty() || text.isEmpty())
        return text;

    QStringList unique;
    for (const QString &term : terms) {
        if (!term.isEmpty() && !unique.contains(term))
            unique.append(term);
    }
    std::stable_sort(unique.begin(), unique.end(), [](const QString &a, const QString &b) {
        return TextSegments::graphemeCount(a) > TextSegments::graphemeCount(b);
    });

    QString result = text;
    for (const QString &term : std::as_const(unique)) {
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
    QStringList sorted;
    for (const QString &term : terms) {
        const QString normalized = term.normalized(QString::NormalizationForm_C);
        if (!sorted.contains(normalized))
            sorted.append(normalized);
    }
    // QString compares UTF-16 code units; compare code points so that characters beyond the
    // basic plane sort where they belong.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        const QList<uint> left = a.toUcs4();
        const QList<uint> right = b.toUcs4();
        return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
    });
    return sorted;
}
