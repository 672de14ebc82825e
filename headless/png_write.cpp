/*
 * Builds PNG files in memory and writes them through PartFile. PngRowFilter turns each pixel row
 * into a big-endian filtered scan line, keeping the previous unfiltered row to predict from.
 * PngEncoder writes the signature and IHDR at construction, then feeds each line to a zlib deflate
 * stream and emits its fixed-size output buffer as an IDAT chunk every time it fills. Exactly
 * height rows must be added before finish(). encode_png drives the encoder over a whole image, and
 * write_png stores the result through a part file.
 */
#include "headless/png_write.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "headless/object.hpp"
#include "headless/part_file.hpp"

namespace unreal {

namespace {

// IDAT chunks carry at most this much compressed data each.
constexpr std::size_t IDAT_CHUNK_BYTES = 64 * 1024;

// Most significant byte first; for example, 13 gives 00 00 00 0D.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A chunk is its length, a four-byte type, the data, then a CRC over the type and data but not the
// length. The data steps are skipped for an empty chunk such as IEND, whose pointer is null.
void write_chunk(std::vector<std::uint8_t>& f, const char* type, const std::uint8_t* data, std::size_t n) {
  put32(f, static_cast<std::uint32_t>(n));
  f.insert(f.end(), type, type + 4);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
  if (n) crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
  if (n) f.insert(f.end(), data, data + n);
  put32(f, static_cast<std::uint32_t>(crc));
}

// a is the left byte, b the byte above, c the byte above-left; whichever lies closest to p = a + b
// - c wins, with ties going to a, then b. Example: a=10, b=20, c=15 gives p=15 and distances 5, 5,
// 0, so c.
std::uint8_t paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Filters `row` (with `prev` the unfiltered row above, zeros for the first) into `out`, which gets
// the filter byte first. `bpp` is the byte distance to the sample of the pixel on the left. One loop
// per filter: the adaptive choice runs all five over every row, so this is most of a PNG's cost.
void filter_row(int type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(type);
  std::uint8_t* o = out + 1;
  const std::size_t head = std::min(bpp, n);  // the first pixel has nothing on its left
  switch (type) {
    case 1:
      for (std::size_t i = 0; i < head; ++i) o[i] = row[i];
      for (std::size_t i = head; i < n; ++i) o[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
      break;
    case 3:
      // With no left neighbour the average is taken with 0. In the next loop the sum is computed
      // as int, so it cannot wrap before halving.
      for (std::size_t i = 0; i < head; ++i) o[i] = static_cast<std::uint8_t>(row[i] - prev[i] / 2);
      for (std::size_t i = head; i < n; ++i)
        o[i] = static_cast<std::uint8_t>(row[i] - (row[i - bpp] + prev[i]) / 2);
      break;
    case 4:
      for (std::size_t i = 0; i < head; ++i) o[i] = static_cast<std::uint8_t>(row[i] - prev[i]);  // Paeth of (0, b, 0) is b
      for (std::size_t i = head; i < n; ++i)
        o[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
      break;
    default:
      std::memcpy(o, row, n);
      break;
  }
}

// Skips the filter-type byte at f[0] and reads each byte as signed, so 255 costs 1 and 128 costs
// 128; bytes near zero in either direction are cheap.
std::uint64_t cost(const std::uint8_t* f, std::size_t n) {
  std::uint64_t s = 0;
  for (std::size_t i = 1; i <= n; ++i) s += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(f[i]))));
  return s;
}

}  // namespace

namespace {

void check_shape(std::uint32_t width, std::uint32_t height, int channels, int bit_depth) {
  if (width < 1 || height < 1 || width > MAX_PNG_SIDE || height > MAX_PNG_SIDE)
    throw EditorError("PNG size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range");
  if (channels < 1 || channels > 4 || (bit_depth != 8 && bit_depth != 16))
    throw EditorError("PNG layout of " + std::to_string(channels) + " channels at " + std::to_string(bit_depth) +
                      " bits is not supported");
}

}  // namespace

PngRowFilter::PngRowFilter(std::uint32_t width, int channels, int bit_depth, PngFilter filter)
    : channels_(channels), bit_depth_(bit_depth), filter_(filter) {
  check_shape(width, 1, channels, bit_depth);
  // An RGBA row at 16 bits that is 100 pixels wide takes 4 * 2 * 100 = 800 bytes. best_ and trial_
  // get one more byte for the filter type, and prev_ starts as zeros for the first row.
  const std::size_t row_bytes = static_cast<std::size_t>(channels) * static_cast<std::size_t>(bit_depth / 8) * width;
  row_.resize(row_bytes);
  prev_.assign(row_bytes, 0);
  best_.resize(row_bytes + 1);
  trial_.resize(row_bytes + 1);
}

const std::vector<std::uint8_t>& PngRowFilter::next(const void* row_pixels) {
  const std::size_t row_bytes = row_.size();
  const std::size_t bpp = static_cast<std::size_t>(channels_) * static_cast<std::size_t>(bit_depth_ / 8);
  // The row above is kept unfiltered: every filter predicts from the image's own samples.
  row_.swap(prev_);
  if (bit_depth_ == 8) {
    std::memcpy(row_.data(), row_pixels, row_bytes);
  } else {
    // Each sample is stored as its high byte, then its low byte, whatever the host order; 0x1234
    // becomes 12 34.
    const auto* s = static_cast<const std::uint16_t*>(row_pixels);
    for (std::size_t i = 0; i < row_bytes / 2; ++i) {
      row_[2 * i] = static_cast<std::uint8_t>(s[i] >> 8);
      row_[2 * i + 1] = static_cast<std::uint8_t>(s[i]);
    }
  }
  // Starts from None and replaces the best only on a strictly lower cost, so ties keep the lower
  // type. The swap keeps both buffers allocated, and the next trial overwrites the loser.
  if (filter_ == PngFilter::Adaptive) {
    filter_row(0, row_.data(), prev_.data(), row_bytes, bpp, best_.data());
    std::uint64_t best_cost = cost(best_.data(), row_bytes);
    for (int t = 1; t <= 4; ++t) {
      filter_row(t, row_.data(), prev_.data(), row_bytes, bpp, trial_.data());
      const std::uint64_t c = cost(trial_.data(), row_bytes);
      if (c < best_cost) {
        best_cost = c;
        best_.swap(trial_);
      }
    }
  } else {
    filter_row(static_cast<int>(filter_), row_.data(), prev_.data(), row_bytes, bpp, best_.data());
  }
  return best_;
}

namespace {

// The shape's width once the shape and level are known good.
std::uint32_t checked_width(std::uint32_t width, std::uint32_t height, int channels, int bit_depth,
                            const PngOptions& options) {
  check_shape(width, height, channels, bit_depth);
  if (options.level < 0 || options.level > 9) throw EditorError("PNG compression level out of range");
  return width;
}

}  // namespace

PngEncoder::PngEncoder(std::uint32_t width, std::uint32_t height, int channels, int bit_depth,
                       const PngOptions& options)
    : height_(height), rows_(checked_width(width, height, channels, bit_depth, options), channels, bit_depth,
                             options.filter) {
  // Indexed by channel count: 1 gives grey (0), 2 grey with alpha (4), 3 RGB (2), 4 RGBA (6).
  // Entry 0 is never read, since check_shape refuses 0 channels.
  static constexpr std::array<int, 5> COLOR_TYPE{0, 0, 4, 2, 6};
  static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out_.insert(out_.end(), SIGNATURE, SIGNATURE + 8);
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.push_back(static_cast<std::uint8_t>(bit_depth));
  ihdr.push_back(static_cast<std::uint8_t>(COLOR_TYPE[static_cast<std::size_t>(channels)]));
  ihdr.push_back(0);  // deflate
  ihdr.push_back(0);  // adaptive filtering with the five basic filters
  ihdr.push_back(0);  // no interlace
  write_chunk(out_, "IHDR", ihdr.data(), ihdr.size());

  // z_ is set only after deflateInit succeeds, and a throwing constructor runs no destructor, so a
  // failed stream is deleted here.
  auto* z = new z_stream{};
  if (deflateInit(z, options.level) != Z_OK) {
    delete z;
    throw EditorError("cannot start compressing a PNG image");
  }
  z_ = z;
  chunk_.resize(IDAT_CHUNK_BYTES);
  z->next_out = chunk_.data();
  z->avail_out = static_cast<uInt>(chunk_.size());
}

PngEncoder::~PngEncoder() {
  auto* z = static_cast<z_stream*>(z_);
  deflateEnd(z);
  delete z;
}

// Deflates what is pending; every full output buffer becomes one IDAT chunk.
void PngEncoder::drain(int flush) {
  auto* z = static_cast<z_stream*>(z_);
  // With Z_NO_FLUSH the loop ends once the output buffer has room left, which means all input was
  // taken. With Z_FINISH it keeps emitting full buffers until Z_STREAM_END, leaving the last
  // partial buffer for finish().
  for (;;) {
    const int rc = deflate(z, flush);
    if (rc == Z_STREAM_ERROR) throw EditorError("cannot compress a PNG image");
    if (z->avail_out == 0) {
      write_chunk(out_, "IDAT", chunk_.data(), chunk_.size());
      z->next_out = chunk_.data();
      z->avail_out = static_cast<uInt>(chunk_.size());
      continue;
    }
    if (flush == Z_NO_FLUSH || rc == Z_STREAM_END) return;
  }
}

const std::vector<std::uint8_t>& PngEncoder::add_row(const void* row_pixels) {
  if (finished_ || added_ >= height_) throw EditorError("PNG image has no row left");
  const auto& line = rows_.next(row_pixels);
  auto* z = static_cast<z_stream*>(z_);
  z->next_in = const_cast<Bytef*>(line.data());
  z->avail_in = static_cast<uInt>(line.size());
  drain(Z_NO_FLUSH);
  ++added_;
  return line;
}

void PngEncoder::finish() {
  if (finished_ || added_ != height_) throw EditorError("PNG image finished before its last row");
  drain(Z_FINISH);
  auto* z = static_cast<z_stream*>(z_);
  // What deflate wrote since the last full chunk becomes a final, shorter IDAT; it is skipped when
  // the data ended exactly on a chunk boundary.
  const std::size_t rest = chunk_.size() - z->avail_out;
  if (rest) write_chunk(out_, "IDAT", chunk_.data(), rest);
  write_chunk(out_, "IEND", nullptr, 0);
  finished_ = true;
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, int channels, int bit_depth,
                                     const void* pixels, const PngOptions& options) {
  PngEncoder png(width, height, channels, bit_depth, options);
  const auto* src = static_cast<const std::uint8_t*>(pixels);
  // Rows are consecutive with no padding, and line_bytes() counts bytes, so a 16-bit row advances
  // two bytes per sample.
  for (std::uint32_t y = 0; y < height; ++y) png.add_row(src + static_cast<std::size_t>(y) * png.line_bytes());
  png.finish();
  return std::move(png.bytes());
}

void write_png(const std::string& path, std::uint32_t width, std::uint32_t height, int channels, int bit_depth,
               const void* pixels, const PngOptions& options) {
  // The image is encoded before the part file is created, so an encoding error leaves nothing on
  // disk. A failed write or move raises WriteError, and the part file is removed.
  const std::vector<std::uint8_t> bytes = encode_png(width, height, channels, bit_depth, pixels, options);
  PartFile f(path);
  f.write(bytes.data(), bytes.size());
  f.finish();
}

}  // namespace unreal
