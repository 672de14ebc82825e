/*
 * Checks the scene accessors against a headless editor. Play-in-editor is read from the
 * level-editor subsystem, then from the list of play worlds, and is false when both fault. The
 * world path follows level loads. A faulting project name falls back to "Project". Faults in the
 * world lookup and in the actor subsystem are left to throw.
 */
#include <gtest/gtest.h>

#include "editor_link/scene/editor_access.hpp"
#include "headless/editor.hpp"
#include "headless/world.hpp"

using namespace corvane_editor;

TEST(EditorAccess, PlayInEditorWithFallbacks) {
  unreal::Editor ed;
  EXPECT_FALSE(_in_pie());
  ed.start_pie();
  EXPECT_TRUE(_in_pie());
  // Without the level-editor subsystem the list of play worlds answers.
  ed.faults.set("LevelEditorSubsystem");
  EXPECT_TRUE(_in_pie());
  ed.end_pie();
  EXPECT_FALSE(_in_pie());
  ed.start_pie();
  ed.faults.set("EditorLevelLibrary.get_pie_worlds");
  EXPECT_FALSE(_in_pie());  // both failed: false, and nothing escapes
}

TEST(EditorAccess, WorldNameFollowsTheLevel) {
  unreal::Editor ed;
  ed.open_level("/Game/Maps/Demo");
  EXPECT_EQ(_world_name(), "/Game/Maps/Demo.Demo");
  ed.begin_level_load("/Game/Maps/Other");
  // While a level is still loading there is no world, so the name is empty rather than the
  // previous level's path.
  EXPECT_EQ(_world_name(), "");
  ed.finish_level_load();
  EXPECT_EQ(_world_name(), "/Game/Maps/Other.Other");
  ed.faults.set("UnrealEditorSubsystem.get_editor_world");
  EXPECT_THROW(_world_name(), corvane::Error);  // not guarded: the caller decides
}

TEST(EditorAccess, ProjectNameFallback) {
  unreal::Editor ed;
  ed.project.name = "Harbour";
  EXPECT_EQ(_project_name(), "Harbour");
  ed.faults.set("SystemLibrary.get_game_name");
  EXPECT_EQ(_project_name(), "Project");
}

TEST(EditorAccess, ActorSubsystemListsTheLevel) {
  unreal::Editor ed;
  auto& w = ed.open_level("/Game/Maps/Demo");
  w.spawn<unreal::StaticMeshActor>();
  w.spawn<unreal::PointLight>();
  EXPECT_EQ(_eas().get_all_level_actors().size(), 2u);
  ed.faults.set("EditorActorSubsystem");
  EXPECT_THROW(_eas(), corvane::Error);
}
