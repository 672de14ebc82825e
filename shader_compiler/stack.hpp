#pragma once
// The translators call one another once per link of the longest chain, so a compilation needs a
// stack whose size does not depend on the thread that asks for it (the editor's main thread, a test
// runner, a sanitizer build with frames several times larger).
#include <cstddef>
#include <functional>

#include "common/json.hpp"

namespace corvane_shader {

// Stack of the thread a compilation runs on. Only the pages a compilation touches are ever mapped,
// so this is address space, not memory: room for MAX_DEPTH links with the largest translator
// frames of a sanitizer build many times over.
inline constexpr std::size_t COMPILER_STACK = std::size_t{512} << 20;

// Nesting follows links upstream, so a tree's depth never exceeds its longest chain of links by
// more than the few levels of the bump stage. Chains up to this length fit any thread's stack (a
// sanitizer build needs about 10 KB per link) and compile in place: starting a thread costs
// milliseconds on a loaded virtual machine, and its separate allocator arena makes a wide tree
// slower, far more than a shallow tree needs.
inline constexpr std::size_t IN_PLACE_DEPTH = 200;

// Whether `ir` holds a chain of more than IN_PLACE_DEPTH linked nodes (false for a malformed tree:
// it fails early wherever it runs).
bool needs_compiler_stack(const corvane::Json& ir);

// With `big` true, runs `fn` on a thread with a COMPILER_STACK stack and waits for it; an exception
// `fn` throws is thrown again here. Otherwise, in nested calls and when no thread can be created,
// runs `fn` in place.
void on_compiler_stack(bool big, const std::function<void()>& fn);

// Whether fewer than `margin` bytes of the calling thread's stack are left below the caller.
bool stack_nearly_full(std::size_t margin);

}  // namespace corvane_shader
