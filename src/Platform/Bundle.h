#pragma once

#include <QMap>
#include <QString>

#include <optional>

// The program's information dictionary: what the build configuration compiled into the binary
// (version, build number, the addresses of the crash reporter and the update feed). A build
// leaves each entry empty unless it was configured; an empty entry counts as absent.
class Bundle
{
public:
    // The configuration keys, also the names of the CMake cache variables that set them.
    static inline const QString versionKey = QStringLiteral("TAVRO_APP_VERSION");
    static inline const QString buildNumberKey = QStringLiteral("TAVRO_BUILD_NUMBER");
    static inline const QString crashReportURLKey = QStringLiteral("CRASH_REPORT_URL");
    static inline const QString updateFeedURLKey = QStringLiteral("UPDATE_FEED_URL");

    explicit Bundle(QMap<QString, QString> info = {});

    // This program's own configuration.
    static const Bundle &main();

    // The entry's text; none when it is absent or empty.
    std::optional<QString> object(const QString &key) const;

    // The short version, "1.0" when the build configured none.
    QString appVersion() const;
    // The build number, "1" when the build configured none.
    QString buildNumber() const;

private:
    QMap<QString, QString> m_info;
};
