/*
 * Turns plain values such as word counts, streaks and states into the texts, colours, heights and
 * row counts of the home screen's tiles. The functions keep no state between calls apart from one
 * constant character, so they can be called in any order. Numbers get their written form from
 * LocalizedNumber, partly by way of compact, and mascotTile consults the milestones and the
 * collection to pick a character and the progress to the next one.
 */
#include "Features/History/HomeFigures.h"

#include "Foundation/Calendar.h"
#include "Models/LocalizedNumber.h"
#include "Models/Persona.h"
#include "Models/SessionSupport/SessionDates.h"
#include "Models/Special.h"
#include "Utilities/Brand.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace HomeFigures {

HeroButton heroButton(const DictationState &state)
{
    const QString mic = u"mic.fill"_qs;
    const QString start = u"Start Dictating"_qs;
    switch (state.kind()) {
    case DictationState::Kind::listening:
        return { u"stop.fill"_qs, u"Stop & Insert"_qs, true, HeroAction::stop };
    case DictationState::Kind::processing:
        return { mic, u"Writing…"_qs, false, HeroAction::cancelIfStalled };
    case DictationState::Kind::idle:
    case DictationState::Kind::inserted:
    case DictationState::Kind::error:
        break;
    }
    return { mic, start, true, HeroAction::start };
}

QString heroHint(bool handsFree)
{
    return handsFree ? u"Press to start, press again to stop"_qs : u"Hold to talk, release to insert"_qs;
}

VoiceTile voiceTile(OutputMode mode, const Persona *voice)
{
    if (mode == OutputMode::raw)
        return { u"Word for word"_qs, u"Exactly what you said"_qs, u"text.quote"_qs, Brand::ink };
    if (voice)
        return { voice->name(), subtitle(*voice), voice->iconName(), voice->accentColor() };
    return { u"Just tidy up"_qs, u"Tidied, in your own words"_qs, u"text.alignleft"_qs, Brand::navy };
}

QString subtitle(const Persona &voice)
{
    QStringList parts { voice.expandContractions() ? u"Full words (I am)"_qs : u"Contractions (I'm)"_qs };
    if (voice.addEmoji())
        parts.append(u"emoji"_qs);
    return parts.join(u" · "_qs);
}

QString voiceAccessibleLabel(const VoiceTile &tile)
{
    return u"Active voice: "_qs + tile.title + u". Opens Voices."_qs;
}

QString compact(qint64 n, const QLocale &locale)
{
    if (n >= 1'000'000) {
        // to_chars writes as the C locale does, whatever LC_NUMERIC says, and rounds the exact
        // binary value, so 1.25 goes to the even 1.2 as printf's "%.1f" does.
        char buffer[64];
        // The largest 64-bit count gives 9223372036854.8, 15 characters, so the buffer cannot run
        // short; the error branch cuts to whole millions all the same.
        const auto [end, error]
            = std::to_chars(buffer, buffer + sizeof buffer, double(n) / 1'000'000.0, std::chars_format::fixed, 1);
        if (error != std::errc())
            return LocalizedNumber::plain(n / 1'000'000, locale) + u'M';
        // Rounded here, written in the locale's digits: the rounded value reads back exactly.
        double rounded = 0;
        std::from_chars(buffer, end, rounded);
        return LocalizedNumber::oneFractionDigit(rounded, locale) + u'M';
    }
    // The division cuts instead of rounding: 10,999 shows as "10k" and 999,999 as "999k".
    if (n >= 10'000)
        return LocalizedNumber::plain(n / 1'000, locale) + u'k';
    return LocalizedNumber::grouped(n, locale);
}

// For 1,000 words this is 1,100 seconds. The rates 40 and 150 behind the factor are also passed to
// the statistics strip's help text, so the two have to change together.
QString typingSaved(qint64 wordsAllTime, const QLocale &locale)
{
    // 1/40 − 1/150 of a minute a word, in the same order of operations everywhere.
    const double seconds = double(wordsAllTime) * 60.0 * 0.018333333333333333;
    return Milestones::durationText(seconds, locale);
}

QString keystrokesSaved(qint64 wordsAllTime, const QLocale &locale)
{
    qint64 keystrokes = 0;
    // Signed overflow would be undefined, so the builtin detects it and the result stays at the
    // 64-bit maximum. In the usual case 2,000 words give 12,000 keystrokes, shown as "12k".
    if (__builtin_mul_overflow(wordsAllTime, qint64(6), &keystrokes))
        keystrokes = std::numeric_limits<qint64>::max();
    return compact(keystrokes, locale);
}

QString streakLabel(bool hasAccount, qint64 streakDays)
{
    return hasAccount && streakDays == 1 ? u"day streak"_qs : u"days in a row"_qs;
}

QString streakValue(qint64 streakDays, const QLocale &locale)
{
    return LocalizedNumber::plain(streakDays, locale);
}

QList<QDateTime> lastSevenDays(const QDateTime &now, const Calendar &calendar)
{
    const QDateTime today = calendar.startOfDay(now);
    QList<QDateTime> days;
    // Steps by calendar days and not by 24 hours, because a day on which the clocks change is
    // longer or shorter.
    for (int offset = -6; offset <= 0; ++offset) {
        const QDateTime day = calendar.addingDays(today, offset);
        if (day.isValid())
            days.append(day);
    }
    return days;
}

QString narrowWeekday(const QDateTime &day, const Calendar &calendar, const QLocale &locale)
{
    return SessionDates(calendar, day, locale).narrowWeekday(day);
}

QString dayWordsText(qint64 words, const QLocale &locale)
{
    return LocalizedNumber::grouped(words, locale) + u" words"_qs;
}

// With a peak of 200, 100 words give 20 and 10 words give 2, which is raised to 3 so that a quiet
// day still shows a bar. The result stays within 40 while peak is no smaller than words, as with
// peakWords over the same days.
qreal barHeight(qint64 words, qint64 peak)
{
    return std::max(3.0, double(words) * 40.0 / double(std::max<qint64>(peak, 1)));
}

qint64 peakWords(const QList<DayBar> &days)
{
    qint64 peak = 0;
    for (const DayBar &day : days)
        peak = std::max(peak, day.words);
    return std::max<qint64>(peak, 1);
}

int recentRowCount(qreal height)
{
    // Written as a negation so that NaN also gives 1. Below, the quotient is capped before the
    // cast, since converting a double too large for int is undefined. A height of 500 gives 7
    // rows, one of 60 still gives 1.
    if (!(height > 0))
        return 1;
    return std::max(1, int(std::min<qreal>(std::trunc(height / recentRowHeight), 1'000'000)));
}

QString searchPrompt(qint64 sessions, const QLocale &locale)
{
    return u"Search "_qs + LocalizedNumber::plain(sessions, locale) + u" session"_qs
        + (sessions == 1 ? QString() : u"s"_qs);
}

QString noResultsMessage(const QString &query)
{
    return u"No results for \""_qs + query + u'"';
}

QString emptyHint(bool handsFree, const QString &shortcut)
{
    return u"Click into any text field in any app, "_qs + (handsFree ? u"press"_qs : u"hold"_qs) + u' ' + shortcut
        + u", and talk. Your dictations will show up here."_qs;
}

const Milestone::Character &welcomeCharacter()
{
    // Allocated once and not deleted, so the reference stays valid while other static objects are
    // destroyed at exit.
    static const Milestone::Character &character
        = *new Milestone::Character { Collection::welcomeId, u"Tavry"_qs, u"The original. Where it all started."_qs };
    return character;
}

QString MascotTile::countText(const QLocale &locale) const
{
    return LocalizedNumber::plain(collected, locale) + u" of "_qs + LocalizedNumber::plain(Collection::total, locale);
}

MascotTile mascotTile(qint64 wordsAllTime, const QStringList &unlocked)
{
    MascotTile tile;
    std::optional<Milestone> current;
    // Keeps the last milestone reached, so the list must run from the fewest words to the most. A
    // reached milestone outranks the welcome character below.
    for (const Milestone &milestone : Milestones::all()) {
        if (milestone.words <= wordsAllTime)
            current = milestone;
    }
    const bool welcome = unlocked.contains(Collection::welcomeId);
    if (current) {
        tile.character = current->character;
        tile.artUnlocked = true;
        tile.title = current->character.name;
    } else if (welcome) {
        tile.character = welcomeCharacter();
        tile.artUnlocked = true;
        tile.title = u"Tavry"_qs;
    } else {
        tile.character = Milestones::all().constFirst().character;
        tile.artUnlocked = false;
        tile.title = u"Your first Tavry"_qs;
    }
    tile.collected = Collection::collectedCount(wordsAllTime, unlocked);
    // Past the last milestone both optionals stay empty. With 900 words and the next milestone at
    // 1,000, remaining is 100.
    if (const std::optional<Milestone> next = Milestones::next(wordsAllTime)) {
        tile.progress = Milestones::progress(wordsAllTime);
        tile.remaining = next->words - wordsAllTime;
    }
    return tile;
}

QString remainingText(qint64 remaining, const QLocale &locale)
{
    return LocalizedNumber::grouped(remaining, locale) + u" words to the next"_qs;
}

} // namespace HomeFigures
