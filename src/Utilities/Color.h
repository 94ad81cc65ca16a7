#pragma once

#include <QColor>
#include <QStringView>

#include <optional>

namespace Color {

// A colour from "#RRGGBB": white space and line breaks are trimmed from both ends, then "#"
// characters; what remains must be exactly six hexadecimal digits. sRGB at full opacity; none
// for anything else.
std::optional<QColor> fromHex(QStringView hex);

} // namespace Color
