/*
 * Draws the rounded backdrop behind a character as a radial glow or a flat fill. The widget holds
 * just the state and the corner radius; its paint event hands both to the static paint, which
 * needs no widget, so another painter can draw the same stage.
 */
#include "Features/Collection/TavryStage.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/ContinuousCorners.h"

#include <QPainter>
#include <QRadialGradient>

TavryStage::TavryStage(bool unlocked, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_unlocked(unlocked)
    , m_radius(radius)
{
    Accessibility::hide(this);
}

void TavryStage::setUnlocked(bool unlocked)
{
    if (m_unlocked == unlocked)
        return;
    m_unlocked = unlocked;
    update();
}

const QColor &TavryStage::silhouette()
{
    // The colour is created on the first call and never deleted, so the reference stays valid even
    // while other statics are destroyed at exit.
    static const QColor &colour = *new QColor(QColor::fromRgb(47, 63, 99));
    return colour;
}

const QColor &TavryStage::lockedFill()
{
    static const QColor &colour = *new QColor(QColor::fromRgb(31, 43, 70));
    return colour;
}

const QColor &TavryStage::glowCentre()
{
    static const QColor &colour = *new QColor(QColor::fromRgb(59, 81, 126));
    return colour;
}

void TavryStage::paint(QPainter &painter, const QRectF &frame, bool unlocked, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (unlocked) {
        // The glow runs from radius 8 to 280 points around the centre; past 280 it is plain navy.
        constexpr qreal start = 8;
        constexpr qreal end = 280;
        QRadialGradient glow(frame.center(), end);
        glow.setColorAt(0, glowCentre());
        // Stops are fractions of the end radius: 8 / 280 is about 0.029, so the innermost 8 points
        // keep the centre colour before the blend begins.
        glow.setColorAt(start / end, glowCentre());
        glow.setColorAt(1, Brand::navy);
        glow.setSpread(QGradient::PadSpread);
        painter.setBrush(glow);
    } else {
        painter.setBrush(lockedFill());
    }
    painter.drawPath(ContinuousCorners::roundedRect(frame, radius));
    painter.restore();
}

void TavryStage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_unlocked, m_radius);
}
