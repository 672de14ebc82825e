#pragma once
// Materials that Blender sends as a whole node tree: compiled, wired into a material and filled into
// an instance under MAT_ROOT/<base>/Graph.
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "editor_link/graphmat/height.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "headless/materials.hpp"

namespace corvane_editor {

// Metadata tag on a node-graph material: the key text of its last build.
inline constexpr const char* GRAPH_TAG = "TremselGraph";
// The largest image file of a node tree that is read and imported.
inline constexpr std::uintmax_t MAX_GRAPH_IMAGE_BYTES = 256ull << 20;

struct GraphMaterial {
  unreal::Ref<unreal::MaterialInstanceConstant> instance;
  std::vector<unreal::Ref<unreal::Object>> textures;  // in the order first handled
  std::vector<std::string> warnings;                  // the compiler's, then the import's
};

// `m` is a "mat" message whose "graph" is a node tree; `base` the material's asset-safe base name.
// Compiles the tree, imports the images its code samples, rebuilds the material's graph only when
// its build key changed, and fills and saves the instance (the material too when rebuilt, both
// or neither). Raises on every failure it does not turn into a warning; a tree the compiler
// refuses, a parameter value that cannot be read or an image file that breaks the exchange-file
// rule fails before anything is imported, and a later failure puts back what the request imported
// and changed.
GraphMaterial _graph_material(const corvane::Json& m, const std::string& base);

// The texture folder/name imported from `copy`, the private copy of an exchange file, with the
// settings of the texture input `spec`; re-imported only when the asset is missing or the copy's MD5
// digest changed. `shown` is that file as Blender named it. Raises "could not import <shown>",
// followed by what the importer said, when no texture results. With `later` the import, and the
// settings it writes on a texture already there, join that put-back.
unreal::Ref<unreal::Object> _graph_texture(const ImportCopy& copy, const std::string& folder, const std::string& name,
                                           const corvane::Json& spec, const std::string& shown,
                                           SaveLater* later = nullptr);

// The rebuild key of a compiled graph and its textures (parameter name -> texture object path).
corvane::Json graph_build_key(const corvane::Json& compiled,
                              const std::vector<std::pair<std::string, std::string>>& textures);

// The key's canonical text: JSON with sorted keys, ", " and ": " separators, ASCII only, shortest
// round-trip numbers (integers and floats kept apart). Its MD5 is what GRAPH_TAG holds.
std::string graph_key_dumps(const corvane::Json& key);

}  // namespace corvane_editor
