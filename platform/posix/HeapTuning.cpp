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
#endif
}

} // namespace posix
