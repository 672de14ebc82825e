#pragma once
// Editor settings objects that the link reads or changes, reached by object path as the scripting
// API's load_object does.
#include <string>

namespace unreal {

inline constexpr const char* EDITOR_PERFORMANCE_SETTINGS = "/Script/UnrealEd.Default__EditorPerformanceSettings";

class EditorPerformanceSettings {
 public:
  // Named properties; an unknown name throws corvane::Error as the scripting API would.
  bool get_editor_property(const std::string& name) const;
  void set_editor_property(const std::string& name, bool value);

  bool bThrottleCPUWhenNotForeground = true;
  bool fail_reads = false;   // tests: every property read fails
  bool fail_writes = false;  // tests: every property write fails
  bool loadable = true;      // tests: the object cannot be found
};

// The project's landscape settings (Project Settings > Engine > Landscape), its default object.
struct LandscapeSettings {
  // Foliage Landscape Snapping Mode: 0 don't snap, 1 snap under the brush only, 2 snap everywhere.
  int foliage_snapping_mode = 0;
};

// load_object(None, path) for the settings object above; throws corvane::Error when it is not found.
EditorPerformanceSettings& load_editor_performance_settings(const std::string& path);

}  // namespace unreal
