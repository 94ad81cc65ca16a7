#include "Services/DictionaryTerms.h"

#include "Foundation/RegularExpression.h"
#include "Foundation/TextSegments.h"
#include "Foundation/ThreadSafety.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace {

// A character that every pattern engine counts as part of a word. Characters it is not sure of
// (those beyond the basic plane, say) count as separators: that only finds more candidates.
bool isSurelyWord(QChar c)
{
    if (c.isSurrogate())
        return false;
    return c.isLetter() || c.isMark() || c.category() == QChar::Number_DecimalDigit
        || c.category() == QChar::Punctuation_Connector;
}

// The dictionary made ready for its spelling pass, once per dictionary: a dictionary can hold
// thousands of terms, and a dictation passes its text through here several times. A whole-word
// match of a term that begins with a word character begins where a run of word characters of
// the (case-folded) text begins, and that run is the term's own opening run; so the terms that
// can match are found by looking the text's runs up, not by trying every term.
class Spellings
{
public:
    explicit Spellings(const QStringList &terms)
        : m_terms(terms)
    {
        QSet<QString> seen;
        for (const QString &term : terms) {
            if (term.isEmpty() || seen.contains(term))
                continue;
            seen.insert(term);
            m_entries.push_back({ term, TextSegments::caseFolded(term), TextSegments::graphemeCount(term) });
        }
        // Longer terms go first, so "New York" wins over "York"; equal lengths keep their order.
        std::stable_sort(m_entries.begin(), m_entries.end(),
            [](const Entry &a, const Entry &b) { return a.graphemes > b.graphemes; });
        for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i) {
            const QString &folded = m_entries[size_t(i)].folded;
            qsizetype run = 0;
            while (run < folded.size() && isSurelyWord(folded[run]))
                ++run;
            if (run == 0)
                m_loose.push_back(i);
            else
                m_byOpeningRun[folded.left(run)].push_back(i);
        }
        m_hints = sortedHints(terms);
    }

    const QStringList &terms() const { return m_terms; }
    const QStringList &hints() const { return m_hints; }

    QString apply(const QString &text) const
    {
        if (m_entries.empty() || text.isEmpty())
            return text;
        // A case-insensitive match folds to the folded term, and replacing a match by its term
        // leaves the folded text as it was: the candidates are found once.
        const QString folded = TextSegments::caseFolded(text);
        std::vector<qsizetype> candidates;
        for (qsizetype at = 0; at < folded.size();) {
            if (!isSurelyWord(folded[at])) {
                ++at;
                continue;
            }
            qsizetype end = at;
            while (end < folded.size() && isSurelyWord(folded[end]))
                ++end;
            const auto found = m_byOpeningRun.constFind(QStringView(folded).sliced(at, end - at).toString());
            if (found != m_byOpeningRun.constEnd())
                candidates.insert(candidates.end(), found->begin(), found->end());
            at = end;
        }
        candidates.insert(candidates.end(), m_loose.begin(), m_loose.end());
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

        QString result = text;
        for (const qsizetype index : candidates) {
            const Entry &entry = m_entries[size_t(index)];
            if (!folded.contains(entry.folded))
                continue;
            const QString pattern = u"\\b"_qs + RegularExpression::escapedPattern(entry.term) + u"\\b"_qs;
            const auto regex = RegularExpression::compile(pattern, RegularExpression::CaseInsensitive);
            if (!regex)
                continue;
            result = regex->replaceAll(result, RegularExpression::escapedTemplate(entry.term));
        }
        return result;
    }

private:
    struct Entry
    {
        QString term;
        QString folded;
        qsizetype graphemes = 0;
    };

    static QStringList sortedHints(const QStringList &terms)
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

    QStringList m_terms;
    std::vector<Entry> m_entries;
    QHash<QString, std::vector<qsizetype>> m_byOpeningRun;
    // Terms that open with a character that may not be a word character: looked for one by one.
    std::vector<qsizetype> m_loose;
    QStringList m_hints;
};

// The dictionaries in use (the user's, and now and then another), made ready once each. Lists
// that share their data compare at once.
std::shared_ptr<const Spellings> spellingsOf(const QStringList &terms)
{
    struct Recent
    {
        Mutex lock;
        std::deque<std::shared_ptr<const Spellings>> used TAVRO_GUARDED_BY(lock);
    };
    static Recent &recent = *new Recent;
    constexpr size_t kKept = 3;
    {
        MutexLock guard(recent.lock);
        for (auto it = recent.used.begin(); it != recent.used.end(); ++it) {
            if ((*it)->terms() == terms) {
                std::shared_ptr<const Spellings> found = *it;
                recent.used.erase(it);
                recent.used.push_front(found);
                return found;
            }
        }
    }
    // Made outside the lock: another thread's pass over another dictionary need not wait.
    auto made = std::make_shared<const Spellings>(terms);
    MutexLock guard(recent.lock);
    recent.used.push_front(made);
    if (recent.used.size() > kKept)
        recent.used.pop_back();
    return made;
}

} // namespace

QString applyDictionaryTerms(const QStringList &terms, const QString &text)
{
    if (terms.isEmpty() || text.isEmpty())
        return text;
    return spellingsOf(terms)->apply(text);
}

QStringList contextualStrings(const QStringList &terms)
{
    if (terms.isEmpty())
        return {};
    return spellingsOf(terms)->hints();
}

void prepareDictionaryTerms(const QStringList &terms)
{
    if (!terms.isEmpty())
        spellingsOf(terms);
}
