/*
 * Turns levels into bar heights held by one AnimatedValue per bar, and paints the capsules from
 * those values as they stand at that moment. setLevels is the single way in, used by the
 * constructor too, and either rebuilds the bars or sends the existing ones to new heights.
 * barRects() and sizeHint() compute the same total width, so the row fits the size it asks for.
 */
#include "Utilities/WaveBars.h"

#include "Utilities/Accessibility.h"
#include "Utilities/ContinuousCorners.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int levelDurationMs = 120;
}

WaveBars::WaveBars(
    const QList<double> &levels, const QColor &color, qreal height, qreal barWidth, qreal spacing, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_height(height)
    , m_barWidth(barWidth)
    , m_spacing(spacing)
{
    Accessibility::hide(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLevels(levels);
}

qreal WaveBars::barHeight(double level, qreal height, qreal barWidth)
{
    // At height 20 and bar width 3, level 0.5 gives 20 * (0.14 + 0.43) = 11.4, while level 0 gives
    // 2.8 and is raised to 3.
    const double f = level <= 0 ? 0.14 : 0.14 + 0.86 * std::min(level, 1.0);
    return std::max(barWidth, height * f);
}

void WaveBars::setLevels(const QList<double> &levels)
{
    if (levels.size() != m_heights.size()) {
        // A new number of bars starts where it stands; only the heights of existing bars glide.
        qDeleteAll(m_heights);
        m_heights.clear();
        for (double level : levels)
            m_heights << new AnimatedValue(barHeight(level, m_height, m_barWidth), this);
        // The width depends on the number of bars, so the layout has to ask for the size hint
        // again.
        updateGeometry();
    } else {
        for (int i = 0; i < levels.size(); ++i)
            m_heights.at(i)->animateTo(barHeight(levels.at(i), m_height, m_barWidth), levelDurationMs);
    }
    // Holds the levels as given, so levels() reports the target even while the bars are still
    // gliding.
    m_levels = levels;
    update();
}

QList<QRectF> WaveBars::barRects() const
{
    QList<QRectF> rects;
    // There is one gap fewer than bars, and the max keeps an empty row from counting -1 gaps.
    // Three bars of width 4 with spacing 2 take 16, so in a width of 20 the first starts at x = 2.
    const qreal total = m_heights.size() * m_barWidth + std::max<qsizetype>(0, m_heights.size() - 1) * m_spacing;
    qreal x = (width() - total) / 2;
    for (const AnimatedValue *h : m_heights) {
        const qreal barHeight = h->value();
        rects << QRectF(x, (height() - barHeight) / 2, m_barWidth, barHeight);
        x += m_barWidth + m_spacing;
    }
    return rects;
}

QSize WaveBars::sizeHint() const
{
    const qsizetype n = m_heights.size();
    const qreal total = n * m_barWidth + std::max<qsizetype>(0, n - 1) * m_spacing;
    return QSize(int(std::ceil(total)), int(std::ceil(m_height)));
}

void WaveBars::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (const QRectF &bar : barRects())
        p.fillPath(ContinuousCorners::capsule(bar), m_color);
}
