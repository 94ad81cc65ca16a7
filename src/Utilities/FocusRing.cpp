#include "Utilities/FocusRing.h"

#include "Utilities/Brand.h"
#include "Utilities/ContinuousCorners.h"

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace {

// Each line is stroked along the middle of its band, so that it ends exactly at the band's
// edges and pixel-aligned edges stay crisp.
void paintLines(QPainter &painter, const std::function<QPainterPath(qreal)> &shapeInsetBy)
{
    using namespace FocusRing;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Brand::ink, lineWidth));
    painter.drawPath(shapeInsetBy(lineWidth / 2));
    painter.setPen(QPen(Brand::white, lineWidth));
    painter.drawPath(shapeInsetBy(lineWidth * 1.5));
    painter.restore();
}

class FocusFollower final : public QObject
{
public:
    FocusFollower(QWidget *field, QWidget *frame)
        : QObject(field)
        , m_frame(frame)
    {
        field->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && m_frame)
            m_frame->update();
        return false;
    }

private:
    QPointer<QWidget> m_frame;
};

// Lies under its field, `surroundReach` wider at each side and `clearance` taller above and
// below, and draws the ring while the field has the focus; the field's own background is clear,
// so the ring shows round the field as round any other field, apart from its text.
class Surround final : public QWidget
{
public:
    explicit Surround(QWidget *field)
        : QWidget(field->parentWidget())
        , m_field(field)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        field->installEventFilter(this);
        place();
        stackUnder(field);
        show();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            update();
            break;
        default:
            break;
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_field || !m_field->hasFocus())
            return;
        QPainter painter(this);
        FocusRing::paintRounded(painter, QRectF(rect()), 10);
    }

private:
    void place()
    {
        if (!m_field)
            return;
        const int x = FocusRing::surroundReach;
        const int y = FocusRing::clearance;
        setGeometry(m_field->geometry().adjusted(-x, -y, x, y));
        setVisible(m_field->isVisible());
        stackUnder(m_field);
    }

    QPointer<QWidget> m_field;
};

} // namespace

void FocusRing::paintCapsule(QPainter &painter, const QRectF &capsuleRect)
{
    paintLines(painter,
        [&](qreal inset) { return ContinuousCorners::capsule(capsuleRect.adjusted(inset, inset, -inset, -inset)); });
}

void FocusRing::paintRounded(QPainter &painter, const QRectF &rect, qreal radius)
{
    paintLines(painter, [&](qreal inset) {
        return ContinuousCorners::roundedRect(
            rect.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, radius - inset));
    });
}

namespace {
constexpr char drawnOnProperty[] = "focusRingDrawnOn";
} // namespace

void FocusRing::follow(QWidget *field, QWidget *frame)
{
    new FocusFollower(field, frame);
    field->setProperty(drawnOnProperty, QVariant::fromValue(QPointer<QWidget>(frame)));
}

void FocusRing::surround(QWidget *field)
{
    field->setProperty(drawnOnProperty, QVariant::fromValue(QPointer<QWidget>(new Surround(field))));
}

QWidget *FocusRing::drawnOn(QWidget *control)
{
    const QPointer<QWidget> owner = control->property(drawnOnProperty).value<QPointer<QWidget>>();
    return owner ? owner.data() : control;
}
