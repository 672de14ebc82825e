/*
 * Registers BodySetup's collision flag and shapes by name, and sums a level of detail's triangles
 * and vertex box.
 */
#include "headless/mesh_data.hpp"

namespace unreal {

UNREAL_DEFINE_CLASS(BodySetup, k.def("collision_trace_flag", &BodySetup::collision_trace_flag)
                                   .def("agg_geom", &BodySetup::agg_geom))

std::size_t MeshLod::num_triangles() const {
  std::size_t n = 0;
  // Integer division drops a trailing partial triangle, so 7 indices count as 2.
  for (const auto& s : sections) n += s.indices.size() / 3;
  return n;
}

Box MeshLod::bounds() const {
  Box b;
  for (const auto& p : positions) b.add(p);
  return b;
}

}  // namespace unreal
