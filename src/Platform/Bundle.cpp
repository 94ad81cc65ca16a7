/*
 * Gathers the values compiled into the program into a map and looks them up by key. Lookups go
 * through object, which treats empty as absent, so the version and build number can fall back to
 * fixed defaults.
 */
#include "Platform/Bundle.h"

// The build configuration defines these for this file only (src/CMakeLists.txt), so a changed
// address or version rebuilds one file.
#ifndef TAVRO_APP_VERSION
#define TAVRO_APP_VERSION ""
#endif
#ifndef TAVRO_BUILD_NUMBER
#define TAVRO_BUILD_NUMBER ""
#endif
#ifndef TAVRO_CRASH_REPORT_URL
#define TAVRO_CRASH_REPORT_URL ""
#endif
#ifndef TAVRO_UPDATE_FEED_URL
#define TAVRO_UPDATE_FEED_URL ""
#endif

Bundle::Bundle(QMap<QString, QString> info)
    : m_info(std::move(info))
{ }

const Bundle &Bundle::main()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static const Bundle &bundle = *new Bundle({
        { versionKey, QStringLiteral(TAVRO_APP_VERSION) },
        { buildNumberKey, QStringLiteral(TAVRO_BUILD_NUMBER) },
        { crashReportURLKey, QStringLiteral(TAVRO_CRASH_REPORT_URL) },
        { updateFeedURLKey, QStringLiteral(TAVRO_UPDATE_FEED_URL) },
    });
    return bundle;
}

std::optional<QString> Bundle::object(const QString &key) const
{
    // A missing key gives an empty string, so one test covers both cases.
    const QString value = m_info.value(key);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QString Bundle::appVersion() const
{
    return object(versionKey).value_or(QStringLiteral("1.0"));
}

QString Bundle::buildNumber() const
{
    return object(buildNumberKey).value_or(QStringLiteral("1"));
}
