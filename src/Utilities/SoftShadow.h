#pragma once

#include <QImage>
#include <QSizeF>

// The soft shadow under a raised card: its rounded shape filled in black and blurred.
namespace SoftShadow {

// The shadow of a `size` shape with continuous corners of `cornerRadius` (a capsule when that is
// half the height or more), blurred by three box blurs of `reach` pixels (about a Gaussian of
// 1.7 × reach), at `opacity` where it is darkest. It is margin(reach) pixels wider than the shape
// on every side; an empty size gives a null image.
QImage image(QSizeF size, qreal cornerRadius, int reach, qreal opacity);
int margin(int reach);

} // namespace SoftShadow
