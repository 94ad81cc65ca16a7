#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class PermissionsManager;
class PillButton;

// A short help block with "Repair permission" and "Restart Tavro", shown after the user was sent
// to the accessibility settings for as long as the permission has not taken effect; empty
// otherwise. It follows the permissions manager's flags.
class AccessibilityRestartHint final : public QWidget
{
    Q_OBJECT
public:
    AccessibilityRestartHint(PermissionsManager &permissions, const QColor &textColor, QWidget *parent = nullptr);

    // Whether the hint shows its content now.
    bool isShowing() const;
    PillButton *repairButton() const { return m_repair; }
    PillButton *restartButton() const { return m_restart; }

private:
    void refresh();

    PermissionsManager &m_permissions;
    QWidget *m_content;
    PillButton *m_repair;
    PillButton *m_restart;
};
