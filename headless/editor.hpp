#pragma once
// The headless editor: our stand-in for the editor process the link runs in. One Editor owns
// everything the real editor would; the link reaches it through unreal::editor(), the way the
// original reaches the editor through its scripting module.
#include <optional>
#include <set>
#include <string>

#include "headless/delegates.hpp"
#include "headless/output_log.hpp"
#include "headless/platform.hpp"
#include "headless/plugin_library.hpp"
#include "headless/settings.hpp"
#include "headless/slate.hpp"

namespace unreal {

class Editor {
 public:
  Editor();
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  OutputLog output_log;

  // What the link core asks of the editor.
  EditorPerformanceSettings performance_settings;
  EditorEvents events;
  Platform platform;
  std::optional<FoliageLibrary> foliage_library;  // the helper plugin loaded, or not
  std::set<std::string> existing_assets;          // object paths that does_asset_exist finds
  Slate slate;
};

// The editor the calling code runs inside. Exactly one is current at a time: the newest Editor
// that is alive (tests make one each; the host makes one for the process).
Editor& editor();
bool has_editor();

// The scripting module's log calls.
void log(const std::string& text);
void log_warning(const std::string& text);
void log_error(const std::string& text);

}  // namespace unreal
