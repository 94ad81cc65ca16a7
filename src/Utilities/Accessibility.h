#pragma once

#include <QAccessibleWidget>

#include <functional>

class QAbstractButton;
class QWidget;

// Accessibility of the shared components beyond what Qt gives a plain widget.
namespace Accessibility {

// Keeps a purely decorative widget (level bars, mascot pictures) out of what assistive
// technology reads: it reports no role, no name and the invisible state.
void hide(QWidget *widget);
bool isHidden(const QWidget *widget);

// Makes `widget` one element of `role` that assistive technology reads by the widget's
// accessible name, without its children, and that says whether it is the selected one.
// Calling it again changes only the selection, and announces the change.
void setSelectable(QWidget *widget, int role, bool selected);
bool isSelected(const QWidget *widget);

// A checkable button that stands for one choice of several: assistive technology reads it as a
// button that is selected while it is checked.
void selectedWhenChecked(QAbstractButton *button);

// Makes the shared components' own accessible interfaces known to Qt (once per process).
void install();

} // namespace Accessibility

// A button that also says whether it is the chosen one of its group (a segment, a tab), and
// can be pressed. Its name is its accessible name, else its text.
class SelectableButtonAccessible final : public QAccessibleWidget
{
public:
    SelectableButtonAccessible(QAbstractButton *button, std::function<bool()> isSelected);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &action) override;

private:
    QAbstractButton *button() const;
    std::function<bool()> m_isSelected;
};
