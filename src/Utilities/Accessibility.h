#pragma once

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

// Makes the shared components' own accessible interfaces known to Qt (once per process).
void install();

} // namespace Accessibility
