/*
 * Helpers for the assets behind materials under MAT_ROOT: finding or creating an instance, undoing
 * an import together with the state caches it fed, listing and queuing assets for the trash, and
 * reading or dropping an instance's parameter overrides. They share the link state's tex_md5,
 * height_src and trash records.
 */
#include "editor_link/graphmat/mat_assets.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

unreal::Ref<unreal::MaterialInstanceConstant> _instance_at(const std::string& folder, const std::string& name,
                                                           bool* made) {
  if (made) *made = false;
  // The plain name is tried first, then MI_name: if folder/Foo is a texture and folder/MI_Foo does
  // not exist, MI_Foo is created and `made` is set.
  for (const std::string& candidate : {name, "MI_" + name}) {
    const std::string path = folder + "/" + candidate;
    if (!unreal::EditorAssetLibrary::does_asset_exist(path)) {
      auto mi = unreal::AssetToolsHelpers::get_asset_tools()
                    .create_asset(candidate, folder, unreal::MaterialInstanceConstant::static_class())
                    .cast<unreal::MaterialInstanceConstant>();
      if (mi.is_none()) throw corvane::Error("could not create " + path);
      if (made) *made = true;
      return mi;
    }
    auto mi = unreal::load_asset(path).cast<unreal::MaterialInstanceConstant>();
    // An asset of another class at a candidate path is passed over for the next candidate.
    if (!mi.is_none()) return mi;
  }
  throw corvane::Error(folder + "/" + name + " is taken by other assets");
}

void put_back_material_import(unreal::AssetImportTask& task) {
  task.undo_import();
  S& s = state();
  for (const auto& p : task.get_editor_property<std::vector<std::string>>("imported_object_paths")) {
    // Object path A/B.B becomes package A/B, the key form of tex_md5 and height_src.
    const std::string package = p.substr(0, p.find('.'));
    // The records of undone imports are dropped, so a later request imports again instead of
    // trusting a record for an asset that was removed.
    s.tex_md5.erase(package);
    if (s.height_src && s.height_src->is_object()) s.height_src->erase(package);
  }
}

std::vector<std::string> _assets_under(const std::string& folder) {
  std::vector<std::string> out;
  // Listing is recursive; each object path is cut back to its package.
  for (const std::string& p : unreal::EditorAssetLibrary::list_assets(folder, true)) out.push_back(p.substr(0, p.find('.')));
  return out;
}

void _trash_add(const std::vector<std::string>& paths) {
  S& s = state();
  const double now = corvane::clock::time();  // wall clock: entries keep their age across link restarts
  for (const std::string& p : paths)
    if (p.rfind(MAT_ROOT + "/", 0) == 0 && !s.trash.contains(p)) s.trash[p] = now;
}

std::set<std::string> _used_textures(const unreal::Ref<unreal::MaterialInstanceConstant>& mi) {
  std::set<std::string> out;
  for (const auto& v : mi->get_editor_property<std::vector<unreal::TextureParameterValue>>("texture_parameter_values"))
    if (unreal::Object* t = v.parameter_value.get()) {
      const std::string p = t->get_path_name();
      out.insert(p.substr(0, p.find('.')));
    }
  return out;
}

namespace {
template <class List>
void drop(List& list, const std::vector<std::string>& names, bool& changed) {
  const std::size_t before = list.size();
  std::erase_if(list, [&](const auto& e) {
    return std::find(names.begin(), names.end(), e.parameter_info.name) != names.end();
  });
  // `changed` only ever turns true, and only when an entry was actually removed.
  changed = changed || list.size() < before;
}
}  // namespace

void _revert_params(const unreal::Ref<unreal::MaterialInstanceConstant>& mi, const std::vector<std::string>& textures,
                    const std::vector<std::string>& scalars) {
  if (!textures.empty()) {
    auto list = mi->get_editor_property<std::vector<unreal::TextureParameterValue>>("texture_parameter_values");
    bool changed = false;
    drop(list, textures, changed);
    // The list is written back only when something was dropped, so an instance without those
    // overrides is left unmodified.
    if (changed) mi->set_editor_property("texture_parameter_values", list);
  }
  if (!scalars.empty()) {
    auto list = mi->get_editor_property<std::vector<unreal::ScalarParameterValue>>("scalar_parameter_values");
    bool changed = false;
    drop(list, scalars, changed);
    if (changed) mi->set_editor_property("scalar_parameter_values", list);
  }
}

}  // namespace corvane_editor
