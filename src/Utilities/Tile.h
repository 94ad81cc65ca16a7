#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A white ring that decorates a tile: a circle `size` across, stroked `width` wide inside its
// bounds, placed at `alignment` in the tile and pushed `bleed` outward from it, so that the tile's
// rounded edge cuts it off.
struct TileRing
{
    qreal size = 0;
    qreal width = 0;
    qreal opacity = 0;
    Qt::Alignment alignment = Qt::AlignCenter;
    qreal bleed = 0;
};

// A card: `content` padded on every side and placed at the top leading corner, on `bg`, under an
// optional ring, clipped to a rounded rectangle of radius 24. Text in the card defaults to `fg`.
class Tile final : public QWidget
{
    Q_OBJECT
public:
    Tile(const QColor &bg, const QColor &fg, qreal padding, const std::optional<TileRing> &ring, QWidget *content,
        QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // Lets the content fill the whole tile inside the padding, in both directions, instead of
    // keeping its own size at the top leading corner.
    void setContentFills(bool fills);
    // The ring's square frame in the tile's coordinates (before clipping).
    std::optional<QRectF> ringFrame() const;
    static constexpr qreal cornerRadius = 24;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_bg;
    std::optional<TileRing> m_ring;
    QWidget *m_content;
};
