#pragma once

#include <QString>

// One Tavro per X display, whatever runtime folder each launch uses: the running instance owns
// the selection "_TAVRO_S<screen>" through a window of its own that names the instance's local
// socket, so that a later launch on the same display knows whom to hand over to.
namespace SingleInstanceDisplay {

enum class Claim {
    claimed, // this process owns the selection now
    heldByAnother, // another client owns it; its socket path is given back
    unavailable, // no X display
};

// Takes the selection unless another client holds it. Checking and taking happen under a server
// grab, so two launches at the same moment cannot both take it. `serverPath` is published on the
// owner window; when another holds the selection, `otherServerPath` receives what it published.
Claim claim(const QString &serverPath, QString *otherServerPath);

} // namespace SingleInstanceDisplay
