#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

// A box with continuous corners filled with one colour behind its children: either bare, for a
// layout of the caller's own, or with its content inset by the paddings in the column it holds.
// Made with the radius `capsule`, it is a capsule at every size it is given.
class RoundedBox final : public QWidget
{
    Q_OBJECT
public:
    // The radius of a capsule (any negative radius is one): the corners are half the shorter
    // side, taken afresh on every paint, so the box stays a capsule as it is resized.
    static constexpr qreal capsule = -1;

    RoundedBox(const QColor &fill, qreal radius, QWidget *parent = nullptr);
    RoundedBox(const QColor &fill, qreal radius, int horizontalPadding, int verticalPadding, QWidget *parent = nullptr);

    QColor fill() const { return m_fill; }
    // The column of a box made with paddings; none on a bare box.
    QVBoxLayout *column() const;
    // For a box that frames a text field: the box draws the focus ring while `field` has the focus.
    void ringFocusOf(QWidget *field);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
    QWidget *m_focusField = nullptr;
};
