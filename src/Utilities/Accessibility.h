#pragma once

#include <QAccessibleWidget>

#include <functional>

class QAbstractButton;
class QAbstractItemView;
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

// Qt reads a list's current item as focused whether or not the list has the keyboard: a screen
// reader would hear an item focused beside the control that has it. With this, `view` keeps a
// current item only while it has the keyboard; coming back, the keyboard stands on the item it
// left (the first time, where the list's own focus handling puts it).
void currentItemOnlyWhileFocused(QAbstractItemView *view);

// Makes a popup window that is a panel of its own (the tray panel) a window of the application
// for assistive technology while it shows. Qt leaves popups out of the application's windows,
// as it expects menus that announce themselves item by item; a panel would be unreachable.
void readAsWindow(QWidget *popup);
bool isReadAsWindow(const QWidget *widget);

// Makes `cover` (the layer a sheet lies on, over the whole of its window) hide from assistive
// technology, while it shows, what it covers: the parts of its window stacked under it are left
// out of what the window holds, as a user cannot reach them either. Nothing behind a sheet is then
// read as on the screen or offered the keyboard. (A window that a modal window of its own keeps
// the user out of, a sheet shown as a window, is read as holding nothing while it shows.)
void coverWhileShown(QWidget *cover);
bool isCover(const QWidget *widget);

// Makes the shared components' own accessible interfaces known to Qt (once per process). Call it
// before the first window shows: the application's own interface is made only once.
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
