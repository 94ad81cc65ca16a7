#pragma once

#include <QColor>
#include <QList>
#include <QSizeF>

class QPainter;
class QPointF;
class QRandomGenerator;

// The burst of paper pieces over a newly unlocked character: 44 small rounded rectangles that
// fly out from one point, spinning and fading, each after its own short delay.
namespace Confetti {

struct Piece
{
    int id = 0; // its index, 0 … 43
    QColor color;
    QSizeF size; // width 5 … 9, height 8 … 14, whole points
    double endX = 0; // -200 … 200: horizontal travel from the emitter
    double endY = 0; // -230 … 260: vertical travel, downward positive
    double spin = 0; // -540 … 540 degrees reached at the end
    double delay = 0; // 0 … 0.25 s before the piece starts

    friend bool operator==(const Piece &, const Piece &) = default;
};

inline constexpr int count = 44;
// How long each piece travels, after its delay.
inline constexpr double flightSeconds = 1.8;

// The six colours, taken in turn by index.
const QList<QColor> &palette();
// A new burst, drawn from `random` (the system's generator when none is given).
QList<Piece> make(QRandomGenerator *random = nullptr);
// Paints the burst `elapsed` seconds after it started, every piece around `emitter`.
void paint(QPainter &painter, const QPointF &emitter, const QList<Piece> &pieces, double elapsed);
// Whether every piece has landed (and faded) by `elapsed`.
bool isOver(const QList<Piece> &pieces, double elapsed);

} // namespace Confetti
