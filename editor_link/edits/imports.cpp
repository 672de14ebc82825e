/*
 * Routes the spawn code's mesh import, rig import and rig animation through hooks. Each wrapper
 * calls its std::function in the single shared SpawnImports when that function is set, and
 * otherwise calls the asset exchange's own function.
 */
#include "editor_link/edits/imports.hpp"

#include "common/error.hpp"
#include "editor_link/assets/import.hpp"

namespace corvane_editor {

SpawnImports& spawn_imports() {
  // Function-local static: one hook set, built on first use and shared by every caller.
  static SpawnImports hooks;
  return hooks;
}

unreal::Ref<unreal::StaticMesh> import_mesh_file(const ExchangeFile& file, const std::string& name,
                                                 const corvane::Json& mat_src, const corvane::Json& slot_mats,
                                                 const corvane::Json& coll) {
  if (auto& f = spawn_imports().import_file) return f(file, name, mat_src, slot_mats, coll);
  // Without a hook, a mat_src that is not a text is passed as an empty text, and the asset
  // argument is always empty.
  return _import_file(file, name, "", mat_src.is_string() ? mat_src.get<std::string>() : std::string(), slot_mats,
                      coll);
}

RigImport import_rig_file(const ExchangeFile& file, const std::string& name) {
  if (auto& f = spawn_imports().import_rig) return f(file, name);
  // Only the file and a name: every spawned rig gets a folder of its own.
  return _import_rig(file, name);
}

void play_rig_anim(const ActorRef& a, const AnimList& anims, const corvane::Json& want) {
  // Returning a call to a void function from a void function is allowed here.
  if (auto& f = spawn_imports().rig_anim) return f(a, anims, want);
  _rig_anim(a, anims, want);
}

}  // namespace corvane_editor
