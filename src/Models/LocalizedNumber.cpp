#include "Models/LocalizedNumber.h"

#include "Models/SessionSupport/SessionDates.h"

#include <unicode/numberformatter.h>

#include <map>

namespace {

// The formatter of `locale`, with at most one fraction digit when `oneFraction`; built once per
// thread, locale and precision, since building one costs far more than using it.
const icu::number::LocalizedNumberFormatter &formatter(const QLocale &locale, bool oneFraction)
{
    thread_local std::map<std::pair<QByteArray, bool>, icu::number::LocalizedNumberFormatter> cache;
    const QByteArray name = SessionDates::icuLocaleName(locale);
    auto found = cache.find({ name, oneFraction });
    if (found == cache.end()) {
        auto built = icu::number::NumberFormatter::withLocale(icu::Locale(name.constData()));
        if (oneFraction)
            built = built.precision(icu::number::Precision::maxFraction(1));
        found = cache.emplace(std::pair { name, oneFraction }, std::move(built)).first;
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
    const QString result = text(formatter(locale, false).formatInt(value, status), status);
    return result.isEmpty() ? locale.toString(value) : result;
}

QString LocalizedNumber::withOneFraction(double value, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString result = text(formatter(locale, true).formatDouble(value, status), status);
    return result.isEmpty() ? locale.toString(value, 'f', 1) : result;
}
