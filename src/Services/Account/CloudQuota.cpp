#include "Services/Account/CloudQuota.h"

#include "Models/JsonFields.h"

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
