#pragma once

#include <QColor>
#include <QWidget>

// A small filled circle that tells a state by its colour (listening, active, not active).
// Decorative: the text beside it says the same.
class StatusDot final : public QWidget
{
    Q_OBJECT
public:
    StatusDot(qreal diameter, const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
