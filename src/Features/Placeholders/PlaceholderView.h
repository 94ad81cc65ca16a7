#pragma once

#include <QDialog>
#include <QWidget>

// Stands in for a screen that is not built yet: a plain view carrying the screen's name, which
// is also its object name, so the windows' wiring can show and find it already.
class PlaceholderView final : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderView(const QString &name, QWidget *parent = nullptr);
};

// A sheet over the main window, standing in for the real one. Escape and the close button
// close it; only closing a dismissible sheet tells its presenter to drop the condition, so a
// sheet that is not dismissible comes back when its condition is presented again.
class SheetDialog final : public QDialog
{
    Q_OBJECT
public:
    SheetDialog(const QString &name, bool dismissible, QWidget *parent);

    void reject() override;

Q_SIGNALS:
    // The user closed a dismissible sheet.
    void dismissed();

private:
    bool m_dismissible;
};
