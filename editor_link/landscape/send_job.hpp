#pragma once
// The full landscape send as a job of small units, so that the terrain tick can spread it over
// frames. Every image (priming, base-layer heights, heights, colour capture, paint) is rendered when
// the send begins, so that all of them show the landscape as it was then whatever is edited while
// the send runs; the editor draws each band of rows as it is read, and the send's worker thread
// (send_writer.hpp) filters, deflates, digests and appends it to its file. The answer goes out once
// every file is in place. Run in one go, the job is the full send of a message handler; the files,
// digests and answer are the same.
#include <functional>
#include <memory>
#include <string>

#include "editor_link/link/state.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

// Seconds of one frame that a queued send may take, its wait for its writers included; it stops
// between two units and goes on in the next frame.
inline constexpr double TER_SEND_BUDGET_S = 0.008;
// Pixels of one band: the rows of an image a writer thread draws and writes at a time, and between
// which it looks whether the send was cancelled (one row at least).
inline constexpr long long TER_SEND_SLICE_PIXELS = 1 << 15;

struct TerrainSendJob;

// Begins the full send of `land` under `aid`: its parts and layout, and the send record's counter.
// Returns nothing when the send is over already (no loaded component: the failure form and its
// warning went out).
// Raises as the send does; the busy notice is the caller's.
std::shared_ptr<TerrainSendJob> begin_terrain_send(const std::string& aid, const unreal::Ref<unreal::Landscape>& land,
                                                   bool color, bool echo, bool paint_echo);

// Begins the paint-only send of `land` ("terrain_paint"): its paint images, then its colour capture
// when `color`. For a landscape without a layout or paint layers nothing is begun and
// `full_instead` is set: it gets a full send with colour and paint echo instead.
std::shared_ptr<TerrainSendJob> begin_terrain_paint_send(const std::string& aid,
                                                         const unreal::Ref<unreal::Landscape>& land, bool color,
                                                         bool& full_instead);

// Whether the send is a paint-only one.
bool terrain_send_paint_only(const TerrainSendJob& job);

// Does units of the send until it is done (true: the answer went out) or `deadline` (clock
// seconds) has passed after a unit; when only the worker is behind, waits for it until then at
// most. An error ends the send: what it held is let go (render targets, unfinished files) and the
// error reaches the caller. A landscape deleted meanwhile is such an error. Letting the job go
// cancels it the same way (its worker is stopped and joined).
bool advance_terrain_send(TerrainSendJob& job, double deadline);

// The link id a send is for.
const std::string& terrain_send_id(const TerrainSendJob& job);
// The request that would run the same send again.
TerrainRequest terrain_send_request(const TerrainSendJob& job);

// Tests: waits up to `seconds` of real time for the send's writers to finish every image begun so
// far; true when they have. A test that counts frames then does not depend on how fast they run.
bool _ter_send_settle(TerrainSendJob& job, double seconds);

// Called at each unit of a send's work on the editor's thread (with 0 rows: the rows are the
// writers'), for tests that count the work of a tick.
std::function<void(long long rows)>& _ter_send_work();

}  // namespace corvane_editor
