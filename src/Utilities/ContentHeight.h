#pragma once

class QWidget;

// A widget of a fixed width whose height follows its layout: as tall as its content needs at that
// width, wrapped text included, from the start and whenever something inside it comes, goes or
// changes its text.
namespace ContentHeight {

void follow(QWidget *widget, int width);
// Sets the height anew for the content as it stands now, after the layout was changed by hand.
void fit(QWidget *widget);

} // namespace ContentHeight
