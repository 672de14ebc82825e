#include "editor_link/assets/export_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/export_keys.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/whole_file.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/assets.hpp"
#include "headless/fbx_export.hpp"
#include "headless/fbx_records.hpp"
#include "headless/materials.hpp"
#include "headless/packages.hpp"
#include "headless/part_file.hpp"
#include "headless/textures.hpp"

namespace fs = std::filesystem;

namespace corvane_editor {

using unreal::GLTFExporter;

namespace {

std::string seconds_since(double t0) { return fmt::format("{:.2f}", corvane::clock::now() - t0); }

// Tries one option; an option the exporter does not know is skipped.
template <class T>
void set_option(unreal::GLTFExportOptions& o, const char* name, T value) {
  try {
    o.set_editor_property(name, value);
  } catch (const corvane::Error&) {
  }
}

// Writes the export file `name` of the held folder `ue` (write_whole). A file the exporter cannot
// write fails as a package save does: named by the asset's project path, with the reason ("the
// disk is full", "read-only"), never by a folder of this machine.
bool write_export(const Folder& ue, const std::string& name, const std::string& asset,
                  const std::function<bool(const std::string& tmp)>& write) {
  // A folder at the file's own name would take the export's file only at its last step, after
  // its pictures went in beside it: it is refused before anything is written.
  struct stat st {};
  if (::fstatat(ue.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    throw corvane::Error(unreal::could_not_write(asset.substr(0, asset.find('.')), std::make_error_code(std::errc::is_a_directory)));
  return write_whole(ue, name, [&](const std::string& tmp) {
    try {
      return write(tmp);
    } catch (const unreal::WriteError& e) {
      throw corvane::Error(unreal::could_not_write(asset.substr(0, asset.find('.')), e.code));
    }
  });
}

// Exports `sm` as the file `base` plus ".glb" or ".fbx" in the held folder `ue`; its path.
std::string export_new(const unreal::Ref<unreal::StaticMesh>& sm, const Folder& ue, const std::string& base,
                       const std::string& phase, bool fbx_first, bool glb_only, const std::string& path, double t0,
                       std::string err) {
  if (GLTFExporter::available() && !fbx_first) {
    const std::string glb = base + ".glb";
    try {
      const auto options = _gltf_options(phase != "geo");
      if (write_export(ue, glb, path, [&](const std::string& tmp) { return GLTFExporter::export_to_gltf(sm, tmp, *options, {}); })) {
        if (phase != "geo") _log("exported " + path + " (" + seconds_since(t0) + " s)");
        return ue.child(glb);
      }
      err = "glTF export failed";
    } catch (const std::exception& e) {
      err = std::string("glTF: ") + e.what();
    }
  }
  if (glb_only) throw corvane::Error("glTF export failed for " + path + " (" + err + ")");

  const std::string fbx = base + ".fbx";
  auto task = std::make_shared<unreal::AssetExportTask>();
  task->set_editor_property("object", unreal::Ref<unreal::Object>(sm));
  task->set_editor_property("automated", true);
  task->set_editor_property("prompt", false);
  task->set_editor_property("replace_identical", true);
  try {
    auto opts = std::make_shared<unreal::FbxExportOption>();
    opts->set_editor_property("collision", false);
    opts->set_editor_property("level_of_detail", false);
    task->set_editor_property("options", std::shared_ptr<unreal::Object>(opts));
  } catch (const corvane::Error&) {
    // The exporter's default options then apply.
  }
  // An empty FBX file is no export: Blender would only fail to open it.
  if (write_export(ue, fbx, path, [&](const std::string& tmp) {
        task->set_editor_property("filename", tmp);
        return unreal::Exporter::run_asset_export_task(task);
      })) {
    _log("exported " + path + " as FBX (" + seconds_since(t0) + " s) [" + err + "]");
    return ue.child(fbx);
  }
  throw corvane::Error("export failed for " + path + " (" + err + ")");
}

// Sets a reused file's times to now, so the start-up pruning counts it as new; errors are ignored.
void touch(const Folder& folder, const std::string& name) {
  ::utimensat(folder.fd(), name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

// A reused export and every file it names are as new as each other: the pruning must never leave
// an FBX that is handed out without the texture files beside it. Only plain names beside it count
// (the exporter writes no others). The folder is Blender's to write too: the names are read from
// the export's small records, inflating nothing, and an FBX that cannot be read, or no longer
// looks like the exporter's own, names nothing.
void touch_export(const Folder& folder, const std::string& name) {
  touch(folder, name);
  if (fs::path(name).extension() != ".fbx") return;
  try {
    for (const std::string& file : unreal::fbx_texture_files(folder.held(name)))
      if (fs::path(file).filename() == file && file != "." && file != "..") touch(folder, file);
  } catch (const std::exception&) {
  }
}

}  // namespace

bool textures_on() {
  const auto& t = state().ue_textures;
  return !t || *t;
}

std::shared_ptr<unreal::GLTFExportOptions> _gltf_options(bool textures) {
  using namespace unreal;
  auto o = std::make_shared<GLTFExportOptions>();
  set_option(*o, "bake_material_inputs", textures ? GLTFMaterialBakeMode::SIMPLE : GLTFMaterialBakeMode::DISABLED);
  set_option(*o, "texture_image_format", textures ? GLTFTextureImageFormat::JPEG : GLTFTextureImageFormat::NONE);
  set_option(*o, "export_source_model", true);
  set_option(*o, "export_vertex_colors", true);
  set_option(*o, "export_lights", false);
  set_option(*o, "export_cameras", false);
  if (textures) {
    try {
      auto size = o->get_editor_property<GLTFMaterialBakeSize>("default_material_bake_size");
      size.x = 512;
      size.y = 512;
      size.auto_detect = false;
      o->set_editor_property("default_material_bake_size", size);
    } catch (const corvane::Error&) {
    }
  }
  return o;
}

std::string _export_asset(const std::string& path, const std::string& phase, bool glb_only) {
  _asset_entry(path);  // its failures (a mesh without bounds) come before the load's
  auto sm = unreal::load_asset(path).cast<unreal::StaticMesh>();
  if (sm.expired()) throw corvane::Error("asset not found: " + path);
  // The file holds the slots' materials too ("full": with their textures), so they count in its name.
  const std::string key = mesh_export_key(path, sm, phase != "geo");
  // A mesh without triangles would go out as a file without geometry, which Blender takes for an
  // empty mesh: an error answer says what is wrong instead.
  if (sm->get_num_triangles(0) == 0) throw corvane::Error("no geometry to export in " + path);
  const bool fbx_first = state().ue_format == "FBX" && !glb_only;
  const Folder ue = link_folder("ue");
  const std::string base = _safe(sm->get_name()) + "_" + key + "_v2" + (phase == "geo" ? "_geo" : "");
  std::vector<const char*> exts;
  if (fbx_first)
    exts = {".fbx"};
  else if (glb_only)
    exts = {".glb"};
  else
    exts = {".glb", ".fbx"};
  // A file counts as present only when it is whole: a file cut short by an earlier write that never
  // finished is exported again rather than handed out.
  for (const char* ext : exts)
    if (file_whole(ue, base + ext)) {
      touch_export(ue, base + ext);
      return ue.child(base + ext);
    }
  const double t0 = corvane::clock::now();
  if (phase != "geo") _busy("preparing " + sm->get_name() + " for Blender");
  try {
    std::string f = export_new(sm, ue, base, phase, fbx_first, glb_only, path, t0, "");
    _busy(std::nullopt);
    return f;
  } catch (...) {
    _busy(std::nullopt);
    throw;
  }
}

std::string _export_material(const std::string& path) {
  auto mat = unreal::load_asset(path).cast<unreal::MaterialInterface>();
  if (mat.expired()) throw corvane::Error("material not found: " + path);
  if (!GLTFExporter::available())
    throw corvane::Error("the glTF Exporter plugin is off - materials of overrides can't go to Blender");
  const bool tex = textures_on();
  const std::string key = material_export_key(path, mat);
  const Folder ue = link_folder("ue");
  const std::string f = "mat_" + _safe(mat->get_name()) + "_" + key + (tex ? "" : "_flat") + ".glb";
  if (file_whole(ue, f)) return ue.child(f);
  const double t0 = corvane::clock::now();
  const auto options = _gltf_options(tex);
  if (!write_export(ue, f, path, [&](const std::string& tmp) { return GLTFExporter::export_to_gltf(mat, tmp, *options, {}); }))
    throw corvane::Error("glTF export of material " + path + " failed");
  _log("exported material " + path + " (" + seconds_since(t0) + " s)");
  return ue.child(f);
}

}  // namespace corvane_editor
