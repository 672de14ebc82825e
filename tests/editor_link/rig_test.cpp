// Rigs from Blender: the GLB import with its skeletal mesh and clips, the choice of the clip that
// plays, "rig" and a spawned rig from a Blender over loopback.
#include <fstream>

#include "assets_fixture.hpp"
#include "editor_link/assets/rig.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "headless/gltf_export.hpp"
#include "headless/held_files.hpp"
#include "headless/world.hpp"

namespace link_test {
namespace {

namespace fs = std::filesystem;
using unreal::AnimSequence;
using unreal::Ref;
using unreal::SkeletalMesh;

// A rigged GLB: one skinned triangle per mesh name (joints Root and Spine) and one rotation clip of
// 1.5 s per animation name.
void write_rig_glb(const fs::path& path, const std::vector<std::string>& meshes, const std::vector<std::string>& anims) {
  std::string bin;
  auto put = [&](const void* p, std::size_t n) {
    const std::size_t at = bin.size();
    bin.append(static_cast<const char*>(p), n);
    while (bin.size() % 4) bin.push_back('\0');
    return at;
  };
  const float pos[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const unsigned char joints[] = {0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
  const float weights[] = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0};
  const float times[] = {0, 1.5f};
  const float rots[] = {0, 0, 0, 1, 0, 0.7071f, 0, 0.7071f};
  Json views = Json::array();
  auto view = [&](const void* p, std::size_t n) {
    const std::size_t off = put(p, n);
    views.push_back({{"buffer", 0}, {"byteOffset", off}, {"byteLength", n}});
    return views.size() - 1;
  };
  Json acc = Json::array();
  acc.push_back({{"bufferView", view(pos, sizeof pos)}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
                 {"min", {0, 0, 0}}, {"max", {1, 1, 0}}});
  acc.push_back({{"bufferView", view(joints, sizeof joints)}, {"componentType", 5121}, {"count", 3}, {"type", "VEC4"}});
  acc.push_back({{"bufferView", view(weights, sizeof weights)}, {"componentType", 5126}, {"count", 3}, {"type", "VEC4"}});
  acc.push_back({{"bufferView", view(times, sizeof times)}, {"componentType", 5126}, {"count", 2}, {"type", "SCALAR"},
                 {"min", {0}}, {"max", {1.5}}});
  acc.push_back({{"bufferView", view(rots, sizeof rots)}, {"componentType", 5126}, {"count", 2}, {"type", "VEC4"}});
  Json nodes = Json::array({{{"name", "Root"}, {"children", {1}}}, {{"name", "Spine"}}});
  Json mesh_list = Json::array(), scene_nodes = Json::array({0});
  for (const auto& name : meshes) {
    mesh_list.push_back({{"name", name}, {"primitives", {{{"attributes", {{"POSITION", 0}, {"JOINTS_0", 1}, {"WEIGHTS_0", 2}}}}}}});
    nodes.push_back({{"name", name}, {"mesh", mesh_list.size() - 1}, {"skin", 0}});
    scene_nodes.push_back(nodes.size() - 1);
  }
  Json anim_list = Json::array();
  for (const auto& name : anims)
    anim_list.push_back({{"name", name},
                         {"samplers", {{{"input", 3}, {"output", 4}}}},
                         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "rotation"}}}}}}});
  Json gltf{{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"scenes", {{{"nodes", scene_nodes}}}}, {"nodes", nodes},
            {"meshes", mesh_list}, {"skins", {{{"joints", {0, 1}}}}}, {"accessors", acc}, {"bufferViews", views},
            {"buffers", {{{"byteLength", bin.size()}}}}};
  if (!anim_list.empty()) gltf["animations"] = anim_list;
  std::string js = gltf.dump();
  while (js.size() % 4) js.push_back(' ');
  auto u32 = [](std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
  std::string out;
  u32(out, 0x46546C67);
  u32(out, 2);
  u32(out, static_cast<std::uint32_t>(12 + 8 + js.size() + 8 + bin.size()));
  u32(out, static_cast<std::uint32_t>(js.size()));
  u32(out, 0x4E4F534A);
  out += js;
  u32(out, static_cast<std::uint32_t>(bin.size()));
  u32(out, 0x004E4942);
  out += bin;
  std::ofstream(path, std::ios::binary) << out;
}

class RigTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    dir = fs::path(cache_dir()) / "blender";
    fs::create_directories(dir);
  }
  std::string rig_file(const std::string& name, const std::vector<std::string>& anims,
                       const std::vector<std::string>& meshes = {"Body"}) {
    write_rig_glb(dir / name, meshes, anims);
    return (dir / name).string();
  }
  static Ref<unreal::SkeletalMeshComponent> comp(const ActorRef& a) {
    return a.cast<unreal::SkeletalMeshActor>()->skeletal_mesh_component();
  }
  static std::string playing(const ActorRef& a) {
    const auto c = comp(a);
    return c->current_animation.expired() || !c->playing ? std::string() : c->current_animation->get_name();
  }
  fs::path dir;
};

TEST_F(RigTest, RigMessageImportsAndPlaysTheChosenClipInOneUndoStep) {
  Client& c = link();
  auto old = ed.create_asset<SkeletalMesh>("/Game/Chars/Hero");
  ActorRef a = _eas().spawn_actor_from_object(old, {0, 0, 0});
  a->set_actor_label("Hero Actor");
  const std::string aid = a->get_path_name();
  _remember(aid, a, Json{{"id", aid}, {"asset", old->get_path_name()}});
  const std::string f = rig_file("robot_export.glb", {"Robot_Walk", "Robot_WalkFast"});
  const std::size_t n0 = ed.transactions.undo_count();

  c.send(Json{{"t", "rig"}, {"id", aid}, {"file", f}, {"name", "Hero"}, {"anim", "Walk"}});
  auto done = await("rig_done");
  ASSERT_TRUE(done);
  const std::string p = "/Game/Tremsel/Hero/SkeletalMeshes/Hero.Hero";
  EXPECT_EQ(corvane::encode(*done), corvane::encode(Json{{"t", "rig_done"}, {"id", aid}, {"asset", p}}));
  EXPECT_EQ(comp(a)->skeletal_mesh_asset->get_path_name(), p);
  EXPECT_EQ(playing(a), "Robot_Walk");
  EXPECT_TRUE(comp(a)->looping);
  EXPECT_EQ(comp(a)->animation_mode, unreal::AnimationMode::ANIMATION_SINGLE_NODE);
  EXPECT_EQ(comp(a)->animation_data.anim_to_play->get_name(), "Robot_Walk");
  EXPECT_TRUE(comp(a)->update_animation_in_editor);
  EXPECT_NEAR(comp(a)->animation_data.anim_to_play->play_length, 1.5, 1e-6);
  EXPECT_TRUE(_known_holds(state().known[aid].rec, "asset", p));
  EXPECT_TRUE(fs::exists(fs::path(cache_dir()) / "import" / "Hero.glb"));
  EXPECT_EQ(infos().back(), "[Tremsel] imported rig robot_export.glb -> " + p + " (2 animations)");
  ASSERT_EQ(ed.transactions.undo_count(), n0 + 1);
  EXPECT_EQ(ed.transactions.undo_descriptions().back(), "Ostrel: rig Hero Actor");
  for (const char* asset : {"/Game/Tremsel/Hero/SkeletalMeshes/Hero_Skeleton.Hero_Skeleton",
                            "/Game/Tremsel/Hero/Animations/Robot_WalkFast.Robot_WalkFast"})
    EXPECT_TRUE(fs::exists(unreal::package_file_of(asset))) << asset;  // saved by the import

  // Again without `asset`: the actor's rig folder is reused, the same mesh object stays, and a clip
  // name that matches nothing plays the first clip.
  const auto mesh = comp(a)->skeletal_mesh_asset;
  c.send(Json{{"t", "rig"}, {"id", aid}, {"file", rig_file("robot2.glb", {"Idle", "Wave"})}, {"name", "Other"}, {"anim", "Jump"}});
  done = await("rig_done");
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["asset"], p);
  EXPECT_TRUE(comp(a)->skeletal_mesh_asset == mesh);
  EXPECT_EQ(playing(a), "Idle");
  EXPECT_FALSE(unreal::EditorAssetLibrary::does_directory_exist("/Game/Tremsel/Other"));

  // Undo brings back the old mesh and its (absent) animation settings.
  ed.transactions.undo();
  ed.transactions.undo();
  EXPECT_TRUE(comp(a)->skeletal_mesh_asset == old);
  EXPECT_EQ(comp(a)->animation_mode, unreal::AnimationMode::ANIMATION_BLUEPRINT);
}

TEST_F(RigTest, BlendersOwnRigFileImportsWithBothActions) {
  const fs::path ref = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-3.4-files";
  fs::copy_file(ref / "bot_two_anims.glb", dir / "bot.glb");
  auto [mesh, anims] = _import_rig((dir / "bot.glb").string(), "Bot");
  EXPECT_EQ(mesh->get_path_name(), "/Game/Tremsel/Bot/SkeletalMeshes/Bot.Bot");
  const unreal::Vector size = mesh->bounds.max - mesh->bounds.min;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(size[i], 50.0, 1e-3) << i;  // the 0.5 m body, in centimetres
  ASSERT_FALSE(mesh->skeleton.expired());
  EXPECT_EQ(mesh->skeleton->bones, std::vector<std::string>{"Bone"});
  std::vector<std::string> names;
  for (const auto& a : anims) {
    names.push_back(a->get_name());
    EXPECT_TRUE(a->skeleton == mesh->skeleton);
    EXPECT_NEAR(a->play_length, 1.0, 1e-6) << a->get_name();  // the file's last key
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Nod", "Wave"}));
}

TEST_F(RigTest, TheClipIsChosenByNormalisedName) {
  ActorRef a = _eas().spawn_actor_from_object(ed.create_asset<SkeletalMesh>("/Game/Chars/Bot"), {0, 0, 0});
  auto clips = [&](std::vector<std::string> names) {
    std::vector<Ref<AnimSequence>> out;
    for (const auto& n : names) out.push_back(ed.create_asset<AnimSequence>("/Game/Chars/" + n));
    return out;
  };
  struct Case {
    Json want;
    std::vector<std::string> names;
    const char* plays;
  };
  const Case cases[] = {
      {"Walk", {"Robot_Walk", "Robot_WalkFast"}, "Robot_Walk"},
      {"walk-fast", {"Robot_Walk", "Robot_WalkFast"}, "Robot_WalkFast"},
      {"Run", {"Run_Cycle", "Robot_Run_Loop"}, "Run_Cycle"},
      {"Jump", {"Idle", "Wave"}, "Idle"},
      {"__", {"Idle", "Wave"}, "Idle"},
      {"Jump", {}, ""},
      {nullptr, {"Idle"}, ""},
      {"", {"Idle"}, ""},
  };
  for (const auto& c : cases) {
    _rig_anim(a, clips(c.names), c.want);
    EXPECT_EQ(playing(a), c.plays) << c.want;
    // Nothing chosen still leaves the component in single-node mode, set to loop from the start.
    EXPECT_EQ(comp(a)->animation_mode, unreal::AnimationMode::ANIMATION_SINGLE_NODE);
    EXPECT_TRUE(comp(a)->animation_data.saved_looping && comp(a)->animation_data.saved_playing);
    EXPECT_EQ(comp(a)->animation_data.saved_position, 0.0);
  }
  // A failing playback call is a warning, not an error.
  ed.faults.set("SkeletalMeshComponent.set_animation");
  a->set_actor_label("Bot");
  _rig_anim(a, clips({"Idle"}), "Idle");
  EXPECT_EQ(warnings().back(), "[Tremsel] animation on Bot: SkeletalMeshComponent.set_animation failed");
}

TEST_F(RigTest, TheMeshNamedLikeTheFolderWinsElseTheFirst) {
  auto [named, anims] = _import_rig(rig_file("two.glb", {}, {"Alpha", "Hero"}), "Hero");
  EXPECT_EQ(named->get_path_name(), "/Game/Tremsel/Hero/SkeletalMeshes/Hero.Hero");
  EXPECT_TRUE(anims.empty());
  EXPECT_EQ(infos().back(), "[Tremsel] imported rig two.glb -> " + named->get_path_name() + " (0 animations)");
  // The folder holds assets now: a new one; neither mesh is named like it, so the first is taken.
  auto [first, one] = _import_rig(rig_file("three.glb", {"Wave"}, {"Alpha", "Beta"}), "Hero");
  EXPECT_EQ(first->get_path_name(), "/Game/Tremsel/Hero_2/SkeletalMeshes/Alpha.Alpha");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(infos().back(), "[Tremsel] imported rig three.glb -> " + first->get_path_name() + " (1 animation)");
  // An asset outside the root names no rig folder.
  auto [out, none] = _import_rig(rig_file("four.glb", {}), "Hero", "/Game/Chars/Hero.Hero");
  EXPECT_EQ(out->get_path_name(), "/Game/Tremsel/Hero_3/SkeletalMeshes/Hero_3.Hero_3");
}

// The rig import's copy is read where it was made: "import" swapped for a link to a folder outside
// holding another rig or a pipe leaves Blender's rig imported; the copy replaced by a link or a pipe
// is refused in "rig_done", saying why; nothing waits.
TEST_F(RigTest, TheRigCopyIsReadWhereItWasMadeWhateverIsSwappedIn) {
  Client& c = link();
  auto old = ed.create_asset<SkeletalMesh>("/Game/Chars/Hero");
  ActorRef a = _eas().spawn_actor_from_object(old, {0, 0, 0});
  const std::string aid = a->get_path_name();
  _remember(aid, a, Json{{"id", aid}, {"asset", old->get_path_name()}});
  const std::string f = rig_file("robot.glb", {"Robot_Walk"});
  const std::string planted = bytes_of(rig_file("planted.glb", {"Planted_Dance"}, {"Planted"}));
  for (const CopySwap& swap : COPY_SWAPS) {
    SCOPED_TRACE(swap.what);
    const auto met = swap_after_copy(tmp / "outside", swap, [&](const std::string&) { return planted; });
    c.send(Json{{"t", "rig"}, {"id", aid}, {"file", f}, {"name", "Hero"}, {"anim", "Walk"}});
    const auto done = await("rig_done");
    unswap_import();
    ASSERT_TRUE(done);
    EXPECT_EQ(*met, 1);
    const std::string text = done->dump();
    EXPECT_EQ(text.find("/proc/"), std::string::npos) << text;
    EXPECT_EQ(text.find(cache_dir() + "/import"), std::string::npos) << text;
    if (swap.whole_folder) {
      EXPECT_FALSE(done->contains("error")) << text;
      EXPECT_EQ(playing(a), "Robot_Walk");
      EXPECT_FALSE(unreal::EditorAssetLibrary::does_asset_exist("/Game/Tremsel/Hero/Animations/Planted_Dance"));
      continue;
    }
    EXPECT_NE(text.find(swap.pipe ? "not a regular file" : "it is a link"), std::string::npos) << text;
  }
}

TEST_F(RigTest, FailuresAreAnsweredInRigDone) {
  Client& c = link();
  auto prop = box_mesh("/Game/Props/Crate");
  ActorRef not_rig = _eas().spawn_actor_from_object(prop, {0, 0, 0});
  auto rigid = box_mesh("/Game/Scratch/Rock");
  const std::string rock = (dir / "rock.glb").string();
  ASSERT_TRUE(unreal::GLTFExporter::export_to_gltf(rigid, rock, unreal::GLTFExportOptions(), {}));
  const fs::path outside = tmp / "elsewhere.glb";
  write_rig_glb(outside, {"Body"}, {});
  const std::string good = rig_file("bot.glb", {"Idle"});
  auto hero = ed.create_asset<SkeletalMesh>("/Game/Chars/Hero");
  ActorRef rig = _eas().spawn_actor_from_object(hero, {0, 0, 0});
  const Json xf = Json::array({100.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0});
  struct Unfault {
    ~Unfault() { unreal::set_file_fault({}); }
  } unfault;
  struct Case {
    Json msg;
    std::string error;  // "" for success
    bool disk_full = false;  // a skeleton's package meets a full disk, after its mesh's was written
  };
  const Case cases[] = {
      {{{"id", "a1"}}, "the message has no \"file\""},
      {{{"id", "a1"}, {"file", outside.string()}}, ""},  // refused by the exchange-file rule, checked below
      {{{"id", "a1"}, {"file", rock}}, "the rig import made no skeletal mesh (rock.glb)"},
      {{{"id", not_rig->get_path_name()}, {"file", good}}, "Failed to find property 'skeletal_mesh_component' for attribute"},
      {{{"id", rig->get_path_name()}, {"file", good}, {"anim", 5}}, "'int' object has no attribute 'lower'"},
      {{{"id", "/Game/Maps/Yard.Yard:Nobody"}, {"file", good}}, ""},
      {{{"id", "/Game/Maps/Yard.Yard:Nobody"}, {"file", good}}, "could not write ", true},
      // A rig spawned with what it cannot be placed by or a clip name that is no text: refused as
      // placing or choosing the clip refuses, before anything is imported.
      {{{"t", "spawn"}, {"tmp", 1}, {"kind", "skel"}, {"file", good}, {"xf", "here"}}, "xf must be a list of 15 numbers"},
      {{{"t", "spawn"}, {"tmp", 2}, {"kind", "skel"}, {"file", good}, {"xf", xf}, {"tags", 5}}, "tags must be a list"},
      {{{"t", "spawn"}, {"tmp", 3}, {"kind", "skel"}, {"file", good}, {"xf", xf}, {"anim", 5}},
       "'int' object has no attribute 'lower'"},
  };
  c.send(Json{{"t", "synced"}});  // spawns wait for it
  std::vector<Json> answers;
  for (const auto& k : cases) {
    Json m = k.msg;
    const bool spawn = m.contains("t");
    if (!spawn) m["t"] = "rig";
    const Kept before = kept();
    const std::size_t undo_steps = ed.transactions.undo_count();
    const std::size_t actors = ed.editor_world()->actor_count();
    unreal::set_file_fault([&](std::string_view op, const std::string& path) {
      return k.disk_full && op == "write" && path.ends_with("_Skeleton.uasset.part")
                 ? std::make_error_code(std::errc::no_space_on_device)
                 : std::error_code();
    });
    c.send(m);
    auto d = await(spawn ? "spawn_failed" : "rig_done");
    ASSERT_TRUE(d) << m;
    // A refused request, whether for its file, for its actor, for how it is placed or for a package
    // it cannot save, leaves no asset made or changed, no package written, no actor and no undo step.
    if (!k.error.empty()) {
      expect_kept(before);
      EXPECT_EQ(ed.transactions.undo_count(), undo_steps);
      EXPECT_EQ(ed.editor_world()->actor_count(), actors);
    }
    if (spawn) {
      EXPECT_EQ((*d)["tmp"], k.msg["tmp"]);
      EXPECT_EQ(d->value("msg", ""), k.error) << *d;
      const auto err = await("error");
      ASSERT_TRUE(err);
      EXPECT_EQ((*err)["msg"], "spawn: " + k.error);
      continue;
    }
    EXPECT_EQ((*d)["id"], k.msg["id"]);
    answers.push_back(*d);
  }
  EXPECT_EQ(answers[0]["error"], cases[0].error);
  EXPECT_NE(answers[1].value("error", "").find(outside.string()), std::string::npos) << answers[1];
  EXPECT_EQ(answers[2]["error"], cases[2].error);
  // Not a rig actor: refused as setting its mesh refuses, before anything is imported.
  EXPECT_EQ(answers[3].value("error", "").rfind(cases[3].error, 0), 0u) << answers[3];
  // A clip name that is no text: refused as choosing the clip refuses, before anything is imported.
  EXPECT_EQ(answers[4]["error"], cases[4].error);
  EXPECT_TRUE(comp(rig)->skeletal_mesh_asset == hero);
  EXPECT_TRUE(answers[6].value("error", "").starts_with("could not write " + std::string(LINK_ROOT) + "/Rig") &&
              answers[6].value("error", "").ends_with("_Skeleton: the disk is full"))
      << answers[6];
  EXPECT_TRUE(not_rig.cast<unreal::StaticMeshActor>()->static_mesh_component()->static_mesh == prop);
  // No actor: imported all the same, in the first folder (the refused requests left it empty).
  EXPECT_EQ(answers[5]["asset"], "/Game/Tremsel/Rig/SkeletalMeshes/Rig.Rig");
  for (const auto& d : answers) EXPECT_EQ(d.contains("error"), !d.contains("asset")) << d;

  // Without an id the dispatcher answers; there is no rig_done.
  c.send(Json{{"t", "rig"}, {"file", good}});
  auto err = await("error");
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)["msg"], "rig: the message has no \"id\"");
}

TEST_F(RigTest, ASpawnedRigGetsItsOwnFolderAndPlaysItsClip) {
  Client& c = link();
  c.send(Json{{"t", "synced"}});  // Blender's copy of the level is complete: adds are taken
  const std::string f = rig_file("bot.glb", {"Bot_Idle", "Bot_Dance"});
  const Json xf = Json::array({100.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0});
  for (int i = 0; i < 2; ++i)
    c.send(Json{{"t", "spawn"}, {"tmp", i}, {"kind", "skel"}, {"file", f}, {"label", "Dancer"}, {"anim", "dance"}, {"xf", xf}});
  std::vector<Json> spawned;
  for (int i = 0; i < 20 && spawned.size() < 2; ++i) {
    frame();
    for (auto& m : c.drain(0.01)) {
      if (m["t"] == "spawned") spawned.push_back(m);
      EXPECT_NE(m["t"], "spawn_failed") << m;
    }
  }
  ASSERT_EQ(spawned.size(), 2u);
  const Json& info = spawned[0]["actor"];
  EXPECT_EQ(info["kind"], "skel");
  EXPECT_EQ(info["label"], "Dancer");
  EXPECT_EQ(info["asset"], "/Game/Tremsel/Dancer/SkeletalMeshes/Dancer.Dancer");
  EXPECT_EQ(spawned[1]["actor"]["asset"], "/Game/Tremsel/Dancer_2/SkeletalMeshes/Dancer_2.Dancer_2");
  auto a = unreal::find_object(nullptr, info["id"].get<std::string>()).cast<unreal::Actor>();
  ASSERT_FALSE(a.expired());
  EXPECT_EQ(playing(a), "Bot_Dance");
  EXPECT_EQ(ed.transactions.undo_descriptions().back(), "Ostrel: add Dancer");
}

}  // namespace
}  // namespace link_test
