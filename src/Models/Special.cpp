/*
 * Decides which collectable characters a dictation or the user's habits earn, and counts how many
 * have been collected. There are two tables of rows, one for dates and streaks and one for skills,
 * each with a map of rules joined to it by character id. Both earned functions gather their facts
 * into one input value and let a shared template run the rules over the table. They know nothing
 * of earlier unlocks, so a row comes back whenever its rule holds.
 */
#include "Models/Special.h"

#include "Models/DefaultPersonas.h"

#include <functional>

namespace {

// Month keys are compared as whole strings, so the padding matters: March 2025 must be 2025-03, as
// 2025-3 would match nothing.
QString formatMonthKey(int year, int month)
{
    return QString::asprintf("%04d-%02d", year, month);
}

// What the specials' rules look at, taken once per dictation.
struct Moment
{
    // Minutes since midnight, from 0 to 1439, so that a rule can end at a half hour.
    int minuteOfDay;
    int hour;
    int month;
    int day;
    qint64 streak;
    QString seasonId;
    bool allMonths;
};

// Holds references only, so it must not outlive the arguments it was built from.
struct SkillInput
{
    const UsageFacts &facts;
    const QSet<QString> &appsUsed;
    const QSet<QString> &voicesUsed;
};

// Keyed by character id, the same text as in the row the rule belongs to.
template <class Input> using Rules = QHash<QString, std::function<bool(const Input &)>>;

// Hours and minutes are half-open ranges: nightowl runs from 0:00 to 4:59 and earlybird from 300
// to 449 minutes, which is 5:00 to 7:29, so the two cannot both hold. Other rules can hold
// together: a dictation at 3:00 on 25 December earns nightowl and christmas. The four season rules
// need both the current season and all three of its months.
const Rules<Moment> &specialRules()
{
    static const Rules<Moment> &rules = *new Rules<Moment> {
        { u"nightowl"_qs, [](const Moment &m) { return m.hour < 5; } },
        { u"earlybird"_qs, [](const Moment &m) { return m.minuteOfDay >= 300 && m.minuteOfDay < 450; } },
        { u"marathon"_qs, [](const Moment &m) { return m.streak >= 30; } },
        { u"easter"_qs, [](const Moment &m) { return m.month == 4; } },
        { u"spring"_qs, [](const Moment &m) { return m.seasonId == u"spring" && m.allMonths; } },
        { u"summer"_qs, [](const Moment &m) { return m.seasonId == u"summer" && m.allMonths; } },
        { u"halloween"_qs, [](const Moment &m) { return m.month == 10 && m.day == 31; } },
        { u"autumn"_qs, [](const Moment &m) { return m.seasonId == u"autumn" && m.allMonths; } },
        { u"bonfire"_qs, [](const Moment &m) { return m.month == 11 && m.day <= 7; } },
        { u"christmas"_qs, [](const Moment &m) { return m.month == 12 && m.day == 25; } },
        { u"snowy"_qs, [](const Moment &m) { return m.seasonId == u"snowy" && m.allMonths; } },
    };
    return rules;
}

// Thresholds match the wording of the table: more than 9 words means 10 or more, more than 4 apps
// means at least 5, and exactly 120 seconds is enough.
const Rules<SkillInput> &skillRules()
{
    static const Rules<SkillInput> &rules = *new Rules<SkillInput> {
        { u"parrot"_qs, [](const SkillInput &in) { return in.facts.wordForWord; } },
        { u"globetrotter"_qs, [](const SkillInput &in) { return in.facts.translated; } },
        { u"librarian"_qs, [](const SkillInput &in) { return in.facts.dictionaryWords > 9; } },
        { u"dj"_qs, [](const SkillInput &in) { return in.facts.locked; } },
        { u"gamer"_qs, [](const SkillInput &in) { return in.facts.hasMouseShortcut; } },
        { u"chameleon"_qs,
            [](const SkillInput &in) {
                // Each built-in name must be present with exactly the same spelling; other voices
                // in the set neither help nor hurt. The table's wording speaks of four voices, so
                // a change to the list of defaults has to be matched there.
                for (const QString &name : DefaultPersonas::names()) {
                    if (!in.voicesUsed.contains(name))
                        return false;
                }
                return true;
            } },
        { u"tailor"_qs, [](const SkillInput &in) { return in.facts.hasCustomVoice; } },
        { u"jetsetter"_qs, [](const SkillInput &in) { return in.appsUsed.size() > 4; } },
        { u"opera"_qs, [](const SkillInput &in) { return in.facts.seconds >= 120.0; } },
    };
    return rules;
}

// The rows whose rule holds, in table order; a row without a rule is never earned.
template <class Input>
QList<Special> rowsEarned(const QList<Special> &table, const Rules<Input> &rules, const Input &input)
{
    QList<Special> result;
    for (const Special &row : table) {
        // Looked up by id, so the order of the rule map has no effect on the result.
        const auto rule = rules.constFind(row.character.id);
        // The end test must come first, as there is no rule to call when the lookup found nothing.
        if (rule != rules.cend() && rule.value()(input))
            result.append(row);
    }
    return result;
}

} // namespace

// The id of a row ties it to its rule and to the unlocked ids that collectedCount reads. Changing
// one here alone leaves the row without a rule and stops old unlocks from counting. Built once and
// kept for the whole run, so references to it stay valid.
const QList<Special> &Specials::all()
{
    static const QList<Special> &specials = *new QList<Special> {
        { { u"nightowl"_qs, u"The Night Owl"_qs, u"Starry nightcap, dressing gown and cocoa"_qs },
            u"Dictate between midnight and 5am"_qs, u"You dictated after midnight"_qs },
        { { u"earlybird"_qs, u"The Early Bird"_qs, u"Sun visor, coffee and a sunny start"_qs },
            u"Dictate between 5am and 7:30am"_qs, u"You dictated before 7:30am"_qs },
        { { u"marathon"_qs, u"The Marathon Runner"_qs, u"Running kit, trainers and a gold medal"_qs },
            u"Dictate 30 days in a row"_qs, u"You dictated 30 days in a row"_qs },
        { { u"easter"_qs, u"The Easter Bunny"_qs, u"Bunny ears and a basket of eggs"_qs }, u"Dictate in April"_qs,
            u"You dictated at Easter"_qs },
        { { u"spring"_qs, u"Spring Tavry"_qs, u"Daffodils, butterflies and a picnic"_qs },
            u"Dictate in March, April and May"_qs, u"You dictated all through spring"_qs },
        { { u"summer"_qs, u"Summer Tavry"_qs, u"Holiday shirt, ice cream and a suitcase"_qs },
            u"Dictate in June, July and August"_qs, u"You dictated all through summer"_qs },
        { { u"halloween"_qs, u"Pumpkin Tavry"_qs, u"Pumpkin costume and a glowing lantern"_qs },
            u"Dictate on Halloween (31 October)"_qs, u"You dictated on Halloween"_qs },
        { { u"autumn"_qs, u"Autumn Tavry"_qs, u"Woolly cap, flask and a picnic basket"_qs },
            u"Dictate in September, October and November"_qs, u"You dictated all through autumn"_qs },
        { { u"bonfire"_qs, u"Bonfire Tavry"_qs, u"Woolly hat, sparkler and fireworks"_qs },
            u"Dictate in the first week of November"_qs, u"You dictated on Bonfire Night week"_qs },
        { { u"christmas"_qs, u"Christmas Tavry"_qs, u"Festive jumper and a Santa hat"_qs },
            u"Dictate on Christmas Day"_qs, u"You dictated on Christmas Day"_qs },
        { { u"snowy"_qs, u"Winter Tavry"_qs, u"Ski goggles, skis and snowflakes"_qs },
            u"Dictate in December, January and February"_qs, u"You dictated all through winter"_qs },
    };
    return specials;
}

// Gives keys in the same form as those of a season. Collect the used months with the same calendar
// that is passed to earned, or a dictation near the turn of a month may be filed under another
// key.
QString Specials::monthKey(const QDateTime &date, const Calendar &calendar)
{
    const Calendar::Components parts = calendar.components(date);
    return formatMonthKey(parts.year, parts.month);
}

// The month keys belong to the one season that contains the date, so months from different years
// are not mixed: April 2024 does not help spring 2025.
Specials::Season Specials::season(const QDateTime &date, const Calendar &calendar)
{
    const Calendar::Components parts = calendar.components(date);
    const int year = parts.year;
    switch (parts.month) {
    case 3:
    case 4:
    case 5:
        return { u"spring"_qs, { formatMonthKey(year, 3), formatMonthKey(year, 4), formatMonthKey(year, 5) } };
    case 6:
    case 7:
    case 8:
        return { u"summer"_qs, { formatMonthKey(year, 6), formatMonthKey(year, 7), formatMonthKey(year, 8) } };
    case 9:
    case 10:
    case 11:
        return { u"autumn"_qs, { formatMonthKey(year, 9), formatMonthKey(year, 10), formatMonthKey(year, 11) } };
    default: {
        // Winter spans two years and is named by its December. January 2025 gives decemberYear
        // 2024 and the keys 2024-12, 2025-01 and 2025-02, while December 2025 starts the next set
        // with 2025-12.
        const int decemberYear = parts.month == 12 ? year : year - 1;
        return { u"snowy"_qs,
            { formatMonthKey(decemberYear, 12), formatMonthKey(decemberYear + 1, 1),
                formatMonthKey(decemberYear + 1, 2) } };
    }
    }
}

// The month of the date is not added to monthsUsed here, so the caller must already have put it
// in. For a dictation in May 2025 the season holds only if the set has 2025-03, 2025-04 and
// 2025-05; with April missing, the spring row is not earned.
QList<Special> Specials::earned(
    const QDateTime &date, qint64 streak, const QSet<QString> &monthsUsed, const Calendar &calendar)
{
    const Calendar::Components parts = calendar.components(date);
    const Season current = season(date, calendar);
    bool allMonths = !monthsUsed.isEmpty();
    for (const QString &key : current.monthKeys)
        allMonths = allMonths && monthsUsed.contains(key);
    // Filled by position, and the first four values are all ints, so a swapped pair would still
    // compile. A dictation at 7:29 gives 7 * 60 + 29 = 449 minutes, the last one that counts as
    // early.
    const Moment moment { parts.hour * 60 + parts.minute, parts.hour, parts.month, parts.day, streak, current.id,
        allMonths };
    return rowsEarned(all(), specialRules(), moment);
}

// Ids here must differ from those of the specials, because collectedCount puts both into one set
// and would count a shared id once.
const QList<Special> &Skills::all()
{
    static const QList<Special> &skills = *new QList<Special> {
        { { u"parrot"_qs, u"The Parrot"_qs, u"A parrot friend who repeats every word"_qs }, u"Use Word for word"_qs,
            u"You used Word for word"_qs },
        { { u"globetrotter"_qs, u"The Globetrotter"_qs, u"Travel cap, globe and a map"_qs },
            u"Translate a dictation"_qs, u"You translated a dictation"_qs },
        { { u"librarian"_qs, u"The Librarian"_qs, u"Cardigan, glasses and a stack of books"_qs },
            u"Add 10 words to your Dictionary"_qs, u"You added 10 words to your Dictionary"_qs },
        { { u"dj"_qs, u"The DJ"_qs, u"Big headphones and turntables"_qs }, u"Lock recording on with a double-tap"_qs,
            u"You went hands-free"_qs },
        { { u"gamer"_qs, u"The Gamer"_qs, u"Hoodie and a gaming mouse"_qs }, u"Set a mouse button as a shortcut"_qs,
            u"You set a mouse shortcut"_qs },
        { { u"chameleon"_qs, u"The Chameleon"_qs, u"Two-tone jacket and a chameleon friend"_qs },
            u"Dictate with all four voices"_qs, u"You tried all four voices"_qs },
        { { u"tailor"_qs, u"The Tailor"_qs, u"Tape measure, scissors and fabric swatches"_qs },
            u"Create your own voice"_qs, u"You created your own voice"_qs },
        { { u"jetsetter"_qs, u"The Jet-setter"_qs, u"Aviators, a suitcase and a plane ticket"_qs },
            u"Dictate in 5 different apps"_qs, u"You dictated in 5 different apps"_qs },
        { { u"opera"_qs, u"The Opera Singer"_qs, u"Opera cape, sheet music and a high note"_qs },
            u"Dictate for 2 minutes in one go"_qs, u"You dictated for 2 minutes in one go"_qs },
    };
    return skills;
}

QList<Special> Skills::earned(const UsageFacts &facts, const QSet<QString> &appsUsed, const QSet<QString> &voicesUsed)
{
    // The temporary input lives until the call returns, which is long enough for the references it
    // holds.
    return rowsEarned(all(), skillRules(), SkillInput { facts, appsUsed, voicesUsed });
}

// Milestones are counted from the word total alone, the rest from the unlocked ids. With two
// milestones reached and the unlocked list holding welcomeId, dj, dj and an id found in no table,
// the result is 2 + 2 = 4.
int Collection::collectedCount(qint64 wordsAllTime, const QStringList &unlocked)
{
    int count = 0;
    for (const Milestone &milestone : Milestones::all()) {
        // Reaching the exact number of words is enough.
        if (milestone.words <= wordsAllTime)
            ++count;
    }
    // Seeded with the welcome id, which is added by hand since the loops below take ids only from
    // the two tables.
    QSet<QString> known { welcomeId };
    for (const Special &special : Specials::all())
        known.insert(special.id());
    for (const Special &skill : Skills::all())
        known.insert(skill.id());
    QSet<QString> counted;
    for (const QString &id : unlocked) {
        // Unknown ids are skipped, and counted makes a repeated one add only once.
        if (known.contains(id) && !counted.contains(id)) {
            counted.insert(id);
            ++count;
        }
    }
    return count;
}
