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

// A sheet over the main window. A sheet that is not dismissible ignores Escape and the close
// button: only the condition that presents it can take it away.
class SheetDialog final : public QDialog
{
    Q_OBJECT
public:
    SheetDialog(const QString &name, bool dismissible, QWidget *parent);

    void reject() override;

Q_SIGNALS:
    // The user asked to close a dismissible sheet.
    void dismissed();

private:
    bool m_dismissible;
};
