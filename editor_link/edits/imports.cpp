#include "editor_link/edits/imports.hpp"

#include "common/error.hpp"
#include "editor_link/assets/import.hpp"

namespace corvane_editor {

SpawnImports& spawn_imports() {
  static SpawnImports hooks;
  return hooks;
}

unreal::Ref<unreal::StaticMesh> import_mesh_file(const std::string& fn, const std::string& name,
                                                 const corvane::Json& mat_src, const corvane::Json& slot_mats,
                                                 const corvane::Json& coll) {
  if (auto& f = spawn_imports().import_file) return f(fn, name, mat_src, slot_mats, coll);
  return _import_file(fn, name, "", mat_src.is_string() ? mat_src.get<std::string>() : std::string(), slot_mats,
                      coll);
}

std::pair<unreal::Ref<unreal::SkeletalMesh>, std::vector<unreal::Ref<unreal::Object>>> import_rig_file(
    const std::string& fn, const std::string& name) {
  auto& f = spawn_imports().import_rig;
  if (!f) throw corvane::Error(IMPORTS_MISSING);
  return f(fn, name);
}

void play_rig_anim(const ActorRef& a, const std::vector<unreal::Ref<unreal::Object>>& anims,
                   const corvane::Json& want) {
  if (auto& f = spawn_imports().rig_anim) f(a, anims, want);
}

}  // namespace corvane_editor
