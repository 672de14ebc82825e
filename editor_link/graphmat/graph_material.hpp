#pragma once
// Materials that Blender sends as a whole node tree: compiled, wired into a material and filled into
// an instance under MAT_ROOT/<base>/Graph.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "headless/materials.hpp"

namespace corvane_editor {

struct GraphMaterial {
  unreal::Ref<unreal::MaterialInstanceConstant> instance;
  std::vector<unreal::Ref<unreal::Object>> textures;  // in the order first handled
  std::vector<std::string> warnings;                  // the compiler's, then the import's
};

// `m` is a "mat" message whose "graph" is a node tree; `base` the material's asset-safe base name.
// Raises on every failure it does not turn into a warning.
GraphMaterial _graph_material(const corvane::Json& m, const std::string& base);

}  // namespace corvane_editor
