#pragma once
// What a static mesh is made of: its levels of detail (vertices, and triangles grouped by material
// slot) and its body setup (the simple collision shapes and how queries use them).
#include <array>
#include <cstdint>
#include <vector>

#include "headless/object.hpp"
#include "headless/transform.hpp"

namespace unreal {

// The triangles of one material slot: three vertex indices per triangle.
struct MeshSection {
  int material_index = 0;
  std::vector<std::uint32_t> indices;
};

// One level of detail. `normals` and `uvs` are empty or as long as `positions`.
struct MeshLod {
  std::vector<Vector> positions;  // centimetres, in the mesh's own space
  std::vector<Vector> normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<MeshSection> sections;
  std::size_t num_triangles() const;
  Box bounds() const;  // an invalid box when there are no vertices
};

enum class CollisionTraceFlag { CTF_USE_DEFAULT, CTF_USE_SIMPLE_AS_COMPLEX, CTF_USE_COMPLEX_AS_SIMPLE };

struct BoxElem {
  Vector center;
  double x = 0, y = 0, z = 0;  // full edge lengths
};
struct SphereElem {
  Vector center;
  double radius = 0;
};
// A capsule along `axis` (0 x, 1 y, 2 z): `length` between the centres of its end spheres.
struct SphylElem {
  Vector center;
  double radius = 0;
  double length = 0;
  int axis = 2;
};
struct ConvexElem {
  std::vector<Vector> vertices;  // the hull's points
};

struct AggregateGeom {
  std::vector<BoxElem> box_elems;
  std::vector<SphereElem> sphere_elems;
  std::vector<SphylElem> sphyl_elems;
  std::vector<ConvexElem> convex_elems;
  std::size_t count() const {
    return box_elems.size() + sphere_elems.size() + sphyl_elems.size() + convex_elems.size();
  }
};

class BodySetup : public Object {
  UNREAL_OBJECT(BodySetup, Object)
 public:
  CollisionTraceFlag collision_trace_flag = CollisionTraceFlag::CTF_USE_DEFAULT;
  AggregateGeom agg_geom;
};

}  // namespace unreal
