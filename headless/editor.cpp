#include "headless/editor.hpp"

#include <stdexcept>
#include <vector>

namespace unreal {
namespace {
std::vector<Editor*> g_editors;  // innermost last
}

Editor::Editor() { g_editors.push_back(this); }
Editor::~Editor() { std::erase(g_editors, this); }

Editor& editor() {
  if (g_editors.empty()) throw std::logic_error("no headless editor is running");
  return *g_editors.back();
}
bool has_editor() { return !g_editors.empty(); }

void log(const std::string& text) { editor().output_log.write(Verbosity::Log, text); }
void log_warning(const std::string& text) { editor().output_log.write(Verbosity::Warning, text); }
void log_error(const std::string& text) { editor().output_log.write(Verbosity::Error, text); }

}  // namespace unreal
