#include "HeapTuning.h"

#include <cstdlib> // says which C library this is

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace posix {

void KeepLargeBlocksOnTheHeap()
{
#if defined(__GLIBC__)
    // On 32-bit systems, the highest threshold the C library accepts.
    // Refused, allocation stays as it was.
    constexpr int kThreshold = sizeof(long) >= 8 ? 8 << 20 : 512 << 10;
    static_cast<void>(::mallopt(M_MMAP_THRESHOLD, kThreshold));
    // Nor is the top of the heap given back at every free: a run over many
    // files would fault its pages in again for each. The library does the
    // same when it raises its threshold by itself.
    static_cast<void>(::mallopt(M_TRIM_THRESHOLD, 2 * kThreshold));
#endif
}

} // namespace posix
