#pragma once

#include "Features/Collection/ShareCardContent.h"
#include "Models/Milestone.h"
#include "Models/RawRepresentable.h"
#include "Models/Special.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

// One card of the collection: a character, whether it is collected, the line under its name,
// and, while it is locked, what is left to do.
struct CollectionEntry
{
    Milestone::Character character;
    bool unlocked = false;
    QString detail; // how to unlock it while locked, what the user did once unlocked
    std::optional<QString> footnote; // a locked card's words to go, word count or kind
    std::optional<double> progress; // only on the milestone being worked toward
    ShareCardContent share;

    QString id() const { return character.id; }

    // The entry of `milestone` for an all-time count of `words`, where `next` is the first
    // milestone still ahead.
    static CollectionEntry milestone(const Milestone &milestone, qint64 words, const std::optional<Milestone> &next);

    friend bool operator==(const CollectionEntry &, const CollectionEntry &) = default;
};

// The collection's three tabs, in the tab bar's order. The raw value is also the tab's title.
enum class CollectionTab { words, specials, skills };

template <> struct RawValues<CollectionTab>
{
    static constexpr std::array cases {
        std::pair { CollectionTab::words, std::u16string_view(u"Words") },
        std::pair { CollectionTab::specials, std::u16string_view(u"Specials") },
        std::pair { CollectionTab::skills, std::u16string_view(u"Skills") },
    };
};

namespace CollectionTabs {

// The line under the screen's title while the tab is chosen.
QString subtitle(CollectionTab tab);

} // namespace CollectionTabs

// Every entry of the three tabs and their counts, made afresh from the account's figures.
struct CollectionEntries
{
    QList<CollectionEntry> words; // the welcome character, then the 45 milestones
    QList<CollectionEntry> specials;
    QList<CollectionEntry> skills;

    const QList<CollectionEntry> &of(CollectionTab tab) const;
    int unlockedCount(CollectionTab tab) const;
    int collected() const;
    int total() const;

    // `words` is the all-time count, `unlocked` the collected identifiers; an identifier no
    // table knows changes nothing. Without an account service (`accountService` false) the
    // welcome character, given for signing up, says what it needs instead.
    static CollectionEntries build(qint64 words, const QSet<QString> &unlocked, bool accountService = true);

    friend bool operator==(const CollectionEntries &, const CollectionEntries &) = default;
};
