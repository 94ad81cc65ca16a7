/*
 * Lays out one content widget in a padded column and paints the card behind it. The constructor
 * fixes the column's order, content and then a stretch, and setContentFills relies on those two
 * positions. Painting asks ringFrame() for the circle's place on every pass, so the ring follows
 * the tile's size.
 */
#include "Utilities/Tile.h"

#include "Utilities/Brand.h"
#include "Utilities/ContinuousCorners.h"

#include <QPainter>
#include <QVBoxLayout>

Tile::Tile(const QColor &bg, const QColor &fg, qreal padding, const std::optional<TileRing> &ring, QWidget *content,
    QWidget *parent)
    : QWidget(parent)
    , m_bg(bg)
    , m_ring(ring)
    , m_content(content)
{
    QPalette palette = this->palette();
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(role, fg);
    setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    const int p = qRound(padding);
    layout->setContentsMargins(p, p, p, p);
    if (content)
        layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void Tile::setContentFills(bool fills)
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Without content the stretch is the layout's only item, at index 0, so the indexes below
    // would be wrong.
    if (!m_content)
        return;
    column->setAlignment(m_content, fills ? Qt::Alignment() : (Qt::AlignLeft | Qt::AlignTop));
    // The content, then the spacer below it.
    column->setStretch(0, fills ? 1 : 0);
    column->setStretch(1, fills ? 0 : 1);
}

std::optional<QRectF> Tile::ringFrame() const
{
    if (!m_ring)
        return std::nullopt;
    // Each axis starts centred, and an edge flag replaces it; bleed has no effect on a centred
    // axis. In a 200 by 100 tile, a ring of size 80 and bleed 20 at the top right gets x = 200 -
    // 80 + 20 = 140 and y = -20.
    const TileRing &ring = *m_ring;
    const QRectF bounds(rect());
    qreal x = bounds.center().x() - ring.size / 2;
    qreal y = bounds.center().y() - ring.size / 2;
    if (ring.alignment & Qt::AlignLeft)
        x = bounds.left() - ring.bleed;
    else if (ring.alignment & Qt::AlignRight)
        x = bounds.right() - ring.size + ring.bleed;
    if (ring.alignment & Qt::AlignTop)
        y = bounds.top() - ring.bleed;
    else if (ring.alignment & Qt::AlignBottom)
        y = bounds.bottom() - ring.size + ring.bleed;
    return QRectF(x, y, ring.size, ring.size);
}

void Tile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before the fill and the ring, so the rounded edge cuts both.
    p.setClipPath(ContinuousCorners::roundedRect(QRectF(rect()), cornerRadius));
    p.fillRect(rect(), m_bg);
    if (const auto frame = ringFrame()) {
        // Stroked inside its bounds: the line does not grow the circle.
        const qreal w = m_ring->width;
        p.setPen(QPen(Brand::withOpacity(Brand::white, m_ring->opacity), w));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(frame->adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
}
