#include "headless/heap.hpp"

#include <malloc.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Defined when jemalloc is the process's allocator (linked into the program), null otherwise.
extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));

namespace unreal {

namespace {
template <class T>
bool heap_read(const char* name, T& value) {
  std::size_t len = sizeof value;
  return mallctl(name, &value, &len, nullptr, 0) == 0 && len == sizeof value;
}
template <class T>
bool heap_write(const char* name, T value) {
  return mallctl(name, nullptr, nullptr, &value, sizeof value) == 0;
}

// jemalloc serves blocks from the oversize threshold up from an arena of their own, which hands
// each one back to the system as soon as it is freed; that arena is told to keep them and let them
// decay as the others do. It is found from a block of that size (never written, so it costs no
// page).
void jemalloc_keep_large_blocks() {
  std::size_t oversize = 0;
  ssize_t decay_ms = 0;
  if (!heap_read("opt.oversize_threshold", oversize) || oversize == 0) return;  // no such arena
  if (!heap_read("arenas.dirty_decay_ms", decay_ms)) return;
  void* probe = std::malloc(oversize);
  if (!probe) return;
  unsigned arena = 0;
  std::size_t len = sizeof arena;
  const bool found = mallctl("arenas.lookup", &arena, &len, &probe, sizeof probe) == 0;
  std::free(probe);
  if (!found) return;
  char name[64];
  std::snprintf(name, sizeof name, "arena.%u.oversize_threshold", arena);
  heap_write(name, SIZE_MAX);
  std::snprintf(name, sizeof name, "arena.%u.dirty_decay_ms", arena);
  heap_write(name, decay_ms);
}
}  // namespace

void keep_freed_memory() {
  if (mallctl) {
    jemalloc_keep_large_blocks();
    return;
  }
  mallopt(M_MMAP_THRESHOLD, 256 << 20);  // blocks up to the longest line the link takes
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

std::size_t heap_in_use() {
  if (mallctl) {
    std::uint64_t epoch = 1;  // statistics are refreshed when the epoch is written
    std::size_t allocated = 0;
    heap_write("epoch", epoch);
    return heap_read("stats.allocated", allocated) ? allocated : 0;
  }
  return mallinfo2().uordblks;
}

}  // namespace unreal
