/*
 * Reads and writes the one boolean property bThrottleCPUWhenNotForeground on the editor's
 * performance settings, and looks those settings up by object path. It raises corvane::Error for
 * an unknown property, a wrong path, or when flags say reads, writes or loading fail.
 */
#include "headless/settings.hpp"

#include "common/error.hpp"
#include "headless/editor.hpp"

namespace unreal {

bool EditorPerformanceSettings::get_editor_property(const std::string& name) const {
  // The failure flag is checked before the name, so even a known property fails.
  if (fail_reads) throw corvane::Error("failed to read property '" + name + "'");
  if (name == "bThrottleCPUWhenNotForeground") return bThrottleCPUWhenNotForeground;
  throw corvane::Error("EditorPerformanceSettings: Failed to find property '" + name + "'");
}

void EditorPerformanceSettings::set_editor_property(const std::string& name, bool value) {
  if (fail_writes) throw corvane::Error("failed to write property '" + name + "'");
  if (name == "bThrottleCPUWhenNotForeground") {
    bThrottleCPUWhenNotForeground = value;
    return;
  }
  throw corvane::Error("EditorPerformanceSettings: Failed to find property '" + name + "'");
}

EditorPerformanceSettings& load_editor_performance_settings(const std::string& path) {
  auto& s = editor().performance_settings;
  // The path must match exactly, and the returned reference is the editor's single instance, so
  // changes persist between loads.
  if (path != EDITOR_PERFORMANCE_SETTINGS || !s.loadable)
    throw corvane::Error("Failed to find object '" + path + "'");
  return s;
}

}  // namespace unreal
