/*
 * Compares XDG_SESSION_TYPE with "wayland", ignoring case; an unset variable gives false.
 */
#include "Platform/SessionType.h"

#include <QString>
#include <QtGlobal>

bool SessionType::isWayland()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1StringView("wayland"), Qt::CaseInsensitive) == 0;
}
