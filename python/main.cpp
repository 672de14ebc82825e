// corvane-python: runs a Python script inside the headless editor, with the link's modules
// importable, the level editor's menus registered and an empty level open. The script's own
// failure is the exit status 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/error.hpp"
#include "editor_link/link/server.hpp"
#include "headless/editor.hpp"
#include "headless/tool_menus.hpp"
#include "python/interpreter.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvane-python SCRIPT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "corvane-python: cannot read %s\n", argv[1]);
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();

  unreal::Editor ed;
  ed.output_log.echo = true;
  std::error_code ec;
  ed.project.dir = std::filesystem::temp_directory_path(ec) / ("corvane_python_" + std::to_string(ed.platform.process_id));
  ed.project.name = "ScriptProject";
  ed.open_level("/Game/Maps/Untitled");
  unreal::register_level_editor_menus(ed.tool_menus);
  corvane_python::install_runner(ed.tool_menus);
  int rc = 0;
  try {
    corvane_python::run(text.str());
  } catch (const corvane::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  corvane_editor::stop(true);
  std::filesystem::remove_all(ed.project.dir, ec);
  return rc;
}
