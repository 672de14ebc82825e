#pragma once
// The landscape brush mirror: six settings of the landscape mode's brush kept equal in the editor
// and Blender. Blender asks ("brush_get") and sets ("brush_set"); the watch pushes changes made in
// the editor ("brush"), and `brush_seen` keeps a value that came from Blender from being echoed.
#include <optional>

#include "common/json.hpp"
#include "headless/object.hpp"

namespace corvane_editor {

// Between two reads of the watch.
inline constexpr double BRUSH_WATCH_INTERVAL_S = 2.0;
// The least client version that gets the watch's pushes.
inline constexpr double BRUSH_PUSH_MIN_VERSION = 7;

// The landscape mode's UI-settings object, or an empty handle; never raises.
unreal::Ref<unreal::Object> _landscape_ui();
// The readable settings as {wire key: value} in table order, or nothing when the object is missing
// or nothing could be read. An unreadable or non-finite property is left out.
std::optional<corvane::Json> _brush_read();

// "brush_get": answers {"t": "brush", "ok", ...settings}.
void _h_brush_get(const corvane::Json& m);
// "brush_set": writes the given settings (a value that cannot be converted, or is not finite, is
// skipped) and remembers what the object holds afterwards; no answer.
void _h_brush_set(const corvane::Json& m);
// The slow-cycle watch: at most every BRUSH_WATCH_INTERVAL_S while a recent enough Blender is
// linked, pushes the settings when they differ from those last seen.
void _brush_watch();

}  // namespace corvane_editor
