/*
 * Turns instants into calendar days and localised labels. The label methods pick a skeleton, which
 * names the wanted fields but not their order, and hand it to one helper; that helper takes an ICU
 * formatter from a process-wide cache, or uses a fixed numeric layout when there is none. Today is
 * worked out once, at construction, so an object kept past midnight still gives the old day the
 * title Today.
 */
#include "Models/SessionSupport/SessionDates.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <tuple>

namespace {

// ICU's name of a Qt locale; the C locale reads as American English.
icu::Locale icuLocale(const QLocale &locale)
{
    return icu::Locale(SessionDates::icuLocaleName(locale).constData());
}

// One formatter per locale, time zone and skeleton; building one costs far more than using it.
// Used from the main thread only.
const icu::DateFormat *formatter(const QLocale &locale, const QTimeZone &zone, const char *skeleton)
{
    using Key = std::tuple<QString, QByteArray, QByteArray>;
    // Allocated on first use and deliberately kept until the process ends, so no formatter is
    // destroyed during shutdown. There is no lock around it.
    static std::map<Key, std::unique_ptr<icu::DateFormat>> &cache
        = *new std::map<Key, std::unique_ptr<icu::DateFormat>>;
    Key key { locale.name(), zone.id(), QByteArray(skeleton) };
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icu = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu, status));
    std::unique_ptr<icu::DateFormat> format;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        if (U_SUCCESS(status))
            format = std::make_unique<icu::SimpleDateFormat>(pattern, icu, status);
        // The constructor reports failure through status after the object exists, so an unusable
        // formatter has to be dropped here.
        if (U_FAILURE(status))
            format.reset();
    }
    if (format) {
        const QByteArray id = zone.id();
        // The formatter takes ownership of the new zone. Without this step it would format in
        // ICU's default zone.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    }
    // A failed build is stored as null, so later calls with the same key go straight to the
    // fallback.
    return cache.emplace(std::move(key), std::move(format)).first->second.get();
}

QString format(const QLocale &locale, const QTimeZone &zone, const char *skeleton, const QDateTime &instant)
{
    const icu::DateFormat *format = formatter(locale, zone, skeleton);
    if (!format)
        return QLocale::c().toString(instant.toTimeZone(zone), u"yyyy-MM-dd HH:mm");
    icu::UnicodeString text;
    format->format(UDate(instant.toMSecsSinceEpoch()), text);
    // The length is passed because ICU's buffer need not end in a null character.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

// m_today is computed through day(), which reads m_calendar, so the calendar must stay declared
// before it.
SessionDates::SessionDates(const Calendar &calendar, const QDateTime &now, const QLocale &locale)
    : m_calendar(calendar)
    , m_locale(locale)
    , m_today(day(now))
{ }

SessionDates SessionDates::current()
{
    return SessionDates(Calendar::current(), QDateTime::currentDateTimeUtc(), QLocale());
}

QDate SessionDates::day(const QDateTime &instant) const
{
    return instant.toTimeZone(m_calendar.timeZone()).date();
}

// With today at 2 January 2025, 1 January reads Yesterday and 31 December 2024 gets the skeleton
// with the year. On 1 January the day before is still Yesterday, because that test comes before
// the year test.
QString SessionDates::dayLabel(QDate day) const
{
    if (day == m_today)
        return u"Today"_qs;
    if (day == m_today.addDays(-1))
        return u"Yesterday"_qs;
    // Noon is on that day in every zone, also where the clocks change at midnight.
    const QDateTime instant = m_calendar.date(day.year(), day.month(), day.day(), 12);
    return format(m_locale, m_calendar.timeZone(), day.year() == m_today.year() ? "EEEEdMMMM" : "yEEEEdMMMM", instant);
}

QString SessionDates::formatted(
    const QLocale &locale, const QTimeZone &zone, const char *skeleton, const QDateTime &instant)
{
    return format(locale, zone, skeleton, instant);
}

QByteArray SessionDates::icuLocaleName(const QLocale &locale)
{
    QString name = locale.name();
    if (locale.language() == QLocale::C || name == u"C")
        name = u"en_US"_qs;
    return name.toLatin1();
}

QString SessionDates::timeOfDay(const QDateTime &instant) const
{
    // The j in a skeleton asks for the locale's preferred hour cycle, 12 or 24 hours.
    return format(m_locale, m_calendar.timeZone(), "jmm", instant);
}

QString SessionDates::weekdayAndTime(const QDateTime &instant) const
{
    return format(m_locale, m_calendar.timeZone(), "Ejmm", instant);
}

QString SessionDates::narrowWeekday(const QDateTime &instant) const
{
    return format(m_locale, m_calendar.timeZone(), "EEEEE", instant);
}
