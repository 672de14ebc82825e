#pragma once
// Texture assets and importing image files into them (AssetImportTask through the asset tools).
// PNG files are decoded for real (libspng); their size is checked against a cap before decoding.
#include <cstdint>
#include <string>
#include <vector>

#include "headless/assets.hpp"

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

class Texture2D : public Texture {
  UNREAL_OBJECT(Texture2D, Texture)
 public:
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 8 bits per channel, rows top to bottom
  std::string source_file;         // the file it was last imported from
  int imports = 0;                 // how often an import filled it
};

// The largest image side an import accepts; larger files are refused before any pixel is read.
inline constexpr std::uint32_t MAX_IMPORT_IMAGE_SIDE = 8192;

// One file to import, as the scripting interface's AssetImportTask describes it.
struct AssetImportTask {
  std::string filename;
  std::string destination_path;  // content folder, "/Game/..."
  std::string destination_name;  // asset name; the file's stem when empty
  bool replace_existing = false;
  bool automated = false;
  bool save = true;
  std::vector<std::string> imported_object_paths;  // filled by the import
};

class AssetTools {
 public:
  // Imports each task's file. A PNG becomes a Texture2D (an existing one is filled again in place
  // when replace_existing is set); a file that cannot be read or decoded imports nothing and logs
  // an error. Saves the package when the task says so.
  void import_asset_tasks(const std::vector<AssetImportTask*>& tasks) const;
  // A new asset `name` in `package_path` of class `cls`; nothing when the name is taken.
  Ref<Object> create_asset(const std::string& name, const std::string& package_path, const Class& cls) const;
};

struct AssetToolsHelpers {
  static AssetTools get_asset_tools() { return {}; }
};

}  // namespace unreal
