/*
 * Holds the table of word counts that a total is measured against, and words a length of time.
 * `next` scans the table upwards for the first goal still ahead; `progress` calls it, then scans
 * downwards for the last goal reached, and gives the fraction of the way between the two.
 * `durationText` stands apart from the table and leaves the digits to LocalizedNumber.
 */
#include "Models/Milestone.h"

#include "Models/LocalizedNumber.h"

#include <cmath>
#include <limits>

const QList<Milestone> &Milestones::all()
{
    // Entries must stay in ascending order of the word count, their first value: `next` takes the
    // first larger one and `progress` the last one not above the total, so an entry out of place
    // would give wrong goals and fractions. The values are matched to fields by position. The list
    // is never freed, so references into it stay valid while the process ends.
    static const QList<Milestone> &milestones = *new QList<Milestone> {
        { 12, u"a haiku"_qs, u"leaf"_qs,
            { u"haiku"_qs, u"The Haiku Poet"_qs, u"Calligraphy brush and cherry blossom"_qs } },
        { 50, u"a text conversation"_qs, u"message"_qs,
            { u"texter"_qs, u"The Texter"_qs, u"Thumbs flying over a giant phone"_qs } },
        { 110, u"a Velloran sonnet"_qs, u"text.quote"_qs,
            { u"bard"_qs, u"The Bard"_qs, u"Ruff collar, quill and doublet"_qs } },
        { 225, u"The Very Hungry Caterpillar"_qs, u"leaf"_qs,
            { u"gardener"_qs, u"The Gardener"_qs, u"Watering can and a caterpillar friend"_qs } },
        { 272, u"the Gettysburg Address"_qs, u"building.columns"_qs,
            { u"statesman"_qs, u"The Statesman"_qs, u"Stovepipe hat and frock coat"_qs } },
        { 400, u"a pop song"_qs, u"music.note"_qs,
            { u"popstar"_qs, u"The Pop Star"_qs, u"Sequin jacket and headset mic"_qs } },
        { 975, u"The Tale of Peter Rabbit"_qs, u"carrot"_qs,
            { u"grower"_qs, u"The Veg Grower"_qs, u"Wellies, wheelbarrow and carrots"_qs } },
        { 1300, u"the Declaration of Independence"_qs, u"scroll"_qs,
            { u"scribe"_qs, u"The Founding Scribe"_qs, u"Tricorn hat, quill and scroll"_qs } },
        { 1600, u"The Cat in the Hat"_qs, u"book"_qs,
            { u"storyteller"_qs, u"The Storyteller"_qs, u"Cardigan, picture book and a cat"_qs } },
        { 1650, u"the \"I Have a Dream\" speech"_qs, u"megaphone"_qs,
            { u"orator"_qs, u"The Orator"_qs, u"Sharp suit at the podium"_qs } },
        { 3000, u"a short film script"_qs, u"film"_qs,
            { u"filmmaker"_qs, u"The Indie Filmmaker"_qs, u"Beanie and a handheld camera"_qs } },
        { 5000, u"a short story"_qs, u"book"_qs,
            { u"novelist"_qs, u"The Novelist"_qs, u"Tweed jacket and a typewriter"_qs } },
        { 6500, u"an episode of a sitcom"_qs, u"tv"_qs,
            { u"sitcom"_qs, u"The Sitcom Star"_qs, u"Big mug on a comfy sofa"_qs } },
        { 12000, u"an hour-long TV drama episode"_qs, u"tv"_qs,
            { u"detective"_qs, u"The Detective"_qs, u"Trench coat and magnifying glass"_qs } },
        { 22000, u"a feature film script"_qs, u"film"_qs,
            { u"director"_qs, u"The Director"_qs, u"Beret, megaphone and clapperboard"_qs } },
        { 25000, u"a Bollywood blockbuster script"_qs, u"sparkles"_qs,
            { u"bollywood"_qs, u"The Bollywood Star"_qs, u"Gold jacket and a dance move"_qs } },
        { 27000, u"The Old Man and the Sea"_qs, u"water.waves"_qs,
            { u"fisherman"_qs, u"The Old Fisherman"_qs, u"Sou'wester, rod and a little boat"_qs } },
        { 29000, u"A Christmas Carol"_qs, u"snowflake"_qs,
            { u"scrooge"_qs, u"The Miser"_qs, u"Nightcap, nightgown and a candle"_qs } },
        { 30000, u"Animal Farm"_qs, u"hare"_qs,
            { u"farmer"_qs, u"The Farmer"_qs, u"Overalls, pitchfork and a pig"_qs } },
        { 30600, u"Charlie and the Chocolate Factory"_qs, u"gift"_qs,
            { u"chocolatier"_qs, u"The Chocolatier"_qs, u"Chef's whites and a chocolate bar"_qs } },
        { 38000, u"The Lion, the Witch and the Wardrobe"_qs, u"door.left.hand.open"_qs,
            { u"winter"_qs, u"The Winter Wanderer"_qs, u"Fur coat, scarf and a lantern in the snow"_qs } },
        { 40000, u"the script of a blockbuster"_qs, u"film.stack"_qs,
            { u"actionhero"_qs, u"The Action Hero"_qs, u"Aviators, leather jacket, explosion"_qs } },
        { 47000, u"The Great Gatsby"_qs, u"sparkles"_qs,
            { u"gatsby"_qs, u"The Jazz Age Host"_qs, u"1920s tuxedo and champagne"_qs } },
        { 50000, u"Things Fall Apart"_qs, u"music.note"_qs,
            { u"drummer"_qs, u"The Drummer"_qs, u"Patterned wrap and a talking drum"_qs } },
        { 52000, u"Three Men in a Boat"_qs, u"water.waves"_qs,
            { u"rower"_qs, u"The Rower"_qs, u"Striped blazer, boater hat and a little dog"_qs } },
        { 65000, u"Treasure Island"_qs, u"map"_qs,
            { u"pirate"_qs, u"The Pirate"_qs, u"Tricorn hat, parrot and a treasure map"_qs } },
        { 77000, u"Harry Potter and the Philosopher's Stone"_qs, u"wand.and.stars"_qs,
            { u"apprentice"_qs, u"The Apprentice Wizard"_qs, u"Pointy hat, starry robe, spellbook"_qs } },
        { 85000, u"Harry Potter and the Chamber of Secrets"_qs, u"wand.and.stars"_qs,
            { u"potions"_qs, u"The Potion Maker"_qs, u"Bubbling cauldron and flasks"_qs } },
        { 89000, u"Nineteen Eighty-Four"_qs, u"eye"_qs,
            { u"agent"_qs, u"The Secret Agent"_qs, u"Fedora, shades and a briefcase"_qs } },
        { 95000, u"The Hobbit"_qs, u"mountain.2"_qs,
            { u"adventurer"_qs, u"The Adventurer"_qs, u"Hooded cloak, walking stick, mountains"_qs } },
        { 100000, u"To Kill a Mockingbird"_qs, u"bird"_qs,
            { u"barrister"_qs, u"The Barrister"_qs, u"Wig, gown and a stack of papers"_qs } },
        { 107000, u"Harry Potter and the Prisoner of Azkaban"_qs, u"wand.and.stars"_qs,
            { u"astronomer"_qs, u"The Astronomer"_qs, u"Telescope under the stars"_qs } },
        { 120000, u"a whole season of a TV drama"_qs, u"tv"_qs,
            { u"showrunner"_qs, u"The Showrunner"_qs, u"Headset, clipboard, wall of screens"_qs } },
        { 122000, u"Pride and Prejudice"_qs, u"heart"_qs,
            { u"regency"_qs, u"The Regency Gent"_qs, u"Tailcoat, cravat and top hat"_qs } },
        { 144000, u"One Hundred Years of Solitude"_qs, u"sun.haze"_qs,
            { u"dreamer"_qs, u"The Dreamer"_qs, u"Yellow butterflies and a pocket watch"_qs } },
        { 183000, u"Jane Eyre"_qs, u"book.closed"_qs,
            { u"governess"_qs, u"The Governess"_qs, u"Victorian dress, bonnet and a candle"_qs } },
        { 185000, u"Great Expectations"_qs, u"hammer"_qs,
            { u"blacksmith"_qs, u"The Blacksmith"_qs, u"Leather apron, hammer and an anvil"_qs } },
        { 191000, u"Harry Potter and the Goblet of Fire"_qs, u"flame"_qs,
            { u"dragontamer"_qs, u"The Dragon Tamer"_qs, u"Leather armour and a baby dragon"_qs } },
        { 206000, u"Moby-Dick"_qs, u"fish"_qs,
            { u"captain"_qs, u"The Sea Captain"_qs, u"Captain's coat, harpoon and a whale"_qs } },
        { 257000, u"Harry Potter and the Order of the Phoenix"_qs, u"bird"_qs,
            { u"phoenix"_qs, u"The Phoenix Keeper"_qs, u"A fiery phoenix on the shoulder"_qs } },
        { 430000, u"Don Quixote"_qs, u"wind"_qs,
            { u"knight"_qs, u"The Knight Errant"_qs, u"Dented armour, a lance and a windmill"_qs } },
        { 481000, u"The Lord of the Rings"_qs, u"circle.circle"_qs,
            { u"viking"_qs, u"The Viking"_qs, u"Horned helmet, round shield and a longship"_qs } },
        { 587000, u"War and Peace"_qs, u"books.vertical"_qs,
            { u"general"_qs, u"The General"_qs, u"Bicorne hat, epaulettes and a horse"_qs } },
        { 884000, u"the complete works of Velloran"_qs, u"theatermasks"_qs,
            { u"king"_qs, u"The King"_qs, u"Crown, ermine robe and a throne"_qs } },
        { 1084000, u"the entire Harry Potter series"_qs, u"books.vertical.fill"_qs,
            { u"archmage"_qs, u"The Archmage"_qs, u"Cosmic robe, tall hat, glowing staff"_qs } },
    };
    return milestones;
}

// A total that exactly meets a milestone has reached it, so the comparison is strict: 11 gives the
// entry at 12, while 12 gives the one at 50. From 1,084,000 words on there is none.
std::optional<Milestone> Milestones::next(qint64 after)
{
    for (const Milestone &milestone : all()) {
        if (milestone.words > after)
            return milestone;
    }
    return std::nullopt;
}

// For a total of 80 the milestones around it are 50 and 110, so the result is 30 / 60 = 0.5. At
// exactly 110 the next one is 225 and the fraction starts again at 0.
double Milestones::progress(qint64 words)
{
    const std::optional<Milestone> upcoming = next(words);
    // Past the last milestone there is no gap to measure, so progress counts as complete.
    if (!upcoming)
        return 1.0;
    // Stays 0 below the first milestone, so 3 words give 3 / 12 = 0.25.
    qint64 previous = 0;
    // Backwards, so that the first hit is the largest milestone reached; forwards, the break would
    // stop at 12 for any total from 12 on.
    for (auto it = all().crbegin(); it != all().crend(); ++it) {
        if (it->words <= words) {
            previous = it->words;
            break;
        }
    }
    // Converted to double before dividing, since whole-number division would drop the fraction.
    // The lower bound of 1 keeps the divisor above zero.
    return double(words - previous) / double(std::max<qint64>(upcoming->words - previous, 1));
}

// Counts whole minutes, rounded down: 3599 seconds give "59m", 3600 give "1h" and 5430 give "1h
// 30m". The digits follow the locale; the letters and the words do not.
QString Milestones::durationText(double seconds, const QLocale &locale)
{
    // Callers pass a finite total of zero or more; anything else reads as no time at all.
    const double wholeMinutes = std::trunc(seconds / 60.0);
    // Totals under 60 seconds truncate to 0 and end here, as do negative ones, infinities and NaN.
    // This test has to come before the conversion to qint64, which is undefined for NaN and
    // infinities.
    if (!std::isfinite(wholeMinutes) || wholeMinutes <= 0)
        return u"under a minute"_qs;
    // As a double the qint64 maximum rounds up to 2^63, one more than the type holds, so a value
    // equal to it must be clamped too; hence >= and not >.
    const qint64 minutes = wholeMinutes >= double(std::numeric_limits<qint64>::max())
        ? std::numeric_limits<qint64>::max()
        : qint64(wholeMinutes);
    if (minutes <= 59)
        return LocalizedNumber::plain(minutes, locale) + u'm';
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return LocalizedNumber::plain(hours, locale) + u'h';
    // The minutes get no leading zero: 3900 seconds give "1h 5m". Long totals show their hours
    // without grouping marks, as there is no larger unit than the hour.
    return LocalizedNumber::plain(hours, locale) + u"h "_qs + LocalizedNumber::plain(rest, locale) + u'm';
}
