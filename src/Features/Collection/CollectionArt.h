#pragma once

#include "Models/Milestone.h"

#include <QImage>
#include <QWidget>

class QPainter;

// One collection character's picture: in colour once collected, else the flat outline of the
// picture in the stage's silhouette colour. A character without a picture of its own shows the
// full mascot. Scaled to fit, keeping its proportions, `inset` in from every edge.
class CollectionArt final : public QWidget
{
    Q_OBJECT
public:
    CollectionArt(const Milestone::Character &character, bool unlocked, qreal inset = 0, QWidget *parent = nullptr);

    const Milestone::Character &character() const { return m_character; }
    bool unlocked() const { return m_unlocked; }
    qreal inset() const { return m_inset; }
    void set(const Milestone::Character &character, bool unlocked);

    // What assistive technology reads: "<name>, <look>", or "Locked Tavry" (a locked
    // character's name and look are never spoken).
    static QString accessibleLabel(const Milestone::Character &character, bool unlocked);
    // Paints the picture into `frame` less `inset`. Cards, the share card and the celebration use
    // it, so every place draws a character the same way.
    static void paint(
        QPainter &painter, const QRectF &frame, const Milestone::Character &character, bool unlocked, qreal inset = 0);
    // The picture alone, `size` points at `devicePixelRatio`, on a clear background.
    static QImage picture(
        const Milestone::Character &character, bool unlocked, const QSize &size, qreal devicePixelRatio);

    // `image` with its colours dropped: every pixel keeps its opacity and takes the stage's
    // silhouette colour.
    static QImage silhouette(QImage image);
    // The picture resource drawn for `id`: "tavry-<id>" when there is one, else the full mascot.
    static QString resourcePath(const QString &id);
    // The full mascot, the picture of any character without one of its own.
    static QString fallbackPath();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Milestone::Character m_character;
    bool m_unlocked;
    qreal m_inset;
};
