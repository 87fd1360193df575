#pragma once
// How this program's memory is allocated.

namespace posix {

// Large blocks (up to 8 MiB; on 32-bit systems up to 512 KiB, the C
// library's limit) are taken from the heap, like small ones, rather than
// mapped afresh each time. Reading a registry file allocates, frees and
// allocates again tables of some megabytes, and each page of a new mapping
// costs a page fault, which on a virtual machine costs more than the reading
// of that page. Memory freed is used again as before.
void KeepLargeBlocksOnTheHeap();

} // namespace posix
