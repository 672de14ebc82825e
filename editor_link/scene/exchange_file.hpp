#pragma once
// Files that come from outside (Blender, the release server) are checked here, once for every
// caller: the path must resolve, links followed, to a regular file inside the exchange folder, and
// sizes are checked against the caller's caps before anything is read into memory.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

namespace corvane_editor {

// The largest mesh or rig file that Blender may hand over for an import.
inline constexpr std::uintmax_t MAX_IMPORT_FILE_BYTES = std::uintmax_t{2} << 30;

// The resolved path of the exchange file `path` (absolute, or relative to the folder). Raises
// corvane::Error, naming the path, when it does not resolve, is not a regular file, lies outside
// the folder `root` (default: the exchange folder) or holds more than `max_bytes`.
std::filesystem::path exchange_file(std::string_view path, std::uintmax_t max_bytes,
                                    const std::filesystem::path& root = {});

// What a PNG's IHDR chunk says about its image.
struct PngHeader {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0;   // bits per sample: 1, 2, 4, 8 or 16
  int color_type = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
};

// Reads only the header of the PNG file `file`. Raises corvane::Error when it is not a PNG.
PngHeader png_header(const std::filesystem::path& file);
// Its width and height, from png_header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::filesystem::path& file);

// Reads only the header of the PNG file `file` and raises corvane::Error when it is not a PNG or
// either side exceeds `max_side` pixels.
void check_png_size(const std::filesystem::path& file, std::uint32_t max_side);

// An image file as the texture importer reads it, told by its first bytes: a PNG (its header
// checked as check_png_size does) or a JPEG (whose size the importer checks before decoding).
// Raises corvane::Error naming the file for anything else.
void check_image_file(const std::filesystem::path& file, std::uint32_t max_side);

}  // namespace corvane_editor
