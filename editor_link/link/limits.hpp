#pragma once
// Every limit, budget and period of the link core and the scanning, in one place. Durations are in
// seconds of the monotonic clock (common/clock.hpp) unless the name says otherwise; sizes in bytes.
// Names without a unit are the link's given module constants, kept as they are named elsewhere.
#include <cstddef>

namespace corvane_editor {

// --- Scanning (the level sweep and the fast scan) ---

// Seconds of wall time one slice of the level sweep may take.
inline constexpr double SCAN_BUDGET = 0.004;
// Shortest duration in seconds of one full sweep pass.
inline constexpr double CYCLE = 0.5;
// Seconds between two fast scans of the selected actors.
inline constexpr double FAST_INTERVAL = 1.0 / 45;
// Largest selection (actors) that the fast scan re-reads.
inline constexpr int FAST_MAX = 64;

// --- Frame step periods ---

// The slow cycle: play-in-editor check, toolbar, brush watch, camera pane pick, dirty meshes.
inline constexpr double SLOW_INTERVAL_S = 0.25;
// Between two clean-ups of replaced material copies.
inline constexpr double TRASH_INTERVAL_S = 2.0;
// Messages from Blender handled in one frame stop after this long (at least one is handled); the
// rest wait, in order, for the next frame. Half a 60 Hz frame, like decoding.
inline constexpr double HANDLE_BUDGET_S = 0.008;
// Held messages replayed in one frame stop after this long; the rest wait for the next frame.
inline constexpr double REPLAY_BUDGET_S = 0.02;
// A snapshot under way holds up the level sweep and most of Blender's messages (held until it is
// sent), so each frame's slice of it takes the sweep's share and what the messages served at once
// left of theirs: the frame spends no more on the link than when they run, and a level of a million
// actors reaches Blender in seconds at 60 frames a second instead of half a minute.
inline constexpr double SNAPSHOT_BUDGET_S = SCAN_BUDGET + HANDLE_BUDGET_S;
// Messages held while the link pauses (play-in-editor, a level load, a snapshot under way) wait in
// memory for the replay. Once this many are held, or about this much, a message that takes a held
// twin's place, or a transform (folded into the held ones, which stand beside the count as one
// entry), is still held; any other message that would be held is refused with an answer, while
// reading goes on: the read-only requests that follow are still served at once. The read-only
// requests that wait behind a snapshot under way (they describe the level) are capped alike, in a
// list of their own, and refused with an answer past it.
inline constexpr std::size_t MAX_HELD = 20000;
inline constexpr std::size_t MAX_HELD_BYTES = std::size_t(256) << 20;
// At a full queue the newest value still wins: a message that takes its held twins' place, or a
// transform folded into the held ones, is held, and what it adds over what it replaces may take the
// held bytes this far past MAX_HELD_BYTES. Repeated replacements cannot grow the queue beyond it.
inline constexpr std::size_t HELD_SLACK_BYTES = std::size_t(16) << 20;

// Messages done with are freed a piece at a time (common/codec.hpp dispose): at most this many
// values, and this long, per frame, so that freeing a huge message never holds up a frame. A
// million values is a few milliseconds.
inline constexpr std::size_t DISPOSE_NODES_PER_STEP = std::size_t(1) << 20;
inline constexpr double DISPOSE_BUDGET_S = 0.004;

// --- Clients ---

// A connection that arrives while Blender is linked must say hello within this long.
inline constexpr double CAND_HELLO_TIMEOUT_S = 5.0;

// --- The connection ---

// At most this much is moved by one socket call.
inline constexpr std::size_t IO_CHUNK_BYTES = std::size_t(1) << 20;
// Output waits in blocks that are dropped whole once written. Short lines are joined into blocks
// of this size, made once and never grown, so that a frame's small messages go out in one socket
// call; a line of OUT_JOIN_BYTES or more (a snapshot) is a block of its own and is never copied.
inline constexpr std::size_t OUT_BLOCK_BYTES = std::size_t(64) << 10;
inline constexpr std::size_t OUT_JOIN_BYTES = OUT_BLOCK_BYTES / 2;
// A longer line is a bad message and closes the connection: buffering it without end would let one
// peer take the editor's memory. Well above any mesh or terrain message Blender sends.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t(256) << 20;

// A line longer than this is decoded in slices of this size, the decode budget checked between
// them, so that one long message is spread over frames instead of holding one up.
inline constexpr std::size_t DECODE_SLICE_BYTES = std::size_t(256) << 10;

// What one connection may take of a frame and of memory.
struct ConnLimits {
  // A longer line is a bad message and closes the connection.
  std::size_t max_line_bytes = MAX_LINE_BYTES;
  // Taken from the socket per frame; while that much is decoded-pending, nothing more is taken.
  std::size_t read_bytes_per_step = 0;
  // Decoding stops for the frame once this much time is spent (at least one line is decoded).
  double decode_budget_s = 0;
  // Unsent output past this closes the connection at once; a large line in flight (a snapshot)
  // raises it to OUTPUT_CAP_LINES times its size.
  std::size_t max_wbuf_bytes = 0;
  // Unsent output that stays past this (plus the largest line in flight) for soft_wbuf_s closes
  // the connection.
  std::size_t soft_wbuf_bytes = 0;
  double soft_wbuf_s = 0;
};

// Unsent output may reach this many times the largest line in flight: a snapshot, and what the
// scans and answers queue behind it while it goes out.
inline constexpr std::size_t OUTPUT_CAP_LINES = 3;

// The linked Blender. 8 MiB a frame is about 500 MB/s at 60 frames per second, far beyond what the
// add-on sends; half a 60 Hz frame goes to decoding. Apart from snapshots (which bring their own
// room, above) the link's messages are small: 64 MiB unsent is a peer that has stopped reading.
inline constexpr ConnLimits LINK_LIMITS{
    .max_line_bytes = MAX_LINE_BYTES,
    .read_bytes_per_step = std::size_t(8) << 20,
    .decode_budget_s = 0.008,
    .max_wbuf_bytes = std::size_t(64) << 20,
    .soft_wbuf_bytes = std::size_t(16) << 20,
    .soft_wbuf_s = 60.0,
};
// A connection that has not said hello yet: a hello is a few hundred bytes, so a small share of the
// frame is plenty and a flooding newcomer cannot starve the linked Blender. It is only ever sent
// one refusal, so its output caps are small.
inline constexpr ConnLimits CAND_LIMITS{
    .max_line_bytes = MAX_LINE_BYTES,
    .read_bytes_per_step = std::size_t(64) << 10,
    .decode_budget_s = 0.001,
    .max_wbuf_bytes = std::size_t(1) << 20,
    .soft_wbuf_bytes = std::size_t(64) << 10,
    .soft_wbuf_s = 5.0,
};

// --- Frame-rate reports ---

// Frame-time samples kept (about four seconds at 60 frames per second).
inline constexpr std::size_t FPS_WINDOW = 240;
// Samples needed before a rate is reported.
inline constexpr std::size_t FPS_MIN_SAMPLES = 30;
// Between two rate checks.
inline constexpr double FPS_REPORT_INTERVAL_S = 2.0;
// Relative change of the rate that is worth a new report.
inline constexpr double FPS_CHANGE = 0.05;

// Whether `period_s` has passed between `last` and `now`.
inline bool elapsed(double last, double now, double period_s) { return now - last >= period_s; }
// Runs a periodic job: true when `period_s` has passed since `last`, which then becomes `now`.
inline bool every(double& last, double now, double period_s) {
  if (!elapsed(last, now, period_s)) return false;
  last = now;
  return true;
}

}  // namespace corvane_editor
