#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small circular progress indicator: a three-quarter ring in one colour turning once a second
// while it is shown. Follows the animation clock, so a pinned clock holds it still. Decorative:
// the control it sits in says what is going on.
class Spinner final : public QWidget
{
    Q_OBJECT
public:
    Spinner(qreal diameter, const QColor &color, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // The ring's start, in degrees, at the animation clock's time now.
    qreal angle() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal m_diameter;
    QColor m_color;
    QTimer m_frames;
};
