#include "Utilities/ToggleRow.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr qreal knobInset = 2;
constexpr int slideDurationMs = 150;
} // namespace

ToggleSwitch::ToggleSwitch(const QColor &tint, QWidget *parent)
    : QAbstractButton(parent)
    , m_tint(tint)
    , m_knob(0, this)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::checkStateSet()
{
    // Set from outside (the setting changed elsewhere): no slide.
    m_knob.jumpTo(isChecked() ? 1 : 0);
    update();
}

void ToggleSwitch::nextCheckState()
{
    const qreal from = m_knob.value();
    QAbstractButton::nextCheckState(); // jumps the knob through checkStateSet
    m_knob.jumpTo(from);
    m_knob.animateTo(isChecked() ? 1 : 0, slideDurationMs);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF(0, 0), QSizeF(switchSize));
    const qreal on = m_knob.value();
    // The fill blends from the off colour to the tint as the knob travels.
    const QColor off = Brand::switchOff;
    const QColor fill = QColor::fromRgbF(float(off.redF() + (m_tint.redF() - off.redF()) * on),
        float(off.greenF() + (m_tint.greenF() - off.greenF()) * on),
        float(off.blueF() + (m_tint.blueF() - off.blueF()) * on));
    p.fillPath(ContinuousCorners::capsule(track), fill);
    const qreal knob = track.height() - 2 * knobInset;
    const qreal travel = track.width() - knob - 2 * knobInset;
    const QRectF knobRect(knobInset + travel * on, knobInset, knob, knob);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.18f));
    p.drawEllipse(knobRect.translated(0, 0.5));
    p.setBrush(Brand::white);
    p.drawEllipse(knobRect);
    if (hasFocus()) {
        // Outside the track, so it shows in both states.
        p.setPen(QPen(Brand::withOpacity(m_tint, 0.5), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ContinuousCorners::capsule(track.adjusted(1, 1, -1, -1)));
    }
}

ToggleRow::ToggleRow(const QString &title, const std::optional<QString> &detail, bool isOn, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_switch(new ToggleSwitch(Brand::ink, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new BrandLabel(title, 13, BrandFont::bold, 0, std::nullopt, this));
    if (detail) {
        m_detail = new BrandLabel(*detail, 11, BrandFont::regular, 0, Brand::muted, this);
        texts->addWidget(m_detail);
    }
    row->addLayout(texts);
    row->addSpacing(8);
    row->addStretch(1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_switch->setAccessibleName(title);
    m_switch->setChecked(isOn);
    connect(m_switch, &QAbstractButton::toggled, this, &ToggleRow::isOnChanged);
}

bool ToggleRow::isOn() const
{
    return m_switch->isChecked();
}

void ToggleRow::setOn(bool on)
{
    m_switch->setChecked(on);
}
