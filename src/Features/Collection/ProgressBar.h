#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

// A thin capsule showing how far the user is toward the next milestone: an orange fill over a
// track, never narrower than a short stub so that 0 still shows where the bar starts.
class ProgressBar final : public QWidget
{
    Q_OBJECT
public:
    ProgressBar(double value, const QColor &track, QWidget *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    QColor track() const { return m_track; }

    static constexpr qreal height = 7;
    static constexpr qreal minimumFill = 8;
    // The fill's width on a bar `width` wide: the value clamped to 0…1 (anything else, NaN
    // included, counts as 0), never below the stub.
    static qreal fillWidth(qreal width, double value);
    static void paint(QPainter &painter, const QRectF &frame, double value, const QColor &track);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value;
    QColor m_track;
};
