#pragma once

#include "Utilities/Sheet.h"

class BrandLabel;
class PillButton;

// The question asked before something that cannot be undone or that starts over: a sheet over
// the window of the view that asks, with its whole title and message, "Cancel" and the action as
// pills. Cancel, Escape and closing it all answer no; only the action accepts it.
//
// A destructive action (the default) is a danger pill and Cancel has the focus first, so a stray
// Return never destroys anything. A plain action is an ink pill and the default: it has the focus
// first, and Return anywhere in the sheet but on Cancel takes it.
class ConfirmationDialog final : public Sheet
{
    Q_OBJECT
public:
    enum class Action { destructive, plain };

    ConfirmationDialog(const QString &title, const QString &message, const QString &action, QWidget *parent,
        Action kind = Action::destructive);

    QString title() const;
    QString message() const;
    Action actionKind() const { return m_kind; }
    PillButton *actionButton() const { return m_action; }
    PillButton *cancelButton() const { return m_cancel; }

    static constexpr int width = 380;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Action m_kind;
    BrandLabel *m_title;
    BrandLabel *m_message;
    PillButton *m_action;
    PillButton *m_cancel;
};
