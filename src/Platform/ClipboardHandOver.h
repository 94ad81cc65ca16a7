#pragma once

#include <chrono>

// On X11 the clipboard's contents live in the program that copied them. Where a clipboard
// manager runs (the freedesktop CLIPBOARD_MANAGER), a program that owns the clipboard as it ends
// asks the manager to take a copy, so that what the user copied (or got back after a paste)
// outlives the program.
namespace ClipboardHandOver {

// When this process owns the clipboard and a clipboard manager runs on its display, asks the
// manager to save it and runs the event loop (which answers the manager's requests) until the
// manager says it has, at most `timeout`. Whether the manager took the clipboard; false also when
// there was nothing to hand over or nobody to take it.
bool toManager(std::chrono::milliseconds timeout);

} // namespace ClipboardHandOver
