#pragma once
// The translators call one another once per link of the longest chain, so a compilation needs a
// stack whose size does not depend on the thread that asks for it (the editor's main thread, a test
// runner, a sanitizer build with frames several times larger).
#include <cstddef>
#include <functional>

namespace corvane_shader {

// Stack of the thread a compilation runs on. Only the pages a compilation touches are ever mapped,
// so this is address space, not memory: room for MAX_DEPTH links with the largest translator
// frames of a sanitizer build many times over.
inline constexpr std::size_t COMPILER_STACK = std::size_t{512} << 20;

// Nesting follows links upstream, so a compilation nests about as deep as the longest chain of
// links it follows (a few levels more in the bump stage). Up to this depth it fits any thread's
// stack (a sanitizer build needs about 10 KB per link) and runs in place: starting a thread costs
// milliseconds on a loaded virtual machine, and its separate allocator arena makes a wide tree
// slower, far more than a shallow tree needs.
inline constexpr int IN_PLACE_DEPTH = 200;

// Runs `fn`, one whole compilation with no effect beyond its result, in place. Should it nest
// deeper than IN_PLACE_DEPTH, it is abandoned and run again from the start on a thread with a
// COMPILER_STACK stack (found while compiling rather than by walking every link of the tree
// beforehand, a second pass over the whole tree for every compilation). An exception `fn` throws is
// thrown again here. Nested calls run in place and leave the choice to the outermost one.
void run_compilation(const std::function<void()>& fn);

// Called by the generator's depth check with the depth about to be entered: abandons a compilation
// run_compilation runs in place once it passes IN_PLACE_DEPTH. No effect anywhere else.
void check_in_place_depth(int depth);

// With `big` true, runs `fn` on a thread with a COMPILER_STACK stack and waits for it; an exception
// `fn` throws is thrown again here. Otherwise, in nested calls and when no thread can be created,
// runs `fn` in place.
void on_compiler_stack(bool big, const std::function<void()>& fn);

// Whether fewer than `margin` bytes of the calling thread's stack are left below the caller.
bool stack_nearly_full(std::size_t margin);

}  // namespace corvane_shader
