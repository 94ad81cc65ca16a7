#include "Models/LocalizedNumber.h"

#include "Foundation/ThreadSafety.h"
#include "Models/SessionSupport/SessionDates.h"

#include <unicode/numberformatter.h>

#include <algorithm>
#include <map>

namespace {

// How a formatter writes a number.
enum class Style { grouped, atMostOneFraction, plain, oneFractionPlain };

// The formatter of `locale` in `style`; built once per locale and style, since building one costs
// far more than using it, and shared by every thread (a built formatter is safe to use from
// several at once). Never taken apart: words counted as the process ends still find it.
const icu::number::LocalizedNumberFormatter &formatter(const QLocale &locale, Style style)
{
    struct Cache
    {
        Mutex lock;
        std::map<std::pair<QByteArray, Style>, icu::number::LocalizedNumberFormatter> built TAVRO_GUARDED_BY(lock);
    };
    static Cache &cache = *new Cache;
    const QByteArray name = SessionDates::icuLocaleName(locale);
    const MutexLock held(cache.lock);
    auto found = cache.built.find({ name, style });
    if (found == cache.built.end()) {
        auto built = icu::number::NumberFormatter::withLocale(icu::Locale(name.constData()));
        if (style == Style::atMostOneFraction)
            built = built.precision(icu::number::Precision::maxFraction(1));
        if (style == Style::plain || style == Style::oneFractionPlain)
            built = built.grouping(UNUM_GROUPING_OFF);
        if (style == Style::oneFractionPlain)
            built = built.precision(icu::number::Precision::fixedFraction(1));
        found = cache.built.emplace(std::pair { name, style }, std::move(built)).first;
    }
    return found->second;
}

// The text of a formatted number, or nothing when ICU fails.
QString text(const icu::number::FormattedNumber &number, UErrorCode &status)
{
    const icu::UnicodeString formatted = number.toString(status);
    if (U_FAILURE(status))
        return {};
    return QString(reinterpret_cast<const QChar *>(formatted.getBuffer()), formatted.length());
}

} // namespace

QString LocalizedNumber::grouped(qint64 value, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString result = text(formatter(locale, Style::grouped).formatInt(value, status), status);
    return result.isEmpty() ? locale.toString(value) : result;
}

QString LocalizedNumber::plain(qint64 value, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString result = text(formatter(locale, Style::plain).formatInt(value, status), status);
    return result.isEmpty() ? QString::number(value) : result;
}

QString LocalizedNumber::zeroPadded(qint64 value, int digits, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString result = text(formatter(locale, Style::plain)
                                    .integerWidth(icu::number::IntegerWidth::zeroFillTo(std::max(digits, 1)))
                                    .formatInt(value, status),
        status);
    return result.isEmpty() ? QString::number(value).rightJustified(digits, u'0') : result;
}

QString LocalizedNumber::oneFractionDigit(double value, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString result = text(formatter(locale, Style::oneFractionPlain).formatDouble(value, status), status);
    return result.isEmpty() ? QString::number(value, 'f', 1) : result;
}

QString LocalizedNumber::withOneFraction(double value, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString result = text(formatter(locale, Style::atMostOneFraction).formatDouble(value, status), status);
    return result.isEmpty() ? locale.toString(value, 'f', 1) : result;
}
