#pragma once
// Texture assets and importing image files into them (AssetImportTask through the asset tools).
// PNG files are decoded for real (libspng); their size is checked against a cap before decoding.
#include <cstdint>
#include <string>
#include <vector>

#include "headless/assets.hpp"
#include "headless/import_task.hpp"

namespace unreal {

enum class TextureCompressionSettings {
  TC_DEFAULT,
  TC_NORMALMAP,
  TC_MASKS,
  TC_GRAYSCALE,
  TC_DISPLACEMENTMAP,
  TC_HDR,
  TC_EDITOR_ICON,
  TC_ALPHA,
  TC_HDR_COMPRESSED,
  TC_BC7,
  TC_HDR_F32,
};

enum class TextureMipGenSettings { TMGS_FROM_TEXTURE_GROUP, TMGS_SIMPLE_AVERAGE, TMGS_SHARPEN0, TMGS_NO_MIPMAPS };
enum class TextureFilter { TF_NEAREST, TF_BILINEAR, TF_TRILINEAR, TF_DEFAULT };
enum class TextureAddress { TA_WRAP, TA_CLAMP, TA_MIRROR };

class Texture : public Asset {
  UNREAL_OBJECT(Texture, Asset)
 public:
  bool srgb = true;
  TextureCompressionSettings compression_settings = TextureCompressionSettings::TC_DEFAULT;
  bool flip_green_channel = false;
  TextureMipGenSettings mip_gen_settings = TextureMipGenSettings::TMGS_FROM_TEXTURE_GROUP;
  bool never_stream = false;
  TextureFilter filter = TextureFilter::TF_DEFAULT;
  bool defer_compression = false;
};

class Texture2D : public Texture {
  UNREAL_OBJECT(Texture2D, Texture)
 public:
  TextureAddress address_x = TextureAddress::TA_WRAP;
  TextureAddress address_y = TextureAddress::TA_WRAP;
  int blueprint_get_size_x() const { return width; }
  int blueprint_get_size_y() const { return height; }
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 8 bits per channel, rows top to bottom
  std::string source_file;         // the file it was last imported from
  int imports = 0;                 // how often an import filled it
};

// The largest image side an import accepts; larger files are refused before any pixel is read.
inline constexpr std::uint32_t MAX_IMPORT_IMAGE_SIDE = 8192;

// Decodes an image file (PNG or JPEG) to 8-bit RGBA; false with the reason when it cannot. The size is checked
// against MAX_IMPORT_IMAGE_SIDE before any pixel buffer is allocated. The file is opened as every
// import opens its file (headless/import_open.hpp); `source`, when given, receives the name the file
// system gives the file read.
bool decode_png_file(const std::string& file, int& width, int& height, std::vector<std::uint8_t>& rgba,
                     std::string& why, std::string* source = nullptr);

// Imports one image file into a Texture2D (AssetTools::import_asset_tasks hands image files here).
// A PNG or JPEG is filled in place into an existing texture when the task allows replacing, its settings
// (sRGB, compression, green flip, filter, addressing, deferred compression) back at what a new
// import gives; a file that cannot be read or decoded imports nothing, logs an error and leaves
// "image <name> not imported: <reason>" in the task's `warnings`. What it makes, replaces or fills
// is noted in `undo`, for the task's undo_import.
void import_image_task(AssetImportTask& t, ImportUndo& undo);

// Whether the importer reads files with this extension (lower case, with its dot) as images.
bool is_image_extension(const std::string& ext);

// A decoded image file held in memory (a GLB's embedded image): 8-bit RGBA, rows top to bottom.
// Refuses, with the reason in `why`, bytes that are no PNG or JPEG, an image larger than
// MAX_IMPORT_IMAGE_SIDE on a side or of more than `max_pixels` pixels, before any pixel buffer is
// allocated.
struct DecodedImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
bool decode_image_bytes(const std::uint8_t* data, std::size_t size, DecodedImage& out, std::string& why,
                        std::uint64_t max_pixels = std::uint64_t(MAX_IMPORT_IMAGE_SIDE) * MAX_IMPORT_IMAGE_SIDE);

}  // namespace unreal
