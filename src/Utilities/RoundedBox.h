#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

// A box with continuous corners filled with one colour (a capsule when the radius is negative),
// its content inset by the paddings in the column it holds.
class RoundedBox final : public QWidget
{
    Q_OBJECT
public:
    RoundedBox(const QColor &fill, qreal radius, int horizontalPadding, int verticalPadding, QWidget *parent = nullptr);

    QColor fill() const { return m_fill; }
    QVBoxLayout *column() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
};
