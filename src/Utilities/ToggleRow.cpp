/*
 * Builds the row and keeps no on/off state of its own: the switch holds it, and isOn, setOn and
 * isOnChanged all go through the switch.
 */
#include "Utilities/ToggleRow.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ToggleRow::ToggleRow(const QString &title, const std::optional<QString> &detail, bool isOn, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_switch(new TavroSwitch(title, TavroSwitch::Size::small, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new BrandLabel(title, 13, BrandFont::bold, 0, std::nullopt, this));
    // An empty but present string still makes a label; m_detail stays null only when no detail is
    // given.
    if (detail) {
        m_detail = new BrandLabel(*detail, 11, BrandFont::regular, 0, Brand::muted, this);
        texts->addWidget(m_detail);
    }
    row->addLayout(texts);
    row->addSpacing(8);
    row->addStretch(1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // Set before the connection, so the starting state does not emit isOnChanged.
    m_switch->setChecked(isOn);
    connect(m_switch, &QAbstractButton::toggled, this, &ToggleRow::isOnChanged);
}

bool ToggleRow::isOn() const
{
    return m_switch->isChecked();
}

void ToggleRow::setOn(bool on)
{
    // A real change emits isOnChanged just as a click does; setting the current value again emits
    // nothing.
    m_switch->setChecked(on);
}
