#pragma once
// Actors added from Blender: a mesh from an asset or an imported file, text, lights, cine cameras,
// rigs and empties, each as one undo step "Ostrel: add %s", answered "spawned" or "spawn_failed".
#include <optional>
#include <string>
#include <utility>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/assets.hpp"

namespace corvane_editor {

// Gives a new actor its tags (null keeps them), transform, label (empty keeps it) and folder
// (nothing keeps it, empty moves it to the outliner root; a failure to set it is ignored), drops
// its kind-cache entry and remembers it as known. Returns its link id and its full record.
std::pair<std::string, corvane::Json> _place(const ActorRef& a, const corvane::Json& xf, const std::string& label,
                                             const std::optional<std::string>& folder,
                                             const corvane::Json& tags = nullptr);

struct Spawned {
  ActorRef actor;
  std::string aid;
  corvane::Json info;
};
// A static-mesh actor showing `sm`, placed (an absent folder means the outliner root). Raises
// "spawn failed" when the editor makes no actor; an actor that fails to be placed is destroyed.
Spawned _spawn(const unreal::Ref<unreal::StaticMesh>& sm, const corvane::Json& xf, const std::string& label,
               const std::optional<std::string>& folder, const corvane::Json& tags = nullptr);

// Handler of "spawn". A failure is answered "spawn_failed" and raised again for the dispatcher.
void _h_spawn(const corvane::Json& m);

// Destroys, in the caller's open undo step, an actor whose building failed midway, and forgets it,
// so that neither the level nor Blender is left with a half-built actor. keep() once it is whole.
class HalfBuilt {
 public:
  explicit HalfBuilt(ActorRef a) : a_(std::move(a)) {}
  ~HalfBuilt();
  HalfBuilt(const HalfBuilt&) = delete;
  HalfBuilt& operator=(const HalfBuilt&) = delete;
  void keep() { kept_ = true; }

 private:
  ActorRef a_;
  bool kept_ = false;
};

// {"t": "spawn_failed", "tmp": the request's tmp or null, "msg": msg}.
corvane::Json spawn_failed(const corvane::Json& m, const std::string& msg);

}  // namespace corvane_editor
