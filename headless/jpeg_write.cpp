/*
 * Encodes an RGBA image as JPEG with the TurboJPEG compressor, and tests an RGBA buffer for pixels
 * that are not fully opaque. encode_jpeg checks the shape, starts a compressor that is destroyed
 * on every exit, and copies the encoder's own buffer into a vector before that buffer is freed.
 */
#include "headless/jpeg_write.hpp"

#include <turbojpeg.h>

#include <memory>
#include <string>

#include "headless/object.hpp"

namespace unreal {

namespace {
// The largest side a JPEG file can state.
constexpr std::uint32_t MAX_JPEG_SIDE = 65500;
}  // namespace

std::vector<std::uint8_t> encode_jpeg(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba, int quality) {
  if (width == 0 || height == 0 || width > MAX_JPEG_SIDE || height > MAX_JPEG_SIDE || !rgba)
    throw EditorError("cannot write a JPEG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), &tjDestroy);
  if (!tj) throw EditorError("the JPEG encoder did not start");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 tells TurboJPEG that rows are packed, width times 4 bytes each.
  const int failed = tjCompress2(tj.get(), rgba, static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGBA, &out,
                                 &size, TJSAMP_444, quality, TJFLAG_ACCURATEDCT);
  // Taken into ownership before the failure check, so the encoder's buffer is freed whether this
  // throws or returns the copy.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> held(out, &tjFree);
  if (failed) throw EditorError(std::string("JPEG encoding failed: ") + tjGetErrorStr2(tj.get()));
  return {out, out + size};
}

bool has_alpha(const std::uint8_t* rgba, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i)
    if (rgba[4 * i + 3] != 255) return true;
  return false;
}

}  // namespace unreal
