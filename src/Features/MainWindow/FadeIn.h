#pragma once

class QWidget;

// Fades a widget that has just come on screen in from transparent, easing out over
// `durationMs` on the animation clock, and then takes the effect off again so that the widget
// draws directly.
namespace FadeIn {

void start(QWidget *widget, int durationMs);

} // namespace FadeIn
