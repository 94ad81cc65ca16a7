#pragma once

// The kind of graphical session the user logged in to, as the login manager reports it.
namespace SessionType {

// True when XDG_SESSION_TYPE says "wayland": Tavro then runs through XWayland, and its global
// shortcut and synthesized keys reach only X11 applications.
bool isWayland();

} // namespace SessionType
