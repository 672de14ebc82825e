#pragma once
// The Vulkan side of the harness, kept behind plain types so that the Vulkan headers stay in
// device.cpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hlsl_harness::device {

struct Image {
  uint32_t width, height;
  const std::vector<uint32_t>* texels;  // RGBA 32-bit floats, row 0 first
};

// The iteration count of the loop probe, the third push constant.
constexpr uint32_t kLoopProbe = 2;

// Runs a compute module (entry point "corv_main", 64 x 1 x 1 threads per group) over `count` points:
// binding 0 holds the input words, binding 1 receives `out_words` output words, bindings 2, 3, ...
// hold the images as sampled RGBA float textures, and the push constants are {count, row, probe},
// row being the number of threads in one row of the dispatch. The instance, the device and one pipeline
// per distinct module are kept for the life of the process.
std::vector<uint32_t> dispatch(const std::vector<uint32_t>& spirv, const std::vector<uint32_t>& in,
                               const std::vector<Image>& images, std::size_t out_words, uint32_t count,
                               double timeout_seconds);

std::string name();

}  // namespace hlsl_harness::device
