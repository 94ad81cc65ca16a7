#pragma once

#include <QColor>

// The design system's palette.
namespace Brand {

// sRGB (232, 102, 58), "#E8663A".
inline const QColor orange = QColor::fromRgb(232, 102, 58);

} // namespace Brand
