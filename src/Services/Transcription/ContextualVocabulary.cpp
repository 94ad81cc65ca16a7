/*
 * Turns dictionary terms into words, finds phones for those a decoder lacks and hands them over in
 * one batch. words() makes the list that teach() walks; for each word not yet known, teach() asks
 * the decoder for phones first and falls back to pronunciation(), which runs the spelling through
 * the phonemizer and modelPhones(). Guesses, failures included, are cached under m_lock. The set
 * of words already added belongs to the caller and must stay with the same decoder from call to
 * call.
 */
#include "Services/Transcription/ContextualVocabulary.h"

#include "Foundation/Logger.h"

#include <QSet>

#include <algorithm>

namespace {

// IPA symbols (stress and length marks removed) and the model's phones for them. Sequences come
// first where a symbol pair is one sound.
const QList<std::pair<QString, QStringList>> &phoneTable()
{
    // Never destroyed: made on the decoder thread, it would be taken apart as the process exits
    // before main()'s at-exit handler keeps the words of a dictation under way, while that thread
    // may still be teaching a decoder.
    static const QList<std::pair<QString, QStringList>> *const table = new QList<std::pair<QString, QStringList>>([] {
        QList<std::pair<QString, QStringList>> entries {
            // Diphthongs, affricates and r-coloured vowels.
            { u"aɪ"_qs, { u"AY"_qs } },
            { u"aʊ"_qs, { u"AW"_qs } },
            { u"eɪ"_qs, { u"EY"_qs } },
            { u"oʊ"_qs, { u"OW"_qs } },
            { u"əʊ"_qs, { u"OW"_qs } },
            { u"ɔɪ"_qs, { u"OY"_qs } },
            { u"tʃ"_qs, { u"CH"_qs } },
            { u"dʒ"_qs, { u"JH"_qs } },
            { u"ɜɹ"_qs, { u"ER"_qs } },
            { u"ɝ"_qs, { u"ER"_qs } },
            { u"ɚ"_qs, { u"ER"_qs } },
            { u"ɜ"_qs, { u"ER"_qs } },
            // Vowels.
            { u"i"_qs, { u"IY"_qs } },
            { u"ɪ"_qs, { u"IH"_qs } },
            { u"ᵻ"_qs, { u"IH"_qs } },
            { u"ɨ"_qs, { u"IH"_qs } },
            { u"e"_qs, { u"EH"_qs } },
            { u"ɛ"_qs, { u"EH"_qs } },
            { u"æ"_qs, { u"AE"_qs } },
            { u"a"_qs, { u"AA"_qs } },
            { u"ɑ"_qs, { u"AA"_qs } },
            { u"ɒ"_qs, { u"AA"_qs } },
            { u"ɔ"_qs, { u"AO"_qs } },
            { u"o"_qs, { u"OW"_qs } },
            { u"ɵ"_qs, { u"OW"_qs } },
            { u"ʊ"_qs, { u"UH"_qs } },
            { u"u"_qs, { u"UW"_qs } },
            { u"ʉ"_qs, { u"UW"_qs } },
            { u"ʌ"_qs, { u"AH"_qs } },
            { u"ə"_qs, { u"AH"_qs } },
            { u"ɐ"_qs, { u"AH"_qs } },
            // Consonants.
            { u"p"_qs, { u"P"_qs } },
            { u"b"_qs, { u"B"_qs } },
            { u"t"_qs, { u"T"_qs } },
            { u"d"_qs, { u"D"_qs } },
            { u"k"_qs, { u"K"_qs } },
            { u"g"_qs, { u"G"_qs } },
            { u"ɡ"_qs, { u"G"_qs } },
            { u"f"_qs, { u"F"_qs } },
            { u"v"_qs, { u"V"_qs } },
            { u"θ"_qs, { u"TH"_qs } },
            { u"ð"_qs, { u"DH"_qs } },
            { u"s"_qs, { u"S"_qs } },
            { u"z"_qs, { u"Z"_qs } },
            { u"ʃ"_qs, { u"SH"_qs } },
            { u"ʒ"_qs, { u"ZH"_qs } },
            { u"h"_qs, { u"HH"_qs } },
            { u"m"_qs, { u"M"_qs } },
            { u"n"_qs, { u"N"_qs } },
            { u"ŋ"_qs, { u"NG"_qs } },
            { u"l"_qs, { u"L"_qs } },
            { u"ɫ"_qs, { u"L"_qs } },
            { u"ɹ"_qs, { u"R"_qs } },
            { u"r"_qs, { u"R"_qs } },
            { u"ʁ"_qs, { u"R"_qs } },
            // The dictionary writes American flaps and glottal stops as the T they stand for.
            { u"ɾ"_qs, { u"T"_qs } },
            { u"ʔ"_qs, { u"T"_qs } },
            { u"w"_qs, { u"W"_qs } },
            { u"ʍ"_qs, { u"W"_qs } },
            { u"j"_qs, { u"Y"_qs } },
            { u"x"_qs, { u"K"_qs } },
            { u"ç"_qs, { u"HH"_qs } },
            { u"ɣ"_qs, { u"G"_qs } },
            { u"β"_qs, { u"V"_qs } },
            { u"ɲ"_qs, { u"N"_qs, u"Y"_qs } },
        };
        // Longest symbols first, so a pair is taken before its first letter.
        std::stable_sort(entries.begin(), entries.end(),
            [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        // Sizes count UTF-16 units: "aɪ" has two and comes before "a", so it gives AY rather than
        // AA IH.
        return entries;
    }());
    return *table;
}

// These marks have no entry in the phone table, so one left in place would make modelPhones()
// refuse the whole word. Dropping the tie bar also joins its two letters: "t͡ʃ" becomes "tʃ" and
// matches CH.
bool isIgnoredMark(QChar ch)
{
    switch (ch.unicode()) {
    case 0x02C8: // primary stress
    case 0x02CC: // secondary stress
    case 0x02D0: // long
    case 0x02D1: // half long
    case 0x0361: // tie bar
    case 0x035C: // tie bar below
    case 0x0303: // nasalised
        return true;
    default:
        return false;
    }
}

// Follows the consonant it marks. It is not among the ignored marks because modelPhones() turns it
// into a vowel.
constexpr char16_t kSyllabic = 0x0329;

} // namespace

ContextualVocabulary::ContextualVocabulary(std::shared_ptr<Phonemizer> phonemizer)
    : m_phonemizer(std::move(phonemizer))
{ }

QList<ContextualVocabulary::Word> ContextualVocabulary::words(const QStringList &terms)
{
    QList<Word> result;
    QSet<QString> seen;
    for (const QString &term : terms) {
        const QStringList parts = term.simplified().split(u' ', Qt::SkipEmptyParts);
        for (QString part : parts) {
            // Only the ends are stripped, so "don't" keeps its apostrophe while "(C++)" becomes
            // "C". A part made of punctuation alone ends up empty and is dropped.
            while (!part.isEmpty() && !part.front().isLetterOrNumber())
                part.remove(0, 1);
            while (!part.isEmpty() && !part.back().isLetterOrNumber())
                part.chop(1);
            if (part.isEmpty())
                continue;
            // Duplicates are found by the lower-case key, so of "NASA" and "nasa" the one that
            // comes first stays, with its own spelling.
            const QString key = part.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            result.append({ key, part });
        }
    }
    return result;
}

std::optional<QStringList> ContextualVocabulary::modelPhones(const QStringList &ipa)
{
    if (ipa.isEmpty())
        return std::nullopt;
    QStringList phones;
    for (const QString &phoneme : ipa) {
        QString rest;
        for (const QChar ch : phoneme) {
            if (!isIgnoredMark(ch))
                rest.append(ch);
        }
        // One element may hold several sounds, so symbols are taken off the front until nothing is
        // left. Every pass removes a symbol or returns, which ends the loop. For example "bʌtn̩"
        // gives B, AH, T, then AH and N for the syllabic n.
        while (!rest.isEmpty()) {
            bool matched = false;
            for (const auto &[symbol, model] : phoneTable()) {
                if (!rest.startsWith(symbol))
                    continue;
                rest.remove(0, symbol.size());
                // A syllabic consonant (n̩, l̩, m̩) carries its own weak vowel.
                if (!rest.isEmpty() && rest.front() == QChar(kSyllabic)) {
                    rest.remove(0, 1);
                    phones.append(u"AH"_qs);
                }
                phones += model;
                matched = true;
                break;
            }
            // One unknown symbol refuses the whole word; leaving it out would teach a
            // pronunciation with a sound missing.
            if (!matched)
                return std::nullopt;
        }
    }
    // Input made only of ignored marks gets here without phones and counts as having no
    // pronunciation.
    if (phones.isEmpty())
        return std::nullopt;
    return phones;
}

// Cached by spelling rather than key, since capitals can change what the phonemizer says. The lock
// is not held while the phonemizer runs, so two threads may work out the same spelling at once;
// the later insert replaces the earlier.
std::optional<QStringList> ContextualVocabulary::pronunciation(const QString &spelling)
{
    {
        MutexLock lock(m_lock);
        // An entry may hold nothing, meaning an earlier attempt failed. It counts as found, so the
        // word is neither tried nor logged again.
        const auto it = m_pronunciations.constFind(spelling);
        if (it != m_pronunciations.constEnd())
            return it.value();
    }
    const std::optional<QStringList> phones = modelPhones(m_phonemizer->phonemes(spelling));
    if (!phones) {
        qCInfo(Logger::transcription).noquote()
            << u"%1: %2"_qs.arg(QLatin1StringView(noPronunciationLog), Logger::priv(spelling));
    }
    MutexLock lock(m_lock);
    m_pronunciations.insert(spelling, phones);
    return phones;
}

void ContextualVocabulary::teach(SpeechDecoder &decoder, const QList<Word> &words, QSet<QString> &alreadyAdded)
{
    QList<PronouncedWord> newWords;
    for (const Word &word : words) {
        if (alreadyAdded.contains(word.key) || decoder.hasWord(word.key))
            continue;
        // The model's own pronunciation where it has one: the decoder loads only the words its
        // language model knows.
        std::optional<QStringList> phones = decoder.modelPronunciation(word.key);
        if (!phones)
            phones = pronunciation(word.spelling);
        if (phones)
            newWords.append({ word.key, *phones });
    }
    // Teaching loads the decoder again, so a list with nothing new must end here.
    if (newWords.isEmpty())
        return;
    const QStringList refused = decoder.addWords(newWords);
    const QSet<QString> refusedWords(refused.begin(), refused.end());
    // Only words the decoder accepted are recorded. Refused ones stay out of the set and are
    // offered again at the next call.
    for (const PronouncedWord &word : std::as_const(newWords)) {
        if (!refusedWords.contains(word.word))
            alreadyAdded.insert(word.word);
    }
    // One line for the batch: the number refused and the first word, which is marked private.
    if (!refused.isEmpty()) {
        qCInfo(Logger::transcription).noquote()
            << u"%1 dictionary words not learnt by the recognizer, the first: %2"_qs.arg(refused.size())
                   .arg(Logger::priv(refused.first()));
    }
}
