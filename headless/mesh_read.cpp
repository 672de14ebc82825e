#include "headless/mesh_read.hpp"

#include <sys/mman.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "headless/object.hpp"

namespace unreal {

void offer_huge_pages(const void* begin, std::size_t bytes) {
  const auto from = (reinterpret_cast<std::uintptr_t>(begin) + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(HUGE_PAGE_BYTES - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

Mat4 mat4_identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

std::array<double, 9> normal_matrix(const std::array<double, 9>& m) {
  // cof[3 * r + c] is the cofactor of m's entry (r, c); the cofactor matrix is det * inverse transpose.
  const std::array<double, 9> cof = {m[4] * m[8] - m[5] * m[7], m[5] * m[6] - m[3] * m[8], m[3] * m[7] - m[4] * m[6],
                                     m[2] * m[7] - m[1] * m[8], m[0] * m[8] - m[2] * m[6], m[1] * m[6] - m[0] * m[7],
                                     m[1] * m[5] - m[2] * m[4], m[2] * m[3] - m[0] * m[5], m[0] * m[4] - m[1] * m[3]};
  const double det = m[0] * cof[0] + m[1] * cof[1] + m[2] * cof[2];
  std::array<double, 9> out = cof;
  if (det < 0)
    for (double& v : out) v = -v;
  return out;
}

ReadFile read_mesh_file(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ReadFile read = ext == ".fbx" ? read_fbx_file(path) : read_gltf_file(path);
  // A position that is no finite number has no place in the world: bounds, collision and every
  // later export would carry it on. Both readers meet here, before any asset is built.
  for (const ReadMesh& rm : read.meshes)
    for (const Vector& p : rm.lod.positions)
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        throw EditorError("cannot read " + std::filesystem::path(path).filename().string() + ": mesh " + rm.name +
                          " has a vertex position that is not a finite number");
  return read;
}

}  // namespace unreal
