#pragma once

#include <QColor>
#include <QWidget>

// The product name as a mark: "tavro" in `color` followed by an orange ".", heavy, tightly
// tracked. Assistive technology reads it as "Tavro".
class Wordmark final : public QWidget
{
    Q_OBJECT
public:
    Wordmark(qreal size, const QColor &color, QWidget *parent = nullptr);

    QFont markFont() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    QColor m_color;
};
