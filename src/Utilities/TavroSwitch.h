#pragma once

#include "Utilities/Animation.h"

#include <QAbstractButton>

// The screens' capsule on/off switch, drawn in the brand colours: the capsule fills with ink when
// on and with the off colour otherwise, while its white knob slides to the trailing end. A
// checkable button: Space toggles it, the keyboard focus shows as the shared focus ring, and
// assistive technology reads it as one toggle named `title` (not drawn) whose value is "On" or
// "Off". The owner stores the setting; the switch shows what it is given.
class TavroSwitch final : public QAbstractButton
{
    Q_OBJECT
public:
    // The settings panes' switch (46 by 28), or the smaller one of the compact rows (38 by 22).
    enum class Size { regular, small };

    explicit TavroSwitch(const QString &title, Size size = Size::regular, QWidget *parent = nullptr);

    Size switchSize() const { return m_size; }
    // How long a click takes to slide the knob across.
    int slideDurationMs() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the knob stands: 0 at the leading end (off), 1 at the trailing end (on).
    qreal knobPosition() const { return m_knob.value(); }
    // "On" or "Off".
    QString valueText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    bool hitButton(const QPoint &pos) const override;

private:
    Size m_size;
    AnimatedValue m_knob;
};
