#pragma once
// The editor's PNG writer: files laid out byte for byte the same for the same pixels (one IHDR,
// IDAT chunks of a fixed size, IEND; no ancillary chunks), with the row filters chosen by a fixed
// rule, so that equal images give equal files and content digests.
#include <cstdint>
#include <string>
#include <vector>

namespace unreal {

// The filter of every row. `Adaptive` picks, per row, the filter whose filtered bytes have the
// smallest sum of absolute values (as signed bytes); ties go to the lower filter type.
enum class PngFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4, Adaptive = 5 };

struct PngOptions {
  PngFilter filter = PngFilter::Adaptive;
  int level = 6;  // zlib compression level, 0..9
};

// The largest image side the writer takes.
inline constexpr std::uint32_t MAX_PNG_SIDE = 32768;

// The filtered scan lines of an image, one row at a time, exactly as the writer lays them out
// before deflating: the filter-type byte, then the filtered row. What a PNG's content digest covers
// is these lines, so a digest taken from them equals the digest of the file, with no file written.
class PngRowFilter {
 public:
  // Raises EditorError for a shape write_png refuses.
  PngRowFilter(std::uint32_t width, int channels, int bit_depth, PngFilter filter);
  // Filters the next row (laid out as one row of write_png's `pixels`) against the one given
  // before. The line returned is 1 + line_bytes() long and valid until the next call.
  const std::vector<std::uint8_t>& next(const void* row_pixels);
  // Bytes of one unfiltered row.
  std::size_t line_bytes() const { return row_.size(); }

 private:
  int channels_, bit_depth_;
  PngFilter filter_;
  std::vector<std::uint8_t> row_, prev_, best_, trial_;
};

// A PNG file built a row at a time, byte for byte what encode_png makes of the whole image: the
// signature and IHDR at once, IDAT chunks as the deflated rows fill them, IEND at finish(). The
// caller takes the bytes made so far whenever it likes (to write them out as they come).
class PngEncoder {
 public:
  // Raises EditorError for a shape or level write_png refuses.
  PngEncoder(std::uint32_t width, std::uint32_t height, int channels, int bit_depth, const PngOptions& options = {});
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;
  // Filters and deflates the next row (laid out as one row of write_png's `pixels`). Returns its
  // filtered scan line, valid until the next call. Raises EditorError past the last row.
  const std::vector<std::uint8_t>& add_row(const void* row_pixels);
  // After the last row: the rest of the image data and IEND. Raises EditorError before it.
  void finish();
  // The file's bytes made and not yet taken; the caller may clear it.
  std::vector<std::uint8_t>& bytes() { return out_; }
  std::size_t line_bytes() const { return rows_.line_bytes(); }
  std::uint32_t rows_added() const { return added_; }

 private:
  void drain(int flush);
  std::uint32_t height_, added_ = 0;
  PngRowFilter rows_;
  void* z_ = nullptr;  // the deflate stream (z_stream)
  std::vector<std::uint8_t> out_, chunk_;
  bool finished_ = false;
};

// The PNG file's bytes for a `width` x `height` image laid out as write_png takes it. Raises
// EditorError for a bad shape.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, int channels, int bit_depth,
                                     const void* pixels, const PngOptions& options = {});

// Writes a `width` x `height` image of `channels` samples per pixel (1 grey, 2 grey+alpha, 3 RGB,
// 4 RGBA) with `bit_depth` 8 or 16 bits per sample. `pixels` holds the rows top to bottom with no
// padding: bytes for 8 bits, host-order std::uint16_t for 16 bits (written big-endian). The file
// is written beside `path` and renamed into place, so a reader never sees half a file. Raises
// EditorError for a bad shape or a file that cannot be written.
void write_png(const std::string& path, std::uint32_t width, std::uint32_t height, int channels, int bit_depth,
               const void* pixels, const PngOptions& options = {});

}  // namespace unreal
