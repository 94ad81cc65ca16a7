#include "Platform/MemoryRelease.h"

#include <malloc.h>

void returnLargeBlocksWhenFreed()
{
    // Setting either value turns off the allocator's own adjustment of both.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

void releaseFreedMemory()
{
    malloc_trim(0);
}
