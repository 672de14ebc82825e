// What the edit handlers need of the headless editor: undo of moves, labels and folders, destroying
// with failure switches, an actor spawned and destroyed in one transaction, the viewport camera.
#include <gtest/gtest.h>

#include "headless/editor.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

using namespace unreal;

namespace {
struct EditingFixture : ::testing::Test {
  Editor ed;
  World& w = ed.open_level("/Game/Maps/Test");
};
}  // namespace

// Each `TEST_F` gets a fresh `Editor` with one level open. `w` binds to the `World` that
// `ed.open_level` returns, so `ed` must be declared first: members are initialised in declaration
// order.
TEST_F(EditingFixture, ModifyingAnActorRecordsItsTransformLabelAndFolder) {
  auto a = w.spawn<CameraActor>(Transform({1, 2, 3}, Rotator()));  // its root is not its camera
  a->set_actor_label("Cam");
  {
    // The transaction ends when `t` leaves this scope. `modify()` before the move records the old
    // location, which is why the second undo puts the actor back at (1, 2, 3).
    ScopedEditorTransaction t("edit");
    a->modify();
    a->set_actor_location({9, 9, 9});
  }
  {
    ScopedEditorTransaction t("rename");  // label and folder record themselves
    // Labels are trimmed, so "  Shot  " reads back as "Shot", and unlike the location they need no
    // `modify()` call.
    a->set_actor_label("  Shot  ");
    a->set_folder_path(Name("Cams"));
  }
  EXPECT_EQ(a->get_actor_label(), "Shot");
  // Undo reverts the latest transaction first: the rename brings back "Cam" and no folder, and the
  // next undo brings back the move.
  ed.transactions.undo();
  EXPECT_EQ(a->get_actor_label(), "Cam");
  EXPECT_TRUE(a->get_folder_path().is_none());
  ed.transactions.undo();
  EXPECT_EQ(a->get_actor_location(), Vector(1, 2, 3));
  // A label of only spaces trims to nothing, and the label then falls back to the object name.
  a->set_actor_label("   ");  // nothing left: the object name again
  EXPECT_EQ(a->get_actor_label(), a->get_name());
}

TEST_F(EditingFixture, AnActorSpawnedAndDestroyedInOneTransactionLeavesNoStep) {
  auto keep = w.spawn<StaticMeshActor>();
  {
    // The light is spawned, labelled, has its component recorded and is destroyed inside one
    // transaction, which leaves no undo step at all.
    ScopedEditorTransaction t("Ostrel: add X");
    auto a = w.spawn<PointLight>();
    a->set_actor_label("X");
    a->light_component()->modify();
    w.destroy_actor(*a);
  }
  EXPECT_EQ(ed.transactions.undo_count(), 0u);
  {
    // The spawn and destroy add nothing here either, but the label change in the same transaction
    // still makes a step.
    ScopedEditorTransaction t("mixed");
    keep->set_actor_label("Kept");
    auto a = w.spawn<PointLight>();
    w.destroy_actor(*a);
  }
  ASSERT_EQ(ed.transactions.undo_count(), 1u);  // the label change stays undoable
  ed.transactions.undo();
  // Undoing that step leaves one actor: the light spawned and destroyed inside it does not come
  // back.
  EXPECT_EQ(w.actor_count(), 1u);
  EXPECT_EQ(keep->get_actor_label(), keep->get_name());
}

TEST_F(EditingFixture, DestroyingHasFailureSwitchesAndTheViewportCameraCanBeSet) {
  auto a = w.spawn<StaticMeshActor>(), b = w.spawn<StaticMeshActor>();
  auto eas = get_editor_subsystem<EditorActorSubsystem>();
  // A fault switch names one call to fail. `destroy_actors` throws and removes neither actor,
  // while the singular `destroy_actor` is not switched and still works.
  ed.faults.set("EditorActorSubsystem.destroy_actors");
  EXPECT_THROW(eas.destroy_actors({a, b}), EditorError);
  EXPECT_EQ(w.actor_count(), 2u);
  EXPECT_TRUE(eas.destroy_actor(a));
  ed.faults.set("EditorActorSubsystem.destroy_actor");
  EXPECT_THROW(eas.destroy_actor(b), EditorError);
  ed.faults.clear();
  EXPECT_TRUE(eas.destroy_actors({b}));
  EXPECT_EQ(w.actor_count(), 0u);

  auto ues = get_editor_subsystem<UnrealEditorSubsystem>();
  // The pair holds the location as `first` and the rotation as `second`, on the active viewport's
  // camera.
  ues.set_level_viewport_camera_info({1, 2, 3}, {0, 45, 0});
  EXPECT_EQ(ues.get_level_viewport_camera_info().first, Vector(1, 2, 3));
  EXPECT_EQ(ed.viewports.find(ed.viewports.active)->camera->second, Rotator(0, 45, 0));
  ed.viewports.find(ed.viewports.active)->fov = 70;
  EXPECT_EQ(get_editor_subsystem<LevelEditorSubsystem>().get_level_viewport_fov(""), 70.0);
  ed.viewports.find(ed.viewports.active)->camera.reset();
  // With the viewport's camera reset, reading the camera info throws rather than giving a default.
  EXPECT_THROW(ues.get_level_viewport_camera_info(), EditorError);
}
