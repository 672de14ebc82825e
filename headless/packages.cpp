#include "headless/packages.hpp"

#include <algorithm>
#include <memory>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/map_package.hpp"
#include "headless/part_file.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

namespace unreal {

namespace fs = std::filesystem;

namespace {

std::string object_path_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash != std::string::npos && path.find('.', slash) == std::string::npos)
    return path + "." + path.substr(slash + 1);
  return path;
}

std::string package_of(const std::string& object_path) { return object_path.substr(0, object_path.find('.')); }

void write_vector(std::ostream& o, const Vector& v) { o << v.x << ' ' << v.y << ' ' << v.z; }

}  // namespace

Ref<Object> load_asset(const std::string& path) {
  editor().faults.check("load_asset");
  return editor().find_asset(object_path_of(path));
}

std::filesystem::path package_file_of(const std::string& object_path) {
  return editor().project.content_dir() / (package_of(object_path).substr(6) + ".uasset");
}

std::string Paths::project_content_dir() {
  editor().faults.check("Paths.project_content_dir");
  return editor().project.content_dir().generic_string() + "/";
}

std::string Paths::convert_relative_path_to_full(const std::string& path) {
  std::string full = std::filesystem::absolute(path).lexically_normal().generic_string();
  if (!path.empty() && path.back() == '/' && (full.empty() || full.back() != '/')) full += '/';
  return full;
}

namespace {

// The package holds what this editor keeps of the asset: class, path, bounds, geometry, collision,
// material slots and metadata, so its size follows what changed.
std::string package_text(const Asset& asset) {
  const std::string op = asset.get_path_name();
  std::ostringstream body;
  body << "package " << package_of(op) << "\nclass " << asset.get_class().get_name() << "\nobject " << op << "\n";
  if (auto* sm = dynamic_cast<const StaticMesh*>(&asset)) {
    body << "bounds ";
    write_vector(body, sm->bounds.min);
    body << ' ';
    write_vector(body, sm->bounds.max);
    body << "\n";
    for (const auto& lod : sm->lods) body << "lod " << lod.positions.size() << ' ' << lod.num_triangles() << "\n";
    for (const auto& slot : sm->static_materials)
      body << "slot " << slot.material_slot_name.to_string() << ' '
           << (slot.material_interface.expired() ? std::string("None") : slot.material_interface->get_path_name())
           << "\n";
    if (sm->body_setup) {
      const auto& g = sm->body_setup->agg_geom;
      body << "collision " << static_cast<int>(sm->body_setup->collision_trace_flag) << ' ' << g.box_elems.size()
           << ' ' << g.sphere_elems.size() << ' ' << g.sphyl_elems.size() << ' ' << g.convex_elems.size() << "\n";
    }
  }
  for (const auto& [k, v] : asset.metadata) body << "meta " << k << '=' << v << "\n";
  return body.str();
}

// Makes the missing folders of `dir`, outermost first, noting each in `made`; raises WriteError
// naming `file`, whose folder it is.
void make_folders(const fs::path& dir, const std::string& file, std::vector<fs::path>& made) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path d = dir; !d.empty() && !fs::is_directory(d, ec); d = d.parent_path()) {
    missing.push_back(d);
    if (d == d.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (fs::create_directory(*it, ec)) made.push_back(*it);
    else if (ec) throw WriteError(file, ec);
  }
}

// Writes the packages of `assets` (each once, under "/Game/"), all or none. Each is written beside
// its package and put in its place only once all are, so that an editor killed at any moment leaves
// the old package or the new one, never an empty or torn one, and a save that fails leaves every
// one as it was, the folders it made removed. The old file is never truncated: the file system
// writes a file truncated and written again out to disk when it is closed, which held a save
// waiting for the disk.
void write_packages(const std::vector<Asset*>& assets) {
  std::vector<std::string> files;
  std::vector<fs::path> made;
  try {
    std::vector<std::unique_ptr<PartFile>> parts;
    std::vector<PartFile*> order;
    // An import's packages come folder by folder: each folder is looked for once, not once for each
    // package.
    fs::path folder;
    for (Asset* asset : assets) {
      const fs::path file = package_file_of(asset->get_path_name());
      files.push_back(file.string());
      if (file.parent_path() != folder) make_folders(folder = file.parent_path(), files.back(), made);
      auto& out = parts.emplace_back(std::make_unique<PartFile>(files.back()));
      const std::string text = package_text(*asset);
      out->write(text.data(), text.size());
      out->close();
      order.push_back(out.get());
    }
    finish_all(order);
  } catch (const WriteError& e) {
    std::error_code ignored;
    for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ignored);
    // Named by its project path, never by a folder of this machine.
    const auto at = static_cast<std::size_t>(std::find(files.begin(), files.end(), e.path) - files.begin());
    const std::string package = at < files.size() ? package_of(assets[at]->get_path_name()) : std::string("a package");
    throw EditorError(could_not_write(package, e.code));
  }
  for (Asset* asset : assets) {
    ++editor().package_writes[package_of(asset->get_path_name())];
    asset->dirty = false;
  }
}

// The asset `o` when it is one under "/Game/", else nullptr.
Asset* game_asset(Object* o) {
  auto* asset = dynamic_cast<Asset*>(o);
  return asset && asset->package_name().rfind("/Game/", 0) == 0 ? asset : nullptr;
}

}  // namespace

bool EditorAssetLibrary::save_asset(const std::string& path, bool only_if_is_dirty) {
  editor().faults.check("EditorAssetLibrary.save_asset");
  const std::string op = object_path_of(path);
  Ref<Object> obj = editor().find_asset(op);
  auto* asset = dynamic_cast<Asset*>(obj.get());
  if (!asset || op.rfind("/Game/", 0) != 0) return false;
  if (!only_if_is_dirty || asset->dirty || !fs::exists(package_file_of(op))) write_packages({asset});
  return true;
}

bool EditorAssetLibrary::save_loaded_asset(const Ref<Object>& obj, bool only_if_is_dirty) {
  editor().faults.check("EditorAssetLibrary.save_loaded_asset");
  Asset* asset = game_asset(obj.get());
  if (!asset) return false;
  if (!only_if_is_dirty || asset->dirty) write_packages({asset});
  return true;
}

bool EditorAssetLibrary::save_loaded_assets(const std::vector<Ref<Object>>& assets, bool only_if_is_dirty) {
  editor().faults.check("EditorAssetLibrary.save_loaded_assets");
  std::vector<Asset*> save;
  std::unordered_set<Asset*> listed;  // an import of a thousand materials names each once
  bool all = true;
  for (const auto& obj : assets) {
    Asset* asset = obj.expired() ? nullptr : game_asset(obj.get());
    all = all && asset;
    if (asset && (!only_if_is_dirty || asset->dirty) && listed.insert(asset).second) save.push_back(asset);
  }
  if (!save.empty()) write_packages(save);
  return all;
}

std::string EditorAssetLibrary::get_metadata_tag(const Ref<Object>& obj, const std::string& tag) {
  editor().faults.check("EditorAssetLibrary.get_metadata_tag");
  auto* a = dynamic_cast<Asset*>(obj.operator->());
  if (!a) return "";
  auto it = a->metadata.find(tag);
  return it == a->metadata.end() ? std::string() : it->second;
}

void EditorAssetLibrary::set_metadata_tag(const Ref<Object>& obj, const std::string& tag, const std::string& value) {
  editor().faults.check("EditorAssetLibrary.set_metadata_tag");
  auto* a = dynamic_cast<Asset*>(obj.operator->());
  if (!a) throw EditorError("not an asset: " + obj->get_path_name());
  a->metadata[tag] = value;
  a->mark_package_dirty();
}

}  // namespace unreal

namespace unreal {

namespace {
// The actor whose package holds `o`: the actor itself, or a component's owner; nullptr otherwise.
const Actor* actor_of(const Object& o) {
  if (auto* comp = dynamic_cast<const ActorComponent*>(&o)) return comp->get_owner();
  return dynamic_cast<const Actor*>(&o);
}
}  // namespace

bool is_package_dirty(const Object& o) {
  if (auto* asset = dynamic_cast<const Asset*>(&o)) return asset->dirty;
  const Actor* actor = actor_of(o);
  const Package* p = actor ? actor->get_package().get() : nullptr;
  return p && p->is_dirty();
}

bool set_package_dirty(Object& o, bool dirty) {
  if (auto* asset = dynamic_cast<Asset*>(&o)) {
    asset->dirty = dirty;
    return true;
  }
  const Actor* actor = actor_of(o);
  Package* p = actor ? actor->get_package().get() : nullptr;
  if (p) p->set_dirty_flag(dirty);
  return p != nullptr;
}

}  // namespace unreal
