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
  TextureMipGenSettings mip_gen_settings = TextureMipGenSettings::TMGS_FROM_TEXTURE_GROUP;
  bool never_stream = false;
  TextureFilter filter = TextureFilter::TF_DEFAULT;
  bool defer_compression = false;
};

class Texture2D : public Texture {
  UNREAL_OBJECT(Texture2D, Texture)
 public:
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 8 bits per channel, rows top to bottom
  std::string source_file;         // the file it was last imported from
  int imports = 0;                 // how often an import filled it
  TextureAddress address_x = TextureAddress::TA_WRAP;
  TextureAddress address_y = TextureAddress::TA_WRAP;
};

// The largest image side an import accepts; larger files are refused before any pixel is read.
inline constexpr std::uint32_t MAX_IMPORT_IMAGE_SIDE = 8192;

// Imports one image file into a Texture2D (AssetTools::import_asset_tasks hands image files here).
// A PNG is filled in place into an existing texture when the task allows replacing; a file that
// cannot be read or decoded imports nothing and logs an error.
void import_image_task(AssetImportTask& t);

}  // namespace unreal
