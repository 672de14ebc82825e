/*
 * Exports landscape heights through transient render targets into the held terrain folder.
 * with_render_target checks the size and releases the target on every path. _ter_export renders
 * the whole height map and writes it through write_whole, and render_height_rows renders one band
 * of rows. with_base_layer_only hides the other edit layers around a call, forcing full layer
 * updates, then shows them again and restores a clean package flag. _ter_layers lists the paint
 * layers with their blend mode.
 */
#include "editor_link/landscape/heights.hpp"

#include <algorithm>
#include <any>
#include <exception>
#include <filesystem>
#include <optional>

#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/whole_file.hpp"
#include "editor_link/scene/instances.hpp"
#include "headless/rendering.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

namespace corvane_editor {

namespace fs = std::filesystem;
using unreal::Ref;

Folder _ter_folder() { return link_folder("terrain"); }

std::string _ter_dir() { return _ter_folder().path(); }

unreal::World* _ter_world() { return unreal::EditorLevelLibrary::get_editor_world(); }

std::string _ter_write_target(const Ref<unreal::TextureRenderTarget2D>& rt, const Folder& terrain, const std::string& file,
                              int png_level) {
  try {
    unreal::RenderingLibrary::export_render_target(_ter_world(), rt, terrain.held(""), file, png_level);
  } catch (const unreal::WriteError& e) {
    // Said as a failed save says it: the file Blender would have read, and why.
    throw corvane::Error(unreal::could_not_write(file, e.code));
  } catch (const corvane::Error& e) {
    throw corvane::Error(terrain.shown(e.what()));
  }
  return terrain.child(file);
}

void check_render_size(long long width, long long height) {
  // A layout's extent is not bounded by anything: narrowed to int unchecked, it could wrap to a size
  // that looks valid and render the wrong rectangle.
  if (width < 1 || height < 1 || width > unreal::MAX_RENDER_TARGET_SIDE || height > unreal::MAX_RENDER_TARGET_SIDE)
    throw corvane::Error("a render target of " + std::to_string(width) + "x" + std::to_string(height) +
                         " pixels is out of range");
}

void with_render_target(long long width, long long height,
                        const std::function<void(const Ref<unreal::TextureRenderTarget2D>&)>& use) {
  // The check comes first so the narrowing to int below cannot wrap.
  check_render_size(width, height);
  auto rt = unreal::RenderingLibrary::create_render_target2d(_ter_world(), static_cast<int>(width),
                                                             static_cast<int>(height),
                                                             unreal::TextureRenderTargetFormat::RTF_RGBA8);
  // The target is released on both paths; an error from use goes on unchanged.
  try {
    use(rt);
  } catch (...) {
    unreal::RenderingLibrary::release_render_target2d(rt);
    throw;
  }
  unreal::RenderingLibrary::release_render_target2d(rt);
}

std::string _ter_export(const Ref<unreal::Landscape>& land, const TerrainLayout& lay, const std::string& name,
                        int png_level) {
  unreal::World* world = _ter_world();
  const Folder terrain = _ter_folder();
  // Uses one pixel per vertex of the layout's loaded rectangle.
  with_render_target(lay.width(), lay.height(), [&](const auto& rt) {
    if (!land->landscape_export_heightmap_to_render_target(rt, true, true))
      throw corvane::Error("heightmap export failed");
    // write_whole passes a temporary path, which is split into a directory and a file name for the
    // exporter. If write_whole returns false, the error names the final file.
    if (!write_whole(terrain, name + ".png", [&](const std::string& tmp) {
          const fs::path held(tmp);
          unreal::RenderingLibrary::export_render_target(world, rt, held.parent_path().string(), held.filename().string(),
                                                         png_level);
          return true;
        }))
      throw corvane::Error("could not write cache/terrain/" + name + ".png");
  });
  return terrain.child(name + ".png");
}

void render_height_rows(const Ref<unreal::Landscape>& land, const TerrainLayout& lay, int first_row, int rows,
                        const std::function<void(unreal::TextureRenderTarget2D&)>& use) {
  // The band spans the full layout width and only `rows` rows.
  with_render_target(lay.width(), rows, [&](const auto& rt) {
    if (!land->landscape_export_heightmap_rows_to_render_target(rt, first_row, true, true))
      throw corvane::Error("heightmap export failed");
    use(*rt.get());
  });
}

std::vector<Ref<unreal::LandscapeEditLayer>> _ter_other_layers(const Ref<unreal::Landscape>& land) {
  std::vector<Ref<unreal::LandscapeEditLayer>> out;
  const auto layers = land->get_edit_layers_bp();
  // Starts at 1 so the first (base) layer is never hidden. For example, [base, A hidden, B visible
  // with alpha 0.5] gives [B].
  for (std::size_t i = 1; i < layers.size(); ++i) {
    try {
      if (layers[i]->get_editor_property<bool>("visible") &&
          layers[i]->get_editor_property<double>("heightmap_alpha") > 0.0)
        out.push_back(layers[i]);
    } catch (const corvane::Error&) {
      // A layer that cannot be read does not count.
    }
  }
  return out;
}

void with_base_layer_only(const Ref<unreal::Landscape>& land, const std::vector<Ref<unreal::LandscapeEditLayer>>& others,
                          const std::function<void()>& use) {
  // The dirty flag is read only if the helper library exists and answers with a bool; otherwise it
  // stays unknown.
  const auto lib = _kvxf();
  std::optional<bool> was_dirty;
  if (lib && lib->has("is_package_dirty")) {
    try {
      const std::any r = lib->call("is_package_dirty", {std::any(Ref<unreal::Object>(land))});
      if (const bool* b = std::any_cast<bool>(&r)) was_dirty = *b;
    } catch (const corvane::Error&) {
      // Unknown: the flag is left as the export leaves it.
    }
  }
  // Shows the hidden layers again; the first error is kept for the caller, the other layers still
  // come back.
  auto restore = [&]() {
    std::exception_ptr first;
    for (const auto& l : others) {
      try {
        l->set_editor_property("visible", true);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    try {
      land->force_layers_full_update();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
    // An unknown flag (empty optional) does not equal false, so the package is marked clean only
    // if it was known to be clean before. Because was_dirty is set only when the library exists,
    // the call never runs without it.
    if (was_dirty == false) {
      try {
        lib->call("set_package_dirty", {std::any(Ref<unreal::Object>(land)), std::any(false)});
      } catch (const corvane::Error&) {
        // Best effort: the package merely shows unsaved changes.
      }
    }
    return first;
  };
  try {
    // Hiding, then a full update, has to happen before use so the export sees the base layer
    // alone.
    for (const auto& l : others) l->set_editor_property("visible", false);
    land->force_layers_full_update();
    use();
  } catch (...) {
    // On failure, the restore's own error is dropped and the first error goes on.
    restore();
    throw;
  }
  // After a successful use, the first error from showing the layers again is raised.
  if (auto err = restore()) std::rethrow_exception(err);
}

std::string _ter_export_base(const Ref<unreal::Landscape>& land, const TerrainLayout& lay, const std::string& name,
                             const std::vector<Ref<unreal::LandscapeEditLayer>>& others) {
  std::string path;
  with_base_layer_only(land, others, [&] { path = _ter_export(land, lay, name); });
  return path;
}

std::vector<PaintLayerEntry> _ter_layers(const Ref<unreal::Landscape>& land) {
  std::vector<PaintLayerEntry> out;
  try {
    // Layers with no layer info are skipped; an unreadable blend method counts as weight-blended.
    const auto targets = land->get_editor_property<unreal::LandscapeTargetLayers>("target_layers");
    for (const auto& [name, settings] : targets) {
      const auto info = settings.get_editor_property<Ref<unreal::LandscapeLayerInfoObject>>("layer_info_obj");
      if (info.expired()) continue;
      bool wb = true;
      try {
        wb = info->get_editor_property<unreal::LandscapeTargetLayerBlendMethod>("blend_method") ==
             unreal::LandscapeTargetLayerBlendMethod::FINAL_WEIGHT_BLENDING;
      } catch (const corvane::Error&) {
        wb = true;
      }
      out.push_back({name, wb});
    }
  } catch (const corvane::Error&) {
    // Any read error discards the partial list and falls back to the bare names.
    out.clear();
    for (const auto& n : land->get_target_layer_names(false)) out.push_back({n.to_string(), true});
  }
  // Sorted by name, then by blend flag, through the defaulted comparison.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace corvane_editor
