#pragma once

// Whether a compositing manager runs on the display: without one, pixels a window leaves clear
// show black instead of what lies below.
namespace Compositor {

// True while some client owns the display's "_NET_WM_CM_S<screen>" selection; false without an
// X display.
bool isRunning();

} // namespace Compositor
