#include "Platform/MemoryRelease.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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

void releasePages(void *begin, std::size_t bytes)
{
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (from + page - 1) / page * page;
    const std::uintptr_t last = (from + bytes) / page * page;
    // Private anonymous memory, as every heap block is: the pages are dropped, not written out,
    // and come back zeroed when touched again.
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}
