// Where the run-time's allocations of blocks up to a few megabytes come from.
#include "platform/platform.h"

#include <malloc.h>

void TakeBlocksFromTheHeap()
{
    // The largest the C library allows: blocks up to it come from the heap
    // of the allocating thread, freed ones reused, instead of each mapped
    // and unmapped on its own.
    constexpr int LargestHeapBlock = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, LargestHeapBlock);
}
