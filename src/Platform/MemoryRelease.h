#pragma once

#include <cstddef>

// Keeps large buffers out of the allocator's pools: a block above a fixed size is mapped on its
// own and unmapped when freed. Left to itself the allocator raises that size to the largest block
// freed so far, so after one long recording every later recording buffer stays in a pool that
// is never given back. Call once, first thing in the process.
void returnLargeBlocksWhenFreed();

// Hands memory the program has freed back to the system. The allocator keeps freed blocks for
// reuse, so after a burst of large buffers (loading the speech model, a long recording) the
// process would otherwise stay as large as at its peak.
void releaseFreedMemory();

// Gives the whole pages inside [begin, begin + bytes) back to the system while the block stays
// allocated: a large buffer whose contents were handed on need not stay resident until it is
// freed. Those pages read as zeros afterwards; the partial pages at either end are left as they
// are.
void releasePages(void *begin, std::size_t bytes);
