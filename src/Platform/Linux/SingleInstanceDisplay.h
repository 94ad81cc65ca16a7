#pragma once

#include <QString>

// One Tavro per X display, whatever runtime folder each launch uses: the running instance owns
// the selection "_TAVRO_S<screen>" through a window of its own that names the instance's local
// socket, so that a later launch on the same display knows whom to hand over to. The selection
// goes with the instance's connection to the display, that is when its process has ended; an
// instance that is ending says so on its window first, so that a later launch waits for it.
namespace SingleInstanceDisplay {

enum class Claim {
    claimed, // this process owns the selection now
    heldByAnother, // another client owns it; what it published is given back
    unavailable, // no X display
};

// What the owner of the selection published.
struct Holder
{
    QString serverPath; // its local socket
    bool ending = false; // it has begun to quit
};

// Takes the selection unless another client holds it. Checking and taking happen under a server
// grab, so two launches at the same moment cannot both take it. `serverPath` is published on the
// owner window; when another holds the selection, `holder` receives what it published.
Claim claim(const QString &serverPath, Holder *holder);

// Says on this process's window whether it is ending; nothing when it holds no selection.
void markEnding(bool ending);

} // namespace SingleInstanceDisplay
