#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// One row of the word-count table of the collection: the all-time total at which a character
// unlocks. Identified by its character's id.
struct Milestone
{
    // One collectible character.
    struct Character
    {
        QString id; // stable: the account's unlock lists and the character art refer to it
        QString name;
        QString look; // one line describing the outfit

        friend bool operator==(const Character &, const Character &) = default;
    };

    qint64 words = 0;
    QString title; // follows "You've now written "
    QString icon; // name of the symbol shown with it
    Character character;

    QString id() const { return character.id; }

    friend bool operator==(const Milestone &, const Milestone &) = default;
};

// The 45 word-count milestones and the pure rules over them.
class Milestones
{
public:
    Milestones() = delete;

    // In ascending order of words.
    static const QList<Milestone> &all();
    // The first milestone whose words are more than the total; none past the last one.
    static std::optional<Milestone> next(qint64 after);
    // The fraction of the way from the previous milestone (or 0) to the next one; 1.0 past the
    // last. Not clamped: a negative total gives a negative fraction.
    static double progress(qint64 words);
    // A short text for a total time dictated: "under a minute", "45m", "2h", "2h 5m".
    // The figures are in the digits of `locale`.
    static QString durationText(double seconds, const QLocale &locale = QLocale());
};
