/*
 * Writes Texture2D assets as 8-bit RGBA PNG files for export tasks, and maps assets under /Game/
 * to their package files. run_texture_export returns false without writing for a switched-off
 * exporter, a non-texture or a texture of zero size. It also returns false, after logging, when
 * EditorError is thrown by the size check or while writing.
 */
#include "headless/texture_export.hpp"

#include "headless/editor.hpp"
#include "headless/packages.hpp"
#include "headless/png_write.hpp"
#include "headless/subsystems.hpp"
#include "headless/textures.hpp"

namespace unreal {

UNREAL_DEFINE_CLASS(TextureExporterPNG)

bool run_texture_export(const AssetExportTask& t) {
  if (editor().faults.is_failing("TextureExporterPNG")) return false;
  auto tex = t.object.cast<Texture2D>();
  if (tex.expired() || tex->width <= 0 || tex->height <= 0) return false;
  try {
    // Four bytes per pixel: a 2 x 3 texture must hold exactly 24 bytes.
    if (tex->rgba.size() != static_cast<std::size_t>(tex->width) * static_cast<std::size_t>(tex->height) * 4)
      throw EditorError("the texture's pixels do not match its size");
    write_png(t.filename, static_cast<std::uint32_t>(tex->width), static_cast<std::uint32_t>(tex->height), 4, 8,
              tex->rgba.data());
  } catch (const EditorError& e) {
    log_error("Export of " + tex->get_path_name() + " failed: " + e.what());
    return false;
  }
  return true;
}

std::string SystemLibrary::get_system_path(const Ref<Object>& o) {
  editor().faults.check("SystemLibrary.get_system_path");
  auto* a = dynamic_cast<Asset*>(o.operator->());
  // Objects that are not assets, and assets whose packages lie outside /Game/, give "".
  if (!a || !a->package_name().starts_with("/Game/")) return {};
  return package_file_of(a->get_path_name()).string();
}

}  // namespace unreal
