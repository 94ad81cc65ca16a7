#pragma once

#include <QRectF>

class QPainter;
class QWidget;

// The one keyboard focus ring of every control: a 2 px ink line along the inside of the
// control's own edge with a 2 px white line inside it. One of the two always stands out, on a
// white or paper control and on an ink, orange or coloured one alike, and the control keeps its
// size. Whatever a control draws inside (its text, its symbols) stays `clearance` away from the
// edge, so the ring never runs over it.
namespace FocusRing {

constexpr qreal lineWidth = 2;
// How far the ring reaches in from the control's edge.
constexpr qreal depth = 2 * lineWidth;
// How far a control's content keeps from its edge, so that the ring and the content never meet.
constexpr int clearance = 6;

// The ring inside the capsule (or circle) that fills `capsuleRect`.
void paintCapsule(QPainter &painter, const QRectF &capsuleRect);
// The ring inside a rounded rectangle with continuous corners of `radius`.
void paintRounded(QPainter &painter, const QRectF &rect, qreal radius);

// For a text field that lies inside a shape drawn by `frame` (which draws the ring while the
// field has the focus): `frame` is redrawn whenever `field` gains or loses the focus.
void follow(QWidget *field, QWidget *frame);
// How far the ring of a field with no shape of its own reaches out from the field's sides: its
// depth and the clearance the field's text keeps from it; above and below, the text's line keeps
// room of its own, and the ring reaches out by `clearance`.
constexpr int surroundReach = int(depth) + clearance;

// For a text field with no shape of its own (plain text on a tile): the ring runs round it, clear
// of its text, while it has the focus. The field keeps `surroundReach` free at its sides and
// `clearance` above and below, inside its parent.
void surround(QWidget *field);
// The widget whose edge the ring of `control` runs along: the frame it follows, the band round it,
// or the control itself.
QWidget *drawnOn(QWidget *control);

} // namespace FocusRing
