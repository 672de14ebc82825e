#pragma once
// The editor's embedded interpreter with the modules corvane_editor, corvane_shader,
// corvane_shader_funcs and corvane_wiring importable in it.
#include <string>

namespace unreal {
class ToolMenus;
}

namespace corvane_python {

// Starts the interpreter once per process; later calls do nothing.
void ensure_interpreter();
// Runs Python source in the interpreter's main namespace; a Python error is thrown as
// corvane::Error with the interpreter's text.
void run(const std::string& source);
// Makes the tool menus run their Python string commands here.
void install_runner(unreal::ToolMenus& menus);

}  // namespace corvane_python
