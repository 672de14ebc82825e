/*
 * Exercises the editor's transaction history and some editor services around it. A scoped
 * transaction records only the objects that call modify() inside it, plus spawns and destructions
 * made inside it. When the scope closes, the transaction becomes one undo step named by its
 * description. Undo and redo then restore fields, component references, and spawned or destroyed
 * actors. Further tests cover the frame counter against extra slate ticks, the gap with no world
 * during a level load, named property access and its errors, and spawning or duplicating through
 * the actor subsystem.
 */
#include <gtest/gtest.h>

#include "headless/editor.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

using namespace unreal;

namespace {
// Each test gets a fresh editor with a level open. w refers into that editor, so it must be
// declared after ed.
struct UndoFixture : ::testing::Test {
  Editor ed;
  World& w = ed.open_level("/Game/Maps/Test");
};
}  // namespace

TEST_F(UndoFixture, ModifiedActorAndComponentComeBack) {
  auto a = w.spawn<StaticMeshActor>(Transform({1, 2, 3}, Rotator()));
  a->set_actor_label("Chair");
  a->tags = {"A"};
  auto mesh = ed.create_asset<StaticMesh>("/Game/Props/Chair");
  {
    ScopedEditorTransaction t("Ostrel: move Chair");
    // modify() must come before the writes. It snapshots the actor and, as a separate object, its
    // component. Undo can then restore the location, label and tags on the actor and the mesh
    // reference on the component.
    a->modify();
    a->static_mesh_component()->modify();
    a->set_actor_location({10, 0, 0});
    a->set_actor_label("Moved");
    a->tags.push_back("B");
    a->static_mesh_component()->static_mesh = mesh;
  }
  ASSERT_EQ(ed.transactions.undo_descriptions(), std::vector<std::string>{"Ostrel: move Chair"});
  // Undo goes back to the state taken at modify(): the tags return to the single entry "A" and the
  // mesh to none.
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_EQ(a->get_actor_location(), Vector(1, 2, 3));
  EXPECT_EQ(a->get_actor_label(), "Chair");
  EXPECT_EQ(a->tags.size(), 1u);
  EXPECT_TRUE(a->static_mesh_component()->static_mesh.is_none());
  ASSERT_TRUE(ed.transactions.redo());
  EXPECT_EQ(a->get_actor_location(), Vector(10, 0, 0));
  EXPECT_EQ(a->get_actor_label(), "Moved");
  EXPECT_EQ(a->static_mesh_component()->static_mesh.get(), mesh.get());
}

TEST_F(UndoFixture, ChangesWithoutModifyOrOutsideTransactionAreNotRecorded) {
  auto a = w.spawn<StaticMeshActor>();
  EXPECT_FALSE(a->modify());  // no transaction open
  {
    ScopedEditorTransaction t("nothing");
    a->tags.push_back("x");  // a plain member write; labels and folders record themselves
  }
  EXPECT_EQ(ed.transactions.undo_count(), 0u);  // an empty transaction leaves no step
}

TEST_F(UndoFixture, SpawnAndDestroyUndoAndRedo) {
  auto keep = w.spawn<StaticMeshActor>();
  Ref<Actor> spawned;
  {
    ScopedEditorTransaction t("Ostrel: add Lamp");
    // The spawn happens inside the transaction. Undo therefore removes the actor, and redo creates
    // it again under the same path.
    spawned = w.spawn<PointLight>(Transform({5, 5, 5}, Rotator()));
    spawned->set_actor_label("Lamp");
  }
  const std::string path = spawned->get_path_name();
  EXPECT_EQ(w.actor_count(), 2u);
  ed.transactions.undo();
  EXPECT_EQ(w.actor_count(), 1u);
  EXPECT_FALSE(is_valid(spawned));
  EXPECT_TRUE(find_object(nullptr, path).is_none());
  ed.transactions.redo();
  auto back = find_object(nullptr, path).cast<Actor>();
  ASSERT_FALSE(back.is_none());
  EXPECT_EQ(back->get_actor_label(), "Lamp");
  EXPECT_EQ(back->get_actor_location(), Vector(5, 5, 5));
  EXPECT_FALSE(is_valid(spawned));  // the old handle stays dead; the path names the new actor

  const std::string keep_name = keep->get_name();
  {
    ScopedEditorTransaction t("Ostrel: delete 1");
    keep->modify();
    keep->set_actor_label("Before delete");
    // The label change is recorded before the destruction. Undo must bring the actor back as it
    // was before both steps, so its label equals its name again.
    w.destroy_actor(*keep);
  }
  EXPECT_FALSE(is_valid(keep));
  ed.transactions.undo();
  auto again = w.get_actors();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0]->get_name(), keep_name);
  EXPECT_TRUE(again[0]->is_a<StaticMeshActor>());  // back at its old place in the level
  EXPECT_EQ(again[0]->get_actor_label(), again[0]->get_name());  // and with its old label
  EXPECT_EQ(again[0]->get_components<StaticMeshComponent>().size(), 1u);
  EXPECT_EQ(again[0]->get_components<StaticMeshComponent>()[0]->get_owner(), again[0].get());
}

TEST_F(UndoFixture, LevelSwitchClearsHistory) {
  {
    ScopedEditorTransaction t("x");
    w.spawn<StaticMeshActor>();
  }
  // Opening another level must leave nothing to undo, not even the spawn recorded in the previous
  // level.
  ed.open_level("/Game/Maps/Other");
  EXPECT_EQ(ed.transactions.undo_count(), 0u);
  EXPECT_FALSE(ed.transactions.undo());
}

TEST(EngineLoop, FrameCounterAndSeveralSlateTicksPerFrame) {
  Editor ed;
  std::vector<std::uint64_t> seen;
  // The callback records the frame counter each time it runs. It sees 1 after the first full tick,
  // still 1 after an extra slate tick in the same frame, and 2 after the second tick.
  auto h = ed.loop.register_slate_post_tick_callback([&](double) { seen.push_back(ed.loop.frame_count()); });
  ed.loop.tick(1 / 60.0);
  ed.loop.slate_tick(1 / 60.0);
  ed.loop.tick(1 / 60.0);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 1, 2}));
  // Once unregistered through its handle, the callback must not run on later ticks, so the count
  // stays at 3.
  ed.loop.unregister_slate_post_tick_callback(h);
  ed.loop.tick(1 / 60.0);
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Levels, LoadingLeavesNoWorldForAWhile) {
  Editor ed;
  ed.open_level("/Game/Maps/A");
  EXPECT_EQ(ed.editor_world()->get_path_name(), "/Game/Maps/A.A");
  // Between the start and the end of a load the editor reports no world, so callers of
  // editor_world() must handle null.
  ed.begin_level_load("/Game/Maps/B");
  EXPECT_EQ(ed.editor_world(), nullptr);
  ed.finish_level_load();
  EXPECT_EQ(ed.editor_world()->get_path_name(), "/Game/Maps/B.B");
}

TEST(Properties, NamedAccessCoercionAndUnknownNames) {
  Editor ed;
  World& w = ed.open_level("/Game/Maps/P");
  auto lamp = w.spawn<SpotLight>();
  auto lc = lamp->light_component();
  // An int passed to a float property is accepted and reads back as 30.0. A string value, an
  // unknown name, or a read as bool each throws EditorError instead.
  lc->set_editor_property("outer_cone_angle", 30);  // a whole number fits a float property
  EXPECT_EQ(lc->get_editor_property<double>("outer_cone_angle"), 30.0);
  EXPECT_THROW(lc->set_editor_property("outer_cone_angle", std::string("wide")), EditorError);
  EXPECT_THROW(lc->get_editor_property<double>("no_such_property"), EditorError);
  EXPECT_THROW(lc->get_editor_property<bool>("outer_cone_angle"), EditorError);
  EXPECT_THROW(lamp->set_editor_property("light_component", Ref<LightComponent>()), EditorError);  // read-only
  // A fault set for a class-qualified property name makes the next access to that property throw.
  ed.faults.set("SpotLightComponent.outer_cone_angle");
  EXPECT_THROW(lc->get_editor_property<double>("outer_cone_angle"), EditorError);
  // A colour channel above 255 is rejected when the colour is built.
  EXPECT_THROW(Color(256, 0, 0), EditorError);
}

TEST_F(UndoFixture, DuplicateAndSpawnFromAssetAreUndoable) {
  auto mesh = ed.create_asset<StaticMesh>("/Game/Props/SM_Rock");
  auto eas = get_editor_subsystem<EditorActorSubsystem>();
  Ref<Actor> rock, copy;
  {
    ScopedEditorTransaction t("Ostrel: add Rock");
    // Spawning from a mesh asset yields a static mesh actor that uses the mesh and is labelled
    // after the asset's last path segment. A null object yields none.
    rock = eas.spawn_actor_from_object(mesh, {1, 2, 3});
    rock->tags = {"stone"};
  }
  ASSERT_FALSE(rock.is_none());
  EXPECT_EQ(rock.cast<StaticMeshActor>()->static_mesh_component()->static_mesh.get(), mesh.get());
  EXPECT_EQ(rock->get_actor_label(), "SM_Rock");
  EXPECT_TRUE(eas.spawn_actor_from_object(Ref<Object>(), {}).is_none());
  {
    ScopedEditorTransaction t("Ostrel: duplicate Rock");
    // The offset (10, 0, 0) is added to the rock's location (1, 2, 3), giving (11, 2, 3). The copy
    // gets a path and tags of its own.
    copy = eas.duplicate_actor(rock, nullptr, {10, 0, 0});
  }
  ASSERT_FALSE(copy.is_none());
  EXPECT_NE(copy->get_path_name(), rock->get_path_name());
  EXPECT_EQ(copy->get_actor_location(), Vector(11, 2, 3));
  EXPECT_EQ(copy->tags.size(), 1u);
  // The copy's components are its own.
  copy.cast<StaticMeshActor>()->static_mesh_component()->static_mesh = nullptr;
  EXPECT_EQ(rock.cast<StaticMeshActor>()->static_mesh_component()->static_mesh.get(), mesh.get());
  // Two undos unwind the two transactions in reverse order: first the copy goes, then the rock.
  ed.transactions.undo();
  EXPECT_FALSE(is_valid(copy));
  ed.transactions.undo();
  EXPECT_EQ(w.actor_count(), 0u);
}
