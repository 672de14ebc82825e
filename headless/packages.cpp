#include "headless/packages.hpp"

#include <sstream>

#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/map_package.hpp"
#include "headless/part_file.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

namespace unreal {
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
void write_package(Asset& asset) {
  const std::string op = asset.get_path_name();
  std::ostringstream body;
  body << "package " << package_of(op) << "\nclass " << asset.get_class().get_name() << "\nobject " << op << "\n";
  if (auto* sm = dynamic_cast<StaticMesh*>(&asset)) {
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
  const auto file = package_file_of(op);
  std::filesystem::create_directories(file.parent_path());
  // Written beside the package and renamed onto it, so that an editor killed at any moment leaves
  // the old package or the new one, never an empty or torn one. The old file is never truncated:
  // the file system writes a file truncated and written again out to disk when it is closed, which
  // held a save waiting for the disk.
  try {
    PartFile out(file.string());
    const std::string text = body.str();
    out.write(text.data(), text.size());
    out.finish();
  } catch (const EditorError&) {
    throw EditorError("could not write " + file.generic_string());
  }
  ++editor().package_writes[package_of(op)];
  asset.dirty = false;
}

}  // namespace

bool EditorAssetLibrary::save_asset(const std::string& path, bool only_if_is_dirty) {
  editor().faults.check("EditorAssetLibrary.save_asset");
  const std::string op = object_path_of(path);
  Ref<Object> obj = editor().find_asset(op);
  auto* asset = dynamic_cast<Asset*>(obj.get());
  if (!asset || op.rfind("/Game/", 0) != 0) return false;
  if (!only_if_is_dirty || asset->dirty || !std::filesystem::exists(package_file_of(op))) write_package(*asset);
  return true;
}

bool EditorAssetLibrary::save_loaded_asset(const Ref<Object>& obj, bool only_if_is_dirty) {
  editor().faults.check("EditorAssetLibrary.save_loaded_asset");
  auto* asset = dynamic_cast<Asset*>(obj.get());
  if (!asset || asset->package_name().rfind("/Game/", 0) != 0) return false;
  if (!only_if_is_dirty || asset->dirty) write_package(*asset);
  return true;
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
