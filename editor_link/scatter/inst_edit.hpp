#pragma once
// Instance edits from Blender: removals, moves and additions of the instances of one instanced
// component of a group actor, tested against what the editor holds now, and Blender's requests for
// an actor's current group record.
#include <string>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

// Refusal texts, shown to the artist by Blender.
inline constexpr const char* INST_GRASS_READ_ONLY =
    "landscape grass is grown by Unreal from the landscape material's Grass Output - read-only";
inline constexpr const char* INST_GONE =
    "that component is gone in Unreal (made again?) - Blender got the actor's current one";
inline constexpr const char* INST_READ_ONLY = "made by the Blueprint's construction script - edit the Blueprint instead";
inline constexpr const char* INST_STALE = "stale: these instances changed in Unreal meanwhile - Blender got the new ones";
inline constexpr const char* INST_NEED_PLUGIN =
    "foliage edits need the Corvane Foliage Helper plugin (Plugins > Corvane - Foliage Helper; restart Unreal after "
    "installing it)";

// Handler of "inst_edit": {"id", "comp", "sig"?, "rm"?, "mv"?, "add"?}. Answers "inst_edit_done"
// and, while the actor exists, its "assets" where needed and "group". An error before the answer
// went out becomes a refusal "Unreal: <error>"; one after it goes to the dispatcher's guard.
void _h_inst_edit(const corvane::Json& m);
// Tests and applies the edit and sends the answers; sets `answered` once "inst_edit_done" is out.
void _h_inst_edit_now(const corvane::Json& m, bool& answered);
// Sends `reply`, then the actor's new meshes ("assets") and its "group" record, and remembers the
// actor's new group signature so that the scan does not send the record again.
void _inst_reply(const ActorRef& a, const corvane::Json& aid, const corvane::Json& reply);
// "assets" where needed, then {"t": "group", "id", "comps"}.
void _send_group(const ActorRef& a, const corvane::Json& aid);
// Handler of "need_group": {"id"}; answered with "group" only for a live group actor.
void _h_need_group(const corvane::Json& m);

}  // namespace corvane_editor
