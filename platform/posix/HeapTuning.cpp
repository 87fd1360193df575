#include "HeapTuning.h"

#include <cstdlib> // says which C library this is

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace posix {

void KeepLargeBlocksOnTheHeap()
{
#if defined(__GLIBC__)
    // The highest threshold it accepts. Refused, allocation stays as it was.
    constexpr int kThreshold = sizeof(long) >= 8 ? 32 << 20 : 512 << 10;
    static_cast<void>(::mallopt(M_MMAP_THRESHOLD, kThreshold));
#endif
}

} // namespace posix
