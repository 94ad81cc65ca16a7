#pragma once

struct _XDisplay;

// A key that produces nothing, pressed and released while a lone modifier is down, so that the
// application in front sees the modifier used with another key rather than tapped alone. A lone
// Alt tap puts many applications' menu bars into keyboard navigation (Qt, browsers, office
// suites), and desktop shells open their overview on a lone Super tap.
namespace X11MaskKey {

// The highest key code of the keyboard that is mapped to no keysym at any level, and is no
// modifier; 0 when every key code is mapped.
unsigned keycode(_XDisplay *display);

} // namespace X11MaskKey
