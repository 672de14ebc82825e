#pragma once
// The process's allocator: the programs we run and measure use jemalloc (small blocks without a
// header: a decoded message of small objects is mostly 16- and 96-byte blocks), the sanitizer
// build its own runtime's, and either is asked here, never named elsewhere.
#include <cstddef>

namespace unreal {

// Has the process keep the memory it frees for its next requests, as the editor's own allocator
// does. The C library's allocator hands every freed block of over 32 MiB (and memory at the top of
// its heap) back to the system at once and maps the next one afresh, jemalloc every block of over
// 8 MiB: a page fault per 4 KiB, which made a large import or message cost several times its work.
// Under jemalloc large blocks are then kept like small ones, and what nothing reuses goes back to
// the system within 3 s by the allocator's own thread, whether or not the editor allocates (the C
// library's allocator keeps it for good). The process takes no transparent huge pages: given back
// and touched again they cost several times fresh memory (heap.cpp).
void keep_freed_memory();

// Bytes of the heap that the program's blocks hold now.
std::size_t heap_in_use();

}  // namespace unreal
