#include "Models/PronunciationMapper.h"

#include "Foundation/RegularExpression.h"
#include "Foundation/TextSegments.h"

#include <algorithm>

QString PronunciationMapper::apply(const QList<PronunciationPair> &pairs, const QString &text)
{
    if (pairs.isEmpty() || text.isEmpty())
        return text;

    // Longest spoken form first, so a phrase wins over one of its words; equal lengths keep
    // the caller's order.
    struct Sorted
    {
        qsizetype length;
        const PronunciationPair *pair;
    };
    QList<Sorted> sorted;
    sorted.reserve(pairs.size());
    for (const PronunciationPair &pair : pairs)
        sorted.append({ TextSegments::graphemeCount(pair.spoken), &pair });
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const Sorted &a, const Sorted &b) { return a.length > b.length; });

    QString result = text;
    for (const Sorted &entry : sorted) {
        const QString spoken = entry.pair->spoken.trimmed();
        if (spoken.isEmpty())
            continue;
        if (spoken.compare(entry.pair->written, Qt::CaseInsensitive) == 0)
            continue;
        const QString pattern = u"\\b"_qs + RegularExpression::escapedPattern(spoken) + u"\\b"_qs;
        const auto regex = RegularExpression::compile(pattern, RegularExpression::CaseInsensitive);
        if (!regex)
            continue;
        // The written form goes in literally: "$1" or a backslash in a word is text, not syntax.
        result = regex->replaceAll(result, RegularExpression::escapedTemplate(entry.pair->written));
    }
    return result;
}
