/*
 * Draws a rounded shape into an alpha-only image, blurs its coverage as floats, and writes the
 * result out as black pixels of varying alpha. Three rounds of a horizontal and a vertical box
 * blur stand in for a Gaussian, and the image is padded beforehand so that the blurred edge has
 * room to spread.
 */
#include "Utilities/SoftShadow.h"

#include "Utilities/ContinuousCorners.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int blurPasses = 3;

// Each line is averaged with a running sum, so the work per pixel does not grow with reach. With
// reach 1, a lone 1.0 at index 5 becomes a third at indexes 4, 5 and 6.
void boxBlur(std::vector<float> &alpha, int width, int height, int reach, bool horizontal)
{
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int stride = horizontal ? 1 : width;
    std::vector<float> out(static_cast<size_t>(length));
    const float scale = 1.0f / float(2 * reach + 1);
    for (int lineIndex = 0; lineIndex < lines; ++lineIndex) {
        float *base = alpha.data() + (horizontal ? size_t(lineIndex) * size_t(width) : size_t(lineIndex));
        // Anything beyond the line's ends counts as transparent.
        auto at = [&](int i) { return i < 0 || i >= length ? 0.0f : base[size_t(i) * size_t(stride)]; };
        float sum = 0;
        for (int i = -reach; i <= reach; ++i)
            sum += at(i);
        for (int i = 0; i < length; ++i) {
            // Written aside, because the sum still has to subtract original values that lie behind
            // i.
            out[size_t(i)] = sum * scale;
            sum += at(i + reach + 1) - at(i - reach);
        }
        for (int i = 0; i < length; ++i)
            base[size_t(i) * size_t(stride)] = out[size_t(i)];
    }
}

} // namespace

int SoftShadow::margin(int reach)
{
    // Each pass spreads the shape by reach, so a reach of 8 needs 24 pixels a side.
    return blurPasses * reach;
}

QImage SoftShadow::image(QSizeF size, qreal cornerRadius, int reach, qreal opacity)
{
    const int w = int(std::ceil(size.width()));
    const int h = int(std::ceil(size.height()));
    if (w <= 0 || h <= 0)
        return {};
    const int pad = margin(reach);
    const int iw = w + 2 * pad;
    const int ih = h + 2 * pad;
    QImage shape(iw, ih, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(pad, pad, w, h);
        // Half the shorter side is the largest radius that fits: a 100 by 40 shape caps it at 20.
        p.fillPath(ContinuousCorners::roundedRect(r, std::min(cornerRadius, std::min<qreal>(w, h) / 2)), Qt::black);
    }
    std::vector<float> alpha(size_t(iw) * size_t(ih));
    for (int y = 0; y < ih; ++y) {
        const uchar *line = shape.constScanLine(y);
        for (int x = 0; x < iw; ++x)
            alpha[size_t(y) * size_t(iw) + size_t(x)] = line[x] / 255.0f;
    }
    for (int pass = 0; pass < blurPasses; ++pass) {
        boxBlur(alpha, iw, ih, reach, true);
        boxBlur(alpha, iw, ih, reach, false);
    }
    QImage shadow(iw, ih, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ih; ++y) {
        auto *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < iw; ++x) {
            const int a
                = std::clamp(int(std::lround(alpha[size_t(y) * size_t(iw) + size_t(x)] * opacity * 255)), 0, 255);
            line[x] = qRgba(0, 0, 0, a);
        }
    }
    return shadow;
}
