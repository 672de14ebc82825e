/*
 * Imports a rig file from Blender as a skeletal mesh with its animation sequences, and points an
 * actor at it. _h_rig checks the request first. _import_rig then copies the file into the import
 * folder, runs one unsaved import and gathers meshes and clips from the reported paths and the rig
 * folder. It puts everything back when no skeletal mesh came out, and otherwise saves the reported
 * packages. _rig_anim plays the clip that choose_anim picks, and the result is sent as "rig_done"
 * with the asset or the error.
 */
#include "editor_link/assets/rig.hpp"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/import.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/kinds.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/asset_query.hpp"
#include "headless/components.hpp"
#include "headless/import_task.hpp"
#include "headless/packages.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

namespace fs = std::filesystem;
using corvane::Json;
using unreal::AnimSequence;
using unreal::Ref;
using unreal::SkeletalMesh;

namespace {

// Lower case with everything but ASCII digits and letters removed: "Robot_Walk-01" -> "robotwalk01".
std::string anim_key(const std::string& name) {
  // Each byte is widened to unsigned char before std::tolower; bytes outside ASCII letters and
  // digits are dropped.
  std::string out;
  for (unsigned char c : name) {
    const unsigned char l = static_cast<unsigned char>(std::tolower(c));
    if ((l >= '0' && l <= '9') || (l >= 'a' && l <= 'z')) out += static_cast<char>(l);
  }
  return out;
}

// An empty wanted name means no clip. Otherwise a key ending with the wanted key wins first:
// "Walk" picks "Robot_Walk" over "WalkCycle", which only contains it. A name with no letters or
// digits gives "", which every key ends with, so the first clip is picked.
Ref<AnimSequence> choose_anim(const std::vector<Ref<AnimSequence>>& anims, const std::string& want) {
  if (want.empty()) return {};
  const std::string w = anim_key(want);
  std::vector<std::string> keys;
  for (const auto& a : anims) keys.push_back(anim_key(a->get_name()));
  for (std::size_t i = 0; i < anims.size(); ++i)
    if (keys[i].ends_with(w)) return anims[i];
  for (std::size_t i = 0; i < anims.size(); ++i)
    if (keys[i].find(w) != std::string::npos) return anims[i];
  // When nothing matches, the first clip is used, or none when there are no clips.
  return anims.empty() ? Ref<AnimSequence>() : anims.front();
}

std::string text_or_empty(const Json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

RigImport _import_rig(const std::string& fn, const std::string& name, const std::string& asset) {
  return _import_rig(ExchangeFile::open(fn, MAX_IMPORT_FILE_BYTES), name, asset);
}

RigImport _import_rig(const ExchangeFile& source, const std::string& name, const std::string& asset) {
  const std::string& fn = source.shown();
  const std::optional<std::string> own = _own_folder(asset);
  // An asset already below LINK_ROOT keeps its folder, so the import replaces it in place;
  // otherwise a fresh, unused folder is made from the name.
  const std::string folder = own ? *own : _unique_folder(_safe(name, 64));
  const std::string rig_folder = std::string(LINK_ROOT) + "/" + folder;
  const ImportCopy copy = copy_for_import(source, folder + ".glb");

  auto task = std::make_shared<unreal::AssetImportTask>();
  task->set_editor_property("filename", copy.path());
  task->set_editor_property("destination_path", std::string(LINK_ROOT));
  task->set_editor_property("replace_existing", true);
  task->set_editor_property("automated", true);
  // Saved below once the file has proved to make a rig: a refused file leaves no package written.
  task->set_editor_property("save", false);
  run_import(task, fs::path(fn).filename().string());

  // Only the reported paths are saved at keep_import. The candidate list also adds assets already
  // in the rig folder, each once, so a mesh or clip there is found even if it was not reported.
  const auto reported = task->get_editor_property<std::vector<std::string>>("imported_object_paths");
  std::vector<std::string> cands = reported;
  if (unreal::EditorAssetLibrary::does_directory_exist(rig_folder))
    for (const auto& p : unreal::EditorAssetLibrary::list_assets(rig_folder, true, false))
      if (std::find(cands.begin(), cands.end(), p) == cands.end()) cands.push_back(p);
  Ref<SkeletalMesh> mesh;
  std::vector<Ref<AnimSequence>> anims;
  for (const auto& p : cands) {
    const auto obj = unreal::load_asset(p);
    if (auto sk = obj.cast<SkeletalMesh>(); !sk.expired()) {
      // The first skeletal mesh is kept unless a later one is named exactly like the folder. For
      // folder "Robot", the order "Robot_Body", "Robot" picks "Robot".
      if (mesh.is_none() || sk->get_name() == folder) mesh = sk;
    } else if (auto an = obj.cast<AnimSequence>(); !an.expired()) {
      if (std::find(anims.begin(), anims.end(), an) == anims.end()) anims.push_back(an);
    }
  }
  const std::string file_name = fs::path(fn).filename().string();
  if (mesh.is_none()) {
    // A refused file leaves the editor as it found it (see _import_file).
    task->undo_import();
    throw corvane::Error("the rig import made no skeletal mesh (" + file_name + ")");
  }
  // keep_import saves all the packages or none; on failure it puts the import back and raises.
  keep_import(*task, reported);
  _log("imported rig " + file_name + " -> " + mesh->get_path_name() + " (" + std::to_string(anims.size()) +
       " animation" + (anims.size() == 1 ? "" : "s") + ")");
  return {mesh, anims};
}

std::string _rig_anim_name(const Json& want) {
  // A null clip name becomes "", meaning no clip; any type other than text raises with the type
  // name.
  if (!want.is_null() && !want.is_string())
    throw corvane::Error("'" + std::string(corvane::py_type_name(want)) + "' object has no attribute 'lower'");
  return want.is_string() ? want.get<std::string>() : std::string();
}

void _rig_anim(const ActorRef& a, const std::vector<Ref<AnimSequence>>& anims, const Json& want) {
  auto c = a->get_editor_property<Ref<unreal::SkeletalMeshComponent>>("skeletal_mesh_component");
  const Ref<AnimSequence> pick = choose_anim(anims, _rig_anim_name(want));
  // Failures in setting up the animation become a warning, and the imported mesh stays assigned.
  auto err = guarded([&] {
    c->modify();
    c->set_editor_property("animation_mode", unreal::AnimationMode::ANIMATION_SINGLE_NODE);
    // The play data is read, changed and written back whole, so the looping, playing and start
    // position are all kept with it.
    auto data = c->get_editor_property<unreal::SingleAnimationPlayData>("animation_data");
    data.anim_to_play = pick;
    data.saved_looping = true;
    data.saved_playing = true;
    data.saved_position = 0.0;
    c->set_editor_property("animation_data", data);
    c->set_update_animation_in_editor(true);
    c->set_animation(pick);
    // With no clip, the animation is cleared and nothing plays.
    if (!pick.is_none()) c->play(true);
  });
  if (err) _warn("animation on " + a->get_actor_label() + ": " + *err);
}

void _h_rig(const Json& m) {
  const Json& id = need(m, "id");
  const ActorRef a = find_by_id(id);
  auto err = guarded([&] {
    const Ref<SkeletalMesh> cur = a.expired() ? Ref<SkeletalMesh>() : _skel_of(a);
    const Json& file = need(m, "file");
    if (!file.is_string()) throw corvane::Error("\"file\" must be a text");
    std::string name = text_or_empty(m, "name");
    if (name.empty()) name = "Rig";
    std::string asset = text_or_empty(m, "asset");
    // Without an asset, the actor's current mesh is the one replaced, so its link folder is
    // reused.
    if (asset.empty() && !cur.expired()) asset = cur->get_path_name();
    // An actor that cannot take the rig, or a clip name that is no text, is refused before the
    // import: a rig imported and then refused would stay behind.
    const auto comp = a.expired() ? Ref<unreal::SkeletalMeshComponent>()
                                  : a->get_editor_property<Ref<unreal::SkeletalMeshComponent>>("skeletal_mesh_component");
    const Json want = m.contains("anim") ? m["anim"] : Json();
    // Only checks the clip name here, so a bad name is refused before anything is imported; the
    // result is not used.
    if (!a.expired()) _rig_anim_name(want);
    const auto [mesh, anims] = _import_rig(file.get<std::string>(), name, asset);
    if (!a.expired()) {
      unreal::ScopedEditorTransaction tr("Ostrel: rig " + a->get_actor_label());
      // The mesh is set only when it changes, so reimporting into the same mesh marks nothing
      // modified.
      if (!(cur == mesh)) {
        a->modify();
        comp->modify();
        comp->set_skeletal_mesh_asset(mesh);
      }
      // Inside the same transaction as the mesh change, so the mesh and its animation undo as one
      // step.
      _rig_anim(a, anims, want);
    }
    const std::string p = mesh->get_path_name();
    if (!a.expired() && id.is_string())
      if (auto k = state().known.find(id.get<std::string>()); k != state().known.end() && k->second.rec != KnownRecord{})
        _set_known(k->first, "asset", p);
    _send(Json{{"t", "rig_done"}, {"id", id}, {"asset", p}});
    _invalidate_viewports();
  });
  // Failures are answered as "rig_done" with the error and are not raised on, unlike "mesh".
  if (err) _send(Json{{"t", "rig_done"}, {"id", id}, {"error", *err}});
}

}  // namespace corvane_editor
