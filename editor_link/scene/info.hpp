#pragma once
// The actor record (ActorInfo) that describes a linked actor to Blender.
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/components.hpp"

namespace corvane_editor {

// {"id", "kind", "label", "folder", "xf", ["tags"], then per kind: mesh "asset" ["mats"] ["phys"];
// skel "asset"; light "light"; camera "cam"; text "text"; group "sig" "cls" ["comps"]; terrain
// "ter"}. `full` adds component lists, physics and the landscape layout; `props` the light,
// camera and text records. An empty `aid` counts as none.
corvane::Json _info(const ActorRef& actor, const std::string& aid = {}, bool full = true, bool props = true);

// Takes a record's members in their order, one by one as they are made: _info collects them into
// the record; a snapshot writes each into its message as it comes, with no record in between (a
// million records were built, written and let go as trees).
class InfoSink {
 public:
  virtual void member(const char* key, corvane::Json&& value) = 0;
  // A member whose value is a text: a sink that writes it as it comes needs no value made of it.
  virtual void text_member(const char* key, const std::string& text) { member(key, corvane::Json(text)); }
  virtual void text_member(const char* key, std::string&& text) { member(key, corvane::Json(std::move(text))); }

 protected:
  ~InfoSink() = default;
};
// The members of _info(actor, aid, full, props), given to `out`. A failure can come after some of
// them were given.
void _info_to(InfoSink& out, const ActorRef& actor, const std::string& aid = {}, bool full = true, bool props = true);

// Readers owned by the asset exchange and the landscape sync, wired in from the start; tests put
// stand-ins here.
struct InfoNeighbours {
  // `_phys_of(c)`: the PhysProps record, empty when everything is at its default.
  std::function<corvane::Json(const unreal::Ref<unreal::StaticMeshComponent>&)> phys_of;
  // `_land_layout(land)`: {"ext": [x0, y0, x1, y1], "cs": n, "bases": [[x, y], ...]}, or nothing
  // when no landscape component is loaded.
  std::function<std::optional<corvane::Json>(const ActorRef&)> land_layout;
};
InfoNeighbours& info_neighbours();
// Back to the built-in wiring (tests).
void reset_info_neighbours();

}  // namespace corvane_editor
