#pragma once

struct _XDisplay;

// A key that produces nothing, pressed and released while a shortcut's modifier keys are down, so
// that the application in front sees them used with another key rather than tapped alone. A lone
// Alt tap puts many applications' menu bars into keyboard navigation (Qt, browsers, office
// suites), desktop shells open their overview on a lone Super tap, and a lone Ctrl+Shift tap puts
// rxvt-unicode into its keycap picture mode.
namespace X11MaskKey {

// The highest key code, no modifier, whose only keysym is VoidSymbol (a symbol that stands for
// nothing); else the highest mapped to no keysym at any level; 0 when every key code has a symbol.
unsigned keycode(_XDisplay *display);

// As keycode(), having given VoidSymbol to a key code mapped to nothing when none has it yet: an
// application may pass over a key without any keysym as if it had not been pressed (rxvt-unicode
// does), and the modifiers around it then still count there as tapped alone.
unsigned prepare(_XDisplay *display);

} // namespace X11MaskKey
