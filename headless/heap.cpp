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

// Freed memory waits for the next requests before it goes back to the system, over a decay time
// (a little goes at once, all of it by the end). Blocks of messages and scans: a few seconds, so
// that after a large message the editor is back to its size soon.
constexpr ssize_t SMALL_BLOCK_DECAY_MS = 3000;
// Blocks from the oversize threshold up (an import's file bytes and mesh arrays, a large message's
// room): longer, since pages given back there cost more to take again than fresh ones (the import
// offers them as huge pages, and the kernel makes and zeroes a huge page on the first touch of each
// 2 MiB again): an import repeated within this time finds the last one's pages warm.
constexpr ssize_t LARGE_BLOCK_DECAY_MS = 10000;

// jemalloc serves blocks from the oversize threshold up from an arena of their own, which hands
// each one back to the system as soon as it is freed; that arena is told to keep them and let them
// decay. It is found from a block of that size (never written, so it costs no page).
void jemalloc_keep_large_blocks() {
  std::size_t oversize = 0;
  if (!heap_read("opt.oversize_threshold", oversize) || oversize == 0) return;  // no such arena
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
  heap_write(name, LARGE_BLOCK_DECAY_MS);
}

// jemalloc gives freed memory back only when something calls into it: an idle editor, which
// allocates little, kept the memory of a large message for minutes. Its background thread gives it
// back on time, and off the editor's thread.
void jemalloc_give_back_in_time() {
  heap_write("background_thread", true);
  heap_write("arenas.dirty_decay_ms", SMALL_BLOCK_DECAY_MS);  // arenas made from now on
  // And those made already (the setting does not take "all arenas"; one not made yet refuses it).
  unsigned arenas = 0;
  if (!heap_read("arenas.narenas", arenas)) return;
  for (unsigned i = 0; i < arenas; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "arena.%u.dirty_decay_ms", i);
    heap_write(name, SMALL_BLOCK_DECAY_MS);
  }
}
}  // namespace

void keep_freed_memory() {
  if (mallctl) {
    jemalloc_give_back_in_time();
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
