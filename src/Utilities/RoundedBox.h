#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

// A box with continuous corners filled with one colour (a capsule when the radius is negative)
// behind its children: either bare, for a layout of the caller's own, or with its content inset by
// the paddings in the column it holds.
class RoundedBox final : public QWidget
{
    Q_OBJECT
public:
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
