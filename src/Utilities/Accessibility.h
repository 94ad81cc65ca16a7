#pragma once

class QAbstractButton;
class QWidget;

// Accessibility of the shared components beyond what Qt gives a plain widget.
namespace Accessibility {

// Keeps a purely decorative widget (level bars, mascot pictures) out of what assistive
// technology reads: it reports no role, no name and the invisible state.
void hide(QWidget *widget);
bool isHidden(const QWidget *widget);

// A checkable button that stands for one choice of several: assistive technology reads it as a
// button that is selected while it is checked.
void selectedWhenChecked(QAbstractButton *button);

// Makes the shared components' own accessible interfaces known to Qt (once per process).
void install();

} // namespace Accessibility
