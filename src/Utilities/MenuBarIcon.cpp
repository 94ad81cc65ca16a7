/*
 * Draws a face with four tufts from shapes laid out on a square of 600 units, scaled to the
 * rectangle asked for. draw() paints the whole figure, in colours or as a silhouette in one ink
 * with holes, and drawFace() only the head. render() runs draw() on a transparent image, and the
 * icon engine takes its painting and its pixmaps from there, so each requested size is drawn
 * afresh instead of being scaled from another.
 */
#include "Utilities/MenuBarIcon.h"

#include "Utilities/Brand.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <cmath>

namespace {
constexpr qreal designSize = 600;

// A rounded rectangle in design units, with separate radii across and down. The monochrome look
// ignores the colour and fills with the ink.
struct Shape
{
    QRectF rect;
    qreal xRadius;
    qreal yRadius;
    QColor colour;
};

const QColor cream = QColor::fromRgb(0xFB, 0xF3, 0xE4);
const QColor peach = QColor::fromRgb(0xFB, 0xAE, 0x86);
const QColor charcoal = QColor::fromRgb(0x2B, 0x2D, 0x33);

// Built on the first call and never deleted, so its colours are read only then and no destructor
// runs for it at exit.
const std::array<Shape, 4> &tufts()
{
    static const std::array<Shape, 4> &shapes = *new std::array<Shape, 4> { {
        { { 160, 130, 50, 120 }, 25, 25, cream },
        { { 218, 76, 58, 174 }, 29, 29, peach },
        { { 285, 28, 73, 222 }, 36.5, 36.5, Brand::orange },
        { { 365, 108, 59, 142 }, 29.5, 29.5, charcoal },
    } };
    return shapes;
}
const Shape head { { 70, 190, 460, 335 }, 150, 135, Brand::orange };
const Shape facePlate { { 108, 250, 384, 240 }, 90, 90, charcoal };
const Shape leftEye { { 180, 320, 65, 112 }, 32.5, 32.5, cream };
const Shape rightEye { { 358, 320, 62, 112 }, 31, 31, cream };

// Scales a shape by `s` and moves it to the corner of `rect`. With `s` at 0.5 and the corner at
// the origin, the left eye is 32.5 by 56 at (90, 160); its radius, 16.25, is half its width, so
// its ends are semicircles.
QPainterPath shapePath(const Shape &shape, const QRectF &rect, qreal s)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const QRectF r(rect.left() + shape.rect.x() * s, rect.top() + shape.rect.y() * s, shape.rect.width() * s,
        shape.rect.height() * s);
    path.addRoundedRect(r, shape.xRadius * s, shape.yRadius * s);
    return path;
}

QPainterPath smilePath(const QRectF &rect, qreal s)
{
    QPainterPath path;
    auto at = [&](qreal x, qreal y) { return QPointF(rect.left() + x * s, rect.top() + y * s); };
    path.moveTo(at(262, 440));
    // A quadratic curve goes only halfway towards its control point, so the smile's lowest point
    // is at 459, not 478.
    path.quadTo(at(300, 478), at(338, 440));
    return path;
}
} // namespace

bool MenuBarIcon::draw(QPainter *painter, const QRectF &rect, Look look, const QColor &ink)
{
    if (!painter || !painter->isActive())
        return false;
    // The scale comes from the width alone, so `rect` should be square: a taller one stays empty
    // below the figure, and a flatter one is overrun.
    const qreal s = rect.width() / designSize;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (look == Look::monochrome) {
        for (const Shape &tuft : tufts())
            painter->fillPath(shapePath(tuft, rect, s), ink);
        // The face plate is left out here, since in the same ink it would not show against the
        // head.
        painter->fillPath(shapePath(head, rect, s), ink);
        // Clear mode makes pixels transparent whatever the colour, so the eyes and the smile
        // become holes. It needs a target with an alpha channel, and restore() puts the previous
        // mode back.
        painter->setCompositionMode(QPainter::CompositionMode_Clear);
        painter->fillPath(shapePath(leftEye, rect, s), Qt::black);
        painter->fillPath(shapePath(rightEye, rect, s), Qt::black);
        painter->strokePath(smilePath(rect, s), QPen(Qt::black, 22 * s, Qt::SolidLine, Qt::RoundCap));
    } else {
        // The order is back to front: the tufts reach down to 250 and the head starts at 190, so
        // the head hides their lower ends.
        for (const Shape &tuft : tufts())
            painter->fillPath(shapePath(tuft, rect, s), tuft.colour);
        for (const Shape *shape : { &head, &facePlate, &leftEye, &rightEye })
            painter->fillPath(shapePath(*shape, rect, s), shape->colour);
        painter->strokePath(smilePath(rect, s), QPen(peach, 20 * s, Qt::SolidLine, Qt::RoundCap));
    }
    painter->restore();
    return true;
}

bool MenuBarIcon::drawFace(QPainter *painter, const QRectF &rect, bool onDark)
{
    if (!painter || !painter->isActive())
        return false;
    const qreal s = rect.width() / head.rect.width();
    // The full design square is placed so that the head alone spans the width of `rect`. For a
    // width of 230 at the origin, `s` is 0.5 and the square starts at (-35, -95), which brings the
    // head to (0, 0) with a height of 167.5.
    const QRectF square(
        rect.left() - head.rect.x() * s, rect.top() - head.rect.y() * s, designSize * s, designSize * s);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shapePath(head, square, s), head.colour);
    painter->fillPath(shapePath(facePlate, square, s), onDark ? cream : charcoal);
    for (const Shape *eye : { &leftEye, &rightEye })
        painter->fillPath(shapePath(*eye, square, s), onDark ? charcoal : cream);
    painter->strokePath(
        smilePath(square, s), QPen(onDark ? Brand::orange : peach, 20 * s, Qt::SolidLine, Qt::RoundCap));
    painter->restore();
    return true;
}

QImage MenuBarIcon::render(int size, qreal devicePixelRatio, Look look, const QColor &ink)
{
    // A size of 18 at a ratio of 1.5 gives 27 pixels. The minimum of 1 keeps the image from being
    // null, which a painter could not open.
    const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With the ratio set before the painter opens, drawing is in logical units and a square of
    // `size` fills the image.
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    draw(&painter, QRectF(0, 0, size, size), look, ink);
    return image;
}

QIcon MenuBarIcon::image(bool recording, const QColor &ink)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new MenuBarIconEngine(recording ? Look::colour : Look::monochrome, ink));
}

MenuBarIconEngine::MenuBarIconEngine(MenuBarIcon::Look look, const QColor &ink)
    : m_look(look)
    , m_ink(ink)
{ }

void MenuBarIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State)
{
    if (!painter || rect.isEmpty())
        return;
    // Drawn on a layer of its own: the monochrome look erases, which must not reach what lies
    // under the icon.
    const int side = std::min(rect.width(), rect.height());
    // The layer has the target's pixel ratio, so it is not blurred by scaling. In a rectangle of
    // 30 by 20 it is 20 wide and starts 5 from the left.
    const QImage layer
        = MenuBarIcon::render(side, painter->device() ? painter->device()->devicePixelRatioF() : 1.0, m_look, m_ink);
    painter->drawImage(
        QRectF(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side, side), layer);
}

QPixmap MenuBarIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap MenuBarIconEngine::scaledPixmap(const QSize &size, QIcon::Mode, QIcon::State, qreal scale)
{
    // `size` is in device pixels already; the pixmap only carries the scale.
    const int side = std::min(size.width(), size.height());
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the ratio changes. Until then the pixmap's ratio is 1,
        // so the centring offsets are in device pixels.
        QPainter painter(&pixmap);
        painter.drawImage(QPointF((size.width() - side) / 2.0, (size.height() - side) / 2.0),
            MenuBarIcon::render(side, 1.0, m_look, m_ink));
    }
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QList<QSize> MenuBarIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    // Other sizes work too, since scaledPixmap() renders whatever it is asked for.
    return { { 16, 16 }, { 18, 18 }, { 22, 22 }, { 24, 24 }, { 32, 32 }, { 36, 36 }, { 48, 48 }, { 64, 64 } };
}

QIconEngine *MenuBarIconEngine::clone() const
{
    // The look and the ink are the engine's whole state, so a copy made from them draws the same
    // icon.
    return new MenuBarIconEngine(m_look, m_ink);
}

QString MenuBarIconEngine::key() const
{
    return QStringLiteral("TavroMenuBarIcon");
}
