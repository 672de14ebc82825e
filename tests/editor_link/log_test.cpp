/*
 * Checks that `_log` and `_warn` write to the editor's output log with a "[Tremsel] " prefix at
 * Log and Warning verbosity, even for an empty message.
 */
#include <gtest/gtest.h>

#include "editor_link/log.hpp"
#include "headless/editor.hpp"

TEST(Log, PrefixAndVerbosity) {
  unreal::Editor ed;
  corvane_editor::_log("Blender disconnected");
  corvane_editor::_warn("Blender disconnected");
  corvane_editor::_log("");
  const auto& l = ed.output_log.lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].text, "[Tremsel] Blender disconnected");
  EXPECT_EQ(l[0].verbosity, unreal::Verbosity::Log);
  EXPECT_EQ(l[1].verbosity, unreal::Verbosity::Warning);
  EXPECT_EQ(l[2].text, "[Tremsel] ");
}
