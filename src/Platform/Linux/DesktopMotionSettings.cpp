/*
 * Reads the desktop's animation preferences from two independent sources: a yes or no from the
 * settings portal over the session bus, and a duration factor from the kdeglobals file. Nothing is
 * cached, so each call sees the current setting. An empty result means that the source gave no
 * usable answer, which is different from animations being off.
 */
#include "Platform/MotionSettings.h"

#include "Platform/Linux/LinuxBackends.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// Unwraps the variants the portal's Read nests its answer in.
QVariant unwrapped(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

class SystemMotionSettings final : public MotionSettings
{
public:
    std::optional<bool> animationsEnabled() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return std::nullopt;
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.portal.Desktop"_qs,
            u"/org/freedesktop/portal/desktop"_qs, u"org.freedesktop.portal.Settings"_qs, u"Read"_qs);
        call << u"org.gnome.desktop.interface"_qs << u"enable-animations"_qs;
        // Asked when a celebration is about to show: a portal that is slow to answer counts as
        // no answer rather than holding the card back.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
        // A timeout or a missing portal comes back as an error message, so it ends here as no
        // answer.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const QVariant value = unwrapped(reply.arguments().constFirst());
        // Checked by exact type, because toBool would turn an unexpected string or number into an
        // answer.
        if (value.typeId() != QMetaType::Bool)
            return std::nullopt;
        return value.toBool();
    }

    std::optional<double> animationDurationFactor() override
    {
        QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
        // An unset and an empty variable are treated alike, and both fall back to .config in the
        // home folder.
        if (folder.isEmpty())
            folder = QDir::homePath() + u"/.config"_qs;
        QFile file(folder + u"/kdeglobals"_qs);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return std::nullopt;
        QTextStream in(&file);
        bool inKde = false;
        std::optional<double> factor;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(u'[')) {
                // The key counts only inside this group; each new header switches the flag on or
                // off.
                inKde = line == u"[KDE]";
                continue;
            }
            if (!inKde)
                continue;
            const qsizetype equals = line.indexOf(u'=');
            if (equals < 0)
                continue;
            // Keys may carry flags such as "[$e]" after the name.
            QString key = line.left(equals).trimmed();
            key = key.left(key.indexOf(u'[') < 0 ? key.size() : key.indexOf(u'['));
            if (key != u"AnimationDurationFactor")
                continue;
            bool ok = false;
            const double value = line.mid(equals + 1).trimmed().toDouble(&ok);
            // A later valid line replaces an earlier one, while a value that is no number leaves
            // it as it was. With 0.5 followed by "abc", the result stays 0.5.
            if (ok)
                factor = value;
        }
        return factor;
    }
};

} // namespace

std::unique_ptr<MotionSettings> LinuxBackends::desktopMotionSettings()
{
    return std::make_unique<SystemMotionSettings>();
}
