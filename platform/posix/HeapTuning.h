#pragma once
// How this program's memory is allocated.

namespace posix {

// Large blocks (up to the C library's greatest threshold: 32 MiB on 64-bit
// systems, 512 KiB on 32-bit ones) are taken from the heap, like small ones, rather than mapped
// afresh each time. Reading a registry file allocates, frees and allocates
// again tables of some megabytes, and each page of a new mapping costs a
// page fault, which on a virtual machine costs more than the reading of
// that page. Memory freed is used again as before.
void KeepLargeBlocksOnTheHeap();

} // namespace posix
