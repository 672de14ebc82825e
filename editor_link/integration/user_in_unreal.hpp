#pragma once
// Whether the user is working in the editor right now: a window of the editor's process is the
// foreground window and the last keyboard or mouse input is recent. Periodic work of the link holds
// back while it is true.
namespace corvane_editor {

// How long one answer is reused before the desktop is asked again, in seconds.
inline constexpr double USER_TEST_CACHE_S = 0.25;
// Input older than this no longer counts as working in the editor, in milliseconds.
inline constexpr unsigned USER_INPUT_RECENT_MS = 2000;

// The answer, worked out at most once per USER_TEST_CACHE_S of the monotonic clock; false when the
// desktop calls fail. Never raises.
bool _user_in_unreal();

}  // namespace corvane_editor
