#pragma once
// Reads a PNG back with libspng, as a tool outside the editor would: 8-bit files as RGBA8, 16-bit
// files as RGBA16 (host order). Shared by the tests that check written images.
#include <spng.h>

#include <cstdint>
#include <fstream>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane_test {

struct ReadPng {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<std::uint8_t> rgba8;     // 8-bit files
  std::vector<std::uint16_t> rgba16;   // 16-bit files
  const std::uint8_t* px(std::uint32_t x, std::uint32_t y) const { return rgba8.data() + (std::size_t(y) * width + x) * 4; }
};

inline ReadPng read_png(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  spng_ctx* ctx = spng_ctx_new(0);
  ReadPng out;
  try {
    if (spng_set_png_buffer(ctx, bytes.data(), bytes.size())) throw std::runtime_error("spng buffer");
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr)) throw std::runtime_error("spng ihdr");
    out.width = ihdr.width;
    out.height = ihdr.height;
    out.bit_depth = ihdr.bit_depth;
    out.color_type = ihdr.color_type;
    const int fmt = ihdr.bit_depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    std::size_t n = 0;
    if (spng_decoded_image_size(ctx, fmt, &n)) throw std::runtime_error("spng size");
    std::vector<std::uint8_t> buf(n);
    if (spng_decode_image(ctx, buf.data(), n, fmt, 0)) throw std::runtime_error("spng decode");
    if (ihdr.bit_depth == 16) {
      out.rgba16.resize(n / 2);
      std::memcpy(out.rgba16.data(), buf.data(), n);
    } else {
      out.rgba8 = std::move(buf);
    }
  } catch (...) {
    spng_ctx_free(ctx);
    throw;
  }
  spng_ctx_free(ctx);
  return out;
}

}  // namespace corvane_test
