/*
 * Turns quota numbers, word counts and backend dates into the figures and captions that
 * AllowanceTile puts on screen. The functions keep no state between calls apart from one compiled
 * date pattern. A reset date goes from raw text through a strict parse to a UTC instant, and is
 * put into a time zone when it is formatted. Input that can't be used gives zero or an empty
 * optional instead of an error.
 */
#include "Features/Account/Allowance.h"

#include "Models/LocalizedNumber.h"
#include "Models/SessionSupport/SessionDates.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// A default-made QTimeZone is invalid, so a caller that leaves out the zone gets the computer's
// own.
QTimeZone zoneOrSystem(const QTimeZone &zone)
{
    return zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

} // namespace

std::optional<CloudQuota> Allowance::shownQuota(bool signedIn, const std::optional<CloudQuota> &quota)
{
    return signedIn ? quota : std::nullopt;
}

int Allowance::litSegments(qint64 used, qint64 limit)
{
    if (limit <= 0 || used < 0)
        return 0;
    // An overspent quota is capped at a full bar. With 1,000 used of 4,000, the share 0.25 times
    // 30 is 7.5, which rounds to 8.
    const double share = std::min(double(used) / double(limit), 1.0);
    return int(std::round(share * segmentCount));
}

QString Allowance::hours(qint64 seconds, const QLocale &locale)
{
    return LocalizedNumber::withOneFraction(double(seconds) / 3600.0, locale);
}

Allowance::Figure Allowance::cloudFigure(const CloudQuota &quota, const QLocale &locale)
{
    if (quota.unit == u"words")
        return { LocalizedNumber::grouped(quota.remaining, locale), u" cloud words left"_qs };
    return { hours(quota.used, locale), u" hours used this month"_qs };
}

Allowance::Figure Allowance::localFigure(qint64 wordsThisWeek, const QLocale &locale)
{
    return { LocalizedNumber::grouped(wordsThisWeek, locale), u" words this week"_qs };
}

std::optional<QDateTime> Allowance::parseInternetDate(QStringView text)
{
    static const QRegularExpression &pattern = *new QRegularExpression(
        uR"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"_qs);
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int milliseconds = 0;
    // Digits after the third are cut and missing ones filled on the right, so ".5" is 500 ms and
    // ".123456" is 123 ms.
    if (match.hasCaptured(7))
        milliseconds = match.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    // The pattern checks digit counts alone, so a date such as February 30 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (!match.hasCaptured(8)) {
        // No zone on Earth is further than 14 hours from UTC; beyond that the value is malformed,
        // not a time to read in some other zone.
        const int minutes = number(10) * 60 + number(11);
        if (number(11) > 59 || minutes > 14 * 60)
            return std::nullopt;
        // "-05:30" is 330 minutes, thus -19,800 seconds.
        offset = minutes * 60 * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}

std::optional<QString> Allowance::resetCaption(
    const std::optional<QString> &resetsAt, const QLocale &locale, const QTimeZone &zone)
{
    if (!resetsAt)
        return std::nullopt;
    const std::optional<QDateTime> instant = parseInternetDate(*resetsAt);
    if (!instant)
        return std::nullopt;
    return u"resets "_qs + SessionDates::formatted(locale, zoneOrSystem(zone), "EEEEdMMM", *instant);
}

QString Allowance::memberSince(const QDateTime &date, const QLocale &locale, const QTimeZone &zone)
{
    return SessionDates::formatted(locale, zoneOrSystem(zone), "yMMM", date);
}
