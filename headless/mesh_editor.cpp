#include "headless/mesh_editor.hpp"

#include <algorithm>
#include <cmath>

#include "headless/editor.hpp"

namespace unreal {
namespace {

BodySetup& body_of(StaticMesh& sm) {
  if (!sm.body_setup) sm.body_setup = std::make_shared<BodySetup>();
  return *sm.body_setup;
}

std::vector<Vector> lod0_points(const StaticMesh& sm) {
  if (sm.lods.empty()) return {};
  return sm.lods.front().positions;
}

// The 26 directions of a cube's faces, edges and corners: extreme points along them span a hull
// that hugs the piece on every side.
std::vector<Vector> directions() {
  std::vector<Vector> out;
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      for (int z = -1; z <= 1; ++z)
        if (x || y || z) out.push_back(Vector(x, y, z).normal());
  // Faces first, so a small vertex limit still keeps the piece's extent on every axis.
  std::stable_sort(out.begin(), out.end(), [](const Vector& a, const Vector& b) {
    auto nz = [](const Vector& v) { return (v.x != 0) + (v.y != 0) + (v.z != 0); };
    return nz(a) < nz(b);
  });
  return out;
}

// Whether the points enclose a volume (not all on one plane).
bool has_volume(const std::vector<Vector>& pts) {
  if (pts.size() < 4) return false;
  Box b;
  for (const auto& p : pts) b.add(p);
  const double scale = std::max({b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z});
  if (!(scale > 0)) return false;
  const double eps = scale * 1e-6;
  const Vector& a = pts[0];
  std::size_t i = 1;
  while (i < pts.size() && (pts[i] - a).length() <= eps) ++i;
  if (i == pts.size()) return false;
  const Vector ab = pts[i] - a;
  std::size_t j = i + 1;
  Vector n;
  for (; j < pts.size(); ++j) {
    n = ab.cross(pts[j] - a);
    if (n.length() > eps * ab.length()) break;
  }
  if (j >= pts.size()) return false;
  n = n.normal();
  for (const auto& p : pts)
    if (std::abs((p - a).dot(n)) > eps) return true;
  return false;
}

// At most `limit` points of the piece, each the farthest along one direction.
ConvexElem hull_of(const std::vector<Vector>& pts, int limit) {
  ConvexElem e;
  for (const Vector& d : directions()) {
    if (static_cast<int>(e.vertices.size()) >= limit) break;
    const Vector* best = &pts.front();
    for (const auto& p : pts)
      if (p.dot(d) > best->dot(d)) best = &p;
    if (std::find(e.vertices.begin(), e.vertices.end(), *best) == e.vertices.end()) e.vertices.push_back(*best);
  }
  return e;
}

Box fit_box(const StaticMesh& sm) {
  Box b;
  for (const auto& p : lod0_points(sm)) b.add(p);
  return b.is_valid() ? b : sm.bounds;
}

}  // namespace

template <>
StaticMeshEditorSubsystem get_editor_subsystem<StaticMeshEditorSubsystem>() {
  editor().faults.check(StaticMeshEditorSubsystem::kName);
  return {};
}

bool StaticMeshEditorSubsystem::remove_collisions(const Ref<StaticMesh>& sm) const {
  editor().faults.check("StaticMeshEditorSubsystem.remove_collisions");
  if (!sm->body_setup) return false;
  sm->body_setup->agg_geom = {};
  sm->mark_package_dirty();
  return true;
}

bool StaticMeshEditorSubsystem::set_convex_decomposition_collisions(const Ref<StaticMesh>& sm, int hull_count,
                                                                    int max_hull_verts, int /*hull_precision*/) const {
  editor().faults.check("StaticMeshEditorSubsystem.set_convex_decomposition_collisions");
  StaticMesh& mesh = *sm;
  AggregateGeom& geom = body_of(mesh).agg_geom;
  geom.convex_elems.clear();
  mesh.mark_package_dirty();
  std::vector<Vector> pts = lod0_points(mesh);
  if (hull_count < 1 || max_hull_verts < 4 || !has_volume(pts)) return true;

  // Pieces: equal slabs along the longest axis; each piece is the hull of the vertices pressed into
  // its slab, which covers the part of the mesh inside the slab.
  const Box b = fit_box(mesh);
  const Vector size = b.max - b.min;
  const int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
  std::vector<Vector> piece(pts.size());
  for (int k = 0; k < hull_count; ++k) {
    const double lo = b.min[axis] + size[axis] * k / hull_count;
    const double hi = k + 1 == hull_count ? b.max[axis] : b.min[axis] + size[axis] * (k + 1) / hull_count;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      piece[i] = pts[i];
      piece[i][axis] = std::clamp(pts[i][axis], lo, hi);
    }
    if (has_volume(piece)) geom.convex_elems.push_back(hull_of(piece, max_hull_verts));
  }
  return true;
}

int StaticMeshEditorSubsystem::add_simple_collisions(const Ref<StaticMesh>& sm, ScriptCollisionShapeType type) const {
  editor().faults.check("StaticMeshEditorSubsystem.add_simple_collisions");
  StaticMesh& mesh = *sm;
  AggregateGeom& geom = body_of(mesh).agg_geom;
  mesh.mark_package_dirty();
  const Box b = fit_box(mesh);
  const Vector c = b.center(), e = b.extent();
  switch (type) {
    case ScriptCollisionShapeType::BOX:
      geom.box_elems.push_back({c, 2 * e.x, 2 * e.y, 2 * e.z});
      return static_cast<int>(geom.box_elems.size()) - 1;
    case ScriptCollisionShapeType::SPHERE: {
      double r = 0;
      for (const auto& p : lod0_points(mesh)) r = std::max(r, (p - c).length());
      if (r == 0) r = e.length();
      geom.sphere_elems.push_back({c, r});
      return static_cast<int>(geom.sphere_elems.size()) - 1;
    }
    case ScriptCollisionShapeType::CAPSULE: {
      const int axis = e.x >= e.y && e.x >= e.z ? 0 : e.y >= e.z ? 1 : 2;
      double radius = 0;
      for (int i = 0; i < 3; ++i)
        if (i != axis) radius = std::max(radius, e[i]);
      geom.sphyl_elems.push_back({c, radius, std::max(0.0, 2 * (e[axis] - radius)), axis});
      return static_cast<int>(geom.sphyl_elems.size()) - 1;
    }
  }
  return -1;
}

int StaticMeshEditorSubsystem::set_lod_from_static_mesh(const Ref<StaticMesh>& dst, int dst_lod,
                                                        const Ref<StaticMesh>& src, int src_lod,
                                                        bool reuse_existing_material_slots) const {
  if (editor().faults.is_failing("StaticMeshEditorSubsystem.set_lod_from_static_mesh")) return -1;
  StaticMesh* d = dst.get();
  const StaticMesh* s = src.get();
  if (!d || !s || src_lod < 0 || src_lod >= s->get_num_lods() || dst_lod < 0 || dst_lod > d->get_num_lods()) return -1;
  MeshLod lod = s->lods[static_cast<std::size_t>(src_lod)];
  for (auto& sec : lod.sections) {
    const auto i = static_cast<std::size_t>(sec.material_index);
    const Name slot = i < s->static_materials.size() ? s->static_materials[i].material_slot_name : Name();
    if (reuse_existing_material_slots) {
      int found = 0;
      for (std::size_t k = 0; k < d->static_materials.size(); ++k)
        if (d->static_materials[k].material_slot_name == slot) {
          found = static_cast<int>(k);
          break;
        }
      sec.material_index = found;
    } else {
      d->static_materials.push_back(i < s->static_materials.size() ? s->static_materials[i] : StaticMaterial{});
      sec.material_index = static_cast<int>(d->static_materials.size()) - 1;
    }
  }
  if (dst_lod == d->get_num_lods())
    d->lods.push_back(std::move(lod));
  else
    d->lods[static_cast<std::size_t>(dst_lod)] = std::move(lod);
  if (dst_lod == 0) {
    const Box b = d->lods.front().bounds();
    d->bounds = b.is_valid() ? b : Box{{0, 0, 0}, {0, 0, 0}};
  }
  d->mark_package_dirty();
  return dst_lod;
}

}  // namespace unreal
