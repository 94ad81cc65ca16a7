#pragma once

class QComboBox;
class QMenu;

// The look of the pop-up menus the screens open (a context menu, a Share menu) and of the list a
// picker drops down: a white panel with rounded corners and a hairline edge, the brand text in
// ink, and a paper highlight on the entry under the pointer or the keyboard.
namespace MenuStyle {

void apply(QMenu &menu);
void apply(QComboBox &picker);

} // namespace MenuStyle
