#pragma once

#include "Utilities/Animation.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class BrandLabel;

// The desktop's own small on/off switch: a capsule that fills with `tint` when on, its knob
// sliding to the trailing end. A checkable button: Space toggles it, and assistive technology
// reads it as a check box with its state.
class ToggleSwitch final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(const QColor &tint, QWidget *parent = nullptr);

    static constexpr QSize switchSize { 38, 22 };
    QSize sizeHint() const override { return switchSize; }
    QSize minimumSizeHint() const override { return switchSize; }
    // Where the knob stands: 0 at the leading end (off), 1 at the trailing end (on).
    qreal knobPosition() const { return m_knob.value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    QColor m_tint;
    AnimatedValue m_knob;
};

// An on/off row: a bold title over an optional muted detail on the leading side, and a switch
// at the trailing end that writes the setting at once (isOnChanged). The switch carries the
// title as its accessible name.
class ToggleRow final : public QWidget
{
    Q_OBJECT
public:
    ToggleRow(const QString &title, const std::optional<QString> &detail, bool isOn, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    bool isOn() const;
    void setOn(bool on);
    ToggleSwitch *toggle() const { return m_switch; }
    BrandLabel *detailLabel() const { return m_detail; }

Q_SIGNALS:
    void isOnChanged(bool on);

private:
    QString m_title;
    BrandLabel *m_detail = nullptr;
    ToggleSwitch *m_switch;
};
