#pragma once
// The collision setting of the link's own meshes: the record stored on the mesh as a metadata tag,
// the simple shapes it builds through the static mesh editor, and the "coll" message that changes it.
#include <array>

#include "common/json.hpp"
#include "headless/assets.hpp"

namespace corvane_editor {

// Name of the asset metadata tag that holds a mesh's collision record.
inline constexpr const char* COLL_TAG = "TremselCollision";
// Accepted shape names, upper case.
inline constexpr std::array<const char*, 7> COLL_SHAPES{"AUTO", "HULL", "BOX", "SPHERE", "CAPSULE", "MESH", "NONE"};
// The automatic fit: this many convex pieces of at most this many vertices each.
inline constexpr int COLL_PIECES = 8;
inline constexpr int COLL_PIECE_VERTS = 16;
// Hull precision of every decomposition.
inline constexpr int COLL_PRECISION = 100000;
// Above this many triangles in LOD 0, "AUTO" builds one hull instead of fitted pieces.
inline constexpr long long COLL_MAX_TRIS = 200000;

// The record used when none is given: shape "AUTO", no simple-as-complex.
corvane::Json coll_default();

// The record stored on a mesh, as stored; an empty object when there is none, it is not a JSON
// object, or it cannot be read. Never throws.
corvane::Json _coll_of(const unreal::Ref<unreal::Object>& sm);

// The number of simple collision elements (boxes, spheres, capsules and convex pieces); 0 without
// a body setup.
int _simple_shapes(const unreal::Ref<unreal::StaticMesh>& sm);

// Rebuilds the mesh's collision from the record `c` (only its "shape" and "sac" are read), stores
// the normalised record on the mesh and returns it ({"shape", "sac"}). Does not save. Throws
// corvane::Error when `c` is not an object, and passes editor errors on.
corvane::Json _apply_collision(const unreal::Ref<unreal::StaticMesh>& sm, const corvane::Json& c);

// "coll": applies Blender's record to one of the link's meshes, saves it and answers "assets".
void _h_coll(const corvane::Json& m);

}  // namespace corvane_editor
