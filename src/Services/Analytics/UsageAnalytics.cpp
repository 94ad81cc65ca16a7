#include "Services/Analytics/UsageAnalytics.h"

#include "Platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kShareAnonymousCounts = u"shareAnonymousCounts"_qs;
const QString kAnalyticsDays = u"analyticsDays"_qs;

std::optional<qint64> integer(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::trunc(number))
        return std::nullopt;
    return qint64(number);
}

} // namespace

QJsonObject UsageAnalytics::DayStats::toJson() const
{
    QJsonArray names;
    for (const QString &name : features)
        names.append(name);
    return QJsonObject {
        { u"dictations"_qs, dictations },
        { u"words"_qs, words },
        { u"speechSeconds"_qs, speechSeconds },
        { u"runningMinutes"_qs, runningMinutes },
        { u"windowMinutes"_qs, windowMinutes },
        { u"features"_qs, names },
    };
}

std::optional<UsageAnalytics::DayStats> UsageAnalytics::DayStats::fromJson(const QJsonObject &object)
{
    DayStats stats;
    for (const auto &[key, field] : { std::pair { u"dictations"_qs, &DayStats::dictations },
             std::pair { u"words"_qs, &DayStats::words }, std::pair { u"speechSeconds"_qs, &DayStats::speechSeconds },
             std::pair { u"runningMinutes"_qs, &DayStats::runningMinutes },
             std::pair { u"windowMinutes"_qs, &DayStats::windowMinutes } }) {
        const std::optional<qint64> value = integer(object, key);
        if (!value)
            return std::nullopt;
        stats.*field = *value;
    }
    const QJsonValue names = object.value(u"features"_qs);
    if (!names.isArray())
        return std::nullopt;
    for (const QJsonValue &name : names.toArray()) {
        if (!name.isString())
            return std::nullopt;
        stats.features.insert(name.toString());
    }
    return stats;
}

UsageAnalytics::UsageAnalytics(UserDefaults &defaults, const Calendar &calendar, Transport transport)
    : transport(std::move(transport))
    , m_defaults(&defaults)
    , m_calendar(calendar)
{ }

UsageAnalytics &UsageAnalytics::shared()
{
    static UsageAnalytics instance(UserDefaults::standard(), Calendar::current());
    return instance;
}

bool UsageAnalytics::isSharing() const
{
    return m_defaults->boolValue(kShareAnonymousCounts).value_or(false);
}

void UsageAnalytics::start()
{
    // The minute counting and the sending of finished days join here with the rest of the
    // anonymous counts; until then a run records dictations only.
}

QSet<QString> UsageAnalytics::features(const UsageFacts &facts, bool usedVoice)
{
    QSet<QString> names;
    if (facts.wordForWord)
        names.insert(u"word_for_word"_qs);
    if (facts.translated)
        names.insert(u"translation"_qs);
    if (facts.locked)
        names.insert(u"hands_free"_qs);
    if (usedVoice)
        names.insert(u"voices"_qs);
    if (facts.dictionaryWords > 0)
        names.insert(u"dictionary"_qs);
    if (facts.hasMouseShortcut)
        names.insert(u"mouse_shortcut"_qs);
    if (facts.hasCustomVoice)
        names.insert(u"custom_voice"_qs);
    return names;
}

void UsageAnalytics::recordDictation(
    qint64 words, double speechSeconds, const QSet<QString> &features, const QDateTime &now)
{
    if (!isSharing())
        return;
    QMap<QString, DayStats> days = loadDays();
    DayStats &today = days[dayString(now, m_calendar)];
    today.dictations += 1;
    today.words += std::max<qint64>(words, 0);
    // Rounded half away from zero; a length beyond any real recording counts as none.
    const double rounded = std::round(speechSeconds);
    if (rounded > 0 && rounded < double(std::numeric_limits<qint64>::max()))
        today.speechSeconds += qint64(rounded);
    today.features.unite(features);
    saveDays(days);
}

QString UsageAnalytics::dayString(const QDateTime &date, const Calendar &calendar)
{
    const Calendar::Components parts = calendar.components(date);
    return QString::asprintf("%04d-%02d-%02d", parts.year, parts.month, parts.day);
}

QMap<QString, UsageAnalytics::DayStats> UsageAnalytics::loadDays() const
{
    const std::optional<QByteArray> data = m_defaults->dataValue(kAnalyticsDays);
    if (!data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return {};
    QMap<QString, DayStats> days;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<DayStats> stats
            = it.value().isObject() ? DayStats::fromJson(it.value().toObject()) : std::nullopt;
        if (!stats)
            return {};
        days.insert(it.key(), *stats);
    }
    return days;
}

void UsageAnalytics::saveDays(const QMap<QString, DayStats> &days)
{
    QJsonObject object;
    for (auto it = days.begin(); it != days.end(); ++it)
        object.insert(it.key(), it->toJson());
    m_defaults->setValue(kAnalyticsDays, QJsonDocument(object).toJson(QJsonDocument::Compact));
}
