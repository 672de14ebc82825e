// Deletion, renaming and selection from Blender: one undo step each, the link's bookkeeping kept
// in step, and the viewport camera framed onto a selection.
#include <cmath>

#include "editor_link/edits/delete_rename.hpp"
#include "editor_link/edits/select.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/info.hpp"
#include "edits_fixture.hpp"
#include "headless/subsystems.hpp"

namespace link_test {
namespace {

void remember(const unreal::Ref<unreal::Actor>& a) { _remember(a->get_path_name(), a, _info(a, a->get_path_name(), false)); }

TEST_F(EditTest, DeleteDestroysInOneStepForgetsTheIdsAndKeepsLandscapes) {
  auto a = mesh_actor("A", ""), b = mesh_actor("B", "");
  auto land = world->spawn<unreal::Landscape>();
  land->set_actor_label("Hills");
  for (auto x : {unreal::Ref<unreal::Actor>(a), unreal::Ref<unreal::Actor>(b), unreal::Ref<unreal::Actor>(land)}) remember(x);
  const std::string ida = a->get_path_name(), idb = b->get_path_name(), idl = land->get_path_name();
  state().xf_out = Json{{ida, xf_at(1, 1, 1)}, {idl, xf_at(2, 2, 2)}, {"gone", xf_at(3, 3, 3)}};
  state().known["gone"] = KnownActor{};

  _handle(Json{{"t", "delete"}, {"ids", {ida, idl, "gone", idb}}});
  EXPECT_EQ(world->actor_count(), 1u);
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: delete 2"});
  EXPECT_EQ(warnings(), std::vector<std::string>{"[Tremsel] Blender asked to delete Hills - ignored (landscapes and "
                                                 "foliage actors are never deleted from Blender)"});
  EXPECT_EQ(infos().back(), "[Tremsel] deleted 2 actor(s) from Blender");
  EXPECT_EQ(state().known.size(), 1u);
  EXPECT_EQ(state().known.count(idl), 1u);
  EXPECT_EQ(state().xf_out, (Json{{idl, xf_at(2, 2, 2)}}));  // a deleted actor's move is never sent
  EXPECT_TRUE(wire().empty());

  // Undo brings both back, under their ids, as the actors they were.
  ed.transactions.undo();
  auto back = unreal::find_object(nullptr, ida).cast<unreal::StaticMeshActor>();
  ASSERT_FALSE(back.is_none());
  EXPECT_EQ(back->get_actor_label(), "A");
  EXPECT_EQ(_info(back, ida)["label"], "A");

  // Only ids that no longer resolve, or none at all: forgotten, no step, no log line.
  const std::size_t lines_before = ed.output_log.lines().size();
  state().known["x"] = KnownActor{};
  _handle(Json{{"t", "delete"}, {"ids", {"x"}}});
  _handle(Json{{"t", "delete"}});
  EXPECT_EQ(state().known.count("x"), 0u);
  EXPECT_EQ(ed.transactions.undo_count(), 0u);
  EXPECT_EQ(ed.output_log.lines().size(), lines_before);
}

// A big "delete" finds each actor's place in the level's list without walking it: the same ids
// cost the same work on a level eight times the size, twice the ids about twice the work. The
// selection keeps the others; undo brings every actor back, in its place, and redo takes them
// out again.
TEST_F(EditTest, ABigDeleteCostsItsIdsNotTheLevelAndUndoBringsEveryActorBack) {
  struct Level {
    unreal::World* w;
    std::vector<std::string> order;
  };
  int n = 0;
  auto level = [&](int actors) {
    Level l{&ed.open_level("/Game/Maps/Big" + std::to_string(++n)), {}};
    for (int i = 0; i < actors; ++i) {
      auto a = l.w->spawn<unreal::StaticMeshActor>();
      a->set_actor_label("A" + std::to_string(i));
      l.order.push_back(a->get_path_name());
    }
    return l;
  };
  auto ids_of = [](const Level& l, int count) {
    Json ids = Json::array();
    for (int i = 0; i < count; ++i) ids.push_back(l.order[static_cast<std::size_t>(i) * (l.order.size() / count)]);
    return ids;
  };
  auto delete_work = [&](int actors, int count) {
    Level l = level(actors);
    const std::uint64_t before = l.w->slots_visited;
    _h_delete(Json{{"t", "delete"}, {"ids", ids_of(l, count)}});
    EXPECT_EQ(l.w->actor_count(), static_cast<std::size_t>(actors - count));
    return l.w->slots_visited - before;
  };
  const std::uint64_t small = delete_work(2000, 250), big = delete_work(16000, 250), twice = delete_work(2000, 500);
  EXPECT_LT(big, small * 2);
  EXPECT_GT(twice, small);
  EXPECT_LT(twice, small * 3);

  auto paths_and_labels = [](const unreal::World& w) {
    std::vector<std::string> out;
    for (const auto& a : w.get_actors()) out.push_back(a->get_path_name() + "=" + a->get_actor_label());
    return out;
  };
  // A few ids, and most of the level (whose emptied places the list squeezes out before undo).
  for (int count : {100, 1500}) {
    SCOPED_TRACE(count);
    Level l = level(2000);
    const auto whole = paths_and_labels(*l.w);
    ed.selection = l.w->get_actors();  // all selected: the deleted ones leave the selection
    ed.transactions.clear();
    _h_delete(Json{{"t", "delete"}, {"ids", ids_of(l, count)}});
    const auto after = paths_and_labels(*l.w);
    std::vector<std::string> selected;
    for (const auto& a : ed.selection) selected.push_back(a->get_path_name() + "=" + a->get_actor_label());
    EXPECT_EQ(selected, after);
    l.w->spawn<unreal::PointLight>();  // outside any step: stays at the end through undo and redo
    const auto after_with_light = paths_and_labels(*l.w);
    EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: delete " + std::to_string(count)});
    ASSERT_TRUE(ed.transactions.undo());
    auto restored = paths_and_labels(*l.w);
    ASSERT_EQ(restored.size(), whole.size() + 1);
    restored.pop_back();
    EXPECT_EQ(restored, whole);
    ASSERT_TRUE(ed.transactions.redo());
    EXPECT_EQ(paths_and_labels(*l.w), after_with_light);
    EXPECT_EQ(after_with_light.size(), after.size() + 1);
  }
}

TEST_F(EditTest, AFailingBulkDestroyFallsBackToOneByOne) {
  auto a = mesh_actor("A", ""), b = mesh_actor("B", "");
  ed.faults.set("EditorActorSubsystem.destroy_actors");
  _handle(Json{{"t", "delete"}, {"ids", {a->get_path_name(), b->get_path_name()}}});
  EXPECT_EQ(world->actor_count(), 0u);
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: delete 2"});

  // When one by one fails too, the error reaches Blender; the step still closes.
  auto c = mesh_actor("C", "");
  remember(c);
  ed.faults.set("EditorActorSubsystem.destroy_actor");
  _handle(Json{{"t", "delete"}, {"ids", {c->get_path_name()}}});
  auto w = wire();
  ASSERT_EQ(types(w), std::vector<std::string>{"error"});
  EXPECT_EQ(w[0]["msg"], "delete: EditorActorSubsystem.destroy_actor failed");
  EXPECT_EQ(world->actor_count(), 1u);
  EXPECT_TRUE(state().known.empty());
  EXPECT_FALSE(ed.transactions.is_active());
}

TEST_F(EditTest, RenameRecordsWhatTheEditorShowsInOneStep) {
  auto a = mesh_actor("Old", "");
  a->set_folder_path(unreal::Name("Props"));
  remember(a);
  const std::string id = a->get_path_name();
  struct Case {
    const char* name;
    Json msg;
    const char* label;
    const char* folder;
  } cases[] = {
      {"label adjusted by the editor", {{"label", "  New  "}}, "New", "Props"},
      {"folder only", {{"folder", "Props/Big"}}, "New", "Props/Big"},
      {"empty folder: the root", {{"folder", ""}}, "New", ""},
      {"null folder: the root", {{"label", ""}, {"folder", "X"}}, "New", "X"},
      {"null folder", {{"folder", nullptr}}, "New", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Json m = tc.msg;
    m["t"] = "rename";
    m["id"] = id;
    _handle(m);
    EXPECT_EQ(a->get_actor_label(), tc.label);
    EXPECT_TRUE(_known_holds(state().known.at(id).rec, "label", tc.label));
    EXPECT_TRUE(_known_holds(state().known.at(id).rec, "folder", tc.folder));
    EXPECT_EQ(_info(a, id, false)["folder"], tc.folder);
  }
  EXPECT_EQ(undo_labels().size(), std::size(cases));
  EXPECT_EQ(undo_labels().front(), "Ostrel: rename");
  for (std::size_t i = 0; i < std::size(cases); ++i) ed.transactions.undo();
  EXPECT_EQ(a->get_actor_label(), "Old");
  EXPECT_EQ(_info(a, id, false)["folder"], "Props");

  // A folder the editor refuses leaves the actor where it was; an unknown id does nothing.
  ed.faults.set("Actor.set_folder_path");
  _handle(Json{{"t", "rename"}, {"id", id}, {"folder", "Elsewhere"}});
  ed.faults.clear();
  EXPECT_TRUE(_known_holds(state().known.at(id).rec, "folder", "Props"));
  _handle(Json{{"t", "rename"}, {"id", "nope"}, {"label", "X"}});
  EXPECT_TRUE(wire().empty());
  EXPECT_TRUE(warnings().empty());
}

bool focused = false;

TEST_F(EditTest, SelectionFromBlenderIsRememberedSortedAndCanBringTheWindowForward) {
  auto b = mesh_actor("B", ""), a = mesh_actor("A", "");
  focused = false;
  neighbours().to_front = [] { focused = true; };
  const auto camera_before = ed.viewports.find(ed.viewports.active)->camera;
  _handle(Json{{"t", "select"}, {"ids", {b->get_path_name(), "nope", a->get_path_name()}}, {"focus", true}});
  ASSERT_EQ(ed.selection.size(), 2u);
  EXPECT_EQ(ed.selection[0].get(), b.get());
  std::vector<std::string> sorted = {a->get_path_name(), b->get_path_name()};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(state().sel_last, sorted);
  EXPECT_TRUE(focused);
  EXPECT_EQ(ed.viewports.find(ed.viewports.active)->camera, camera_before);  // no frame asked

  focused = false;
  _handle(Json{{"t", "select"}, {"frame", true}, {"focus", true}});  // no ids: cleared, not framed
  EXPECT_TRUE(ed.selection.empty());
  EXPECT_EQ(state().sel_last, std::vector<std::string>{});
  EXPECT_TRUE(focused);
  EXPECT_EQ(ed.viewports.find(ed.viewports.active)->camera, camera_before);

  _handle(Json{{"t", "select"}, {"ids", 5}});
  EXPECT_EQ(types(wire()), std::vector<std::string>{"error"});

  // Two thousand ids at once.
  Json ids = Json::array();
  for (int i = 0; i < 2000; ++i) ids.push_back(mesh_actor("M" + std::to_string(i), "")->get_path_name());
  _handle(Json{{"t", "select"}, {"ids", ids}});
  EXPECT_EQ(ed.selection.size(), 2000u);
  EXPECT_EQ(state().sel_last->size(), 2000u);
  EXPECT_TRUE(std::is_sorted(state().sel_last->begin(), state().sel_last->end()));
}

TEST_F(EditTest, FramingPutsTheCameraWhereTheSelectionFillsTheView) {
  auto& pane = *ed.viewports.find(ed.viewports.active);
  auto mesh = ed.create_asset<unreal::StaticMesh>("/Game/Props/Unit");
  mesh->bounds = unreal::Box{{0, 0, 0}, {0, 0, 0}};
  auto place = [&](double x, double y) {
    auto m = mesh_actor("P", "/Game/Props/Unit.Unit");
    m->set_actor_location({x, y, 0});
    return unreal::Ref<unreal::Actor>(m);
  };
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> at;  // point-sized actors
    double fov;
    unreal::Rotator rot;
    unreal::Vector expected;
  } cases[] = {
      {"one point, 90 degrees", {{10, 20}}, 90.0, {0, 0, 0}, {10 - 50 / std::sin(M_PI / 4) * 1.1, 20, 0}},
      {"box 300 x 400, 60 degrees", {{0, 0}, {300, 400}}, 60.0, {0, 0, 0}, {-400, 200, 0}},
      {"looking along +y", {{0, 0}, {300, 400}}, 60.0, {0, 90, 0}, {150, -350, 0}},
      {"170 degrees is 150", {{0, 0}}, 170.0, {0, 0, 0}, {-50 / std::sin(75 * M_PI / 180) * 1.1, 0, 0}},
      {"5 degrees is 10", {{0, 0}}, 5.0, {0, 0, 0}, {-50 / std::sin(5 * M_PI / 180) * 1.1, 0, 0}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<unreal::Ref<unreal::Actor>> acts;
    for (auto [x, y] : tc.at) acts.push_back(place(x, y));
    pane.fov = tc.fov;
    pane.camera = std::make_pair(unreal::Vector(1, 2, 3), tc.rot);
    _frame_actors(acts);
    const auto& [loc, rot] = *pane.camera;
    EXPECT_NEAR(loc.x, tc.expected.x, 1e-6);
    EXPECT_NEAR(loc.y, tc.expected.y, 1e-6);
    EXPECT_NEAR(loc.z, tc.expected.z, 1e-6);
    EXPECT_EQ(rot, tc.rot);
  }
  // The field of view cannot be read: 90 degrees.
  ed.faults.set("LevelEditorSubsystem.get_level_viewport_fov");
  pane.camera = std::make_pair(unreal::Vector(), unreal::Rotator());
  _frame_actors({place(0, 0)});
  EXPECT_NEAR(pane.camera->first.x, -77.78174593052023, 1e-9);
  // No actor gives bounds: the camera stays.
  ed.faults.set("Actor.get_actor_bounds");
  pane.camera = std::make_pair(unreal::Vector(5, 5, 5), unreal::Rotator());
  _frame_actors({place(0, 0)});
  EXPECT_EQ(pane.camera->first, unreal::Vector(5, 5, 5));
  ed.faults.clear();

  // Through "select": framed; with no viewport camera the error reaches Blender, the selection stays.
  auto far = place(1000, 0);
  pane.fov = 90.0;
  _handle(Json{{"t", "select"}, {"ids", {far->get_path_name()}}, {"frame", true}});
  EXPECT_NEAR(pane.camera->first.x, 1000 - 77.78174593052023, 1e-9);
  pane.camera.reset();
  _handle(Json{{"t", "select"}, {"ids", {far->get_path_name()}}, {"frame", true}});
  EXPECT_EQ(types(wire()), std::vector<std::string>{"error"});
  EXPECT_EQ(ed.selection.size(), 1u);
}

}  // namespace
}  // namespace link_test
