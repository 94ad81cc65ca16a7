/*
 * Keeps usage counts per calendar day as one JSON value in the settings and delivers the finished
 * days through a replaceable transport. recordDictation() and tick() both load the whole map,
 * change the record of the current day and save the map back, with no suspension in between, so
 * neither overwrites the other's counts. A minute loop drives tick(), which queues
 * sendFinishedDays(); that pass sends what payload() builds and then removes the days it is done
 * with. setEnabled() switches all this on or off, and turning it off moves the install identifier
 * to a list that sendPendingForgets() works through. The coroutines can outlive the object, so
 * they test m_alive after an await before touching a member.
 */
#include "Services/Analytics/UsageAnalytics.h"

#include "Foundation/Clock.h"
#include "Foundation/RegularExpression.h"
#include "Foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <QVersionNumber>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace std::chrono_literals;

const QString kShareAnonymousCounts = u"shareAnonymousCounts"_qs;
const QString kAnalyticsDecided = u"analyticsDecided"_qs;
const QString kAnalyticsInstallID = u"analyticsInstallID"_qs;
const QString kAnalyticsDays = u"analyticsDays"_qs;
const QString kAnalyticsSentDays = u"analyticsSentDays"_qs;
// Identifiers whose forget request the backend has not answered yet.
const QString kAnalyticsForgetIDs = u"analyticsForgetIDs"_qs;

constexpr std::chrono::seconds kMinute = 60s;

// Gives the whole number under the key, or none when it is missing, not a number or has a
// fraction: 3.0 reads as 3, 2.5 as none.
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
    // The set gives the names in no fixed order; that does no harm here, since fromJson() puts
    // them back into a set.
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
    // Each key is paired with the member it fills. A field added here makes the records stored
    // without it unreadable, and loadDays() then gives no days at all.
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

UsageAnalytics::UsageAnalytics(
    UserDefaults &defaults, const Calendar &calendar, Transport transport, Clock *clock, const Bundle &bundle)
    : transport(std::move(transport))
    , isWindowOpen(&UsageAnalytics::mainWindowIsOpen)
    , localeIdentifier([] { return QLocale().name().replace(u'_', u'-'); })
    , m_defaults(&defaults)
    , m_calendar(calendar)
    , m_clock(clock ? clock : &Clock::system())
    , m_bundle(bundle)
    , m_alive(std::make_shared<int>(0))
{ }

// The minute loop holds its own token, so cancelling is what ends its sleep; m_alive expires as
// the members go.
UsageAnalytics::~UsageAnalytics()
{
    // After the application object is gone (the shared instance at exit) no timer can fire.
    if (m_timer && QCoreApplication::instance())
        m_timer->cancel();
}

UsageAnalytics &UsageAnalytics::shared()
{
    // Allocated and never deleted, so late callers during exit still find it. It starts without a
    // transport.
    static UsageAnalytics &instance = *new UsageAnalytics(UserDefaults::standard(), Calendar::current());
    return instance;
}

// Sharing is opt-in: a setting never written reads as off.
bool UsageAnalytics::isSharing() const
{
    return m_defaults->boolValue(kShareAnonymousCounts).value_or(false);
}

std::optional<QString> UsageAnalytics::installID() const
{
    return m_defaults->stringValue(kAnalyticsInstallID);
}

// The callers' lambdas capture a bare `this`, which the m_alive test keeps from being used after
// destruction. Without an application object there is no event loop to run the work, and it is
// dropped.
void UsageAnalytics::later(std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QTimer::singleShot(0, app, [alive = std::weak_ptr<void>(m_alive), work = std::move(work)] {
        if (!alive.expired())
            work();
    });
}

void UsageAnalytics::start()
{
    // Comes before the sharing test because identifiers wait here precisely when sharing was
    // turned off. The transport must be installed by now for them to go out in this call.
    sendPendingForgets();
    if (!isSharing() || m_timer)
        return;
    // The source must exist before the loop starts, which takes its token. Its presence also keeps
    // a second start() from running a second loop and counting each minute twice.
    m_timer.emplace();
    runMinuteTimer(this, m_alive, m_timer->token());
    // No minute has passed yet, so this only schedules a send pass for days finished before this
    // run.
    tick(false, m_clock->now());
}

// Static, with the clock copied out before the first sleep, so that the loop condition never reads
// through `self`. Each loop keeps the token it was started with: after sharing goes off and on
// again, the old loop ends while the new one counts.
QCoro::Task<> UsageAnalytics::runMinuteTimer(UsageAnalytics *self, std::weak_ptr<void> alive, CancelToken token)
{
    Clock *clock = self->m_clock;
    while (co_await clock->sleep(kMinute, token)) {
        if (alive.expired() || token.isCancelled())
            co_return;
        self->tick(true, clock->now());
    }
}

void UsageAnalytics::setEnabled(bool enabled)
{
    // Set for either answer, since the sharing flag alone reads false both for a refusal and for
    // no answer yet.
    m_defaults->setValue(kAnalyticsDecided, true);
    m_defaults->setValue(kShareAnonymousCounts, enabled);
    if (enabled) {
        if (!installID())
            m_defaults->setValue(kAnalyticsInstallID, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        start();
        return;
    }
    if (m_timer) {
        m_timer->cancel();
        // Emptied as well as cancelled, or a later start() would take the timer for running.
        m_timer.reset();
    }
    // Read before the removal below, as the forget request still needs it. Turning sharing off a
    // second time finds none and queues nothing.
    const std::optional<QString> identifier = installID();
    m_defaults->remove(kAnalyticsInstallID);
    m_defaults->remove(kAnalyticsDays);
    m_defaults->remove(kAnalyticsSentDays);
    if (!identifier)
        return;
    // Kept until the backend answers, so a failed or unsent request goes again at the next
    // start-up instead of leaving the backend's copy behind.
    QStringList pending = m_defaults->stringListValue(kAnalyticsForgetIDs).value_or(QStringList());
    if (!pending.contains(*identifier))
        pending.append(*identifier);
    m_defaults->setValue(kAnalyticsForgetIDs, pending);
    later([this] { sendPendingForgets(); });
}

QCoro::Task<> UsageAnalytics::sendPendingForgets()
{
    // Each identifier once per round; one that arrives meanwhile waits for the next start-up.
    const QStringList identifiers = m_defaults->stringListValue(kAnalyticsForgetIDs).value_or(QStringList());
    if (m_isForgetting || !transport || identifiers.isEmpty())
        co_return;
    m_isForgetting = true;
    const std::weak_ptr<void> alive = m_alive;
    for (const QString &identifier : identifiers) {
        // The copy stays in the coroutine's frame, so replacing the transport during the wait does
        // not destroy the function being awaited.
        const Transport send = transport;
        if (!send)
            break;
        QJsonObject forget;
        forget.insert(u"action"_qs, u"forget"_qs);
        forget.insert(u"install_id"_qs, identifier);
        bool answered = false;
        try {
            answered = co_await send(std::move(forget));
        } catch (...) { }
        if (alive.expired())
            co_return;
        // An unanswered identifier stays listed and does not hold up the others.
        if (!answered)
            continue;
        // Read again because setEnabled() may have added to the list during the wait: with A being
        // sent and B added meanwhile, B must remain.
        QStringList pending = m_defaults->stringListValue(kAnalyticsForgetIDs).value_or(QStringList());
        pending.removeAll(identifier);
        if (pending.isEmpty())
            m_defaults->remove(kAnalyticsForgetIDs);
        else
            m_defaults->setValue(kAnalyticsForgetIDs, pending);
    }
    m_isForgetting = false;
}

void UsageAnalytics::tick(bool addMinute, const QDateTime &now)
{
    if (!isSharing())
        return;
    if (addMinute) {
        QMap<QString, DayStats> days = loadDays();
        // Creates an empty record for the first count of a day. The minute goes to the day it ends
        // in: one from 23:59:30 to 00:00:30 counts for the new day.
        DayStats &today = days[dayString(now, m_calendar)];
        today.runningMinutes += 1;
        if (isWindowOpen && isWindowOpen())
            today.windowMinutes += 1;
        saveDays(days);
    }
    later([this, now] { sendFinishedDays(now); });
}

QCoro::Task<> UsageAnalytics::sendFinishedDays(QDateTime now)
{
    // A tick comes each minute, and a slow transport may still be busy with the last pass; a
    // second one would send the same days again.
    if (!isSharing() || m_isSending || !transport)
        co_return;
    const std::optional<QString> identifier = installID();
    if (!identifier)
        co_return;
    m_isSending = true;
    const std::weak_ptr<void> alive = m_alive;

    const QString today = dayString(now, m_calendar);
    const QDateTime weekAgo = m_calendar.addingDays(now, -7);
    // On the 10th the cutoff is the 3rd: the 3rd to the 9th are sent, the 2nd is deleted unsent.
    const QString cutoff = dayString(weekAgo.isValid() ? weekAgo : now, m_calendar);

    // The pass works on the days it loaded; what it deleted is applied to the map as stored at
    // its end, so today's counts recorded while it waited are kept.
    const QMap<QString, DayStats> days = loadDays();
    QStringList deleted;
    // QMap iterates in key order, which for these day keys means oldest first.
    for (auto it = days.begin(); it != days.end(); ++it) {
        const QString &day = it.key();
        if (day >= today)
            continue;
        if (day < cutoff || it.value() == DayStats()) {
            deleted.append(day);
            continue;
        }
        const Transport send = transport;
        bool accepted = false;
        // A transport cleared during the pass is an empty function, whose call throws; like any
        // other exception this counts as a refusal.
        try {
            accepted = co_await send(payload(*identifier, day, it.value()));
        } catch (...) { }
        if (alive.expired())
            co_return;
        // Turned off (or off and on again) meanwhile: the records this pass loaded were
        // deleted, and must neither be sent nor saved back.
        if (!isSharing() || installID() != identifier) {
            m_isSending = false;
            co_return;
        }
        // The refused day and those after it stay stored for a later pass; the days collected so
        // far are still removed below.
        if (!accepted)
            break;
        deleted.append(day);
    }
    QMap<QString, DayStats> stored = loadDays();
    for (const QString &day : std::as_const(deleted))
        stored.remove(day);
    saveDays(stored);
    m_isSending = false;
}

QJsonObject UsageAnalytics::payload(const QString &installID, const QString &day, const DayStats &stats) const
{
    // Sorted because a QSet has no fixed order; the same record then gives the same list.
    QStringList names(stats.features.begin(), stats.features.end());
    names.sort();
    QJsonObject object {
        { u"install_id"_qs, installID },
        { u"day"_qs, day },
        { u"app_version"_qs, m_bundle.appVersion() },
        { u"os_major"_qs, osMajor() },
        { u"dictations"_qs, stats.dictations },
        { u"words"_qs, stats.words },
        { u"speech_seconds"_qs, stats.speechSeconds },
        { u"running_minutes"_qs, stats.runningMinutes },
        { u"window_minutes"_qs, stats.windowMinutes },
        { u"features"_qs, QJsonArray::fromStringList(names) },
    };
    const QString build = m_bundle.buildNumber();
    // The empty test is needed, as all_of() holds for an empty text. "1204" is sent, "12-dev"
    // leaves the key out.
    if (!build.isEmpty() && std::all_of(build.begin(), build.end(), [](QChar c) { return c.isNumber(); }))
        object.insert(u"build"_qs, build);
    // Without a provider the empty text fails the pattern, and the payload simply has no locale.
    if (const std::optional<QString> locale = wellFormedLocale(localeIdentifier ? localeIdentifier() : QString()))
        object.insert(u"locale"_qs, *locale);
    return object;
}

std::optional<QString> UsageAnalytics::wellFormedLocale(const QString &identifier)
{
    // Compiled once and kept. Only "-" is taken as separator, so "en_US" fails, which is why the
    // default provider replaces the underscore.
    static const auto &pattern = *new auto(RegularExpression::compile(u"^[a-z]{2,3}(-[A-Za-z0-9]{2,8})?$"_qs));
    if (!pattern || !pattern->firstMatch(identifier))
        return std::nullopt;
    return identifier;
}

QString UsageAnalytics::osMajor()
{
    // "22.04" gives "22"; a version that does not start with a number gives "0".
    return QString::number(QVersionNumber::fromString(QSysInfo::productVersion()).majorVersion());
}

bool UsageAnalytics::mainWindowIsOpen()
{
    // Under a plain QCoreApplication there are no windows to ask for.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](const QWindow *window) {
        // The title is matched exactly, so changing the window's title stops the window minutes
        // unless this changes with it.
        return window->title() == u"Tavro"_qs && window->isVisible() && !(window->windowStates() & Qt::WindowMinimized);
    });
}

// These names are stored in the day records and sent as they are, so a renamed one would be
// counted as a different feature.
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
    // 2.5 seconds add 3 and 0.4 adds none; NaN fails both comparisons. The limit becomes 2^63 as a
    // double, one above the largest qint64, so the strict "<" keeps the conversion in range.
    if (rounded > 0 && rounded < double(std::numeric_limits<qint64>::max()))
        today.speechSeconds += qint64(rounded);
    // A feature appears once per day however many dictations used it.
    today.features.unite(features);
    saveDays(days);
}

QString UsageAnalytics::dayString(const QDateTime &date, const Calendar &calendar)
{
    const Calendar::Components parts = calendar.components(date);
    // The zero padding lets the send pass compare days as text: "09" sorts before "10", while "9"
    // would sort after it.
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
        // One unreadable record discards the whole map, and the next saveDays() replaces what was
        // stored.
        if (!stats)
            return {};
        days.insert(it.key(), *stats);
    }
    return days;
}

// Replaces the whole stored value, so a day absent from the map is deleted. Load the map right
// before changing it, with no await between, or counts made meanwhile are lost.
void UsageAnalytics::saveDays(const QMap<QString, DayStats> &days)
{
    QJsonObject object;
    for (auto it = days.begin(); it != days.end(); ++it)
        object.insert(it.key(), it->toJson());
    m_defaults->setValue(kAnalyticsDays, QJsonDocument(object).toJson(QJsonDocument::Compact));
}
