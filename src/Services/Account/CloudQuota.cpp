#include "Services/Account/CloudQuota.h"

#include "Models/JsonFields.h"
#include "Models/LocalizedNumber.h"

#include <QLocale>

std::optional<CloudQuota> CloudQuota::fromJSON(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    JsonFields::Reader reader(object);
    CloudQuota quota;
    quota.unit = reader.required<QString>(QStringLiteral("unit"));
    quota.used = reader.required<qint64>(QStringLiteral("used"));
    quota.limit = reader.required<qint64>(QStringLiteral("limit"));
    quota.remaining = reader.required<qint64>(QStringLiteral("remaining"));
    quota.resetsAt = reader.optional<QString>(QStringLiteral("resetsAt"));
    quota.exhausted = reader.required<bool>(QStringLiteral("exhausted"));
    if (!reader.ok())
        return std::nullopt;
    return quota;
}

qint64 CloudQuota::tenthsOfHours(qint64 seconds)
{
    // In integers: a double would round 900 s (0.25 h) by its binary neighbours, and Qt's own
    // formatting rounds halves away from zero.
    constexpr qint64 perTenth = 360;
    qint64 tenths = seconds / perTenth;
    const qint64 rest = seconds % perTenth; // carries the sign of `seconds`
    const qint64 twice = 2 * (rest < 0 ? -rest : rest);
    if (twice > perTenth || (twice == perTenth && tenths % 2 != 0))
        tenths += seconds < 0 ? -1 : 1;
    return tenths;
}

QString CloudQuota::summary() const
{
    const QLocale locale;
    if (unit == u"words")
        return LocalizedNumber::grouped(remaining, locale) + QStringLiteral(" words left this week");
    // Whole tenths, so the text shows no fraction digit for a whole number of hours.
    return LocalizedNumber::withOneFraction(double(tenthsOfHours(remaining)) / 10.0, locale)
        + QStringLiteral(" hours left this month");
}
