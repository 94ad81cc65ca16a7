#include "Utilities/ContinuousCorners.h"

#include <algorithm>
#include <array>

namespace {
// How far the corner's smoothing reaches along each edge, in radii.
constexpr qreal reach = 1.52866483;

// One corner as three cubic segments, in radii: (distance back along the incoming edge,
// distance forward along the outgoing edge). The corner is symmetric about its diagonal.
struct CornerPoint
{
    qreal back;
    qreal forward;
};
constexpr std::array<CornerPoint, 9> cornerCurve { {
    { 1.08849323, 0.0 },
    { 0.86840689, 0.02221570 },
    { 0.66993427, 0.06549600 },
    { 0.36841586, 0.17189451 },
    { 0.17189451, 0.36841586 },
    { 0.06549600, 0.66993427 },
    { 0.02221570, 0.86840689 },
    { 0.0, 1.08849323 },
    { 0.0, reach },
} };

void addCorner(QPainterPath &path, QPointF corner, QPointF incoming, QPointF outgoing, qreal r)
{
    auto at = [&](CornerPoint p) { return corner - incoming * (p.back * r) + outgoing * (p.forward * r); };
    path.lineTo(at({ reach, 0.0 }));
    for (size_t i = 0; i < cornerCurve.size(); i += 3)
        path.cubicTo(at(cornerCurve[i]), at(cornerCurve[i + 1]), at(cornerCurve[i + 2]));
}
} // namespace

QPainterPath ContinuousCorners::roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    const qreal half = std::min(r.width(), r.height()) / 2;
    const qreal r0 = std::clamp(radius, 0.0, half);
    if (r0 <= 0 || r.isEmpty()) {
        path.addRect(r);
        return path;
    }
    // Where the edges are too short for the smoothing's full reach (capsules and nearly so), the
    // corner is a plain circular arc: the shape stays round-ended rather than turning squarish.
    if (reach * r0 > half) {
        path.addRoundedRect(r, r0, r0);
        return path;
    }
    path.moveTo(r.left() + reach * r0, r.top());
    addCorner(path, r.topRight(), { 1, 0 }, { 0, 1 }, r0);
    addCorner(path, r.bottomRight(), { 0, 1 }, { -1, 0 }, r0);
    addCorner(path, r.bottomLeft(), { -1, 0 }, { 0, -1 }, r0);
    addCorner(path, r.topLeft(), { 0, -1 }, { 1, 0 }, r0);
    path.closeSubpath();
    return path;
}

QPainterPath ContinuousCorners::capsule(const QRectF &rect)
{
    const QRectF r = rect.normalized();
    return roundedRect(r, std::min(r.width(), r.height()) / 2);
}
