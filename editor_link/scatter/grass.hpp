#pragma once
// Landscape grass sent to Blender: the landscapes Blender asked for are watched through the helper
// plugin's grass signature, and once their grass has finished building and stayed unchanged for a
// settle time it is exported into a grass file and announced with a "grass" message.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/reflection.hpp"

namespace corvane_editor {

// Least time between two checks of the watched landscapes, in seconds.
inline constexpr double GRASS_CHECK = 1.0;
// How long a change key must stay unchanged before it may be sent, in seconds.
inline constexpr double GRASS_SETTLE = 1.0;
// The same for an empty signature, unless the last send of that landscape was empty too.
inline constexpr double GRASS_SETTLE_EMPTY = 5.0;
// Edge length of the camera cell that enters the change key, in cm.
inline constexpr double GRASS_CELL = 1000.0;

// Handler of "need_grass": watches the landscape `id` and forces a send. Nothing without an id.
void _h_need_grass(const corvane::Json& m);
// The watcher, once per link step while Blender is linked.
void _grass_tick();
// One export of `land`'s grass and its "grass" message; errors of the editor or the plugin pass on.
void _grass_send(const std::string& aid, const ActorRef& land, const std::shared_ptr<const unreal::ScriptClass>& h,
                 corvane::Json& st);
// False for add-ons older than protocol 3; else the scope's grass switch (on when absent).
bool _grass_on();
// The plugin library when it can export grass, else nullptr.
std::shared_ptr<const unreal::ScriptClass> _grass_helper();
// The grass centre (world, cm): the synced camera's location, else the landscape's.
std::vector<double> _grass_center(const ActorRef& land);
// The missing-plugin note for one landscape, at most once between two resets of `grass_noted`.
void _grass_missing(const std::string& aid, const ActorRef& land);
// The exchange folder's "grass" sub-folder, made when missing.
std::string _grass_dir();

}  // namespace corvane_editor
