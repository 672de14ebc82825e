#pragma once
// Where Blender's reference values live, and the image its Image Texture setups read.
#include <filesystem>
#include <vector>

#include "tests/hlsl_harness/harness.hpp"

namespace ref {

inline std::filesystem::path reference_dir() {
  return std::filesystem::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-3.4";
}

// texels_8x8.png as its README describes it (checked against the file's pixels): texel (i, j), j
// from the bottom. The harness's row 0 is the image's top row.
inline hlsl_harness::Column texels_8x8() {
  const int A[8] = {255, 200, 128, 64, 255, 0, 160, 230};
  std::vector<float> rgba;
  for (int row = 0; row < 8; ++row) {
    int j = 7 - row;
    for (int i = 0; i < 8; ++i) {
      rgba.push_back((16 + 32 * i) / 255.0f);
      rgba.push_back((8 + 32 * j) / 255.0f);
      rgba.push_back((20 + 29 * ((5 * i + 3 * j) % 8)) / 255.0f);
      rgba.push_back(A[(i + 2 * j) % 8] / 255.0f);
    }
  }
  return hlsl_harness::image(8, 8, std::move(rgba));
}

}  // namespace ref
