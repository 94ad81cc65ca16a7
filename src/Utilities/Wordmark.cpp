/*
 * Draws a two-colour text mark and sizes its widget to fit. The size hint and the painting both
 * measure with markFont(), so a change to the font reaches both.
 */
#include "Utilities/Wordmark.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"

#include <QPainter>

#include <cmath>

namespace {
const QString name = QStringLiteral("tavro");
const QString dot = QStringLiteral(".");
} // namespace

Wordmark::Wordmark(qreal size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_color(color)
{
    Accessibility::install();
    setAccessibleName(QStringLiteral("Tavro"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont Wordmark::markFont() const
{
    return kfont(m_size, BrandFont::heavy, -0.05);
}

QSize Wordmark::sizeHint() const
{
    const QFontMetricsF fm(markFont());
    // Rounded up: a text 61.2 wide gets 62, where 61 would cut its edge.
    return QSize(int(std::ceil(fm.horizontalAdvance(name + dot))), int(std::ceil(fm.height())));
}

void Wordmark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(markFont());
    const QFontMetricsF fm(markFont());
    const qreal baseline = (height() - fm.height()) / 2 + fm.ascent();
    p.setPen(m_color);
    p.drawText(QPointF(0, baseline), name);
    p.setPen(Brand::orange);
    p.drawText(QPointF(fm.horizontalAdvance(name), baseline), dot);
}
