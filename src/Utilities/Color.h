#pragma once

#include <QColor>
#include <QStringView>

#include <optional>

namespace Color {

// A colour from "#RRGGBB": white space and line breaks are trimmed from both ends, then "#"
// characters; what remains must be exactly six hexadecimal digits. sRGB at full opacity; none
// for anything else.
std::optional<QColor> fromHex(QStringView hex);

// The colour `fraction` of the way from `from` to `to` (0 gives `from`, 1 gives `to`), every
// channel, opacity included, mixed in a straight line.
QColor mix(const QColor &from, const QColor &to, qreal fraction);

} // namespace Color
