#pragma once
// The loaded parts of a landscape and the rectangle of the landscape grid they cover
// (TerrainLayout), which every landscape export and import works on.
#include <array>
#include <optional>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

// The loaded rectangle of one landscape in grid coordinates (quads).
struct TerrainLayout {
  std::array<long long, 4> ext{};                // [x0, y0, x1, y1]
  long long cs = 1;                              // component size in quads, at least 1
  std::vector<std::array<long long, 2>> bases;   // section base of each loaded cell, sorted, once each
  // Image size of one pixel per vertex of the rectangle.
  long long width() const { return ext[2] - ext[0] + 1; }
  long long height() const { return ext[3] - ext[1] + 1; }
  // {"ext": [...], "cs": n, "bases": [[x, y], ...]}, the shape Blender receives.
  corvane::Json to_json() const;
};

// The actors of the level that belong to `land`, in level order: every landscape proxy that is
// `land` or whose landscape actor is `land`. An actor whose test raises is left out. Never empty
// handles; an empty list when none is found.
std::vector<ActorRef> _land_parts(const ActorRef& land);

// The TerrainLayout of `land` over `parts` (computed with _land_parts when not given), or nothing
// when no landscape component is loaded. Editor errors reach the caller.
std::optional<TerrainLayout> _land_layout(const ActorRef& land, const std::optional<std::vector<ActorRef>>& parts = std::nullopt);

}  // namespace corvane_editor
