#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

// The dark rounded stage behind a collection character: a soft navy glow while the character is
// collected, a flat darker panel while it is locked. It has no size of its own and fills the
// frame it is given.
class TavryStage final : public QWidget
{
    Q_OBJECT
public:
    TavryStage(bool unlocked, qreal radius, QWidget *parent = nullptr);

    bool unlocked() const { return m_unlocked; }
    void setUnlocked(bool unlocked);
    qreal radius() const { return m_radius; }

    // The colour a locked character's outline is filled with (#2F3F63).
    static const QColor &silhouette();
    // The flat fill of a locked stage (#1F2B46) and the glow's centre colour (#3B517E).
    static const QColor &lockedFill();
    static const QColor &glowCentre();
    // Paints the stage into `frame`; the share card and the celebration card use it too.
    static void paint(QPainter &painter, const QRectF &frame, bool unlocked, qreal radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_unlocked;
    qreal m_radius;
};
