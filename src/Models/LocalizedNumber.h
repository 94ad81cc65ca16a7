#pragma once

#include <QLocale>
#include <QString>

// Numbers as the user's locale writes them, through ICU, the one formatter for every number the
// program shows, so that all screens agree with each other and with the locale. Qt's own
// formatting ignores the locale's minimum grouping: Spanish, European Portuguese and Polish
// group only from five digits, and Qt then drops the first separator of a longer number
// ("1867 385" for 1 867 385). The C locale reads as American English.
namespace LocalizedNumber {

// A whole number with the locale's digits, grouping and minus sign ("1,867,385", "1.867.385",
// "1 867 385", "-12.345", "1234" in Spanish).
QString grouped(qint64 value, const QLocale &locale = QLocale());
// A whole number in the locale's digits without grouping ("1234", "١٢٣٤"): a count shown as plain
// digits, such as a streak.
QString plain(qint64 value, const QLocale &locale = QLocale());
// `value` as `plain` writes it, with zeros in front to at least `digits` digits ("07", "٠٧"): the
// seconds of a clock.
QString zeroPadded(qint64 value, int digits, const QLocale &locale = QLocale());
// `value` with exactly one fraction digit, without grouping ("1.2", "1,2", "١٫٢").
QString oneFractionDigit(double value, const QLocale &locale = QLocale());
// `value` with at most one fraction digit, grouped ("1.5", "1,5", "1,234").
QString withOneFraction(double value, const QLocale &locale = QLocale());

} // namespace LocalizedNumber
