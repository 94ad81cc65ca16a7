/*
 * Takes a snapshot of the front application and carries it to and from JSON. current fills the
 * record from the window service and the clock; toJson and fromJson use the same four keys, so a
 * key changed in one must change in the other.
 */
#include "Models/ActiveAppContext.h"

#include "Models/JsonFields.h"

ActiveAppContext ActiveAppContext::current(FrontWindows &windows, const Clock &clock)
{
    ActiveAppContext context;
    if (const std::optional<RunningApplication> front = windows.frontmostApplication()) {
        const QString bundleIdentifier = front->bundleIdentifier();
        // Empty texts stay absent, so whoever uses the record has one case for an unknown
        // application instead of two.
        if (!bundleIdentifier.isEmpty())
            context.bundleIdentifier = bundleIdentifier;
        if (!front->name.isEmpty())
            context.appName = front->name;
    }
    // Set even when there is no front application, because fromJson rejects a record without it.
    context.timestamp = clock.now();
    return context;
}

QJsonObject ActiveAppContext::toJson() const
{
    QJsonObject object;
    JsonFields::put(object, u"bundleIdentifier"_qs, bundleIdentifier);
    JsonFields::put(object, u"appName"_qs, appName);
    JsonFields::put(object, u"windowTitle"_qs, windowTitle);
    JsonFields::put(object, u"timestamp"_qs, timestamp);
    return object;
}

std::optional<ActiveAppContext> ActiveAppContext::fromJson(const QJsonObject &object)
{
    JsonFields::Reader reader(object);
    ActiveAppContext context;
    context.bundleIdentifier = reader.optional<QString>(u"bundleIdentifier"_qs);
    context.appName = reader.optional<QString>(u"appName"_qs);
    context.windowTitle = reader.optional<QString>(u"windowTitle"_qs);
    context.timestamp = reader.required<QDateTime>(u"timestamp"_qs);
    if (!reader.ok())
        return std::nullopt;
    return context;
}
