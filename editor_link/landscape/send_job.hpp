#pragma once
// The full landscape send as a job of small units, so that the terrain tick can spread it over
// frames: each image (priming, base-layer heights, heights, colour capture, paint) is rendered a
// band of rows at a time and each band filtered, deflated, digested and appended to its file at
// once, so no image is ever read back. The answer goes out when the last unit is done. Run in one
// go, the job is the full send of a message handler; the files, digests and answer are the same.
#include <functional>
#include <memory>
#include <string>

#include "headless/actor.hpp"

namespace corvane_editor {

// Seconds of one frame that a queued send may take; it stops between two units and goes on in the
// next frame.
inline constexpr double TER_SEND_BUDGET_S = 0.008;
// Pixels of one band: the rows of an image rendered and written between two looks at the clock
// (one row at least). About 4 ms of the headless colour capture, the costliest band.
inline constexpr long long TER_SEND_SLICE_PIXELS = 1 << 15;

struct TerrainSendJob;

// Begins the full send of `land` under `aid`: its parts and layout, and the send record's counter.
// Returns nothing when the send is over already (no loaded component: the failure form went out).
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
// seconds) has passed after a unit. An error ends the send: what it held is let go (render
// targets, unfinished files) and the error reaches the caller. A landscape deleted meanwhile is
// such an error.
bool advance_terrain_send(TerrainSendJob& job, double deadline);

// The link id a send is for.
const std::string& terrain_send_id(const TerrainSendJob& job);

// Called at each unit of a send's work with the rows it renders and writes (0 for the other
// steps), for tests that count the work of a tick.
std::function<void(long long rows)>& _ter_send_work();

}  // namespace corvane_editor
