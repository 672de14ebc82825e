#include "editor_link/scene/exchange_file.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <string>

#include "common/error.hpp"
#include "editor_link/link/cache.hpp"

namespace corvane_editor {
namespace fs = std::filesystem;

fs::path exchange_file(std::string_view path, std::uintmax_t max_bytes, const fs::path& folder) {
  const std::string shown(path);
  if (shown.find('\0') != std::string::npos) throw corvane::Error("refused a file name with a NUL byte");
  std::error_code ec;
  const fs::path root = fs::canonical(folder.empty() ? fs::path(cache_dir()) : folder, ec);
  if (ec) throw corvane::Error("exchange folder unavailable: " + ec.message());
  fs::path p(shown);
  if (shown.empty()) throw corvane::Error("empty file path");
  if (p.is_relative()) p = root / p;
  const fs::path real = fs::canonical(p, ec);
  if (ec) throw corvane::Error("file not found: " + shown);
  const fs::path rel = real.lexically_relative(root);
  if (rel.empty() || *rel.begin() == ".." || rel == ".")
    throw corvane::Error("file outside the exchange folder: " + shown);
  if (!fs::is_regular_file(real, ec)) throw corvane::Error("not a regular file: " + shown);
  const std::uintmax_t size = fs::file_size(real, ec);
  if (ec) throw corvane::Error("cannot read " + shown + ": " + ec.message());
  if (size > max_bytes)
    throw corvane::Error("file too large: " + shown + " (" + std::to_string(size) + " bytes, at most " +
                         std::to_string(max_bytes) + ")");
  return real;
}

PngHeader png_header(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  std::array<unsigned char, 26> h{};
  f.read(reinterpret_cast<char*>(h.data()), h.size());
  static constexpr unsigned char SIG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!f || !std::equal(SIG, SIG + 8, h.begin()) || std::string(h.begin() + 12, h.begin() + 16) != "IHDR")
    throw corvane::Error("not a PNG file: " + file.filename().string());
  auto be32 = [&](int at) {
    return std::uint32_t(h[at]) << 24 | std::uint32_t(h[at + 1]) << 16 | std::uint32_t(h[at + 2]) << 8 | h[at + 3];
  };
  return {be32(16), be32(20), h[24], h[25]};
}

std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& file) {
  const PngHeader h = png_header(file);
  return {h.width, h.height};
}

void check_png_size(const fs::path& file, std::uint32_t max_side) {
  const auto [w, ht] = png_size(file);
  if (w == 0 || ht == 0 || w > max_side || ht > max_side)
    throw corvane::Error("image size " + std::to_string(w) + " x " + std::to_string(ht) + " of " +
                         file.filename().string() + " is outside 1 to " + std::to_string(max_side) + " pixels");
}

void check_image_file(const fs::path& file, std::uint32_t max_side) {
  std::ifstream f(file, std::ios::binary);
  std::array<unsigned char, 3> h{};
  f.read(reinterpret_cast<char*>(h.data()), h.size());
  if (f && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return;
  if (f && h[0] == 0x89 && h[1] == 'P' && h[2] == 'N') return check_png_size(file, max_side);
  throw corvane::Error("not a PNG or JPEG file: " + file.filename().string());
}

}  // namespace corvane_editor
