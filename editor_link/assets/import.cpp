#include "editor_link/assets/import.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/collision.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/materials/gltf_instance.hpp"
#include "editor_link/materials/gltf_json.hpp"
#include "editor_link/scene/content_path.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

namespace fs = std::filesystem;
using corvane::Json;
using unreal::EditorAssetLibrary;
using unreal::MaterialInterface;
using unreal::Ref;
using unreal::StaticMesh;

namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string object_name(const std::string& path) {
  const std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  return last.substr(0, last.find('.'));
}

std::vector<Ref<StaticMesh>> meshes_at(const std::vector<std::string>& paths) {
  std::vector<Ref<StaticMesh>> out;
  for (const auto& p : paths) {
    auto sm = unreal::load_asset(p).cast<StaticMesh>();
    if (!sm.expired()) out.push_back(sm);
  }
  return out;
}

std::string mat_name_key(const Ref<MaterialInterface>& m) { return _mat_key(m->get_name()); }

// A file a glTF text document names: its path relative to the document, and for a buffer the bytes
// it declares (byteLength), which the file must hold.
struct NamedFile {
  fs::path rel;
  std::optional<std::uintmax_t> declared;
};

// The files a glTF text document names (buffers, images), each once; data URIs are left out.
// Raises corvane::Error for a name that is no plain path below the document's folder.
std::vector<NamedFile> gltf_references(const ImportCopy& gltf, const std::string& shown) {
  std::ifstream in(gltf.own(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw corvane::Error("cannot read " + shown);
  Json doc;
  try {
    doc = corvane::decode(text.str());
  } catch (const corvane::Error& e) {
    throw corvane::Error("cannot read " + shown + ": " + e.what());
  }
  std::vector<NamedFile> out;
  std::set<fs::path> seen;
  for (const char* list : {"buffers", "images"})
    for (const Json& item : gltf_list(doc, list)) {
      const Json* uri = gltf_member(item, "uri");
      if (!uri || !uri->is_string()) continue;
      const std::string u = uri->get<std::string>();
      if (u.empty() || u.rfind("data:", 0) == 0) continue;
      const fs::path rel = fs::path(gltf_percent_decoded(u)).lexically_normal();
      if (gltf_has_scheme(u) || rel.is_absolute() || rel.has_root_name() || rel.empty() || *rel.begin() == "..")
        throw corvane::Error("refused " + u + " named by " + shown + ": not a file beside it");
      if (!seen.insert(rel).second) continue;
      std::optional<std::uintmax_t> declared;
      if (const Json* n = gltf_member(item, "byteLength");
          std::string_view(list) == "buffers" && n && n->is_number_integer() && n->get<std::int64_t>() >= 0)
        declared = n->get<std::uintmax_t>();
      out.push_back({rel, declared});
    }
  return out;
}

// The importer makes the materials of a GLB or ".gltf" file instances of its glTF parents with their
// textures bound; the file's own values (factors, alpha, sidedness) are put on them as a material
// request does.
// Values that cannot be read cost the mesh nothing: a warning, and the instances keep what the
// import gave them.
void put_gltf_values(const std::vector<std::string>& paths, const ImportCopy& glb, const std::string& shown) {
  std::vector<Ref<unreal::MaterialInstanceConstant>> mis;
  std::vector<Ref<unreal::Texture2D>> texs;
  for (const auto& p : paths) {
    Ref<unreal::Object> a = unreal::load_asset(p);
    if (auto mi = a.cast<unreal::MaterialInstanceConstant>(); !mi.expired()) mis.push_back(mi);
    else if (auto t = a.cast<unreal::Texture2D>(); !t.expired()) texs.push_back(t);
  }
  if (mis.empty()) return;
  try {
    _apply_gltf_params(mis, _gltf_json(glb), texs, false);
  } catch (const std::exception& e) {
    _warn("material values of " + shown + ": " + e.what());
  }
}

}  // namespace

ImportCopy copy_for_import(const ExchangeFile& source, const fs::path& rel) {
  ImportCopy copy = source.copy_to(import_folder(), rel);
  if (lower_ascii(fs::path(source.file_name()).extension().string()) != ".gltf") return copy;
  // The references are read from the copy just made, never from Blender's file again.
  const std::string shown = source.file_name();
  std::uintmax_t total = source.size();
  for (const auto& [ref, declared] : gltf_references(copy, shown)) {
    auto refused = [&, &ref = ref](const std::string& why) {
      return corvane::Error("refused " + ref.generic_string() + " named by " + shown + ": " + why);
    };
    if (ref == copy.name()) throw refused("it would replace the file itself");
    std::optional<ExchangeFile> file;
    try {
      file.emplace(source.beside(ref, MAX_IMPORT_FILE_BYTES));
    } catch (const corvane::Error& e) {
      throw refused(e.what());
    }
    // A buffer's file larger than its buffer declares is refused here, before it is copied: the
    // importer would refuse it only after reading it whole.
    if (declared && file->size() > *declared)
      throw refused("it holds " + std::to_string(file->size()) + " bytes, not the " + std::to_string(*declared) +
                    " its buffer declares");
    total += file->size();
    if (total > MAX_IMPORT_FILE_BYTES)
      throw corvane::Error(shown + " and the files it names hold more than " + std::to_string(MAX_IMPORT_FILE_BYTES) +
                           " bytes");
    // Beside the copy, in the folder it holds: the importer looks for it there.
    file->copy_to(copy.folder(), ref);
  }
  return copy;
}

std::vector<std::string> run_import(const std::shared_ptr<unreal::AssetImportTask>& task, const std::string& shown) {
  const std::string copy = task->get_editor_property<std::string>("filename");
  try {
    unreal::AssetToolsHelpers::get_asset_tools().import_asset_tasks({task});
  } catch (const corvane::Error& e) {
    std::string why = e.what();
    for (const std::string& c : {copy, fs::path(copy).filename().string()})
      for (std::size_t at = why.find(c); !c.empty() && at != std::string::npos; at = why.find(c, at + shown.size()))
        why.replace(at, c.size(), shown);
    throw corvane::Error(why);
  }
  // A picture the importer could not take costs the mesh nothing, but the artist hears of it: its
  // texture is missing from what the import made.
  std::vector<std::string> left_out;
  for (const std::string& w : task->get_editor_property<std::vector<std::string>>("warnings")) {
    left_out.push_back(shown + ": " + w);
    _warn(left_out.back());
  }
  return left_out;
}

void keep_import(unreal::AssetImportTask& task, const std::vector<std::string>& paths) {
  try {
    std::vector<Ref<unreal::Object>> assets;
    for (const auto& p : paths) assets.push_back(unreal::load_asset(p));
    EditorAssetLibrary::save_loaded_assets(assets, false);
    // What is kept is a new state of each asset, whatever the package files' stamps show.
    for (const auto& a : assets)
      if (!a.expired()) new_revision(a->get_path_name());
  } catch (...) {
    task.undo_import();
    throw;
  }
}

std::optional<std::string> _own_folder(const std::string& asset) {
  if (asset.empty() || !_link_owned(asset)) return std::nullopt;
  const std::string rest = asset.substr(std::string(LINK_ROOT).size() + 1);
  const std::string seg = rest.substr(0, rest.find('/'));
  if (seg.empty()) return std::nullopt;
  for (unsigned char c : seg)
    if (!(std::isalnum(c) || c == '_')) return std::nullopt;
  return seg;
}

std::string _mat_key(const std::string& name) {
  std::string s = name;
  // The suffix sits at the very end, or before one final line feed.
  std::size_t end = s.size();
  if (end && s[end - 1] == '\n') --end;
  if (end >= 4 && (s[end - 4] == '.' || s[end - 4] == '_') && is_digit(s[end - 3]) && is_digit(s[end - 2]) &&
      is_digit(s[end - 1]))
    s.erase(end - 4, 4);
  return lower_ascii(s);
}

std::string _unique_folder(const std::string& base) {
  std::string cand = base;
  for (long long n = 2;; ++n) {
    const std::string folder = std::string(LINK_ROOT) + "/" + cand;
    if (!EditorAssetLibrary::does_directory_exist(folder) || EditorAssetLibrary::list_assets(folder, true, false).empty())
      return cand;
    cand = base + "_" + std::to_string(n);
  }
}

void _copy_materials(const Ref<StaticMesh>& sm, const std::string& src_path) {
  auto src = unreal::load_asset(src_path).cast<StaticMesh>();
  if (src.expired()) return;
  const auto src_slots = src->static_materials;
  std::map<std::string, Ref<MaterialInterface>> by_name;
  for (const auto& slot : src_slots) {
    if (!slot.material_interface.expired()) by_name.emplace(mat_name_key(slot.material_interface), slot.material_interface);
    by_name.emplace(_mat_key(slot.material_slot_name.to_string()), slot.material_interface);
  }
  const auto dst_slots = sm->static_materials;
  for (std::size_t i = 0; i < dst_slots.size(); ++i) {
    const auto& slot = dst_slots[i];
    const std::string slot_key = _mat_key(slot.material_slot_name.to_string());
    const std::string first = slot.material_interface.expired() ? slot_key : mat_name_key(slot.material_interface);
    Ref<MaterialInterface> cand;
    if (auto it = by_name.find(first); it != by_name.end() && !it->second.expired())
      cand = it->second;
    else if (auto it2 = by_name.find(slot_key); it2 != by_name.end())
      cand = it2->second;
    if (cand.expired() && src_slots.size() == dst_slots.size()) cand = src_slots[i].material_interface;
    if (!cand.expired()) sm->set_material(static_cast<int>(i), cand);
  }
}

void check_slot_mats(const Json& slot_mats) {
  if (!slot_mats.is_null() && !slot_mats.is_object())
    throw corvane::Error("'" + std::string(corvane::py_type_name(slot_mats)) + "' object has no attribute 'items'");
}

void _put_slot_mats(const Ref<StaticMesh>& sm, const Json& slot_mats) {
  check_slot_mats(slot_mats);
  if (slot_mats.is_null()) return;
  std::map<std::string, Json> want;
  for (const auto& [k, v] : slot_mats.items()) want[_mat_key(k)] = v;
  if (want.empty()) return;
  const auto slots = sm->static_materials;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& slot = slots[i];
    auto path_of = [&](const std::string& key) -> std::string {
      auto it = want.find(key);
      return it != want.end() && it->second.is_string() ? it->second.get<std::string>() : std::string();
    };
    std::string p = path_of(slot.material_interface.expired() ? std::string() : mat_name_key(slot.material_interface));
    if (p.empty()) p = path_of(_mat_key(slot.material_slot_name.to_string()));
    if (p.empty()) continue;
    auto m = unreal::load_asset(p).cast<MaterialInterface>();
    if (!m.expired() && !(m == slot.material_interface)) sm->set_material(static_cast<int>(i), m);
  }
}

Ref<StaticMesh> _import_file(const std::string& fn, const std::string& name, const std::string& asset,
                             const std::string& mat_src, const Json& slot_mats, const Json& coll,
                             std::vector<std::string>* warnings) {
  // Only a regular file in the exchange folder is imported: never a pipe, a device or a file elsewhere.
  return _import_file(ExchangeFile::open(fn, MAX_IMPORT_FILE_BYTES), name, asset, mat_src, slot_mats, coll, warnings);
}

Ref<StaticMesh> _import_file(const ExchangeFile& source, const std::string& name, const std::string& asset,
                             const std::string& mat_src, const Json& slot_mats, const Json& coll,
                             std::vector<std::string>* warnings) {
  MeshImport imp = import_mesh(source, name, asset, mat_src, slot_mats, coll);
  keep_mesh_import(imp);
  if (warnings) warnings->insert(warnings->end(), imp.left_out.begin(), imp.left_out.end());
  return imp.mesh;
}

MeshImport import_mesh(const ExchangeFile& source, const std::string& name, const std::string& asset,
                       const std::string& mat_src, const Json& slot_mats, const Json& coll) {
  // Read before the import: slot materials of the wrong kind would refuse a mesh already imported.
  check_slot_mats(slot_mats);
  const std::string& fn = source.shown();
  const std::optional<std::string> own = _own_folder(asset);
  const std::string base = own ? *own : _unique_folder(_safe(name, 64));
  const std::string folder = std::string(LINK_ROOT) + "/" + base;
  const std::string ext = lower_ascii(fs::path(fn).extension().string());
  const ImportCopy src = copy_for_import(source, base + ext);

  MeshImport imp;
  imp.shown = fs::path(fn).filename().string();
  imp.task = std::make_shared<unreal::AssetImportTask>();
  auto& task = imp.task;
  task->set_editor_property("filename", src.path());
  task->set_editor_property("destination_path", ext == ".fbx" ? folder : std::string(LINK_ROOT));
  task->set_editor_property("replace_existing", true);
  task->set_editor_property("automated", true);
  // Saved once the file has proved to make a mesh: a refused file leaves no package written.
  task->set_editor_property("save", false);
  imp.left_out = run_import(task, imp.shown);

  // Only what this import reports is its result: a mesh already in the folder (the one a re-import
  // follows, an earlier overwrite's edit mesh) was not made by it.
  imp.paths = task->get_editor_property<std::vector<std::string>>("imported_object_paths");
  Ref<StaticMesh>& sm = imp.mesh;
  try {
    std::vector<Ref<StaticMesh>> meshes = meshes_at(imp.paths);
    if (meshes.empty()) {
      Json list = Json::array();
      for (const auto& p : imp.paths) list.push_back(p);
      throw corvane::Error("import produced no static mesh (" + corvane::py_repr(list) + ")");
    }
    if (ext == ".glb" || ext == ".gltf") put_gltf_values(imp.paths, src, imp.shown);
    const std::string want = asset.empty() ? _safe(name, 64) : object_name(asset);
    sm = meshes.front();
    for (const auto& m : meshes)
      if (m->get_name() == want) {
        sm = m;
        break;
      }
    if (!mat_src.empty()) _copy_materials(sm, mat_src);
    _put_slot_mats(sm, slot_mats);
  } catch (...) {
    // A refused file leaves the editor as it found it: the pictures, materials and meshes the
    // import wrote into get back what they held, and what it made goes.
    task->undo_import();
    throw;
  }

  if (!(coll.is_boolean() && !coll.get<bool>()) && _link_owned(sm->get_path_name())) {
    try {
      Json setting;
      if (coll.is_object()) {
        setting = coll;
      } else {
        setting = _coll_of(sm);
        if (setting.empty()) setting = coll_default();
      }
      _apply_collision(sm, setting);
    } catch (const std::exception& e) {
      _warn("collision of " + sm->get_name() + ": " + e.what());
    }
  }
  return imp;
}

void keep_mesh_import(MeshImport& imp, const std::vector<std::string>& beside) {
  // Every package once, with everything set, in the order the import reported them (the mesh,
  // which names the others, after them), then what the caller made beside them. Kept only then:
  // what the import kept to put back (an earlier mesh's geometry, its pictures) goes.
  std::vector<std::string> saved = imp.paths;
  saved.insert(saved.end(), beside.begin(), beside.end());
  keep_import(*imp.task, saved);
  imp.task.reset();
  _log("imported " + imp.shown + " -> " + imp.mesh->get_path_name());
}

}  // namespace corvane_editor
