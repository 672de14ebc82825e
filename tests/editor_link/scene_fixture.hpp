#pragma once
#include <gtest/gtest.h>

#include "editor_link/link/state.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/editor.hpp"
#include "headless/world.hpp"

// A fresh editor with an empty level, a fresh link state and a fresh scene state.
struct SceneFixture : ::testing::Test {
  unreal::Editor ed;
  unreal::World& w = ed.open_level("/Game/Maps/Test");
  SceneFixture() {
    corvane_editor::reset_state();
    corvane_editor::reset_state();
    corvane_editor::reload_generated();
  }
  ~SceneFixture() override {
    corvane_editor::reset_state();
    corvane_editor::reset_state();
    corvane_editor::reload_generated();
  }
};
