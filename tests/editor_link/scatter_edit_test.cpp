// Instance edits ("inst_edit"), group requests ("need_group") and spline edits ("spline_edit") from
// Blender: the plain path, the refusal chain, the foliage path through the plugin's library, the
// answers that follow, and the undo step.
#include <any>

#include "edits_fixture.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scatter/inst_edit.hpp"
#include "editor_link/scatter/spline_edit.hpp"
#include "editor_link/scene/group_sig.hpp"
#include "editor_link/scene/groups.hpp"
#include "groups_fixture.hpp"
#include "headless/foliage.hpp"

namespace link_test {
namespace {

using unreal::InstancedStaticMeshComponent;
using unreal::Ref;
using unreal::SplineComponent;
using unreal::Transform;
using unreal::Vector;

// Fixture: a "Garden" actor placed at x = 1000 with five rock instances at local x 0, 100, 200,
// 300 and 400 and a two-point spline, remembered as known with a record whose "sig" is "old".
class ScatterEditTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    rock = ed.create_asset<unreal::StaticMesh>("/Game/Props/Rock");
    garden = world->spawn<unreal::Actor>({}, "Garden");
    garden->add_component<unreal::SceneComponent>("DefaultSceneRoot");
    // The actor's offset makes world and local space differ: a move to world x 1050 lands at local
    // x 50, which is how the tests check that edits arrive in world space.
    garden->set_actor_transform(Transform(Vector(1000, 0, 0), unreal::Quat()));
    rocks = garden->add_component<InstancedStaticMeshComponent>("Rocks", "DefaultSceneRoot");
    rocks->static_mesh = rock;
    for (int i = 0; i < 5; ++i) rocks->instances.push_back(Transform(Vector(100.0 * i, 0, 0), unreal::Quat()));
    path = garden->add_component<SplineComponent>("Path", "DefaultSceneRoot");
    path->points.resize(2);
    path->points[1].position = {300, 0, 0};
    aid = garden->get_path_name();
    // An "old" signature lets a test tell whether an edit replaced the remembered record with the
    // group's real signature.
    state().known[aid] = KnownActor{garden, _record_digests(Json{{"sig", "old"}})};
    // With the mesh marked as sent, answers carry no "assets" message; tests that want one clear
    // this set first.
    state().sent_assets.insert(rock->get_path_name());  // Blender knows the mesh already
  }
  // `update` overwrites keys, so `extra` can replace "comp" as well as add "sig", "rm", "mv" or
  // "add".
  Json edit(const Json& extra) const {
    Json m{{"t", "inst_edit"}, {"id", aid}, {"comp", "Rocks"}};
    m.update(extra);
    return m;
  }
  static Json done(const Json& id, const std::string& comp, bool ok, const std::string& msg) {
    return Json{{"t", "inst_edit_done"}, {"id", id}, {"comp", comp}, {"ok", ok}, {"msg", msg}};
  }
  // Built from the components as they are when called, so it gives the expected group only after
  // the edit it is compared against.
  Json group_of(const ActorRef& a) const { return Json{{"t", "group"}, {"id", a->get_path_name()}, {"comps", _group_comps(a)}}; }
  // The local x of each instance in order: a compact picture of which instances survived and where
  // they went.
  std::vector<double> xs() const {
    std::vector<double> out;
    for (const auto& t : rocks->instances) out.push_back(t.translation.x);
    return out;
  }
  Ref<unreal::StaticMesh> rock;
  Ref<unreal::Actor> garden;
  Ref<InstancedStaticMeshComponent> rocks;
  Ref<SplineComponent> path;
  std::string aid;
};

TEST_F(ScatterEditTest, APlainEditMovesThenRemovesThenAddsInOneUndoStep) {
  // Cleared so the edit has to announce the rock mesh, which shows up as "assets" ahead of
  // "group".
  state().sent_assets.clear();
  // Trace: instance 0 goes to 1050, then 1070, so local 70; 5 is past the end; 3 is moved, then
  // removed with 1 (1.0 counts as 1, 9 is past the end); 2 and 4 stay; the addition at world 2000
  // lands at local 1000.
  _handle(edit({{"sig", 5},
                {"rm", Json::array({3, 1, 3, 1.0, 9})},
                {"mv", Json::array({Json::array({0, xf_at(1050, 0, 0)}), Json::array({0, xf_at(1070, 0, 0)}),
                                    Json::array({5, xf_at(0, 0, 0)}), Json::array({3, xf_at(5000, 0, 0)})})},
                {"add", Json::array({xf_at(2000, 0, 0)})}}));
  // Moves in Blender's numbering (both moves of 0 apply, 5 is skipped, 3 is moved and then removed),
  // removals in that numbering, additions last; the transforms are world space.
  EXPECT_EQ(xs(), (std::vector<double>{70, 200, 400, 1000}));
  const auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"inst_edit_done", "assets", "group"}));
  EXPECT_EQ(w[0], done(aid, "Rocks", true, ""));
  EXPECT_EQ(w[2], group_of(garden));
  // The remembered record now holds the group's current signature, so a later scan finds nothing
  // new to send.
  EXPECT_TRUE(_known_holds(state().known.at(aid).rec, "sig", _group_sig(garden)));
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: instances Garden"});
  // One undo brings back all five original instances, so moves, removals and additions share a
  // single transaction.
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_EQ(xs(), (std::vector<double>{0, 100, 200, 300, 400}));
}

TEST_F(ScatterEditTest, RefusalsComeInTheirOrderAndChangeNothing) {
  auto land = world->spawn<unreal::Landscape>({}, "Land");
  auto made = garden->add_component<InstancedStaticMeshComponent>("Made", "DefaultSceneRoot");
  made->static_mesh = rock;
  // A component from the construction script is refused as read-only.
  made->creation_method = unreal::ComponentCreationMethod::USER_CONSTRUCTION_SCRIPT;
  auto ifa = world->spawn<unreal::InstancedFoliageActor>({}, "Foliage");
  auto fern = ed.create_asset<unreal::FoliageType_InstancedStaticMesh>("/Game/Foliage/FT_Fern");
  fern->mesh = rock;
  auto fern_comp = ifa->add_foliage_type(fern);
  fern_comp->instances.resize(2);
  // A path that names no actor in the level.
  const std::string gone_id = "/Game/Maps/Yard.Yard:PersistentLevel.Nobody";
  // Taken before the cases; since no case changes the garden, it stays what each refusal sends
  // back.
  const Json group = group_of(garden);

  struct Case {
    const char* what;
    Json msg;
    std::vector<Json> answers;
  };
  // Refusals about a missing actor or landscape grass come alone; the others are followed by the
  // group so Blender can resynchronise. The "mv entry of three" case also has a stale "sig" of 4,
  // yet reports the bad entry, so the shape of the message is checked before staleness.
  const Case cases[] = {
      {"landscape grass", Json{{"t", "inst_edit"}, {"id", land->get_path_name()}, {"comp", "Grass"}, {"rm", Json::array({0})}},
       {done(land->get_path_name(), "Grass", false, INST_GRASS_READ_ONLY)}},
      {"no actor", Json{{"t", "inst_edit"}, {"id", gone_id}, {"comp", "Rocks"}}, {done(gone_id, "Rocks", false, INST_GONE)}},
      {"no such component", edit({{"comp", "Stones"}, {"rm", Json::array({0})}}),
       {done(aid, "Stones", false, INST_GONE), group}},
      {"construction script", edit({{"comp", "Made"}, {"rm", Json::array({0})}}),
       {done(aid, "Made", false, INST_READ_ONLY), group}},
      {"older count", edit({{"sig", 4}, {"rm", Json::array({0})}}), {done(aid, "Rocks", false, INST_STALE), group}},
      {"a plugin signature without the plugin", edit({{"sig", "5:00000000"}, {"rm", Json::array({0})}}),
       {done(aid, "Rocks", false, INST_STALE), group}},
      {"mv entry of three", edit({{"sig", 4}, {"mv", Json::array({Json::array({0, xf_at(0, 0, 0), 1})})}}),
       {done(aid, "Rocks", false, "Unreal: an \"mv\" entry must be a pair [index, xf]"), group}},
      {"bad add", edit({{"add", Json::array({Json::array({1, 2, 3})})}}),
       {done(aid, "Rocks", false, "Unreal: xf must be a list of 15 numbers"), group}},
      {"foliage without the plugin",
       Json{{"t", "inst_edit"}, {"id", ifa->get_path_name()}, {"comp", fern_comp->get_name()}, {"rm", Json::array({0})}},
       {done(ifa->get_path_name(), fern_comp->get_name(), false, INST_NEED_PLUGIN), group_of(ifa)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _handle(c.msg);
    std::vector<Json> got;
    // "assets" messages are dropped so the comparison covers only the answers and the groups.
    for (const Json& m : wire())
      if (m["t"] != "assets") got.push_back(m);
    EXPECT_EQ(got, c.answers);
  }
  // No case touched any instance, and no undo step was recorded.
  EXPECT_EQ(xs(), (std::vector<double>{0, 100, 200, 300, 400}));
  EXPECT_EQ(made->get_instance_count(), 0);
  EXPECT_EQ(fern_comp->get_instance_count(), 2);
  EXPECT_TRUE(undo_labels().empty());
}

TEST_F(ScatterEditTest, AnEmptyOrZeroSignatureSkipsTheStalenessTest) {
  // A missing key (null here), an empty text, zero and false all let the edit through.
  for (const Json& sig : {Json(), Json(""), Json(0), Json(false)}) {
    Json m = edit({{"rm", Json::array({0})}});
    if (!sig.is_null()) m["sig"] = sig;
    _handle(m);
    EXPECT_EQ(wire().front(), done(aid, "Rocks", true, "")) << sig.dump();
  }
  // Four accepted edits each removed instance 0 from five, leaving one.
  EXPECT_EQ(rocks->get_instance_count(), 1);
}

TEST_F(ScatterEditTest, FoliageGoesThroughThePluginWithItsSignatureAsTextAndItsRefusalIsRelayed) {
  auto ifa = world->spawn<unreal::InstancedFoliageActor>({}, "Foliage");
  auto fern = ed.create_asset<unreal::FoliageType_InstancedStaticMesh>("/Game/Foliage/FT_Fern");
  fern->mesh = rock;
  auto comp = ifa->add_foliage_type(fern);
  comp->instances.resize(6);
  groups_test::FakeLibrary lib;
  // With the signature failing, the group falls back to its count, so Blender's "sig" of 6 matches
  // the six instances.
  lib.sig_fails = true;  // the signature falls back to the count, so Blender's is the number 6
  std::vector<std::any> args;
  std::string reason = "stale: this foliage changed in Unreal meanwhile";
  // The fake library records its arguments and returns `reason`: a non-empty text comes back as
  // the refusal, an empty one as success.
  lib.cls->def("edit_foliage_instances", [&](const std::vector<std::any>& a) -> std::any {
    args = a;
    return reason;
  });
  lib.load();
  const std::string id = ifa->get_path_name();
  // The removals [4, 1, 4] reach the library as {1, 4}: deduplicated and sorted.
  const Json m{{"t", "inst_edit"},       {"id", id},
               {"comp", comp->get_name()}, {"sig", 6},
               {"rm", Json::array({4, 1, 4})}, {"mv", Json::array({Json::array({2, xf_at(5, 0, 0)})})},
               {"add", Json::array({xf_at(1, 0, 0), xf_at(2, 0, 0)})}};
  _handle(m);
  auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"inst_edit_done", "group"}));
  EXPECT_EQ(w[0], done(id, comp->get_name(), false, reason));
  // Seven arguments: the foliage actor, the foliage type, the signature as text, the removals, the
  // move indices, the move transforms and the additions.
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(std::any_cast<Ref<unreal::Object>>(args[0]).get(), ifa.get());
  EXPECT_EQ(std::any_cast<Ref<unreal::Object>>(args[1]).get(), fern.get());
  EXPECT_EQ(std::any_cast<std::string>(args[2]), "6");
  EXPECT_EQ(std::any_cast<std::vector<long long>>(args[3]), (std::vector<long long>{1, 4}));
  EXPECT_EQ(std::any_cast<std::vector<long long>>(args[4]), std::vector<long long>{2});
  EXPECT_EQ(std::any_cast<std::vector<Transform>>(args[5]).at(0).translation, Vector(5, 0, 0));
  EXPECT_EQ(std::any_cast<std::vector<Transform>>(args[6]).size(), 2u);
  // The edit made through the library records no undo step of its own.
  EXPECT_TRUE(undo_labels().empty());

  // An empty reason makes the same message succeed.
  reason.clear();
  _handle(m);
  w = wire();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[0], done(id, comp->get_name(), true, ""));
}

TEST_F(ScatterEditTest, AFailureAfterTheAnswerIsReportedAsAnErrorOnly) {
  // Building the group record fails after the removal has been made, so the answer says ok, an
  // error follows in place of the group, and four instances remain.
  ed.faults.set("InstancedStaticMeshComponent.get_instance_transform");  // building the group record fails
  _handle(edit({{"rm", Json::array({0})}}));
  const auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"inst_edit_done", "error"}));
  EXPECT_EQ(w[0], done(aid, "Rocks", true, ""));
  EXPECT_EQ(w[1]["msg"], "inst_edit: InstancedStaticMeshComponent.get_instance_transform failed");
  EXPECT_EQ(rocks->get_instance_count(), 4);
}

TEST_F(ScatterEditTest, NeedGroupAnswersOnlyForALiveGroupActor) {
  state().sent_assets.clear();
  _handle(Json{{"t", "need_group"}, {"id", aid}});
  const auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"assets", "group"}));
  EXPECT_EQ(w[1], group_of(garden));
  // A request only answers; the remembered record keeps its old signature.
  EXPECT_TRUE(_known_holds(state().known.at(aid).rec, "sig", "old"));  // a request does not touch the remembered record
  auto crate = mesh_actor("Crate", "/Game/Props/Crate.Crate");
  // A plain mesh actor that is not a group, a path naming no actor and a message with no id are
  // all answered with silence.
  for (const Json& id : {Json(crate->get_path_name()), Json("/Game/Maps/Yard.Yard:PersistentLevel.Nobody"), Json()}) {
    Json m{{"t", "need_group"}};
    if (!id.is_null()) m["id"] = id;
    _handle(m);
    EXPECT_TRUE(wire().empty()) << id.dump();
  }
}

// --- splines --------------------------------------------------------------------------------------

Json spline_edit(const std::string& id, const Json& comp, const Json& pts) {
  return Json{{"t", "spline_edit"}, {"id", id}, {"comp", comp}, {"pts", pts}};
}

// Each row holds a position and the arrive and leave tangents; a tenth number sets the point type,
// and a row without one is given custom tangents. Here 3 gives LINEAR, while 7 and -1.5 both give
// CURVE.
TEST_F(ScatterEditTest, ASplineEditReplacesEveryPointInOneStep) {
  Json m = spline_edit(aid, "Path",
                       Json::array({Json::array({0, 0, 0, 1, 2, 3, 4, 5, 6}),
                                    Json::array({100, 0, 0, 9, 9, 9, 9, 9, 9, 3}),
                                    Json::array({200, 0, 0, 9, 9, 9, 9, 9, 9, 7}),
                                    Json::array({300, 0, 10, 9, 9, 9, 9, 9, 9, -1.5})}));
  // A text value still closes the loop, so "closed" is read for truth, not for being a boolean.
  m["closed"] = "yes";
  _handle(m);
  ASSERT_EQ(path->points.size(), 4u);
  using T = unreal::SplinePointType;
  EXPECT_EQ(path->get_spline_point_type(0), T::CURVE_CUSTOM_TANGENT);
  EXPECT_EQ(path->points[0].arrive_tangent, Vector(1, 2, 3));
  EXPECT_EQ(path->points[0].leave_tangent, Vector(4, 5, 6));
  EXPECT_EQ(path->get_spline_point_type(1), T::LINEAR);
  EXPECT_EQ(path->points[1].arrive_tangent, Vector());  // only custom tangents are applied
  EXPECT_EQ(path->get_spline_point_type(2), T::CURVE);
  EXPECT_EQ(path->get_spline_point_type(3), T::CURVE);
  EXPECT_EQ(path->points[3].position, Vector(300, 0, 10));
  EXPECT_TRUE(path->closed_loop);
  // The component is flagged to override the construction script.
  EXPECT_TRUE(path->override_construction_script);
  EXPECT_EQ(path->rebuilds, 1);  // rebuilt once, after all the changes
  const auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"spline_done", "group"}));
  EXPECT_EQ(w[0], (Json{{"t", "spline_done"}, {"id", aid}, {"comp", "Path"}, {"ok", true}}));
  EXPECT_TRUE(_known_holds(state().known.at(aid).rec, "sig", _group_sig(garden)));
  EXPECT_EQ(infos().back(), "[Tremsel] spline Garden.Path: 4 points from Blender");
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: spline Garden"});
  // Undo restores both the two original points and the open loop.
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_EQ(path->points.size(), 2u);
  EXPECT_FALSE(path->closed_loop);
}

// Each case leaves the spline with its two points, no rebuild and no undo step.
TEST_F(ScatterEditTest, SplineRefusalsAndBadRowsLeaveTheSplineAlone) {
  auto made = garden->add_component<SplineComponent>("Made", "DefaultSceneRoot");
  made->creation_method = unreal::ComponentCreationMethod::USER_CONSTRUCTION_SCRIPT;
  const std::string gone_id = "/Game/Maps/Yard.Yard:PersistentLevel.Nobody";
  const Json pts = Json::array({Json::array({1, 2, 3, 0, 0, 0, 0, 0, 0})});
  const Json group = group_of(garden);
  auto refusal = [](const std::string& id, const Json& comp, const char* msg) {
    return Json{{"t", "spline_done"}, {"id", id}, {"comp", comp}, {"ok", false}, {"msg", msg}};
  };
  struct Case {
    const char* what;
    Json msg;
    std::vector<Json> answers;
  };
  // Only a live actor gets a group after a refusal; a bad row or a "pts" that is not a list ends
  // in a bare "error" without any "spline_done".
  const Case cases[] = {
      {"no such spline", spline_edit(aid, "Road", pts), {refusal(aid, "Road", SPLINE_NOT_FOUND), group}},
      {"no comp", Json{{"t", "spline_edit"}, {"id", aid}}, {refusal(aid, nullptr, SPLINE_NOT_FOUND), group}},
      {"no actor", spline_edit(gone_id, "Path", pts), {refusal(gone_id, "Path", SPLINE_NOT_FOUND)}},
      {"construction script", spline_edit(aid, "Made", pts), {refusal(aid, "Made", SPLINE_FROM_UCS), group}},
      {"three numbers and no type", spline_edit(aid, "Path", Json::array({pts[0], Json::array({1, 2, 3})})),
       {Json{{"t", "error"}, {"msg", "spline_edit: spline point 1 needs 9 numbers, not 3"}}}},
      {"a text", spline_edit(aid, "Path", Json::array({Json::array({1, 2, "3", 0, 0, 0, 0, 0, 0, 3})})),
       {Json{{"t", "error"}, {"msg", "spline_edit: spline point 0 holds str, not a number"}}}},
      {"a bad type", spline_edit(aid, "Path", Json::array({Json::array({1, 2, 3, 0, 0, 0, 0, 0, 0, "x"})})),
       {Json{{"t", "error"}, {"msg", "spline_edit: invalid literal for int() with base 10: 'x'"}}}},
      {"pts not a list", spline_edit(aid, "Path", 5), {Json{{"t", "error"}, {"msg", "spline_edit: \"pts\" must be a list"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _handle(c.msg);
    EXPECT_EQ(wire(), c.answers);
  }
  EXPECT_EQ(path->points.size(), 2u);
  EXPECT_EQ(path->points[1].position, Vector(300, 0, 0));
  EXPECT_EQ(path->rebuilds, 0);
  EXPECT_TRUE(undo_labels().empty());
}

// With "pts" missing, every point is cleared and the loop opened; with the library loaded, the
// garden's construction scripts are rerun through it once.
TEST_F(ScatterEditTest, AnEmptySplineEditClearsThePointsAndRerunsTheScriptsThroughThePlugin) {
  groups_test::FakeLibrary lib;
  std::vector<const unreal::Object*> reruns;
  lib.cls->def("rerun_construction_scripts", [&](const std::vector<std::any>& a) -> std::any {
    reruns.push_back(std::any_cast<Ref<unreal::Object>>(a.at(0)).get());
    return {};
  });
  lib.load();
  _handle(Json{{"t", "spline_edit"}, {"id", aid}, {"comp", "Path"}});
  EXPECT_TRUE(path->points.empty());
  EXPECT_FALSE(path->closed_loop);
  EXPECT_EQ(reruns, std::vector<const unreal::Object*>{garden.get()});
  EXPECT_EQ(infos().back(), "[Tremsel] spline Garden.Path: 0 points from Blender");
  EXPECT_EQ(wire().front()["ok"], true);
}

// --- over the link ----------------------------------------------------------------------------------

TEST_F(EditLinkTest, EditsAndGroupRequestsOverTheLink) {
  auto rock = ed.create_asset<unreal::StaticMesh>("/Game/Props/Rock");
  // Cleared so that any dirtying of the mesh would come from the link itself.
  rock->dirty = false;  // as loaded, no unsaved edits
  auto garden = world->spawn<unreal::Actor>({}, "Garden");
  garden->add_component<unreal::SceneComponent>("DefaultSceneRoot");
  auto rocks = garden->add_component<InstancedStaticMeshComponent>("Rocks", "DefaultSceneRoot");
  rocks->static_mesh = rock;
  // Three instances, so a "sig" of 3 matches the count and the edit is not stale.
  rocks->instances.resize(3);
  auto path = garden->add_component<SplineComponent>("Path", "DefaultSceneRoot");
  connect();
  const std::string id = garden->get_path_name();

  auto got = roundtrip(Json{{"t", "inst_edit"}, {"id", id}, {"comp", "Rocks"}, {"sig", 3}, {"rm", Json::array({0})}});
  ASSERT_EQ(types(got), (std::vector<std::string>{"inst_edit_done", "group"}));
  EXPECT_EQ(got[0]["ok"], true);
  EXPECT_EQ(rocks->get_instance_count(), 2);
  got = roundtrip(Json{{"t", "spline_edit"}, {"id", id}, {"comp", "Path"}, {"pts", Json::array({Json::array({1, 2, 3, 0, 0, 0, 0, 0, 0, 3})})}});
  ASSERT_EQ(types(got), (std::vector<std::string>{"spline_done", "group"}));
  EXPECT_EQ(path->points.size(), 1u);
  // The scan finds the group as Blender was told it: no second record.
  frame(0.5);
  frame(0.5);
  EXPECT_TRUE(client->drain().empty());

  // While play-in-editor holds edits back, a group request is still served at once.
  ed.start_pie();
  frame();
  // Whatever starting play-in-editor sent is discarded so the roundtrip sees only its own answer.
  client->drain();
  got = roundtrip(Json{{"t", "need_group"}, {"id", id}});
  ASSERT_EQ(types(got), std::vector<std::string>{"group"});
  // The group lists its two components, Rocks and Path.
  EXPECT_EQ(got[0]["comps"].size(), 2u);
  ed.end_pie();
}

}  // namespace
}  // namespace link_test
