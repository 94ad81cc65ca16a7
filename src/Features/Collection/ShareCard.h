#pragma once

#include "Features/Collection/ShareCardContent.h"
#include "Models/Milestone.h"

#include <QImage>
#include <QList>
#include <QWidget>

class OverlayText;

// Small orange sound bars, each a capsule as high as the frame, squashed about its centre to its
// fraction of that height.
class SoundBars final : public QWidget
{
    Q_OBJECT
public:
    explicit SoundBars(const QList<qreal> &heights, QWidget *parent = nullptr);

    QList<qreal> heights() const { return m_heights; }
    static constexpr qreal barWidth = 4;
    static constexpr qreal spacing = 3;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<qreal> m_heights;
};

// The image people share when they collect a character: the wordmark, a three-line headline,
// a strip of sound bars, a footer line and the character, 1200 × 630 points. It is never shown
// on screen, only rendered (renderShareCard).
class ShareCard final : public QWidget
{
    Q_OBJECT
public:
    ShareCard(const Milestone::Character &character, const ShareCardContent &content, QWidget *parent = nullptr);

    static constexpr QSize size { 1200, 630 };
    static constexpr qreal textColumnWidth = 576;
    // The heights the card's sound strip always shows.
    static const QList<qreal> &barHeights();
    // The headline's size for a highlight of this many characters: 76, 62 from 19, 50 from 31.
    static qreal headlineSize(const QString &highlight);

    OverlayText *highlightText() const { return m_highlight; }
    OverlayText *footerText() const { return m_footer; }
    SoundBars *soundBars() const { return m_bars; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OverlayText *m_highlight;
    OverlayText *m_footer;
    SoundBars *m_bars;
};

// Draws the share card of `character` with `content` at the painter's origin, 1200 × 630 points.
void paintShareCard(QPainter &painter, const Milestone::Character &character, const ShareCardContent &content);
// The card at twice its size in points: 2400 × 1260 pixels, device pixel ratio 2. Null when the
// image cannot be made.
QImage renderShareCard(const Milestone::Character &character, const ShareCardContent &content);
