/*
 * Shows or hides a repair text and its two buttons as one block, according to two flags of the
 * permissions manager. The constructor builds the block inside one inner widget, wires both
 * buttons to the manager and both change signals to refresh(), then refreshes once for the
 * starting state. No flag is copied here: isShowing() reads them afresh, so the manager has to
 * outlive this widget.
 */
#include "Utilities/AccessibilityRestartHint.h"

#include "Core/Permissions/PermissionsManager.h"
#include "Foundation/PlatformTexts.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

AccessibilityRestartHint::AccessibilityRestartHint(
    PermissionsManager &permissions, const QColor &textColor, QWidget *parent)
    : QWidget(parent)
    , m_permissions(permissions)
    , m_content(new QWidget(this))
{
    auto *outer = new QVBoxLayout(this);
    // A layout skips hidden widgets, so with zero margins the hint takes no room while m_content
    // is hidden.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_content);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(4, 0, 0, 0);
    column->setSpacing(10);
    auto *text = new BrandLabel(PlatformTexts::Permissions::accessibilityRepairHint.toString(), 13, BrandFont::semibold,
        0, textColor, m_content);
    text->setWordWrap(true);
    column->addWidget(text);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_repair = new PillButton(u"Repair permission"_qs,
        PillButtonStyle { Brand::ink, Brand::white, PillButtonStyle::Size::small, false, true }, m_content);
    m_restart = new PillButton(u"Restart Tavro"_qs,
        PillButtonStyle {
            Brand::withOpacity(Brand::white, 0.85), Brand::ink, PillButtonStyle::Size::small, false, true },
        m_content);
    buttons->addWidget(m_repair, 0, Qt::AlignVCenter);
    buttons->addWidget(m_restart, 0, Qt::AlignVCenter);
    buttons->addStretch();
    column->addLayout(buttons);

    connect(m_repair, &PillButton::clicked, this, [this] { m_permissions.repairAccessibilityPermission(); });
    connect(m_restart, &PillButton::clicked, this, [this] { m_permissions.relaunchApp(); });
    connect(&m_permissions, &PermissionsManager::awaitingAccessibilityRestartChanged, this, [this] { refresh(); });
    connect(&m_permissions, &PermissionsManager::accessibilityGrantedChanged, this, [this] { refresh(); });
    refresh();
}

bool AccessibilityRestartHint::isShowing() const
{
    // A granted permission hides the hint even while the awaiting flag is still set.
    return m_permissions.awaitingAccessibilityRestart() && !m_permissions.accessibilityGranted();
}

void AccessibilityRestartHint::refresh()
{
    // Only the inner widget is toggled, which leaves the hint's own visibility to its parent.
    m_content->setVisible(isShowing());
    updateGeometry();
}
