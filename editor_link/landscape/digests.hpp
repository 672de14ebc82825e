#pragma once
// Content digests of PNG files: equal for the same filtered image data whatever the compression,
// the split into IDAT chunks or the ancillary chunks; and the combined digest of paint images.
#include <cstdint>
#include <map>
#include <string>

#include "common/digests.hpp"
#include "common/json.hpp"
#include "headless/png_write.hpp"

namespace corvane_editor {

// The most inflated image data one digest reads; more is refused as a damaged or hostile file.
inline constexpr std::uint64_t MD5_MAX_INFLATED_BYTES = std::uint64_t{1} << 30;
// Attempts to open a file (the writer may hold it for a moment) and the wait between two, in s.
inline constexpr int MD5_OPEN_ATTEMPTS = 6;
inline constexpr double MD5_RETRY_WAIT_S = 0.05;

// MD5 hex of the inflated IDAT data of the PNG at `path` (its filtered scan lines), or of the whole
// file when the chunk walk finds no IDAT chunk. Streamed: neither the file nor its image data is
// held whole. Every chunk length is bounded by the file's size. Raises corvane::Error when the file
// cannot be opened after MD5_OPEN_ATTEMPTS tries, or when the image data does not inflate (damaged,
// cut short, or beyond MD5_MAX_INFLATED_BYTES).
std::string _md5_file(const std::string& path);

// The content digest of an RGBA8 image fed a band of rows at a time, top to bottom: the MD5 of its
// filtered scan lines as the PNG files of export_render_target lay them out. It equals _md5_file of
// the file that exporting the whole image writes, with nothing deflated or written.
class RowsDigest {
 public:
  // Raises for a width no PNG takes.
  explicit RowsDigest(std::uint32_t width);
  // The next `rows` rows of 4 bytes per pixel, `width` pixels each, with no padding.
  void add(const std::uint8_t* rgba, std::size_t rows);
  std::string finish_hex() { return md5_.finish_hex(); }

 private:
  unreal::PngRowFilter filter_;
  corvane::Hasher md5_;
};

// MD5 hex of the content digests (32 ASCII characters each) of the distinct "file" values of
// `paint`, in ascending path order. A group without "file" raises.
std::string _paint_md5(const corvane::Json& paint);
// The same of content digests already taken (path -> content digest).
std::string paint_md5_of(const std::map<std::string, std::string>& digests);

}  // namespace corvane_editor
