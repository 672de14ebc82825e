#include "headless/mesh_editor.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "headless/editor.hpp"

namespace unreal {
namespace {

BodySetup& body_of(StaticMesh& sm) {
  if (!sm.body_setup) sm.body_setup = std::make_shared<BodySetup>();
  return *sm.body_setup;
}

// The points of LOD 0, read where they lie: a large mesh holds millions, never copied for a fit.
const std::vector<Vector>& lod0_points(const StaticMesh& sm) {
  static const std::vector<Vector> none;
  return sm.lods.empty() ? none : sm.lods.front().positions;
}

Box box_of(const std::vector<Vector>& pts) {
  Box b;
  for (const auto& p : pts) b.add(p);
  return b;
}

// One piece of a decomposition: the mesh's points pressed into [lo, hi] along `axis` (unbounded by
// default: the points themselves). Each point is made as it is read, so no piece is ever held.
struct Slab {
  const std::vector<Vector>& pts;
  int axis = 0;
  double lo = -INFINITY, hi = INFINITY;
  std::size_t size() const { return pts.size(); }
  Vector operator[](std::size_t i) const {
    Vector p = pts[i];
    p[axis] = std::clamp(p[axis], lo, hi);
    return p;
  }
};

// The 26 directions of a cube's faces, edges and corners: extreme points along them span a hull
// that hugs the piece on every side.
constexpr std::size_t DIRECTIONS = 26;
const std::array<Vector, DIRECTIONS>& directions() {
  static const std::array<Vector, DIRECTIONS> out = [] {
    std::array<Vector, DIRECTIONS> d;
    std::size_t k = 0;
    for (int x = -1; x <= 1; ++x)
      for (int y = -1; y <= 1; ++y)
        for (int z = -1; z <= 1; ++z)
          if (x || y || z) d[k++] = Vector(x, y, z).normal();
    // Faces first, so a small vertex limit still keeps the piece's extent on every axis.
    std::stable_sort(d.begin(), d.end(), [](const Vector& a, const Vector& b) {
      auto nz = [](const Vector& v) { return (v.x != 0) + (v.y != 0) + (v.z != 0); };
      return nz(a) < nz(b);
    });
    return d;
  }();
  return out;
}

// Whether the piece encloses a volume (not all on one plane); `b` is its box.
bool has_volume(const Slab& pts, const Box& b) {
  if (pts.size() < 4) return false;
  const double scale = std::max({b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z});
  if (!(scale > 0)) return false;
  const double eps = scale * 1e-6;
  const Vector a = pts[0];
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
  for (std::size_t k = 0; k < pts.size(); ++k)
    if (std::abs((pts[k] - a).dot(n)) > eps) return true;
  return false;
}

// The fit reads a piece's points in blocks of this many, each with its box: a block whose box
// falls short of a point already found along a direction cannot hold the farthest point along it.
constexpr std::size_t FIT_BLOCK = 64;

// The boxes of the piece's points, FIT_BLOCK at a time; `all` becomes the box of every point. The
// comparisons are Box::add's (a NaN coordinate is passed over), so `all` is the box it gives; they
// are written out here because a call per point would cost more than the comparisons.
std::vector<Box> block_boxes(const Slab& pts, Box& all) {
  std::vector<Box> out((pts.size() + FIT_BLOCK - 1) / FIT_BLOCK);
  all = Box();
  for (std::size_t b = 0; b < out.size(); ++b) {
    Vector lo = out[b].min, hi = out[b].max;
    const std::size_t end = std::min(pts.size(), (b + 1) * FIT_BLOCK);
    for (std::size_t i = b * FIT_BLOCK; i < end; ++i) {
      const Vector p = pts[i];
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    out[b] = {lo, hi};
    all.min = {std::min(all.min.x, lo.x), std::min(all.min.y, lo.y), std::min(all.min.z, lo.z)};
    all.max = {std::max(all.max.x, hi.x), std::max(all.max.y, hi.y), std::max(all.max.z, hi.z)};
  }
  return out;
}

// The farthest any point inside `b` can lie along `d`, as Vector::dot reckons distances: rounding
// keeps order, so no point of the box comes out further. NaN, which rules nothing out, when the box
// is not finite.
double reach(const Box& b, const Vector& d) {
  return (d.x > 0 ? b.max.x : b.min.x) * d.x + (d.y > 0 ? b.max.y : b.min.y) * d.y +
         (d.z > 0 ? b.max.z : b.min.z) * d.z;
}

// At most `limit` points of the piece, each the farthest along one direction (the first such
// point on a tie); `blocks` are the piece's block boxes. Any point's distance is a floor for the
// farthest, so only the blocks that reach the highest floor among the blocks' first points are
// read point by point: for a large mesh a few dozen blocks per direction, not millions of points.
ConvexElem hull_of(const Slab& pts, const std::vector<Box>& blocks, int limit) {
  ConvexElem e;
  for (const Vector& d : directions()) {
    if (static_cast<int>(e.vertices.size()) >= limit) break;
    double floor = -INFINITY;
    for (std::size_t b = 0; b < blocks.size(); ++b) floor = std::max(floor, pts[b * FIT_BLOCK].dot(d));
    std::size_t at = 0;
    double best = pts[0].dot(d);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (reach(blocks[b], d) < floor) continue;
      const std::size_t end = std::min(pts.size(), (b + 1) * FIT_BLOCK);
      for (std::size_t i = std::max<std::size_t>(b * FIT_BLOCK, 1); i < end; ++i)
        if (const double v = pts[i].dot(d); v > best) best = v, at = i;
    }
    const Vector p = pts[at];
    if (std::find(e.vertices.begin(), e.vertices.end(), p) == e.vertices.end()) e.vertices.push_back(p);
  }
  return e;
}

Box fit_box(const StaticMesh& sm) {
  const Box b = box_of(lod0_points(sm));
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
  const std::vector<Vector>& pts = lod0_points(mesh);
  if (hull_count < 1 || max_hull_verts < 4) return true;
  // A mesh with volume has a valid box of its points, which is then also its fitted box.
  Box b;
  const std::vector<Box> blocks = block_boxes(Slab{pts}, b);
  if (!has_volume(Slab{pts}, b)) return true;

  // Pieces: equal slabs along the longest axis; each piece is the hull of the vertices pressed into
  // its slab, which covers the part of the mesh inside the slab.
  const Vector size = b.max - b.min;
  const int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
  for (int k = 0; k < hull_count; ++k) {
    const double lo = b.min[axis] + size[axis] * k / hull_count;
    const double hi = k + 1 == hull_count ? b.max[axis] : b.min[axis] + size[axis] * (k + 1) / hull_count;
    const Slab piece{pts, axis, lo, hi};
    // A slab that holds every point presses none: its boxes are the mesh's.
    const bool whole = lo <= b.min[axis] && b.max[axis] <= hi;
    Box box = b;
    const std::vector<Box> pressed = whole ? std::vector<Box>() : block_boxes(piece, box);
    if (has_volume(piece, box)) geom.convex_elems.push_back(hull_of(piece, whole ? blocks : pressed, max_hull_verts));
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
