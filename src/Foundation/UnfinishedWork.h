#pragma once

#include <chrono>

// Work that the next run would miss if the process ended in its middle (new sign-in tokens on
// their way to the keyring, a reply that spends the stored ones), counted while it runs, so that
// the end of a run can let it finish. Main thread only.
namespace UnfinishedWork {

// Counts as unfinished work for as long as it lives.
class Hold
{
public:
    Hold();
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

// How many holds live now.
int count();

// Runs the event loop until no hold lives, at most `limit`; true when none is left. Returns at
// once, without running the event loop, when there is none.
bool finish(std::chrono::milliseconds limit);

} // namespace UnfinishedWork
