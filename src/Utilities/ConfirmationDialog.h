#pragma once

#include <QDialog>

class BrandLabel;
class PillButton;

// The question asked before something that cannot be undone: a window-modal dialog on paper with
// its whole title and message, "Cancel" and the destructive action as pills. Cancel, Escape and
// closing the dialog all answer no; only the action accepts it. Cancel has the focus first, so a
// stray Return never destroys anything.
class ConfirmationDialog final : public QDialog
{
    Q_OBJECT
public:
    ConfirmationDialog(const QString &title, const QString &message, const QString &action, QWidget *parent);

    QString title() const;
    QString message() const;
    PillButton *actionButton() const { return m_action; }
    PillButton *cancelButton() const { return m_cancel; }

    static constexpr int width = 380;

private:
    BrandLabel *m_title;
    BrandLabel *m_message;
    PillButton *m_action;
    PillButton *m_cancel;
};
