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

class Texture : public Asset {
  UNREAL_OBJECT(Texture, Asset)
 public:
  bool srgb = true;
  TextureCompressionSettings compression_settings = TextureCompressionSettings::TC_DEFAULT;
};

enum class TextureFilter { TF_NEAREST, TF_BILINEAR, TF_TRILINEAR, TF_DEFAULT };

class Texture2D : public Texture {
  UNREAL_OBJECT(Texture2D, Texture)
 public:
  int blueprint_get_size_x() const { return width; }
  int blueprint_get_size_y() const { return height; }
  TextureFilter filter = TextureFilter::TF_DEFAULT;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 8 bits per channel, rows top to bottom
  std::string source_file;         // the file it was last imported from
  int imports = 0;                 // how often an import filled it
};

// The largest image side an import accepts; larger files are refused before any pixel is read.
inline constexpr std::uint32_t MAX_IMPORT_IMAGE_SIDE = 8192;

// Decodes a PNG file to 8-bit RGBA; false with the reason when it cannot. The size is checked
// against MAX_IMPORT_IMAGE_SIDE before any pixel buffer is allocated.
bool decode_png_file(const std::string& file, int& width, int& height, std::vector<std::uint8_t>& rgba,
                     std::string& why);

// Imports one image file into a Texture2D (AssetTools::import_asset_tasks hands image files here).
// A PNG is filled in place into an existing texture when the task allows replacing; a file that
// cannot be read or decoded imports nothing and logs an error.
void import_image_task(AssetImportTask& t);

}  // namespace unreal
