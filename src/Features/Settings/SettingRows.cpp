#include "Features/Settings/SettingRows.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/Symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr qreal knobSize = 22;
constexpr qreal knobInset = 3;

// The switch as one toggle element whose value reads "On" or "Off".
class TavroSwitchAccessible final : public QAccessibleWidget
{
public:
    explicit TavroSwitchAccessible(TavroSwitch *toggle)
        : QAccessibleWidget(toggle, QAccessible::CheckBox)
    { }
    TavroSwitch *toggle() const { return static_cast<TavroSwitch *>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return toggle()->valueText();
        if (t == QAccessible::Name)
            return toggle()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = toggle()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return { toggleAction(), pressAction() }; }
    void doAction(const QString &action) override
    {
        if (action == toggleAction() || action == pressAction())
            toggle()->click();
    }
};

QAccessibleInterface *switchFactory(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("TavroSwitch"))
        return new TavroSwitchAccessible(static_cast<TavroSwitch *>(object));
    return nullptr;
}

void installSwitchAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(switchFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

// --- TavroSwitch ---

TavroSwitch::TavroSwitch(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , m_knob(0, this)
{
    installSwitchAccessibility();
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
}

QString TavroSwitch::valueText() const
{
    return isChecked() ? QStringLiteral("On") : QStringLiteral("Off");
}

void TavroSwitch::checkStateSet()
{
    // Set from outside (the setting changed elsewhere): no slide.
    m_knob.jumpTo(isChecked() ? 1 : 0);
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, valueText());
        QAccessible::updateAccessibility(&event);
    }
}

void TavroSwitch::nextCheckState()
{
    const qreal from = m_knob.value();
    QAbstractButton::nextCheckState(); // jumps the knob through checkStateSet
    m_knob.jumpTo(from);
    m_knob.animateTo(isChecked() ? 1 : 0, slideDurationMs);
}

bool TavroSwitch::hitButton(const QPoint &pos) const
{
    return ContinuousCorners::capsule(QRectF(QPointF(0, 0), QSizeF(switchSize))).contains(pos);
}

void TavroSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF(0, 0), QSizeF(switchSize));
    const qreal on = m_knob.value();
    // The fill and the knob change together.
    const QColor off = Brand::switchOff;
    const QColor tint = Brand::ink;
    const QColor fill = QColor::fromRgbF(float(off.redF() + (tint.redF() - off.redF()) * on),
        float(off.greenF() + (tint.greenF() - off.greenF()) * on),
        float(off.blueF() + (tint.blueF() - off.blueF()) * on));
    p.fillPath(ContinuousCorners::capsule(track), fill);
    const qreal travel = track.width() - knobSize - 2 * knobInset;
    const QRectF knob(knobInset + travel * on, knobInset, knobSize, knobSize);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.25f));
    p.drawEllipse(knob.translated(0, 1).adjusted(-0.75, -0.75, 0.75, 0.75));
    p.setBrush(Brand::white);
    p.drawEllipse(knob);
    if (hasFocus())
        FocusRing::paintCapsule(p, track, Brand::orange);
}

// --- SettingRow ---

SettingRow::SettingRow(const QString &title, const std::optional<QString> &detail, bool isOn, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_switch(new TavroSwitch(title, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 16, 0, 16);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new BrandLabel(title, 15, BrandFont::bold, 0, std::nullopt, this));
    if (detail) {
        m_detail = BrandLabel::wrapping(*detail, 13, BrandFont::regular, 0, Brand::muted, this);
        texts->addWidget(m_detail);
    }
    row->addLayout(texts, 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_switch->setChecked(isOn);
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool checked) { Q_EMIT toggled(checked); });
}

bool SettingRow::isOn() const
{
    return m_switch->isChecked();
}

void SettingRow::setOn(bool on)
{
    if (m_switch->isChecked() == on)
        return;
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(on);
}

void SettingRow::setDetail(const QString &detail)
{
    if (m_detail)
        m_detail->setText(detail);
}

// --- SidebarRow ---

namespace {
constexpr qreal titleSize = 14;
constexpr qreal symbolColumn = 22;
constexpr int rowSpacing = 11;
constexpr int horizontalInset = 12;
constexpr int verticalInset = 10;
constexpr qreal cornerRadius = 14;
} // namespace

SidebarRow::SidebarRow(SettingsSection section, bool selected, QWidget *parent)
    : QAbstractButton(parent)
    , m_section(section)
{
    Accessibility::selectedWhenChecked(this);
    setCheckable(true);
    setChecked(selected);
    setText(SettingsSections::title(section));
    setAccessibleName(text());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QFont SidebarRow::titleFont() const
{
    const qreal available = width() - 2 * horizontalInset - symbolColumn - rowSpacing - 4;
    QFont font = kfont(titleSize, BrandFont::bold, 0);
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text());
    if (natural <= available || available <= 0)
        return font;
    const qreal scale = std::max(0.85, available / natural);
    return kfont(titleSize * scale, BrandFont::bold, 0);
}

QSize SidebarRow::sizeHint() const
{
    const QFontMetrics metrics(kfont(titleSize, BrandFont::bold, 0));
    const int height = std::max(metrics.height(), int(symbolColumn)) + 2 * verticalInset;
    const int width = 2 * horizontalInset + int(symbolColumn) + rowSpacing + metrics.horizontalAdvance(text()) + 4;
    return { width, height };
}

QSize SidebarRow::minimumSizeHint() const
{
    return { 2 * horizontalInset + int(symbolColumn) + rowSpacing + 24, sizeHint().height() };
}

void SidebarRow::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const bool selected = isSelected();
    if (selected)
        p.fillPath(ContinuousCorners::roundedRect(bounds, cornerRadius), Brand::orange);
    else if (m_hovering)
        p.fillPath(ContinuousCorners::roundedRect(bounds, cornerRadius), Brand::paper);
    const QColor content = selected ? Brand::white : Brand::ink;
    p.setPen(content);
    const QRectF symbolRect(horizontalInset, 0, symbolColumn, bounds.height());
    p.setFont(Symbols::font(16));
    p.drawText(symbolRect, Qt::AlignCenter, QString(Symbols::glyph(SettingsSections::symbol(m_section))));
    const QFont font = titleFont();
    p.setFont(font);
    const qreal left = symbolRect.right() + rowSpacing;
    const QRectF titleRect(left, 0, bounds.width() - left - horizontalInset - 4, bounds.height());
    const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, titleRect.width());
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (hasFocus()) {
        p.setPen(QPen(selected ? Brand::white : Brand::orange, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ContinuousCorners::roundedRect(bounds.adjusted(3, 3, -3, -3), cornerRadius - 3));
    }
}
