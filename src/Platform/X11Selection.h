#pragma once

// Reading an X selection from its owner with a time limit, over a connection of this program's
// own. Only Platform implementation files include this.
#include "Platform/Clipboard.h"

#include <chrono>
#include <optional>

namespace X11Selection {

// The contents of the selection named `selection` ("CLIPBOARD" or "PRIMARY"), asked of its owner
// the way a paste asks: the list of formats (TARGETS), then each format's data, whole or in
// increments (INCR). Text offered as UTF8_STRING, STRING or TEXT comes as "text/plain" in UTF-8,
// every other format under its own name, in the owner's order; formats without data and the
// protocol's own targets are left out. Empty when the selection has no owner. Nothing when the
// owner has not handed over everything within `limit` (an application that hangs), or the X
// display cannot be reached.
std::optional<ClipboardContents> read(const char *selection, std::chrono::milliseconds limit);

} // namespace X11Selection
