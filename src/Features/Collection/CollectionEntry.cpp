/*
 * Turns an all-time word count and a set of unlocked identifiers into the entries that the cards
 * show. Milestones are judged by the word count alone; the welcome character, specials and skills
 * by looking up their identifier in the set. The order in which build() appends entries is the
 * order of each list, and the counts are worked out from the lists at each call, so there is no
 * total to keep in step.
 */
#include "Features/Collection/CollectionEntry.h"

#include "App/TavroApp.h"
#include "Models/LocalizedNumber.h"

#include <QLocale>

CollectionEntry CollectionEntry::milestone(
    const Milestone &milestone, qint64 words, const std::optional<Milestone> &next)
{
    // False for each milestone when `next` is empty, so then no entry gets progress.
    const bool isNext = next && *next == milestone;
    CollectionEntry entry;
    entry.character = milestone.character;
    // Reaching the count exactly unlocks: 1000 words unlock a milestone of 1000. With 400 words it
    // stays locked and its footnote gives the 600 still to go if it is the next one, or else the
    // full 1000.
    entry.unlocked = milestone.words <= words;
    entry.detail = (words < milestone.words ? u"Unlocks when you've written "_qs : u"You wrote "_qs) + milestone.title;
    if (!entry.unlocked) {
        entry.footnote = isNext ? LocalizedNumber::grouped(milestone.words - words) + u" words to go"_qs
                                : LocalizedNumber::grouped(milestone.words) + u" words"_qs;
    }
    if (isNext)
        entry.progress = Milestones::progress(words);
    entry.share = ShareCardContent::milestone(milestone);
    return entry;
}

QString CollectionTabs::subtitle(CollectionTab tab)
{
    switch (tab) {
    case CollectionTab::words:
        return u"A new Tavry every time your words add up to something famous."_qs;
    case CollectionTab::specials:
        return u"Unlocked by when you dictate: late nights, early mornings, holidays and seasons."_qs;
    case CollectionTab::skills:
        return u"Unlocked by trying what Tavro can do."_qs;
    }
    return {};
}

namespace {

// `kind` is used only as a locked entry's footnote. Progress is left unset, so these cards have
// neither bar nor orange edge.
CollectionEntry specialEntry(const Special &special, const QSet<QString> &unlocked, const QString &kind)
{
    CollectionEntry entry;
    entry.character = special.character;
    entry.unlocked = unlocked.contains(special.id());
    entry.detail = entry.unlocked ? special.done : special.how;
    if (!entry.unlocked)
        entry.footnote = kind;
    entry.share = ShareCardContent::unlocked(special);
    return entry;
}

} // namespace

const QList<CollectionEntry> &CollectionEntries::of(CollectionTab tab) const
{
    // The words case leaves the switch, so a list is returned on every path. The reference points
    // into this object and must not outlive it.
    switch (tab) {
    case CollectionTab::specials:
        return specials;
    case CollectionTab::skills:
        return skills;
    case CollectionTab::words:
        break;
    }
    return words;
}

int CollectionEntries::unlockedCount(CollectionTab tab) const
{
    const QList<CollectionEntry> &list = of(tab);
    return int(std::count_if(list.cbegin(), list.cend(), [](const CollectionEntry &e) { return e.unlocked; }));
}

int CollectionEntries::collected() const
{
    int count = 0;
    for (const CollectionTab tab : allCases<CollectionTab>())
        count += unlockedCount(tab);
    return count;
}

int CollectionEntries::total() const
{
    return int(words.size() + specials.size() + skills.size());
}

CollectionEntries CollectionEntries::build(qint64 words, const QSet<QString> &unlocked, bool accountService)
{
    CollectionEntries entries;
    // A local copy, so its `how` can be replaced for this build alone. That text is used only
    // while the character is locked; once unlocked, `done` is shown.
    Special welcome = TavroApp::welcomeSpecial();
    // It is given for signing up, which a build without an account service has nothing for.
    if (!accountService)
        welcome.how = u"Not available in this version of Tavro"_qs;
    CollectionEntry first = specialEntry(welcome, unlocked, u"Number one"_qs);
    entries.words.append(first);
    const std::optional<Milestone> next = Milestones::next(words);
    for (const Milestone &milestone : Milestones::all())
        entries.words.append(CollectionEntry::milestone(milestone, words, next));
    for (const Special &special : Specials::all())
        entries.specials.append(specialEntry(special, unlocked, u"Special"_qs));
    for (const Special &skill : Skills::all())
        entries.skills.append(specialEntry(skill, unlocked, u"Skill"_qs));
    return entries;
}
