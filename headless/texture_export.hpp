#pragma once
// Texture exports: a Texture2D written as a PNG file by the PNG texture exporter of an asset
// export task. SystemLibrary.get_system_path, which tells where such an asset's package lies, is
// defined in the .cpp beside it.
#include <string>

#include "headless/fbx_export.hpp"

namespace unreal {

// The exporter that writes a Texture2D's pixels as an 8-bit RGBA PNG. Tests make its runs report
// failure ("TextureExporterPNG").
class TextureExporterPNG : public Object {
  UNREAL_OBJECT(TextureExporterPNG, Object)
};

// Runs a texture export task: true when the file was written.
bool run_texture_export(const AssetExportTask& t);

}  // namespace unreal
