// The menu and toolbar commands run their Python command strings in the embedded interpreter, as
// the editor runs them when the user picks an entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "editor_link/integration/menus.hpp"
#include "editor_link/integration/toolbar.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/link/state.hpp"
#include "headless/editor.hpp"
#include "headless/tool_menus.hpp"
#include "python/interpreter.hpp"

namespace {

class PyMenuTest : public ::testing::Test {
 protected:
  // Global link state, neighbours and the cache directory are reset first because they outlive
  // each fixture's editor; the project directory is named after the process id, so test processes
  // running at the same time get separate folders.
  void SetUp() override {
    corvane_editor::reset_state();
    corvane_editor::reset_neighbours();
    corvane_editor::reset_cache_dir();
    ed.project.dir = std::filesystem::temp_directory_path() / ("corvane_pymenu_" + std::to_string(ed.platform.process_id));
    ed.open_level("/Game/Maps/Yard");
    unreal::register_level_editor_menus(ed.tool_menus);
    corvane_python::install_runner(ed.tool_menus);
    corvane_editor::register_menu();
  }
  // The link is stopped with the quiet flag, which the stop test below shows keeps "[Tremsel]
  // stopped" out of the log.
  void TearDown() override {
    corvane_editor::stop(true);
    corvane_editor::reset_state();
    std::filesystem::remove_all(ed.project.dir);
  }
  // Returns only the text of each output log line, in the order the lines were logged.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    for (const auto& l : ed.output_log.lines()) out.push_back(l.text);
    return out;
  }
  unreal::Editor ed;
  corvane::clock::Manual clk{1000.0, 1.7e9};
};

// One run through the entries in order. The first click starts the server, so the label reads not
// connected rather than off. Stop then clears the server and Start brings it back.
TEST_F(PyMenuTest, ToolbarAndMenuEntriesRunTheirCommands) {
  auto& menus = ed.tool_menus;
  // The button while stopped starts the link through corvane_editor.toolbar_click().
  ASSERT_TRUE(menus.click(corvane_editor::TOOLBAR_MENU, corvane_editor::TOOLBAR_ENTRY));
  EXPECT_TRUE(corvane_editor::state().server);
  EXPECT_EQ(menus.find_menu(corvane_editor::TOOLBAR_MENU)->find_entry(corvane_editor::TOOLBAR_ENTRY)->label,
            "Blender: not connected");

  // The log is cleared before each click so that the checks see only that entry's lines.
  ed.output_log.clear();
  ASSERT_TRUE(menus.click(corvane_editor::SUB_MENU, "Status"));
  EXPECT_FALSE(logged().empty());

  ed.output_log.clear();
  ASSERT_TRUE(menus.click(corvane_editor::ACTOR_MENU, "HalbrynShow"));
  EXPECT_EQ(logged(), std::vector<std::string>{"[Tremsel] Show in Blender: Blender isn't connected"});

  ASSERT_TRUE(menus.click(corvane_editor::SUB_MENU, "Stop"));
  EXPECT_FALSE(corvane_editor::state().server);
  EXPECT_EQ(menus.find_menu(corvane_editor::TOOLBAR_MENU)->find_entry(corvane_editor::TOOLBAR_ENTRY)->label,
            "Blender: off");
  ASSERT_TRUE(menus.click(corvane_editor::SUB_MENU, "Start"));
  EXPECT_TRUE(corvane_editor::state().server);
}

// Quiet may be passed by keyword or by position. quiet=0 is falsy, so that call still logs.
TEST_F(PyMenuTest, StopFromPythonIsQuietOnlyWhenAsked) {
  struct Case {
    const char* call;
    bool logged;
  };
  for (const Case& c : {Case{"L.stop(quiet=True)", false}, Case{"L.stop(True)", false}, Case{"L.stop()", true},
                        Case{"L.stop(quiet=0)", true}}) {
    // Each process gets a port from 19920 to 23919; for example, pid 12345 gives 12345 % 4000 =
    // 345, which is port 20265.
    ASSERT_TRUE(corvane_editor::start(19920 + static_cast<int>(ed.platform.process_id % 4000))) << c.call;
    ed.output_log.clear();
    // The assert checks that stop returns None. If it returns anything else, the assert raises out
    // of run and the case fails.
    corvane_python::run(std::string("import corvane_editor as L\nassert ") + c.call + " is None");
    EXPECT_FALSE(corvane_editor::state().server) << c.call;
    const auto lines = logged();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "[Tremsel] stopped") != lines.end(), c.logged) << c.call;
  }
}

// The unknown attribute's Python error surfaces as corvane::Error. A call that succeeds reports
// its result normally: with no link running, show_in_blender returns False.
TEST_F(PyMenuTest, APythonErrorInACommandReachesTheCommandRunner) {
  EXPECT_THROW(corvane_python::run("import corvane_editor as L; L.no_such_function()"), corvane::Error);
  corvane_python::run("import corvane_editor as L\nassert L.show_in_blender() is False");
}

}  // namespace
