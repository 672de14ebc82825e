#include "headless/heap.hpp"

#include <malloc.h>
#include <sys/prctl.h>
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

// Freed memory waits this long for the next requests before it goes back to the system, over a
// decay (a little goes at once, all of it by the end): an import or message repeated soon finds the
// last one's pages, and after a large one the editor is back to its size within seconds.
constexpr ssize_t HEAP_DECAY_MS = 3000;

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
  heap_write(name, HEAP_DECAY_MS);
}

// jemalloc gives freed memory back only when something calls into it: an idle editor, which
// allocates little, kept the memory of a large message for minutes. Its background thread gives it
// back on time, and off the editor's thread.
void jemalloc_give_back_in_time() {
  heap_write("background_thread", true);
  heap_write("arenas.dirty_decay_ms", HEAP_DECAY_MS);  // arenas made from now on
  // And those made already (the setting does not take "all arenas"; one not made yet refuses it).
  unsigned arenas = 0;
  if (!heap_read("arenas.narenas", arenas)) return;
  for (unsigned i = 0; i < arenas; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "arena.%u.dirty_decay_ms", i);
    heap_write(name, HEAP_DECAY_MS);
  }
}
}  // namespace

void keep_freed_memory() {
  // Memory offered as huge pages (the importer offers its large arrays) keeps the offer once freed:
  // when the allocator gave it back and reuses it, each first touch waited for the kernel to find and
  // zero a whole huge page, and a repeated import cost two to four times the first. Plain pages cost
  // the same the first time and every time after.
  ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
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
