#pragma once
// Terrain messages to Blender: "need_terrain" queues a landscape; the full send exports it
// (heights, base-layer heights, colour capture, paint layers, look) and announces the files in one
// "terrain_file"; the paint-only send answers a paint import with "terrain_paint".
#include <array>
#include <string>

#include "common/json.hpp"
#include "editor_link/link/state.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

// The send record of a landscape, created empty (at the end of the creation order) when missing.
TerrainSendState& _ter_state(const std::string& aid);
// The first six hex digits of the MD5 of the link id: the landscape's part of its file names.
std::string _ter_digest6(const std::string& aid);
// Seconds with two decimals, as the send log lines give them.
std::string ter_seconds(double t);
// An extent as the terrain messages carry it.
corvane::Json ter_ext_json(const std::array<long long, 4>& ext);
// The stem L_D_ of a landscape's exchange files: its label made safe and _ter_digest6 of its id.
std::string _ter_stem(const std::string& aid, const unreal::Ref<unreal::Landscape>& land);

// Handler of "need_terrain": queues (id, colour, no echo) unless the id is empty, missing or
// queued so already. An id that names no loaded landscape is answered at once with the failure
// form of "terrain_file".
void _h_need_terrain(const corvane::Json& m);

// The landscape actor (not a streaming proxy) that `aid` names in the loaded level; an empty handle
// when there is none, with `why` set to the error Blender is given: "landscape not found" (no such
// actor, or gone with its level) or "not a landscape" (an actor of another kind).
unreal::Ref<unreal::Landscape> _ter_landscape(const std::string& aid, std::string& why);
// Answers a send that cannot be made with the failure form of its own kind ("terrain_paint" for a
// paint-only send, else "terrain_file"): {"t", "id", "error"}, after the warning "terrain export
// failed: <error>". Blender asks only once, so every send that ends without files ends here.
void _ter_send_failed(const std::string& aid, const std::string& err, bool paint_only);

// The full send in one go, between busy notices; errors reach the caller after the notice is
// cleared. The link's own sends are queued instead and spread over frames by the terrain tick.
void _ter_send(const std::string& aid, const unreal::Ref<unreal::Landscape>& land, bool color = true,
               bool echo = false, bool paint_echo = false);
void _ter_send_now(const std::string& aid, const unreal::Ref<unreal::Landscape>& land, bool color, bool echo,
                   bool paint_echo);
// Queues a full send with these flags unless the same one is queued already; the terrain tick runs
// it spread over frames, after the sends queued before it.
void _ter_send_later(const std::string& aid, bool color, bool echo, bool paint_echo);
// Queues the paint-only send ("terrain_paint"), which the terrain tick runs spread over frames; a
// landscape without a layout or paint layers gets a full send with colour and paint echo instead.
void _ter_send_paint(const std::string& aid, const unreal::Ref<unreal::Landscape>& land, bool color = false);

}  // namespace corvane_editor
