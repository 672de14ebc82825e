#pragma once
// The Vulkan side of the harness, kept behind plain types so that the Vulkan headers stay in
// device.cpp.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hlsl_harness::device {

struct Image {
  uint32_t width, height;
  const std::vector<uint32_t>* texels;  // RGBA 32-bit floats, row 0 first
};

// Threads per work group: the [numthreads] of the generated entry point. Larger groups cost the CPU
// driver less per point (it sets up every group afresh); much larger ones slow down small runs.
constexpr uint32_t kGroupSize = 256;

// The iteration count of the loop probe, the third push constant.
constexpr uint32_t kLoopProbe = 2;

// Runs a compute module (entry point "corv_main", kGroupSize x 1 x 1 threads per group) over `count` points:
// binding 0 holds the input words, binding 1 receives the output words, bindings 2, 3, ...
// hold the images as sampled RGBA float textures, and the push constants are {count, row, probe},
// row being the number of threads in one row of the dispatch. The instance, the device and one pipeline
// per distinct module are kept for the life of the process.
// `fill` writes the `in_words` input words, `read` reads the `out_words` output words; both are given
// the device's buffer itself.
void dispatch(const std::vector<uint32_t>& spirv, std::size_t in_words, const std::function<void(uint32_t*)>& fill,
              const std::vector<Image>& images, std::size_t out_words,
              const std::function<void(const uint32_t*)>& read, uint32_t count, double timeout_seconds);

std::string name();

}  // namespace hlsl_harness::device
