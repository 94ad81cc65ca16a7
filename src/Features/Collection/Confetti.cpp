/*
 * Builds a burst of randomly varied pieces once, then draws it purely from the time elapsed.
 * make() fixes a piece's size, end offset, spin and delay; paint() and isOver() read that list
 * without changing it, so the caller keeps both the list and the clock. No position is carried
 * from frame to frame, so frames may be skipped or repeated without altering the flight.
 */
#include "Features/Collection/Confetti.h"

#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/ContinuousCorners.h"

#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>

namespace {
double between(QRandomGenerator &random, double low, double high)
{
    return low + random.generateDouble() * (high - low);
}
} // namespace

const QList<QColor> &Confetti::palette()
{
    // Allocated once and not freed, so no destructor runs at program exit.
    static const QList<QColor> &colours = *new QList<QColor> { Brand::orange, Brand::peach, Brand::leaf, Brand::navy,
        Brand::violet, QColor::fromRgb(246, 195, 67) };
    return colours;
}

QList<Confetti::Piece> Confetti::make(QRandomGenerator *random)
{
    QRandomGenerator &source = random ? *random : *QRandomGenerator::global();
    QList<Piece> pieces;
    pieces.reserve(count);
    for (int i = 0; i < count; ++i) {
        Piece piece;
        piece.id = i;
        // 44 pieces over six colours: the first two colours get eight pieces, the other four
        // seven.
        piece.color = palette().at(i % palette().size());
        // The upper bound of bounded() is exclusive. A seeded generator repeats a burst only while
        // the draws below keep their order.
        const int width = int(source.bounded(5, 10));
        const int height = int(source.bounded(8, 15));
        piece.size = QSizeF(width, height);
        piece.endX = between(source, -200, 200);
        piece.endY = between(source, -230, 260);
        piece.spin = between(source, -540, 540);
        piece.delay = between(source, 0, 0.25);
        pieces.append(piece);
    }
    return pieces;
}

void Confetti::paint(QPainter &painter, const QPointF &emitter, const QList<Piece> &pieces, double elapsed)
{
    static const QEasingCurve &curve = *new QEasingCurve(AnimatedValue::easeOut());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Piece &piece : pieces) {
        // With a delay of 0.2 s, t stays 0 until then and is (1.1 - 0.2) / 1.8 = 0.5 at 1.1 s.
        const double t = std::clamp((elapsed - piece.delay) / flightSeconds, 0.0, 1.0);
        const double eased = curve.valueForProgress(t);
        const double opacity = 1.0 - eased;
        if (opacity <= 0)
            continue;
        // From 10 points below the emitter to the piece's end offset.
        const QPointF at = emitter + QPointF(piece.endX * eased, 10 + (piece.endY - 10) * eased);
        painter.save();
        painter.translate(at);
        painter.rotate(piece.spin * eased);
        painter.setOpacity(opacity);
        const QRectF rect(-piece.size.width() / 2, -piece.size.height() / 2, piece.size.width(), piece.size.height());
        painter.fillPath(ContinuousCorners::roundedRect(rect, 2), piece.color);
        painter.restore();
    }
    painter.restore();
}

bool Confetti::isOver(const QList<Piece> &pieces, double elapsed)
{
    // An empty list counts as over at once. Delays stay within 0.25 s, so a burst from make() is
    // over by 2.05 s.
    return std::all_of(
        pieces.begin(), pieces.end(), [elapsed](const Piece &piece) { return elapsed >= piece.delay + flightSeconds; });
}
