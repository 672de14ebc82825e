// Actors added from Blender ("spawn") and duplicated ("dup"): the replies, the undo steps, the
// known records, and failures that leave the level and the undo history as they were.
#include <filesystem>
#include <fstream>

#include "editor_link/edits/dup.hpp"
#include "editor_link/edits/imports.hpp"
#include "editor_link/edits/spawn.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/info.hpp"
#include "edits_fixture.hpp"
#include "headless/packages.hpp"
#include "headless/subsystems.hpp"

namespace link_test {
namespace {

// Fixture for the spawn and duplicate handlers. It creates the Crate mesh asset and the exchange
// folder under the cache root. It replaces both importers with recorders that log "shown
// path|name" and create an asset under /Game/Tremsel, so no file is actually parsed.
class SpawnTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    state().client_ver = 5;  // no busy notices around the replies
    mesh = ed.create_asset<unreal::StaticMesh>("/Game/Props/Crate");
    fs::create_directories(cache_root() / "blender");
    // Stand-ins for the asset exchange's imports: they record what they were given.
    spawn_imports().import_file = [this](const ExchangeFile& f, const std::string& name, const Json&, const Json&,
                                         const Json&) {
      imported.push_back(f.shown() + "|" + name);
      return ed.create_asset<unreal::StaticMesh>("/Game/Tremsel/" + name + "/" + name);
    };
    // The rig recorder returns a skeletal mesh with an empty animation list.
    spawn_imports().import_rig = [this](const ExchangeFile& f, const std::string& name) {
      imported.push_back(f.shown() + "|" + name);
      auto skel = ed.create_asset<unreal::SkeletalMesh>("/Game/Tremsel/" + name + "/" + name);
      return std::make_pair(skel, AnimList{});
    };
  }
  void TearDown() override {
    // The recorders capture this fixture, so the hooks are reset before the base teardown rather
    // than left pointing at a finished test.
    spawn_imports() = {};
    EditTest::TearDown();
  }
  // Writes a three-byte file inside the exchange folder, where spawn accepts files from, and
  // returns its path.
  std::string blender_file(const std::string& name) {
    fs::path p = cache_root() / "blender" / name;
    std::ofstream(p) << "glb";
    return p.string();
  }
  unreal::Ref<unreal::StaticMesh> mesh;
  std::vector<std::string> imported;
};

// Every case gets the same transform (location 100, scale 2), a label built from its name, a
// folder and tags. Each must produce the expected class, replies and undo label. The reply's
// record must equal _info of the actor, and the known digest must match it, so a later scan finds
// no change.
TEST_F(SpawnTest, EveryKindIsAddedAsOneUndoStepAndAnsweredWithItsRecord) {
  const std::string file = blender_file("rock.glb");
  struct Case {
    const char* name;
    Json msg;
    const char* cls;
    std::vector<std::string> replies;
  } cases[] = {
      {"asset mesh", {{"kind", "mesh"}, {"asset", "/Game/Props/Crate.Crate"}}, "StaticMeshActor", {"assets", "spawned"}},
      {"no kind", {{"asset", "/Game/Props/Crate.Crate"}}, "StaticMeshActor", {"assets", "spawned"}},
      {"empty", {{"empty", true}, {"asset", "/Game/Nothing.Nothing"}}, "StaticMeshActor", {"spawned"}},
      {"text", {{"kind", "text"}, {"text", {{"body", "Hi"}}}, {"empty", true}}, "TextRenderActor", {"spawned"}},
      {"sun", {{"kind", "light"}, {"light", {{"type", "sun"}}}}, "DirectionalLight", {"spawned"}},
      {"spot", {{"kind", "light"}, {"light", {{"type", "spot"}}}}, "SpotLight", {"spawned"}},
      {"area is a point", {{"kind", "light"}, {"light", {{"type", "area"}}}}, "PointLight", {"spawned"}},
      {"no light record", {{"kind", "light"}}, "PointLight", {"spawned"}},
      {"camera", {{"kind", "camera"}, {"cam", {{"focal", 50}}}}, "CineCameraActor", {"spawned"}},
      {"mesh file", {{"file", file}, {"asset", "/Game/Ignored.Ignored"}}, "StaticMeshActor", {"assets", "spawned"}},
      {"rig", {{"kind", "skel"}, {"file", file}, {"anim", "Walk"}}, "SkeletalMeshActor", {"spawned"}},
  };
  int n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Json m = tc.msg;
    m["t"] = "spawn";
    // tmp counts 1, 2, 3 and so on, so each reply can be matched to its case.
    m["tmp"] = ++n;
    m["xf"] = xf_at(100, 0, 0, 2, 2, 2);
    m["label"] = std::string("New ") + tc.name;
    m["folder"] = "Props/Added";
    // The empty tag is dropped, so the actor's tags come back as just FromBlender.
    m["tags"] = {"", "FromBlender"};
    _handle(m);
    auto w = wire();
    // Only the asset mesh, no kind and mesh file cases announce assets first. Empty, text, lights,
    // camera and rig reply with "spawned" alone.
    ASSERT_EQ(types(w), tc.replies);
    const Json& sp = w.back();
    EXPECT_EQ(sp["tmp"], n);
    auto a = unreal::find_object(nullptr, sp["actor"]["id"]).cast<unreal::Actor>();
    ASSERT_FALSE(a.is_none());
    EXPECT_EQ(a->get_class().get_name(), tc.cls);
    EXPECT_EQ(a->get_actor_label(), m["label"]);
    EXPECT_EQ(a->get_actor_scale3d(), unreal::Vector(2, 2, 2));  // from xf, not from the spawn
    EXPECT_EQ(sp["actor"], _info(a));
    EXPECT_EQ(sp["actor"]["folder"], "Props/Added");
    EXPECT_EQ(sp["actor"]["tags"], Json::array({"FromBlender"}));
    EXPECT_EQ(state().known.at(sp["actor"]["id"]).rec, _record_digests(_info(a)));  // the scans find nothing new
    EXPECT_EQ(undo_labels().back(), "Ostrel: add " + m["label"].get<std::string>());
    // When an assets message comes first, it lists exactly one item.
    if (tc.replies.size() == 2) {
      EXPECT_EQ(w[0]["items"].size(), 1u);
    }
  }
  // Only the two file cases reach the importers, each using its label as the import name. The
  // mesh-file case ignores its asset key.
  EXPECT_EQ(imported, (std::vector<std::string>{file + "|New mesh file", file + "|New rig"}));
  EXPECT_EQ(ed.transactions.undo_count(), std::size(cases));
  // One step per case, and undo removes only the last spawn, leaving one actor fewer than there
  // are cases.
  ed.transactions.undo();
  EXPECT_EQ(world->actor_count(), std::size(cases) - 1);
}

// Even though the asset is marked as sent, a mesh spawn announces it again. With no tmp, label,
// folder or tags, the reply has a null tmp, the editor's own label, the root folder and no tags
// key. The step's label then ends after "add ".
TEST_F(SpawnTest, AMeshSpawnAnnouncesItsAssetAgainAndDefaultsKeepTheEditorsChoices) {
  state().sent_assets.insert("/Game/Props/Crate.Crate");
  _handle(Json{{"t", "spawn"}, {"asset", "/Game/Props/Crate.Crate"}, {"xf", xf_at(0, 0, 0)}});
  auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"assets", "spawned"}));
  EXPECT_EQ(w[0]["items"][0]["path"], "/Game/Props/Crate.Crate");
  EXPECT_TRUE(w[1]["tmp"].is_null());
  EXPECT_EQ(w[1]["actor"]["label"], "Crate");  // the editor's own label
  EXPECT_EQ(w[1]["actor"]["folder"], "");
  EXPECT_FALSE(w[1]["actor"].contains("tags"));
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: add "});

  // A file name that is present but empty falls back to the asset; the base names default.
  _handle(Json{{"t", "spawn"}, {"file", ""}, {"asset", "/Game/Props/Crate.Crate"}, {"xf", xf_at(0, 0, 0)}});
  EXPECT_EQ(types(wire()).back(), "spawned");
  const std::string file = blender_file("m.fbx");
  // An empty name falls back to "Mesh", and a rig with no name falls back to "Rig".
  _handle(Json{{"t", "spawn"}, {"file", file}, {"name", ""}, {"xf", xf_at(0, 0, 0)}});
  _handle(Json{{"t", "spawn"}, {"kind", "skel"}, {"file", file}, {"xf", xf_at(0, 0, 0)}});
  EXPECT_EQ(imported, (std::vector<std::string>{file + "|Mesh", file + "|Rig"}));
}

// Each case must be answered with spawn_failed, then an error repeating its text after "spawn: ".
// It must leave no new actor, no undo step and no known record, even where the failure comes after
// the actor exists.
TEST_F(SpawnTest, AFailedSpawnLeavesTheLevelAndTheUndoHistoryAsTheyWere) {
  auto material = ed.create_asset<unreal::Material>("/Game/Mats/Red");
  fs::path outside = tmp / "outside.glb";
  std::ofstream(outside) << "glb";
  // A symlink inside the exchange folder that points outside it must be refused just like a file
  // outside.
  fs::create_symlink(outside, cache_root() / "blender" / "link.glb");
  struct Case {
    const char* name;
    Json msg;
    std::string msg_text;  // empty: only checked to be there
    const char* fault = nullptr;
  } cases[] = {
      {"material asset", {{"asset", "/Game/Mats/Red.Red"}, {"xf", xf_at(0, 0, 0)}}, "not a static mesh: /Game/Mats/Red.Red"},
      {"missing asset", {{"asset", "/Game/None.None"}, {"xf", xf_at(0, 0, 0)}}, "not a static mesh: /Game/None.None"},
      {"no asset key", {{"xf", xf_at(0, 0, 0)}}, "the message has no \"asset\""},
      {"no xf", {{"kind", "light"}}, "the message has no \"xf\""},
      {"short xf", {{"kind", "text"}, {"xf", {1, 2, 3}}}, "xf must be a list of 15 numbers"},
      {"no rig file", {{"kind", "skel"}, {"xf", xf_at(0, 0, 0)}}, "the message has no \"file\""},
      {"editor makes nothing", {{"kind", "camera"}, {"xf", xf_at(0, 0, 0)}}, "", "EditorActorSubsystem.spawn_actor_from_class"},
      {"light settings fail after the actor exists", {{"kind", "light"}, {"light", {{"cd", "bright"}}}, {"xf", xf_at(0, 0, 0)}}, ""},
      {"tags fail after the actor exists", {{"kind", "text"}, {"tags", "x"}, {"xf", xf_at(0, 0, 0)}}, "tags must be a list"},
      {"file outside", {{"file", outside.string()}, {"xf", xf_at(0, 0, 0)}}, ""},
      {"file linked out", {{"file", (cache_root() / "blender" / "link.glb").string()}, {"xf", xf_at(0, 0, 0)}}, ""},
      {"file missing", {{"file", (cache_root() / "blender" / "no.glb").string()}, {"xf", xf_at(0, 0, 0)}}, ""},
      {"folder as file", {{"kind", "skel"}, {"file", (cache_root() / "blender").string()}, {"xf", xf_at(0, 0, 0)}}, ""},
  };
  const std::size_t actors = world->actor_count();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The fault is set for this case alone and cleared right after the handler, so it cannot leak
    // into the next case.
    if (tc.fault) ed.faults.set(tc.fault);
    Json m = tc.msg;
    m["t"] = "spawn";
    m["tmp"] = "t1";
    _handle(m);
    ed.faults.clear();
    auto w = wire();
    ASSERT_EQ(types(w), (std::vector<std::string>{"spawn_failed", "error"}));
    EXPECT_EQ(w[0]["tmp"], "t1");
    if (!tc.msg_text.empty()) {
      EXPECT_EQ(w[0]["msg"], tc.msg_text);
    }
    EXPECT_EQ(w[1]["msg"], "spawn: " + w[0]["msg"].get<std::string>());
    EXPECT_EQ(world->actor_count(), actors);
    EXPECT_EQ(ed.transactions.undo_count(), 0u);
    EXPECT_TRUE(state().known.empty());
  }
  EXPECT_TRUE(imported.empty());  // nothing from outside the exchange folder reached an import
}

TEST_F(SpawnTest, AFileSpawnImportsBlendersMeshFile) {
  // With the recording hooks cleared, the file goes through the editor's own import.
  spawn_imports() = {};
  const fs::path ref = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-3.4-files";
  const fs::path crate = cache_root() / "blender" / "crate.fbx";
  fs::copy_file(ref / "crate.fbx", crate, fs::copy_options::overwrite_existing);
  _handle(Json{{"t", "spawn"}, {"tmp", 1}, {"file", crate.string()}, {"name", "Crate"}, {"xf", xf_at(0, 0, 0)}});
  auto w = wire();
  ASSERT_EQ(types(w).back(), "spawned") << Json(w).dump();
  auto a = unreal::find_object(nullptr, w.back()["actor"]["id"]).cast<unreal::StaticMeshActor>();
  ASSERT_FALSE(a.is_none());
  auto sm = a->static_mesh_component()->static_mesh;
  ASSERT_FALSE(sm.expired());
  // rfind with a start position of 0 is a starts-with test: the imported mesh must sit under
  // LINK_ROOT.
  EXPECT_EQ(sm->get_path_name().rfind(std::string(LINK_ROOT) + "/", 0), 0u) << sm->get_path_name();

  // A rig file the editor cannot read: refused with the importer's error, no actor made.
  const std::size_t actors = world->actor_count();
  _handle(Json{{"t", "spawn"}, {"tmp", 2}, {"kind", "skel"}, {"file", blender_file("bot.glb")}, {"xf", xf_at(0, 0, 0)}});
  w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"spawn_failed", "error"}));
  EXPECT_EQ(w[0]["msg"].get<std::string>().rfind("cannot read ", 0), 0u) << w[0]["msg"];
  EXPECT_EQ(world->actor_count(), actors);
}

// A duplicate without folder or tags keys reports the source's values. Because the mesh is already
// marked as sent, no assets message comes first.
TEST_F(SpawnTest, ADuplicateIsADeepCopyPlacedFromTheMessage) {
  auto src = mesh_actor("Crate", "/Game/Props/Crate.Crate");
  src->set_folder_path(unreal::Name("Props"));
  src->tags = {"Old"};
  auto lamp = world->spawn<unreal::PointLight>();
  lamp->set_actor_label("Lamp");
  // This radius of 777 differs from the message's radius of 1 below, so the reply shows which one
  // the copy kept.
  lamp->light_component().cast<unreal::LocalLightComponent>()->attenuation_radius = 777;
  state().sent_assets.insert("/Game/Props/Crate.Crate");

  _handle(Json{{"t", "dup"}, {"src", src->get_path_name()}, {"tmp", 9}, {"xf", xf_at(50, 0, 0)}, {"label", "Copy"}});
  auto w = wire();
  ASSERT_EQ(types(w), std::vector<std::string>{"spawned"});  // Blender has the mesh already
  auto copy = unreal::find_object(nullptr, w[0]["actor"]["id"]).cast<unreal::StaticMeshActor>();
  ASSERT_FALSE(copy.is_none());
  EXPECT_NE(copy.get(), src.get());
  EXPECT_EQ(w[0]["actor"]["folder"], "Props");          // no folder key: the source's
  EXPECT_EQ(w[0]["actor"]["tags"], Json::array({"Old"}));  // no tags key: the source's
  EXPECT_EQ(w[0]["actor"]["asset"], "/Game/Props/Crate.Crate");
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: duplicate Crate"});
  // Deep: changing the copy leaves the source alone.
  copy->static_mesh_component()->static_mesh = {};
  copy->set_actor_location({1, 1, 1});
  EXPECT_EQ(src->static_mesh_component()->static_mesh.get(), mesh.get());
  EXPECT_EQ(src->get_actor_location(), unreal::Vector(0, 0, 0));

  // A light keeps the source's settings whatever the message says; an empty folder is the root.
  _handle(Json{{"t", "dup"}, {"src", lamp->get_path_name()}, {"xf", xf_at(0, 0, 9)}, {"folder", ""},
               {"tags", Json::array()}, {"light", {{"radius", 1}}}});
  w = wire();
  ASSERT_EQ(types(w), std::vector<std::string>{"spawned"});
  // 777 comes from the source, not the message. With no label key, the copy keeps "Lamp".
  EXPECT_EQ(w[0]["actor"]["light"]["radius"], 777.0);
  EXPECT_EQ(w[0]["actor"]["folder"], "");
  EXPECT_EQ(w[0]["actor"]["label"], "Lamp");
  EXPECT_EQ(undo_labels().back(), "Ostrel: duplicate Lamp");
}

// Refusals reply with spawn_failed alone, with no error line, unlike the failures in the next
// test.
TEST_F(SpawnTest, DuplicationRefusalsAndASourceThatIsGone) {
  auto land = world->spawn<unreal::Landscape>();
  auto doomed = mesh_actor("Doomed", "/Game/Props/Crate.Crate");
  const std::string gone = doomed->get_path_name();
  // Destroying the actor leaves an id that no longer resolves.
  world->destroy_actor(*doomed);
  const std::size_t actors = world->actor_count();
  struct Case {
    const char* name;
    Json msg;
    std::vector<std::string> replies;
    std::string text;
  } cases[] = {
      {"landscape", {{"src", land->get_path_name()}, {"xf", xf_at(0, 0, 0)}}, {"spawn_failed"},
       "foliage actors / landscapes aren't duplicated from Blender"},
      {"gone mesh without asset", {{"src", gone}, {"xf", xf_at(0, 0, 0)}, {"empty", true}}, {"spawn_failed"},
       "source actor is gone"},
      {"no src", {{"xf", xf_at(0, 0, 0)}}, {"spawn_failed"}, "source actor is gone"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Json m = tc.msg;
    m["t"] = "dup";
    m["tmp"] = 3;
    _handle(m);
    auto w = wire();
    ASSERT_EQ(types(w), tc.replies);
    EXPECT_EQ(w[0]["msg"], tc.text);
    EXPECT_EQ(world->actor_count(), actors);
  }
  // None of the refusals opened an undo step.
  EXPECT_EQ(ed.transactions.undo_count(), 0u);

  // A gone source with an asset or a light description is spawned from the message.
  _handle(Json{{"t", "dup"}, {"src", gone}, {"asset", "/Game/Props/Crate.Crate"}, {"xf", xf_at(0, 0, 0)}, {"label", "Again"}});
  // A gone source that comes with an asset is spawned as a plain spawn: the asset is announced and
  // the step is labelled "add", not "duplicate".
  EXPECT_EQ(types(wire()), (std::vector<std::string>{"assets", "spawned"}));
  _handle(Json{{"t", "dup"}, {"src", gone}, {"kind", "light"}, {"xf", xf_at(0, 0, 0)}, {"label", "L"}});
  EXPECT_EQ(types(wire()), std::vector<std::string>{"spawned"});
  EXPECT_EQ(undo_labels(), (std::vector<std::string>{"Ostrel: add Again", "Ostrel: add L"}));
}

// Unlike the refusals above, failed duplicates send both spawn_failed and an error line.
TEST_F(SpawnTest, AFailedDuplicateLeavesNoCopyAndNoUndoStep) {
  auto src = mesh_actor("Crate", "/Game/Props/Crate.Crate");
  struct Case {
    const char* name;
    Json extra;
    const char* fault;
    std::string text;
  } cases[] = {
      {"no xf", Json::object(), nullptr, "the message has no \"xf\""},
      {"bad tags after the copy exists", {{"xf", xf_at(0, 0, 0)}, {"tags", 5}}, nullptr, "tags must be a list"},
      {"editor refuses", {{"xf", xf_at(0, 0, 0)}}, "EditorActorSubsystem.duplicate_actor", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Json m = tc.extra;
    m["t"] = "dup";
    m["src"] = src->get_path_name();
    if (tc.fault) ed.faults.set(tc.fault);
    _handle(m);
    ed.faults.clear();
    auto w = wire();
    ASSERT_EQ(types(w), (std::vector<std::string>{"spawn_failed", "error"}));
    if (!tc.text.empty()) {
      EXPECT_EQ(w[0]["msg"], tc.text);
    }
    // The one actor is the source: no copy survives, even when the tags fail after the copy
    // exists.
    EXPECT_EQ(world->actor_count(), 1u);
    EXPECT_EQ(ed.transactions.undo_count(), 0u);
    EXPECT_TRUE(state().known.empty());
  }
}

}  // namespace
}  // namespace link_test
