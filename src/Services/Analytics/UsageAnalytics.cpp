#include "Services/Analytics/UsageAnalytics.h"

QString UsageAnalytics::dayString(const QDateTime &date, const Calendar &calendar)
{
    const Calendar::Components parts = calendar.components(date);
    return QString::asprintf("%04d-%02d-%02d", parts.year, parts.month, parts.day);
}
