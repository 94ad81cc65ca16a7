/*
 * Builds the on/off rows of a settings pane and paints the entries of the settings sidebar. In a
 * setting row a click flips the switch, the row passes the new value on through toggled(), and the
 * owner can answer with setOn(), which stays silent so that no loop arises. A sidebar row paints
 * itself from its check state, its hover flag and its width. Its title font, size hints and title
 * rectangle share the same insets and must be changed together.
 */
#include "Features/Settings/SettingRows.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

// --- SettingRow ---

SettingRow::SettingRow(const QString &title, const std::optional<QString> &detail, bool isOn, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_switch(new TavroSwitch(title, TavroSwitch::Size::regular, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 16, 0, 16);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new BrandLabel(title, 15, BrandFont::bold, 0, std::nullopt, this));
    // The label is made when a value is given, even an empty string; with std::nullopt there is
    // none, and a later setDetail() does nothing.
    if (detail) {
        m_detail = BrandLabel::wrapping(*detail, 13, BrandFont::regular, 0, Brand::muted, this);
        texts->addWidget(m_detail);
    }
    row->addLayout(texts, 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_switch->setChecked(isOn);
    // clicked() comes from a click and not from setChecked(), so values set by code are not
    // announced.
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
    // The main window's top bar has an "Account" of its own, which opens the same page: this one
    // is told apart by where it stands.
    setAccessibleName(section == SettingsSection::account ? QStringLiteral("Account settings") : text());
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
    // With no room at all the ratio below would be zero or negative, so the full size is returned.
    if (natural <= available || available <= 0)
        return font;
    // Traced at 200 px wide: 200 - 24 - 22 - 11 - 4 leaves 139. A 150 px title is scaled by 0.927
    // to about size 13; a 200 px title would need 0.695, stops at 0.85 and is elided when painted.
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
    // Leaves 24 px for the title whatever its length; titleFont() and the elision in paintEvent()
    // deal with the shortage.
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
    // Must match the width titleFont() reckons with: at 200 px wide the title starts at 45 and
    // gets 139.
    const QRectF titleRect(left, 0, bounds.width() - left - horizontalInset - 4, bounds.height());
    const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, titleRect.width());
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (hasFocus())
        FocusRing::paintRounded(p, bounds, cornerRadius);
}
