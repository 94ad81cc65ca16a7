#pragma once

#include "Models/DictationState.h"
#include "Models/Milestone.h"
#include "Models/OutputMode.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

class Calendar;
class Persona;

// What the Home screen shows, worked out from plain values, so every rule of its tiles can be
// checked without a window.
namespace HomeFigures {

// --- Hero ---

enum class HeroAction { start, stop, cancelIfStalled };

struct HeroButton
{
    QString symbol;
    QString title;
    bool enabled = true;
    HeroAction action = HeroAction::start;

    friend bool operator==(const HeroButton &, const HeroButton &) = default;
};

// The dictation button for a dictation state: listening stops, processing is disabled (a click
// that still arrives asks to cancel a stalled dictation), every other state starts.
HeroButton heroButton(const DictationState &state);
// "Press to start, press again to stop" in hands-free mode, else "Hold to talk, release to insert".
QString heroHint(bool handsFree);

// --- Voice tile ---

struct VoiceTile
{
    QString title;
    QString subtitle;
    QString icon;
    QColor colour;

    friend bool operator==(const VoiceTile &, const VoiceTile &) = default;
};

// Word for word when the output is raw (the voice is not consulted), else the active voice,
// else "Just tidy up".
VoiceTile voiceTile(OutputMode mode, const Persona *voice);
// "Full words (I am)" or "Contractions (I'm)", followed by " · emoji" when the voice adds emoji.
QString subtitle(const Persona &voice);
// "Active voice: <title>. Opens Voices."
QString voiceAccessibleLabel(const VoiceTile &tile);

// --- Statistics strip ---

// A short count: "1.2M" from a million on (one decimal, always a point, halves to even),
// "10k" from ten thousand on (thousands cut), else the number grouped in `locale`.
QString compact(qint64 n, const QLocale &locale = QLocale());
// Typing time saved by dictating `wordsAllTime` words: 1.1 seconds a word.
QString typingSaved(qint64 wordsAllTime, const QLocale &locale = QLocale());
// Six keystrokes a word, counted in 64 bits, written compactly.
QString keystrokesSaved(qint64 wordsAllTime, const QLocale &locale = QLocale());
// "day streak" only for an account's streak of exactly 1, else "days in a row".
QString streakLabel(bool hasAccount, qint64 streakDays);
// The streak in plain digits, never grouped.
QString streakValue(qint64 streakDays, const QLocale &locale = QLocale());

// --- Week chart ---

struct DayBar
{
    QDateTime id; // the start of the day
    QString letter; // the narrow weekday
    qint64 words = 0;
    bool isToday = false;

    friend bool operator==(const DayBar &, const DayBar &) = default;
};

// The starts of the seven days ending today, oldest first; a day the calendar cannot form is
// left out.
QList<QDateTime> lastSevenDays(const QDateTime &now, const Calendar &calendar);
// The weekday of `day` in its narrow form in `locale` ("M", "T", …).
QString narrowWeekday(const QDateTime &day, const Calendar &calendar, const QLocale &locale = QLocale());
// The words one chart column's help text reads: "1,234 words", "1 words".
QString dayWordsText(qint64 words, const QLocale &locale = QLocale());
// A bar's height: 3 to 40 points, in proportion to the largest day (a largest day below 1
// counts as 1).
qreal barHeight(qint64 words, qint64 peak);
qint64 peakWords(const QList<DayBar> &days);

// --- Recent sessions ---

// How many rows fit in `height` points at 68 points a row, at least 1.
int recentRowCount(qreal height);
inline constexpr int recentRowHeight = 68;
// "Search 1 session", "Search 7 sessions" (plain digits).
QString searchPrompt(qint64 sessions, const QLocale &locale = QLocale());
// "No results for \"<query as typed>\"".
QString noResultsMessage(const QString &query);
// The empty state's hint naming the shortcut.
QString emptyHint(bool handsFree, const QString &shortcut);

// --- Mascot tile ---

struct MascotTile
{
    Milestone::Character character; // the one drawn
    bool artUnlocked = false;
    QString title;
    int collected = 0;
    // Only while a next milestone exists.
    std::optional<double> progress;
    std::optional<qint64> remaining;

    QString countText(const QLocale &locale = QLocale()) const; // "12 of 66"
};

MascotTile mascotTile(qint64 wordsAllTime, const QStringList &unlocked);
// "1,234 words to the next".
QString remainingText(qint64 remaining, const QLocale &locale = QLocale());
// The welcome character and the first milestone's, as the tile draws them before any milestone.
const Milestone::Character &welcomeCharacter();

} // namespace HomeFigures
