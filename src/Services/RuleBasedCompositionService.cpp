#include "Services/RuleBasedCompositionService.h"

#include "Foundation/CancellationError.h"
#include "Foundation/RegularExpression.h"
#include "Foundation/TextSegments.h"
#include "Models/Persona.h"
#include "Services/DictionaryTerms.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr double composedConfidence = 0.85;

// Removed by a voice that strips filler words, in this order, whatever their case.
constexpr std::array fillerWords { u"um ", u"uh ", u"like, ", u"you know ", u"sort of ", u"kind of " };

using Replacement = std::pair<const char16_t *, const char16_t *>;

// Expanded by a voice that expands contractions or is formal (case-sensitive, in this order).
constexpr std::array contractions {
    Replacement { u"I'm", u"I am" },
    Replacement { u"I've", u"I have" },
    Replacement { u"I'll", u"I will" },
    Replacement { u"don't", u"do not" },
    Replacement { u"can't", u"cannot" },
    Replacement { u"won't", u"will not" },
    Replacement { u"we're", u"we are" },
    Replacement { u"it's", u"it is" },
    Replacement { u"you're", u"you are" },
};

// The "more formal" rewrite expands only these.
constexpr std::array formalReplacements {
    Replacement { u"I'm", u"I am" },
    Replacement { u"don't", u"do not" },
    Replacement { u"can't", u"cannot" },
    Replacement { u"won't", u"will not" },
};

template <std::size_t N> QString replacingAll(QString text, const std::array<Replacement, N> &table)
{
    for (const auto &[from, to] : table)
        text.replace(QString::fromUtf16(from), QString::fromUtf16(to), Qt::CaseSensitive);
    return text;
}

// Sentences for the rewrites and the structured form: only a full stop followed by a space
// separates them.
QStringList sentences(const QString &text)
{
    return text.split(QStringLiteral(". "));
}

QStringList trimmedSentences(const QString &text)
{
    QStringList pieces;
    for (const QString &piece : sentences(text)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    return pieces;
}

QString withoutOneTrailingStop(QString piece)
{
    if (piece.endsWith(u'.'))
        piece.chop(1);
    return piece;
}

QString endingWithStop(QString text)
{
    if (!text.endsWith(u'.'))
        text.append(u'.');
    return text;
}

QString cleanUp(const QString &text)
{
    QString result = text.trimmed();
    if (!result.isEmpty()) {
        const QStringView first = TextSegments::graphemes(result).constFirst();
        result = first.toString().toUpper() + result.mid(first.size());
    }
    if (!result.endsWith(u'.') && !result.endsWith(u'!') && !result.endsWith(u'?'))
        result.append(u'.');
    return result;
}

QString applyPersona(const QString &text, const CompositionRequest &request)
{
    QString result = text;
    if (request.personaStripFillerWords) {
        // A filler counts only where it begins a word: the "um " at the end of "album " is
        // part of the word, not a hesitation.
        for (const char16_t *filler : fillerWords) {
            const auto regex = RegularExpression::compile(
                QStringLiteral("\\b") + RegularExpression::escapedPattern(QString::fromUtf16(filler)),
                RegularExpression::CaseInsensitive);
            result = regex->replaceAll(result, QString());
        }
        while (result.contains(QStringLiteral("  ")))
            result.replace(QStringLiteral("  "), QStringLiteral(" "));
    }
    const bool formal = request.personaFormalityRaw
        && fromRawValue<PersonaFormality>(*request.personaFormalityRaw) == PersonaFormality::formal;
    if (request.personaExpandContractions || formal)
        result = replacingAll(result, contractions);
    return result.trimmed();
}

QString structurize(const QString &text)
{
    const QStringList pieces = trimmedSentences(text);
    if (pieces.size() <= 2)
        return cleanUp(text);
    QString result = QStringLiteral("## Summary\n\n");
    for (const QString &piece : pieces)
        result += QStringLiteral("- ") + withoutOneTrailingStop(piece) + u'\n';
    return result;
}

CompositionResponse composed(const CompositionRequest &request)
{
    const QString text = request.rawTranscript.value_or(QStringLiteral("No transcript provided."));
    QString clean = applyDictionaryTerms(request.customDictionary, cleanUp(text));
    if (request.personaToneRaw)
        clean = applyDictionaryTerms(request.customDictionary, applyPersona(clean, request));

    CompositionResponse response;
    response.rawTranscript = text;
    response.cleanTranscript = clean;
    // A short text is capitalised again on its way to the structured form; the dictionary
    // spellings go last so that a term like "iPhone" opening the text keeps its own case.
    response.structuredTranscript = applyDictionaryTerms(request.customDictionary, structurize(clean));
    response.confidence = composedConfidence;
    return response;
}

QString rewritten(const QString &text, RewriteAction action)
{
    switch (action) {
    case RewriteAction::makeShorter: {
        const QStringList pieces = sentences(text);
        const qsizetype kept = std::max<qsizetype>(1, pieces.size() / 2);
        return endingWithStop(pieces.first(kept).join(QStringLiteral(". ")));
    }
    case RewriteAction::moreFormal:
        return replacingAll(text, formalReplacements);
    case RewriteAction::convertToBullets: {
        QStringList lines;
        for (const QString &piece : trimmedSentences(text))
            lines.append(QStringLiteral("- ") + withoutOneTrailingStop(piece));
        return lines.join(u'\n');
    }
    case RewriteAction::summarize: {
        const QString first = sentences(text).constFirst();
        return first.isEmpty() ? text : endingWithStop(first);
    }
    }
    return text;
}

QCoro::Task<> waitBeforeAnswering(double seconds, Clock *clock, CancelToken token)
{
    if (seconds <= 0)
        co_return;
    const auto duration = std::chrono::milliseconds(std::llround(seconds * 1000));
    if (!co_await clock->sleep(duration, std::move(token)))
        throw CancellationError();
}

QCoro::Task<CompositionResponse> composeAfter(double delay, Clock *clock, CompositionRequest request, CancelToken token)
{
    co_await waitBeforeAnswering(delay, clock, std::move(token));
    co_return composed(request);
}

QCoro::Task<QString> rewriteAfter(double delay, Clock *clock, QString text, RewriteAction action, CancelToken token)
{
    co_await waitBeforeAnswering(delay, clock, std::move(token));
    co_return rewritten(text, action);
}

} // namespace

RuleBasedCompositionService::RuleBasedCompositionService(double simulatedDelay, Clock &clock)
    : m_simulatedDelay(simulatedDelay)
    , m_clock(&clock)
{ }

QCoro::Task<CompositionResponse> RuleBasedCompositionService::compose(CompositionRequest request, CancelToken token)
{
    // The work copies what it needs, so it may outlive this object.
    return composeAfter(m_simulatedDelay, m_clock, std::move(request), std::move(token));
}

QCoro::Task<QString> RuleBasedCompositionService::rewrite(QString text, RewriteAction action, CancelToken token)
{
    return rewriteAfter(m_simulatedDelay, m_clock, std::move(text), action, std::move(token));
}
