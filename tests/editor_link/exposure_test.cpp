/*
 * Tests the exposure handler on a scene fixture. Turning exposure on creates or reuses one tagged
 * post-process volume set to manual exposure with a bias. Turning it off disables the volume but
 * keeps it. Each change is one undoable step. The tests also cover how the handler finds existing
 * volumes, how it rejects bad input, what injected faults do, and how errors surface when the
 * handler runs through dispatch.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editor_link/link/dispatch.hpp"
#include "editor_link/scene/exposure.hpp"
#include "editor_link/scene/kinds.hpp"
#include "editor_link/scene/tags.hpp"
#include "scene_fixture.hpp"

using namespace corvane_editor;
using namespace unreal;
using corvane::Json;

namespace {
// Counts every PostProcessVolume in the world; is_a yields a bool, which adds as 0 or 1.
int volumes(World& w) {
  int n = 0;
  for (auto& a : w.get_actors()) n += a->is_a<PostProcessVolume>();
  return n;
}
}  // namespace

TEST_F(SceneFixture, ExposureOnMakesOneVolumeThatOneUndoRemoves) {
  // With no "comp", the bias defaults to -EXPO_OFFSET (about -9.4157).
  _h_exposure({{"t", "exposure"}, {"on", true}});
  ASSERT_EQ(volumes(w), 1);
  auto v = _expo_volume(false).cast<PostProcessVolume>();
  ASSERT_FALSE(v.is_none());
  EXPECT_EQ(v->get_actor_label(), "Corvane Exposure (Blender 1:1)");
  EXPECT_EQ(_folder_of(v), "Corvane");
  EXPECT_EQ(_tags_of(v), std::vector<std::string>{EXPO_TAG});
  EXPECT_TRUE(v->unbound);
  EXPECT_EQ(v->priority, 1000.0);
  EXPECT_TRUE(v->enabled);
  EXPECT_EQ(v->settings.auto_exposure_method, AutoExposureMethod::AEM_MANUAL);
  EXPECT_TRUE(v->settings.override_auto_exposure_method);
  EXPECT_FALSE(v->settings.auto_exposure_apply_physical_camera_exposure);
  EXPECT_TRUE(v->settings.override_auto_exposure_apply_physical_camera_exposure);
  EXPECT_NEAR(v->settings.auto_exposure_bias, -9.4157, 0.0001);
  EXPECT_EQ(ed.viewport_redraws, 1);
  EXPECT_EQ(ed.transactions.undo_descriptions(), std::vector<std::string>{"Ostrel: exposure"});

  // A given "comp" becomes the bias directly rather than adding to the offset: 1.5 gives 1.5.
  _h_exposure({{"t", "exposure"}, {"on", true}, {"comp", 1.5}});
  EXPECT_EQ(volumes(w), 1);  // reused, not a second one
  EXPECT_EQ(v->settings.auto_exposure_bias, 1.5);

  // Each handler call is its own undo step, so the first undo restores the earlier bias and the
  // second removes the volume.
  ed.transactions.undo();
  EXPECT_NEAR(_expo_volume(false).cast<PostProcessVolume>()->settings.auto_exposure_bias, -9.4157, 0.0001);
  ed.transactions.undo();
  EXPECT_EQ(volumes(w), 0);
  EXPECT_TRUE(_expo_volume(false).is_none());
}

TEST_F(SceneFixture, ExposureOneUndoStepRedoBringsItBack) {
  _h_exposure({{"t", "exposure"}, {"on", true}});
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_EQ(volumes(w), 0);
  ASSERT_TRUE(ed.transactions.redo());
  auto v = _expo_volume(false).cast<PostProcessVolume>();
  ASSERT_FALSE(v.is_none());
  EXPECT_TRUE(v->enabled);
  EXPECT_EQ(v->settings.auto_exposure_method, AutoExposureMethod::AEM_MANUAL);
  EXPECT_EQ(_folder_of(v), "Corvane");
}

TEST_F(SceneFixture, ExposureOffDisablesAndKeeps) {
  // Turning off with no volume changes nothing, so there is no redraw and no transaction.
  _h_exposure({{"on", false}});
  EXPECT_EQ(volumes(w), 0);
  EXPECT_EQ(ed.viewport_redraws, 0);
  EXPECT_EQ(ed.transactions.undo_count(), 0u);

  _h_exposure({{"on", true}, {"comp", 0}});
  auto v = _expo_volume(false).cast<PostProcessVolume>();
  EXPECT_EQ(v->settings.auto_exposure_bias, 0.0);
  // A missing "on" counts as off, and the bias is left untouched.
  _h_exposure(Json::object());  // no "on": off
  EXPECT_FALSE(v->enabled);
  EXPECT_EQ(v->settings.auto_exposure_bias, 0.0);
  EXPECT_EQ(volumes(w), 1);
  _h_exposure({{"on", true}});
  EXPECT_TRUE(v->enabled);
  // Turning on without "comp" resets the bias from 0 back to -EXPO_OFFSET.
  EXPECT_NEAR(v->settings.auto_exposure_bias, -EXPO_OFFSET, 1e-12);
}

TEST_F(SceneFixture, ExposureAdoptsTaggedVolumesOnly) {
  // A matching label alone does not make a volume adoptable; only EXPO_TAG does.
  auto lookalike = w.spawn<PostProcessVolume>();
  lookalike->set_actor_label("Corvane Exposure (Blender 1:1)");
  _h_exposure({{"on", true}});
  EXPECT_EQ(volumes(w), 2);
  EXPECT_FALSE(lookalike->settings.override_auto_exposure_bias);
  auto tagged = w.spawn<PostProcessVolume>();
  tagged->tags = {"Other", EXPO_TAG};
  // The later-spawned tagged volume loses to the handler's own, earlier volume.
  EXPECT_NE(_expo_volume(false).get(), tagged.get());  // the first tagged one in level order
}

TEST_F(SceneFixture, ExposureFailures) {
  // NaN and non-numeric "comp" are rejected before anything is spawned or recorded.
  EXPECT_THROW(_h_exposure({{"on", true}, {"comp", NAN}}), corvane::Error);
  EXPECT_THROW(_h_exposure({{"on", true}, {"comp", "x"}}), corvane::Error);
  EXPECT_EQ(volumes(w), 0);
  EXPECT_EQ(ed.transactions.undo_count(), 0u);

  // A failing folder assignment is not fatal.
  ed.faults.set("Actor.set_folder_path");
  _h_exposure({{"on", true}});
  EXPECT_EQ(_folder_of(_expo_volume(false)), "");  // the volume stays at the root

  // Reopening an empty level leaves no volume, so the handler must take the spawn path.
  reset_state();
  ed.open_level("/Game/Maps/Empty");
  ed.faults.set("EditorActorSubsystem.spawn_actor_from_class");
  EXPECT_THROW(_h_exposure({{"on", true}}), corvane::Error);
}

TEST_F(SceneFixture, ExposureIsDispatchedAndItsFailureLogged) {
  _handle({{"t", "exposure"}, {"on", true}});
  EXPECT_EQ(volumes(w), 1);
  // Through dispatch the error is not thrown; it is logged as a Warning with this prefix.
  _handle({{"t", "exposure"}, {"on", true}, {"comp", "bright"}});
  bool warned = false;
  for (auto& l : ed.output_log.lines())
    warned = warned || (l.verbosity == Verbosity::Warning && l.text.rfind("[Tremsel] exposure failed: ", 0) == 0);
  EXPECT_TRUE(warned);
}
