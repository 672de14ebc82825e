#pragma once
// The editor's JPEG writer, for exports that ask for JPEG images: baseline JPEG of an RGBA image's
// colour, its alpha dropped (callers keep PNG for images whose alpha matters).
#include <cstdint>
#include <vector>

namespace unreal {

// The quality the exporters write JPEG at (1..100): high enough that colour and normal maps keep
// their detail, a fraction of the size of the same image as PNG.
inline constexpr int JPEG_EXPORT_QUALITY = 90;

// The JPEG file's bytes for a `width` x `height` image of 8-bit RGBA pixels, rows top to bottom.
// No chroma subsampling: normal and packed maps carry data in every channel. Raises EditorError
// for a bad shape or an encoder failure.
std::vector<std::uint8_t> encode_jpeg(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba,
                                      int quality = JPEG_EXPORT_QUALITY);

// Whether any pixel of an 8-bit RGBA image is not fully opaque.
bool has_alpha(const std::uint8_t* rgba, std::size_t pixels);

}  // namespace unreal
