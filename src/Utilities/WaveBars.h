#pragma once

#include "Utilities/Animation.h"

#include <QColor>
#include <QList>
#include <QWidget>

// The level meter: one capsule per level, centred in a row `height` high. A level of 0 or less
// draws 14 % of the height, 1 or more the full height, and no bar is shorter than it is wide.
// Changes of the levels ease out over 0.12 s. Decorative: assistive technology skips it.
class WaveBars final : public QWidget
{
    Q_OBJECT
public:
    WaveBars(const QList<double> &levels, const QColor &color, qreal height, qreal barWidth, qreal spacing,
        QWidget *parent = nullptr);

    void setLevels(const QList<double> &levels);
    QList<double> levels() const { return m_levels; }

    // The height of a bar for `level`.
    static qreal barHeight(double level, qreal height, qreal barWidth);
    // The bars as drawn now, left to right.
    QList<QRectF> barRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<double> m_levels;
    QList<AnimatedValue *> m_heights;
    QColor m_color;
    qreal m_height;
    qreal m_barWidth;
    qreal m_spacing;
};
