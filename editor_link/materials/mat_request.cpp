#include "editor_link/materials/mat_request.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/import.hpp"
#include "editor_link/graphmat/displacement.hpp"
#include "editor_link/graphmat/graph_material.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/materials/gltf_instance.hpp"
#include "editor_link/materials/gltf_json.hpp"
#include "editor_link/materials/gltf_textures.hpp"
#include "editor_link/materials/gltf_values.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::Ref;
namespace fs = std::filesystem;

namespace {

// The largest material file (GLB or ".gltf" text) that Blender may hand over.
constexpr std::uintmax_t MAX_MATERIAL_FILE_BYTES = std::uintmax_t{1} << 30;

std::string pkg_of(const std::string& object_path) { return object_path.substr(0, object_path.find('.')); }

std::string lower_ext(const std::string& file) {
  std::string ext = fs::path(file).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The request's file, as Python's m["file"]: a missing key fails naming it.
std::string file_of(const Json& m) {
  const Json* f = gltf_member(m, "file");
  if (!f) throw corvane::Error("'file'");
  if (!f->is_string()) throw corvane::Error("'file' is a " + std::string(corvane::py_type_name(*f)) + ", not a text");
  return f->get<std::string>();
}

Json texture_pairs(const std::vector<Ref<unreal::Object>>& texs) {
  Json out = Json::array();
  for (const auto& t : texs) out.push_back(Json::array({t->get_name(), t->get_path_name()}));
  return out;
}

}  // namespace

FileMaterial _glb_material(const Json& m, const std::string& base, std::vector<std::string>* warnings) {
  const std::string folder = MAT_ROOT + "/" + base;
  const ExchangeFile src = ExchangeFile::open(file_of(m), MAX_MATERIAL_FILE_BYTES);
  const ImportCopy copy = copy_for_import(src, fs::path("mat") / (base + lower_ext(file_of(m))));

  auto task = std::make_shared<unreal::AssetImportTask>();
  task->set_editor_property("filename", copy.path());
  task->set_editor_property("destination_path", MAT_ROOT);
  task->set_editor_property("replace_existing", true);
  task->set_editor_property("automated", true);
  // Saved below once the file has proved to bring a material: a refused file writes no package.
  task->set_editor_property("save", false);
  const std::string shown = fs::path(file_of(m)).filename().string();
  const std::vector<std::string> left_out = run_import(task, shown);
  if (warnings) warnings->insert(warnings->end(), left_out.begin(), left_out.end());

  const auto reported = task->get_editor_property<std::vector<std::string>>("imported_object_paths");
  std::vector<std::string> cands;
  for (const auto& p : reported) {
    const std::string pk = pkg_of(p);
    if (std::find(cands.begin(), cands.end(), pk) == cands.end()) cands.push_back(pk);
  }
  if (unreal::EditorAssetLibrary::does_directory_exist(folder)) {
    const auto depth = std::count(folder.begin(), folder.end(), '/');
    std::set<std::string> extra;
    for (const auto& p : unreal::EditorAssetLibrary::list_assets(folder, true, false)) {
      const std::string pk = pkg_of(p);
      if (pk.find("/FBX/") == std::string::npos && std::count(pk.begin(), pk.end(), '/') > depth + 1) extra.insert(pk);
    }
    for (const auto& pk : extra)
      if (std::find(cands.begin(), cands.end(), pk) == cands.end()) cands.push_back(pk);
  }

  std::vector<Ref<unreal::MaterialInterface>> mats;
  std::vector<Ref<unreal::Texture2D>> texs;
  for (const auto& pk : cands) {
    Ref<unreal::Object> a = unreal::load_asset(pk);
    if (auto mat = a.cast<unreal::MaterialInterface>(); !mat.expired()) mats.push_back(mat);
    else if (auto t = a.cast<unreal::Texture2D>(); !t.expired()) texs.push_back(t);
  }
  if (mats.empty()) {
    // A refused file leaves the editor as it found it (see _import_file).
    task->undo_import();
    throw corvane::Error("no material in " + copy.name());
  }
  const Json* key = gltf_member(m, "key");
  const std::string want = _mat_key(key && !key->is_null() ? corvane::py_str(*key) : "");
  Ref<unreal::MaterialInterface> pick = mats.front();
  for (const auto& mat : mats)
    if (_mat_key(mat->get_name()) == want) {
      pick = mat;
      break;
    }
  if (auto mi = pick.cast<unreal::MaterialInstanceConstant>(); !mi.expired()) {
    // An instance an earlier request left goes back with the import when the request is refused.
    task->keep_for_undo(*mi.get());
    try {
      _apply_gltf_params({mi}, _gltf_json(copy), texs, false);
    } catch (...) {
      task->undo_import();
      throw;
    }
  }
  return {pick, texs, task};
}

FileMaterial _gltf_files_material(const Json& m, const std::string& base, std::vector<std::string>* warnings) {
  const std::string folder = MAT_ROOT + "/" + base + "/FBX";
  const ExchangeFile file = ExchangeFile::open(file_of(m), MAX_MATERIAL_FILE_BYTES);
  // Every copy of the request, this one and its pictures', is made below one import folder.
  const Folder import = import_folder();
  // Read from a private copy under Blender's own file name, which the reader's errors then show.
  const Json js = _gltf_json(file.copy_to(import, fs::path("mat") / file.file_name())).value_or(Json());
  const Json mats = gltf_list(js, "materials");
  if (mats.empty()) throw corvane::Error("no material in " + fs::path(file_of(m)).filename().string());
  const Json& gm = mats[0];
  const Json vals = _gltf_values(gm, js, _substrate());
  std::set<long long> used;
  for (const auto& [name, idx] : vals.at("textures").items()) used.insert(idx.get<long long>());
  GltfTextures map;
  TextureNames names;
  const TextureRoles roles = _gltf_texture_roles(gm, used);
  // Every image is checked, and its file opened, before any is imported: an image that refuses
  // the request leaves the pictures of the others as they were.
  std::vector<GltfImage> images;
  for (const auto& [idx, role] : roles) images.push_back(_gltf_file_image(js, idx, file, base, &names));
  // The pictures and the instance are saved, or put back, as the GLB road's import is: one put-back
  // gathers them all.
  auto kept = std::make_shared<unreal::AssetImportTask>();
  try {
    auto image = images.begin();
    for (const auto& [idx, role] : roles) {
      auto t = _gltf_image_texture(import, *image++, file, folder, role.first, role.second, warnings, kept.get());
      if (!t.is_none()) map[idx] = t;
    }
    bool made = false;
    auto mi = _instance_at(folder, base, &made);
    if (made) kept->drop_on_undo(*mi);
    else kept->keep_for_undo(*mi);
    _apply_gltf_values(mi, vals, map, false);
    std::vector<Ref<unreal::Texture2D>> texs;
    for (const auto& [idx, t] : map)
      if (std::find(texs.begin(), texs.end(), t) == texs.end()) texs.push_back(t);
    return {mi, texs, kept};
  } catch (...) {
    put_back_material_import(*kept);
    throw;
  }
}

void _h_mat(const Json& m) {
  const Json req = m.is_object() && m.contains("req") ? m["req"] : Json(nullptr);
  const Json key = m.is_object() && m.contains("key") ? m["key"] : Json(nullptr);
  try {
    const Json* name = gltf_member(m, "name");
    const std::string base =
        _safe(name && corvane::truthy(*name) ? (name->is_string() ? name->get<std::string>() : corvane::py_str(*name)) : "Material", 64);
    const Json* graph = gltf_member(m, "graph");
    if (graph && !graph->is_null()) {
      GraphMaterial g = _graph_material(m, base);
      const std::string path = g.instance->get_path_name();
      _send(Json{{"t", "mat_done"}, {"req", req}, {"key", key}, {"path", path}, {"textures", texture_pairs(g.textures)},
                 {"warnings", g.warnings}, {"graph", true}});
      const std::string notes = g.warnings.empty() ? "" : ", " + std::to_string(g.warnings.size()) + " notes";
      _log("material " + corvane::py_str(key) + " -> " + path + " (exact, " + std::to_string(g.textures.size()) +
           " textures" + notes + ")");
      return;
    }
    const bool gltf = lower_ext(file_of(m)) == ".gltf";
    const std::string own = gltf ? "FBX" : "Textures";
    const std::vector<std::string> others = gltf ? std::vector<std::string>{"Materials", "Textures", "StaticMeshes"}
                                                 : std::vector<std::string>{"FBX"};
    const Json* disp_v = gltf_member(m, "disp");
    // Read, and its height map opened, before anything is imported: a request refused for its
    // displacement leaves the editor as it was.
    const HeightDisp disp = _read_disp(disp_v ? *disp_v : Json(nullptr));
    std::vector<std::string> warnings;
    FileMaterial road = gltf ? _gltf_files_material(m, base, &warnings) : _glb_material(m, base, &warnings);
    const Ref<unreal::MaterialInterface> mat = road.material;
    const Json* cleanup_v = gltf_member(m, "cleanup");
    const bool cleanup = cleanup_v && corvane::truthy(*cleanup_v);

    std::vector<Ref<unreal::Object>> texs;
    auto add = [&](const Ref<unreal::Object>& t) {
      if (std::find(texs.begin(), texs.end(), t) == texs.end()) texs.push_back(t);
    };
    for (const auto& t : road.textures) add(t);
    std::vector<Ref<unreal::Object>> displaced;
    try {
      if (!road.import) {
        displaced = _apply_displacement(mat, disp, base, cleanup);
      } else {
        // The displacement step saves nothing: what it imports and makes joins the file's put-back.
        SaveLater later{*road.import, {}, {}};
        displaced = _apply_displacement(mat, disp, base, cleanup, &later);
        // Every package once, with its values: what the displacement step made or imported (the
        // instance names them), then what the file's import reported, in its order (the pictures of
        // a ".gltf" in their order), then the instance, when the import reported another, with the
        // values it was given. All or none: a save that fails puts the import back.
        const std::string instance = mat->get_path_name();
        std::vector<std::string> saved;
        std::set<std::string> listed;
        auto add_saved = [&](const std::string& p) {
          if (listed.insert(p).second) saved.push_back(p);
        };
        for (const auto& p : later.saves)
          if (p != instance) add_saved(p);
        for (const auto& p : road.import->get_editor_property<std::vector<std::string>>("imported_object_paths"))
          add_saved(p);
        if (!mat.cast<unreal::MaterialInstanceConstant>().expired()) add_saved(instance);
        keep_import(*road.import, saved);
        // Kept: what the import kept to put back goes now.
        road.import.reset();
      }
    } catch (...) {
      // A height map that does not import, or a save that fails, refuses the request: what the
      // file brought goes back.
      if (road.import) put_back_material_import(*road.import);
      throw;
    }
    for (const auto& t : displaced) add(t);

    for (const auto& t : texs) {
      try {
        if (!t->get_editor_property<bool>("defer_compression")) t->set_editor_property("defer_compression", true);
      } catch (const std::exception&) {
        // a texture that refuses keeps its setting
      }
    }

    if (auto mi = mat.cast<unreal::MaterialInstanceConstant>(); !mi.expired()) {
      const std::set<std::string> used = _used_textures(mi);
      std::vector<Ref<unreal::Object>> live;
      for (const auto& t : texs)
        if (used.count(pkg_of(t->get_path_name()))) live.push_back(t);
      if (cleanup) {
        std::set<std::string> keep = used;
        keep.insert(pkg_of(mi->get_path_name()));
        std::vector<std::string> stale;
        for (const auto& p : _assets_under(MAT_ROOT + "/" + base + "/" + own))
          if (!keep.count(p)) stale.push_back(p);
        for (const auto& o : others)
          for (const auto& p : _assets_under(MAT_ROOT + "/" + base + "/" + o)) stale.push_back(p);
        _trash_add(stale);
      }
      if (!live.empty()) texs = live;
    }
    const std::string path = mat->get_path_name();
    Json done{{"t", "mat_done"}, {"req", req}, {"key", key}, {"path", path}, {"textures", texture_pairs(texs)}};
    // An image the import left out is named in the notes the node-graph road answers with.
    if (!warnings.empty()) done["warnings"] = warnings;
    _send(done);
    _log("material " + corvane::py_str(key) + " -> " + path + " (" + std::to_string(texs.size()) + " textures)");
  } catch (const std::exception& e) {
    _send(Json{{"t", "mat_done"}, {"req", req}, {"key", key}, {"error", e.what()}});
  }
}

}  // namespace corvane_editor
