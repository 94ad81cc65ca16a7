#pragma once

#include "Services/Account/CloudQuota.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

// What the account screen's allowance tile shows, worked out from plain values so that each
// rule can be checked on its own. Figures follow the given locale, dates its time zone.
namespace Allowance {

inline constexpr int segmentCount = 30;

// A large figure followed by its smaller words: "12,345" and " cloud words left".
struct Figure
{
    QString number;
    QString words;

    QString text() const { return number + words; }
    friend bool operator==(const Figure &, const Figure &) = default;
};

// The allowance the tile shows: the backend's, only while signed in; otherwise none, and the
// tile shows this week's words on this computer.
std::optional<CloudQuota> shownQuota(bool signedIn, const std::optional<CloudQuota> &quota);

// How many of the 30 segments are lit: the share of `limit` used, at most all of it, times 30,
// rounded to the nearest with halves away from zero. None without a positive limit or when
// `used` is below 0.
int litSegments(qint64 used, qint64 limit);

// Seconds as hours with at most one fraction digit: 5,400 s "1.5", 3,600 s "1", 100 s "0".
QString hours(qint64 seconds, const QLocale &locale = QLocale());

// The cloud figure: the words left for an allowance in words, else the hours of audio used.
Figure cloudFigure(const CloudQuota &quota, const QLocale &locale = QLocale());
// The on-device figure: this week's words.
Figure localFigure(qint64 wordsThisWeek, const QLocale &locale = QLocale());

// An internet date-time as the backend sends it: "2026-03-01T00:00:00.000Z", with or without
// fractional seconds, in UTC ("Z") or with an offset ("+01:00"). None for anything else.
std::optional<QDateTime> parseInternetDate(QStringView text);
// "resets Sunday, Mar 1": the reset day in `zone`; none when there is no date or it does not
// parse.
std::optional<QString> resetCaption(
    const std::optional<QString> &resetsAt, const QLocale &locale = QLocale(), const QTimeZone &zone = {});
// "Oct 2026": the month and year of `date` in `zone`.
QString memberSince(const QDateTime &date, const QLocale &locale = QLocale(), const QTimeZone &zone = {});

} // namespace Allowance
