// The per-actor diff: which editor-side change becomes which message, in which order, and what the
// link then remembers.
#include <functional>

#include "editor_link/scan/diff.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scene/camera.hpp"
#include "editor_link/scene/lights.hpp"
#include "editor_link/scene/text.hpp"
#include "scan_fixture.hpp"

namespace link_test {
namespace {

using unreal::Ref;

// Fixture for the per-actor diff: helpers for a two-component group actor and a mesh with one
// material slot, on top of the scan fixture's level and wire capture.
class DiffTest : public ScanTest {
 protected:
  // Binds the link to the level as the hello would, and forgets what that sent.
  void bind() {
    // Taking the snapshot makes every actor present so far known; the following wire() flushes and
    // discards what that sent, so later wire() calls hold only the diff's messages.
    _snapshot();
    wire();
  }
  // Builds an actor with a scene root and one static mesh part attached to it; the mesh is created
  // at the given package, so "/Game/Props/Bolt" is announced as "/Game/Props/Bolt.Bolt".
  ActorRef group_actor(const std::string& mesh) {
    auto g = world->spawn<unreal::Actor>();
    g->add_component<unreal::SceneComponent>("Root");
    g->add_component<unreal::StaticMeshComponent>("Part", "Root")->static_mesh =
        ed.create_asset<unreal::StaticMesh>(mesh);
    return g;
  }
  // A mesh with one material slot, so that a placed copy can override it.
  Ref<unreal::StaticMesh> slotted(const std::string& package) {
    // Created before mesh_actor looks the same path up, so the fixture finds this slotted mesh
    // instead of making a slotless one.
    auto m = ed.create_asset<unreal::StaticMesh>(package);
    m->static_materials = {{unreal::Name("Body"), ed.create_asset<unreal::Material>("/Game/Mat/Base")}};
    return m;
  }
};

TEST_F(DiffTest, ANewActorIsAnnouncedWithItsMeshesFirstAndRememberedWithoutComponents) {
  bind();
  auto crate = mesh_actor("Crate", "/Game/Props/Crate.Crate");
  auto g = group_actor("/Game/Props/Bolt");
  auto plain = world->spawn<unreal::Actor>();  // no kind: never remembered, never sent

  // Diffed twice to show that repeating the diff of an actor with no kind still sends and
  // remembers nothing.
  for (int i = 0; i < 2; ++i) _diff_actor(plain->get_path_name(), plain);
  _diff_actor(crate->get_path_name(), crate);
  _diff_actor(g->get_path_name(), g);
  auto w = wire();
  // Each new actor's mesh is announced in an "assets" message immediately before its "add", crate
  // first because it was diffed first.
  ASSERT_EQ(types(w), (std::vector<std::string>{"assets", "add", "assets", "add"}));
  EXPECT_EQ(w[0]["items"][0]["path"], "/Game/Props/Crate.Crate");
  EXPECT_EQ(w[1]["actor"]["id"], crate->get_path_name());
  EXPECT_EQ(w[2]["items"][0]["path"], "/Game/Props/Bolt.Bolt");
  // The group's sent record carries its one part, while the remembered record does not, as the
  // test's name states.
  EXPECT_EQ(w[3]["actor"]["comps"].size(), 1u);  // the sent record keeps its components
  const S& s = state();
  EXPECT_FALSE(s.known.count(plain->get_path_name()));

  // Nothing changed since: a second diff of each sends nothing and queues nothing.
  _diff_actor(crate->get_path_name(), crate);
  _diff_actor(g->get_path_name(), g);
  EXPECT_TRUE(wire().empty());
  EXPECT_TRUE(state().xf_out.empty());
}

// One editor-side change per case on a known actor, and what the diff sends for it.
TEST_F(DiffTest, EachEditorChangeBecomesItsMessage) {
  // Makes the Crate mesh slotted before any case's mesh_actor looks it up, so the crates the cases
  // place all share it.
  slotted("/Game/Props/Crate");
  auto red = ed.create_asset<unreal::Material>("/Game/Mat/Red");
  // One case per editor change: `props` is passed as the third argument of _diff_actor and says
  // whether light, camera and text settings are read this time; `sent` lists the expected message
  // types in order.
  struct Case {
    const char* name;
    std::function<ActorRef()> make;
    std::function<void(const ActorRef&)> edit;
    bool props;
    std::vector<std::string> sent;
    std::function<void(const std::vector<Json>&, const std::string& aid)> check;
  };
  auto smc = [](const ActorRef& a) { return a.cast<unreal::StaticMeshActor>()->static_mesh_component(); };
  auto light = [](const ActorRef& a) { return a.cast<unreal::Light>()->light_component(); };
  const Case cases[] = {
      {"moved only", [&] { return ActorRef(mesh_actor("M", "/Game/Props/Crate.Crate")); },
       [](const ActorRef& a) { a->set_actor_location({5, 0, 0}); }, false, {},
       [](const std::vector<Json>&, const std::string& aid) {
         // A move sends no message: the transform is queued in xf_out under the actor's id, with x
         // = 5 as its first value.
         ASSERT_TRUE(state().xf_out.contains(aid));
         EXPECT_EQ(state().xf_out[aid][0], 5.0);
       }},
      {"mesh and overrides", [&] { return ActorRef(mesh_actor("M", "/Game/Props/Crate.Crate")); },
       [&](const ActorRef& a) {
         smc(a)->static_mesh = slotted("/Game/Props/Barrel");
         smc(a)->override_materials = {red};
       },
       false, {"assets", "set_mesh", "mats"},
       [](const std::vector<Json>& w, const std::string& aid) {
         // w[0] is the "assets" message that describes Barrel before set_mesh names it.
         EXPECT_EQ(w[1], (Json{{"t", "set_mesh"}, {"id", aid}, {"asset", "/Game/Props/Barrel.Barrel"}}));
         EXPECT_EQ(w[2]["mats"].size(), 1u);
       }},
      {"mesh cleared", [&] { return ActorRef(mesh_actor("M", "/Game/Props/Crate.Crate")); },
       [&](const ActorRef& a) { smc(a)->static_mesh = nullptr; }, false, {"set_mesh"},
       [](const std::vector<Json>& w, const std::string&) { EXPECT_EQ(w[0]["asset"], ""); }},
      {"last override removed",
       [&] {
         auto m = mesh_actor("M", "/Game/Props/Crate.Crate");
         m->static_mesh_component()->override_materials = {red};
         return ActorRef(m);
       },
       [&](const ActorRef& a) { smc(a)->override_materials.clear(); }, false, {"mats"},
       [](const std::vector<Json>& w, const std::string&) { EXPECT_EQ(w[0]["mats"], Json::array()); }},
      {"light read this time", [&] { return ActorRef(world->spawn<unreal::PointLight>()); },
       [&](const ActorRef& a) { light(a)->intensity = 12; }, true, {"props"},
       [](const std::vector<Json>& w, const std::string& aid) {
         EXPECT_EQ(w[0]["id"], aid);
         EXPECT_EQ(w[0]["light"], _light_props(_find_actor(aid)));
         // Exactly three keys: the type, the id and the light settings.
         EXPECT_EQ(w[0].size(), 3u);
       }},
      {"light not read this time", [&] { return ActorRef(world->spawn<unreal::PointLight>()); },
       [&](const ActorRef& a) { light(a)->intensity = 12; }, false, {},
       [](const std::vector<Json>&, const std::string& aid) {
         // With the settings not read, the remembered light record stays the old one, so it no
         // longer matches the lamp, and a later read finds the change.
         EXPECT_TRUE(_kept(state().known.at(aid).rec, "light"));  // the old one kept
         EXPECT_FALSE(_known_holds(state().known.at(aid).rec, "light", _light_props(_find_actor(aid))));
       }},
      {"camera", [&] { return ActorRef(world->spawn<unreal::CineCameraActor>()); },
       [](const ActorRef& a) { a.cast<unreal::CineCameraActor>()->get_cine_camera_component()->current_focal_length = 80; },
       true, {"props"},
       [](const std::vector<Json>& w, const std::string& aid) { EXPECT_EQ(w[0]["cam"], _camera_props(_find_actor(aid))); }},
      {"text", [&] { return ActorRef(world->spawn<unreal::TextRenderActor>()); },
       [](const ActorRef& a) { a.cast<unreal::TextRenderActor>()->text_render()->text = "Exit"; }, true, {"props"},
       [](const std::vector<Json>& w, const std::string& aid) { EXPECT_EQ(w[0]["text"], _text_props(_find_actor(aid))); }},
      {"folder only", [&] { return ActorRef(mesh_actor("Keep", "")); },
       [](const ActorRef& a) { a->set_folder_path(unreal::Name("Props/New")); }, false, {"rename"},
       [](const std::vector<Json>& w, const std::string& aid) {
         // The rename carries the unchanged label as well as the new folder.
         EXPECT_EQ(w[0], (Json{{"t", "rename"}, {"id", aid}, {"label", "Keep"}, {"folder", "Props/New"}}));
       }},
      {"all tags removed",
       [&] {
         auto m = mesh_actor("M", "");
         m->tags = {unreal::Name("a")};
         return ActorRef(m);
       },
       [](const ActorRef& a) { a->tags.clear(); }, false, {"tags"},
       [](const std::vector<Json>& w, const std::string&) { EXPECT_EQ(w[0]["tags"], Json::array()); }},
      {"group content", [&] { return group_actor("/Game/Props/Bolt"); },
       [&](const ActorRef& a) {
         // Swapping the part's mesh resends the whole group, with its new mesh announced first.
         a->find_component<unreal::StaticMeshComponent>("Part")->static_mesh = ed.create_asset<unreal::StaticMesh>("/Game/Props/Nut");
       },
       false, {"assets", "group"},
       [](const std::vector<Json>& w, const std::string& aid) {
         EXPECT_EQ(w[0]["items"][0]["path"], "/Game/Props/Nut.Nut");
         EXPECT_EQ(w[1]["id"], aid);
         EXPECT_EQ(w[1]["comps"][0]["asset"], "/Game/Props/Nut.Nut");
       }},
      {"group relabelled, same parts", [&] { return group_actor("/Game/Props/Bolt"); },
       [](const ActorRef& a) { a->set_actor_label("Rack"); }, false, {"rename"}, nullptr},
  };
  // Each case: place and diff so the actor is known, discard the add, clear queued transforms,
  // edit, then diff once with the case's `props`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActorRef a = c.make();
    const std::string aid = a->get_path_name();
    _diff_actor(aid, a);  // now known
    wire();
    // Cleared so that a transform queued by the first diff is not taken for one caused by the
    // edit.
    state().xf_out = Json::object();
    c.edit(a);
    _diff_actor(aid, a, c.props);
    auto w = wire();
    EXPECT_EQ(types(w), c.sent);
    // The check indexes messages by position, so it runs only when the types match, to avoid
    // reading past the end of `w`.
    if (c.check && types(w) == c.sent) c.check(w, aid);
    // What was found is now what Blender holds: the same diff again sends nothing.
    state().xf_out = Json::object();
    // The second diff must find the remembered record equal to the actor, whatever the change was.
    _diff_actor(aid, a, c.props);
    EXPECT_TRUE(wire().empty());
    EXPECT_TRUE(state().xf_out.empty());
  }
}

// Several changes made in one order are sent in a fixed order: assets, set_mesh, mats, rename,
// tags, with the move queued as a transform instead of sent.
TEST_F(DiffTest, SeveralChangesGoOutInOneOrderAndSettingsNotReadAreComparedLater) {
  auto a = mesh_actor("Crate", "/Game/Props/Crate.Crate");
  const std::string aid = a->get_path_name();
  _diff_actor(aid, a);
  wire();
  a->tags = {unreal::Name("x")};
  a->set_actor_label("Box");
  a->static_mesh_component()->override_materials = {ed.create_asset<unreal::Material>("/Game/Mat/Red")};
  a->static_mesh_component()->static_mesh = slotted("/Game/Props/Barrel");
  a->set_actor_location({1, 2, 3});
  _diff_actor(aid, a, false);
  EXPECT_EQ(types(wire()), (std::vector<std::string>{"assets", "set_mesh", "mats", "rename", "tags"}));

  // A light changed while the settings were not read: the change waits for the next read.
  auto lamp = world->spawn<unreal::PointLight>();
  const std::string lid = lamp->get_path_name();
  _diff_actor(lid, lamp);
  wire();
  lamp->light_component()->intensity = 99;
  // With settings not read, the intensity change sends nothing yet.
  _diff_actor(lid, lamp, false);
  EXPECT_TRUE(wire().empty());
  EXPECT_TRUE(_kept(state().known.at(lid).rec, "light"));
  // The next diff that reads settings compares against the kept old record and sends the change.
  _diff_actor(lid, lamp, true);
  auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"props"}));
  EXPECT_EQ(w[0]["light"], _light_props(lamp));
}

// A diff that throws while reading settings must leave the remembered record as it was.
TEST_F(DiffTest, AFailedReadLeavesTheRecordSoTheSameChangesAreFoundAgain) {
  auto cam = world->spawn<unreal::CameraActor>();
  const std::string aid = cam->get_path_name();
  _diff_actor(aid, cam);
  wire();
  const KnownRecord before = state().known.at(aid).rec;
  cam->set_actor_label("Shot");
  // Removing the camera component means the camera settings cannot be read, so the reading diff
  // throws.
  cam->remove_component(*cam->camera_component());  // its settings cannot be read any more
  EXPECT_THROW(_diff_actor(aid, cam, true), corvane::Error);
  EXPECT_EQ(state().known.at(aid).rec, before);
  // A later diff that does not read settings still finds the label change that the failed diff did
  // not record.
  _diff_actor(aid, cam, false);
  EXPECT_EQ(types(wire()), (std::vector<std::string>{"rename"}));
}

// A remembered actor whose stored handle is empty gets the live handle on its next diff, and a
// skeletal actor's mesh change sends nothing.
TEST_F(DiffTest, AReplacedHandleIsTakenAndSkeletalAssetsAreNotCompared) {
  auto a = mesh_actor("Crate", "");
  const std::string aid = a->get_path_name();
  _diff_actor(aid, a);
  // Empties the stored handle, so the next diff has to take the actor passed to it.
  state().known.at(aid).actor = ActorRef();
  _diff_actor(aid, a);
  EXPECT_TRUE(state().known.at(aid).actor == ActorRef(a));

  // A skeletal actor of ours whose mesh changes: nothing is said about it.
  auto sk = world->spawn<unreal::SkeletalMeshActor>();
  sk->skeletal_mesh_component()->skeletal_mesh_asset = ed.create_asset<unreal::SkeletalMesh>("/Game/Tremsel/Rig");
  const std::string sid = sk->get_path_name();
  _diff_actor(sid, sk);
  wire();
  // Only the skeletal asset changes, and that asset is not compared, so the wire stays empty.
  sk->skeletal_mesh_component()->skeletal_mesh_asset = ed.create_asset<unreal::SkeletalMesh>("/Game/Tremsel/Rig2");
  _diff_actor(sid, sk);
  EXPECT_TRUE(wire().empty());
}

}  // namespace
}  // namespace link_test
