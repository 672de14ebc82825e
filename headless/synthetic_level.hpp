#pragma once
// Large made-up levels for tests and benchmarks: a repeatable mix of every actor kind the link
// mirrors (meshes with and without overrides and tags, lights, cameras, texts, groups) plus actors
// it leaves alone, spread over outliner folders.
#include <cstddef>
#include <string>

#include "headless/world.hpp"

namespace unreal {

class Editor;

struct SyntheticLevel {
  std::string package = "/Game/Maps/Synthetic";
  std::size_t actors = 1000;    // actors placed, all kinds together
  std::size_t folders = 16;     // top folders; every actor but the first of each 8 sits in one
  std::size_t meshes = 8;       // distinct static mesh assets shared by the mesh actors and groups
  double spacing = 250.0;       // centimetres between neighbours on the placement grid
};

// Opens `plan.package` in `ed` and fills it. Out of every 20 actors: 14 mesh actors, a point and a
// spot light, 1 camera, 1 text, 1 group of three mesh components, 1 sky light or empty actor
// (neither is linked). The same plan gives the same level, actor for actor.
World& open_synthetic_level(Editor& ed, const SyntheticLevel& plan = {});

}  // namespace unreal
