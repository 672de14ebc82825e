#include <algorithm>
#include <bit>
#include <array>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "headless/fbx_records.hpp"
#include "headless/mesh_read.hpp"
#include "headless/object.hpp"

namespace unreal {
namespace {

// The file's axis system, as its GlobalSettings state it: which of its axes points up, which to
// the front and which across (the "coord" axis), each with its sign, and its unit in centimetres.
// A point of the file is the editor's with the across, front and up parts as its X, Y and Z:
// Blender's default (Y up, +Z front, +X across) and the editor's own files (Z up, -Y front, +X
// across) both land as Blender's (x, -y, z), and every other system Blender's exporter offers lands
// where those do.
struct Axes {
  double unit = 1;
  int up = 2, up_sign = 1, front = 1, front_sign = -1, coord = 0, coord_sign = 1;

  // The file's point as the editor's (row-major): row i takes the file's axis that becomes the
  // editor's axis i.
  std::array<double, 9> to_editor() const {
    std::array<double, 9> m{};
    m[coord] = coord_sign;
    m[3 + front] = front_sign;
    m[6 + up] = up_sign;
    return m;
  }
};

// The axes `file` states, unless they are not three different ones of X, Y and Z: then `fallback`'s.
// A negative sign is -1, any other +1.
Axes checked(const Axes& fallback, Axes file) {
  const auto axis_ok = [](int a) { return a >= 0 && a <= 2; };
  if (!axis_ok(file.up) || !axis_ok(file.front) || !axis_ok(file.coord) || file.up == file.front ||
      file.up == file.coord || file.front == file.coord)
    return fallback;
  for (int* sign : {&file.up_sign, &file.front_sign, &file.coord_sign}) *sign = *sign < 0 ? -1 : 1;
  return file;
}

Mat4 translation(const Vector& t, double sign = 1) {
  Mat4 m = mat4_identity();
  m[12] = sign * t.x, m[13] = sign * t.y, m[14] = sign * t.z;
  return m;
}

Mat4 scaling(const Vector& s) {
  Mat4 m = mat4_identity();
  m[0] = s.x, m[5] = s.y, m[10] = s.z;
  return m;
}

// Euler angles in degrees, applied in `order` (FBX's RotationOrder: 0 XYZ, 1 XZY, 2 YZX, 3 YXZ,
// 4 ZXY, 5 ZYX; XYZ turns about X first). Transposed when `inverse`, which undoes a rotation.
Mat4 rotation(const Vector& deg, int order = 0, bool inverse = false) {
  static constexpr int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
  Mat4 m = mat4_identity();
  for (int axis : orders[order >= 0 && order < 6 ? order : 0]) {
    const double a = deg[axis] * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    Mat4 r = mat4_identity();
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;  // the plane the turn moves
    r[i * 4 + i] = c, r[j * 4 + j] = c, r[i * 4 + j] = s, r[j * 4 + i] = -s;
    m = mat4_mul(r, m);
  }
  if (inverse)
    for (int r = 0; r < 3; ++r)
      for (int c = r + 1; c < 3; ++c) std::swap(m[c * 4 + r], m[r * 4 + c]);
  return m;
}

// An object's name: binary files store "Name\0\1Class", text files "Class::Name".
std::string object_name(const FbxRecord& obj) {
  if (obj.props.size() < 2) return {};
  const std::string_view s = obj.props[1].s;
  if (const auto nul = s.find('\0'); nul != std::string_view::npos) return std::string(s.substr(0, nul));
  if (const auto sep = s.find("::"); sep != std::string_view::npos) return std::string(s.substr(sep + 2));
  return std::string(s);
}

std::string_view sub_class(const FbxRecord& obj) { return obj.props.size() > 2 ? obj.props[2].s : std::string_view(); }

// The "P" entry of an object's Properties70 named `name`: its values follow name, type, label, flags.
const FbxRecord* find_prop(const FbxRecord& obj, std::string_view name) {
  if (const FbxRecord* p70 = obj.child("Properties70"))
    for (const FbxRecord& p : p70->children)
      if (p.name == "P" && !p.props.empty() && p.props[0].s == name) return &p;
  return nullptr;
}

double prop_number(const FbxRecord& obj, std::string_view name, double fallback) {
  const FbxRecord* p = find_prop(obj, name);
  return p && p->props.size() > 4 && !p->props[4].is_string ? p->props[4].d : fallback;
}

std::int64_t prop_integer(const FbxRecord& obj, std::string_view name, std::int64_t fallback) {
  const FbxRecord* p = find_prop(obj, name);
  return p && p->props.size() > 4 && !p->props[4].is_string ? p->props[4].i : fallback;
}

Vector prop_vector(const FbxRecord& obj, std::string_view name, const Vector& fallback) {
  const FbxRecord* p = find_prop(obj, name);
  if (!p || p->props.size() < 7) return fallback;
  return {p->props[4].d, p->props[5].d, p->props[6].d};
}

// A model's transform within its parent: translation, rotation about its pivot between the pre-
// and post-rotations, scaling about its pivot, each with its offset.
Mat4 local_transform(const FbxRecord& model) {
  const Vector zero{0, 0, 0};
  const Vector rp = prop_vector(model, "RotationPivot", zero), sp = prop_vector(model, "ScalingPivot", zero);
  const int order = static_cast<int>(prop_integer(model, "RotationOrder", 0));
  Mat4 m = translation(prop_vector(model, "Lcl Translation", zero));
  for (const Mat4& step : {translation(prop_vector(model, "RotationOffset", zero)), translation(rp),
                           rotation(prop_vector(model, "PreRotation", zero)),
                           rotation(prop_vector(model, "Lcl Rotation", zero), order),
                           rotation(prop_vector(model, "PostRotation", zero), 0, true), translation(rp, -1),
                           translation(prop_vector(model, "ScalingOffset", zero)), translation(sp),
                           scaling(prop_vector(model, "Lcl Scaling", {1, 1, 1})), translation(sp, -1)})
    m = mat4_mul(m, step);
  return m;
}

// The transform of a model's geometry alone, which its children do not inherit.
Mat4 geometric_transform(const FbxRecord& model) {
  const Vector zero{0, 0, 0};
  return mat4_mul(translation(prop_vector(model, "GeometricTranslation", zero)),
              mat4_mul(rotation(prop_vector(model, "GeometricRotation", zero)),
                   scaling(prop_vector(model, "GeometricScaling", {1, 1, 1}))));
}

// The objects of the file by id and its connections in the file's order.
struct Scene {
  struct Link {
    std::int64_t child, parent;
    bool to_property;  // "OP": the child drives a property of the parent
  };
  std::unordered_map<std::int64_t, const FbxRecord*> objects;
  std::vector<Link> links;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> by_parent, by_child;  // link indices

  const FbxRecord* object(std::int64_t id) const {
    const auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second;
  }
  // The objects of record `kind` linked below `parent` (or above `child`), in connection order.
  template <class F>
  void each_child(std::int64_t parent, std::string_view kind, F&& f) const {
    if (const auto it = by_parent.find(parent); it != by_parent.end())
      for (std::size_t k : it->second)
        if (const FbxRecord* o = object(links[k].child); o && o->name == kind) f(links[k].child, *o, links[k]);
  }
  template <class F>
  void each_parent(std::int64_t child, std::string_view kind, F&& f) const {
    if (const auto it = by_child.find(child); it != by_child.end())
      for (std::size_t k : it->second)
        if (const FbxRecord* o = object(links[k].parent); o && o->name == kind) f(links[k].parent, *o, links[k]);
  }
};

Scene scene_of(const FbxRecord& root) {
  Scene s;
  if (const FbxRecord* objects = root.child("Objects"))
    for (const FbxRecord& o : objects->children)
      if (!o.props.empty() && !o.props[0].is_string) s.objects.emplace(o.props[0].i, &o);
  if (const FbxRecord* conns = root.child("Connections"))
    for (const FbxRecord& c : conns->children) {
      if (c.name != "C" || c.props.size() < 3 || c.props[1].is_string || c.props[2].is_string) continue;
      s.links.push_back({c.props[1].i, c.props[2].i, c.props[0].s == "OP"});
      s.by_parent[c.props[2].i].push_back(s.links.size() - 1);
      s.by_child[c.props[1].i].push_back(s.links.size() - 1);
    }
  return s;
}

// The file's axis system from its GlobalSettings, FBX's own defaults where it says nothing.
Axes axes_of(const FbxRecord& root) {
  Axes axes;
  const FbxRecord* gs = root.child("GlobalSettings");
  if (!gs) gs = &root;  // no settings: every property takes its default below
  const double unit = prop_number(*gs, "UnitScaleFactor", 1);
  if (unit > 0 && std::isfinite(unit)) axes.unit = unit;
  auto get = [&](const char* key, std::int64_t fallback) {
    const std::int64_t v = prop_integer(*gs, key, fallback);
    return v < -8 || v > 8 ? 99 : static_cast<int>(v);
  };
  return checked(axes, {axes.unit, get("UpAxis", 1), get("UpAxisSign", 1), get("FrontAxis", 2),
                        get("FrontAxisSign", 1), get("CoordAxis", 0), get("CoordAxisSign", 1)});
}

// A layer element of a geometry (normals, UVs, material indices): its values and how they map
// onto the corners; unusable (`data` null) when it is absent or does not cover the geometry.
struct LayerMap {
  enum Mapping { ByCorner, ByVertex, ByPolygon, AllSame };
  const std::vector<float>* data = nullptr;
  const std::vector<std::int32_t>* ints = nullptr;  // the values themselves, for material indices
  const std::vector<std::int32_t>* index = nullptr;
  Mapping mapping = ByCorner;
  // What `data`, `ints` and `index` show, decoded from the file for this layer.
  std::unique_ptr<std::vector<float>> own_data;
  std::unique_ptr<std::vector<std::int32_t>> own_ints, own_index;

  std::size_t at(std::size_t corner, std::size_t polygon, std::size_t vertex) const {
    const std::size_t i = mapping == ByCorner ? corner : mapping == ByVertex ? vertex : mapping == ByPolygon ? polygon : 0;
    return index ? static_cast<std::size_t>((*index)[i]) : i;
  }
};

// What the first `element` of a geometry would decode: its values in `values` (`width` to an entry;
// 0: integers) and their indices in `indices`, and the most each may hold by its mapping over
// `corners`, `vertices` and `polygons` (an entry for each place it maps to; a direct array behind an
// index, one for each corner at most). No `values` where the layer cannot be used.
struct LayerPlan {
  LayerMap::Mapping mapping = LayerMap::ByCorner;
  const FbxRecord* values = nullptr;
  const FbxRecord* index = nullptr;
  std::size_t needed = 0;
  std::uint64_t values_room = 0;
};

LayerPlan plan_layer(const FbxRecord& geom, std::string_view element, std::string_view values, std::string_view indices,
                     std::size_t width, std::size_t corners, std::size_t vertices, std::size_t polygons) {
  LayerPlan p;
  const FbxRecord* e = geom.child(element);
  if (!e) return {};
  const FbxRecord* mi = e->child("MappingInformationType");
  const FbxRecord* ri = e->child("ReferenceInformationType");
  const std::string_view mapping = mi && !mi->props.empty() ? std::string_view(mi->props[0].s) : "";
  const std::string_view reference = ri && !ri->props.empty() ? std::string_view(ri->props[0].s) : "Direct";
  p.needed = corners;
  if (mapping == "ByVertice" || mapping == "ByVertex") p.mapping = LayerMap::ByVertex, p.needed = vertices;
  else if (mapping == "ByPolygon") p.mapping = LayerMap::ByPolygon, p.needed = polygons;
  else if (mapping == "AllSame") p.mapping = LayerMap::AllSame, p.needed = 1;
  else if (mapping != "ByPolygonVertex") return {};
  // Material layers hold their indices themselves, whatever their reference says.
  const bool indexed = !indices.empty() && (reference == "IndexToDirect" || reference == "Index");
  if (!indexed && !indices.empty() && reference != "Direct") return {};
  if (indexed && !(p.index = e->child(indices))) return {};
  p.values = e->child(values);
  p.values_room = std::uint64_t{indexed ? std::max(p.needed, corners) : p.needed} * std::max<std::size_t>(width, 1);
  return p;
}

// Arrays worth a thread of their own.
constexpr std::uint64_t AHEAD_VALUES = std::uint64_t{1} << 16;

// Starts decoding the arrays of the geometry's normals and UVs that map by corner or by vertex
// (what they may hold known from the counts alone), each on a thread of its own, so that a mesh's
// large arrays inflate side by side.
void decode_layers_ahead(const FbxRecord& geom, std::size_t corners, std::size_t vertices) {
  for (const auto& [element, values, indices, width] : {std::tuple{"LayerElementNormal", "Normals", "NormalsIndex", 3},
                                                        std::tuple{"LayerElementUV", "UV", "UVIndex", 2}}) {
    const LayerPlan p = plan_layer(geom, element, values, indices, width, corners, vertices, 0);
    if (!p.values || (p.mapping != LayerMap::ByCorner && p.mapping != LayerMap::ByVertex)) continue;
    if (p.values->values() >= AHEAD_VALUES) p.values->decode_ahead(FbxValues::Floats, p.values_room);
    if (p.index && p.index->values() >= AHEAD_VALUES) p.index->decode_ahead(FbxValues::Ints, p.needed);
  }
}

// The first `element` of the geometry (plan_layer), checked to cover the geometry. Its arrays are
// decoded only for a mapping it can use, each held to what its mapping allows: a larger claim
// refuses the file before anything is inflated for it.
LayerMap layer_of(const FbxRecord& geom, std::string_view element, std::string_view values, std::string_view indices,
                  std::size_t width, std::size_t corners, std::size_t vertices, std::size_t polygons) {
  const LayerPlan p = plan_layer(geom, element, values, indices, width, corners, vertices, polygons);
  if (!p.values) return {};
  LayerMap l;
  l.mapping = p.mapping;
  if (width) {
    l.own_data = std::make_unique<std::vector<float>>(p.values->floats(p.values_room));
  } else {
    l.own_ints = std::make_unique<std::vector<std::int32_t>>(p.values->ints(p.values_room));
  }
  const std::size_t entries = (width ? l.own_data->size() : l.own_ints->size()) / std::max<std::size_t>(width, 1);
  if (p.index) {
    l.own_index = std::make_unique<std::vector<std::int32_t>>(p.index->ints(p.needed));
    const std::vector<std::int32_t>& index = *l.own_index;
    if (index.size() < p.needed) return {};
    for (std::size_t k = 0; k < p.needed; ++k)
      if (index[k] < 0 || static_cast<std::size_t>(index[k]) >= entries) return {};
    l.index = l.own_index.get();
  } else if (entries < p.needed) {
    return {};
  }
  static const std::vector<float> no_floats;
  static const std::vector<std::int32_t> no_ints;
  l.data = l.own_data ? l.own_data.get() : &no_floats;
  l.ints = l.own_ints ? l.own_ints.get() : &no_ints;
  return l;
}

// The materials of the file as the editor's list: each model's in connection order, then one
// default for polygons that name none.
struct MaterialList {
  std::vector<std::string>& names;
  std::unordered_map<const FbxRecord*, int> index;
  int fallback = -1;

  int of(const FbxRecord& m) {
    const auto [it, added] = index.emplace(&m, static_cast<int>(names.size()));
    if (added) {
      const std::string name = object_name(m);
      names.push_back(name.empty() ? "Material" : name);
    }
    return it->second;
  }
  int none() {
    if (fallback < 0) fallback = static_cast<int>(names.size()), names.push_back("DefaultMaterial");
    return fallback;
  }
};

// What the file's meshes have added up to, held to MAX_IMPORT_VERTICES and MAX_IMPORT_INDICES: a
// geometry shown by many models is read out for each. So are the file vertices and the polygon
// corners gone through (to the vertex cap and the FBX corner cap), so that vertices no polygon uses
// and polygons too small for a triangle are not read out for free either.
struct Totals {
  std::size_t vertices = 0, corners = 0, file_vertices = 0, polygon_corners = 0;
};

[[noreturn]] void too_large() {
  throw EditorError("FBX file has more than " + std::to_string(MAX_IMPORT_VERTICES) + " vertices or " +
                    std::to_string(MAX_IMPORT_INDICES) + " triangle corners");
}

// Real meshes give a vertex a few distinct corners (a normal and UV each), one per face at most.
constexpr int MAX_JOIN_LOOKS = 32;

// One geometry into `rm`, placed by `m` (the file's frame) and turned into the editor's: its
// polygons fanned into triangles, one section per material in the order polygons first use them,
// each section's vertices joined by (file vertex, normal, UV) in the order its corners first use them.
void add_geometry(ReadMesh& rm, const FbxRecord& geom, const Mat4& m, const Axes& axes, const std::vector<int>& slots,
                  MaterialList& mats, Totals& totals, bool& normals_ok, bool& uvs_ok) {
  const FbxRecord* vr = geom.child("Vertices");
  const FbxRecord* pr = geom.child("PolygonVertexIndex");
  if (!vr || !pr) return;
  // Each array is held to what the caps leave before anything is inflated for it.
  const std::uint64_t vertices_left = MAX_IMPORT_VERTICES - totals.file_vertices;
  const std::uint64_t corners_left = fbx_caps().corners - std::min<std::uint64_t>(totals.polygon_corners, fbx_caps().corners);
  if (vr->values() / 3 > vertices_left) too_large();
  if (pr->values() > corners_left)
    throw EditorError("its polygons have more than " + std::to_string(fbx_caps().corners) + " corners");
  // The mesh's large arrays inflate side by side while this thread decodes its corners.
  if (vr->values() >= AHEAD_VALUES) vr->decode_ahead(FbxValues::Reals, 3 * vertices_left + 2);
  decode_layers_ahead(geom, pr->values(), vr->values() / 3);
  const std::vector<std::int32_t> pvi = pr->ints(corners_left);
  const std::vector<double> pos = vr->reals(3 * vertices_left + 2);
  const std::size_t nv = pos.size() / 3, corners = pvi.size();
  totals.file_vertices += nv;
  totals.polygon_corners += corners;
  // Polygons: a negative index (~vertex) closes one; an unclosed last one ends with the array.
  std::vector<std::uint32_t> starts{0};
  for (std::size_t k = 0; k < corners; ++k) {
    const std::int64_t v = pvi[k] < 0 ? ~std::int64_t{pvi[k]} : pvi[k];
    if (static_cast<std::uint64_t>(v) >= nv)
      throw EditorError("a polygon of geometry " + object_name(geom) + " names vertex " + std::to_string(v) + " of " +
                        std::to_string(nv));
    if (pvi[k] < 0 || k + 1 == corners) starts.push_back(static_cast<std::uint32_t>(k + 1));
  }
  const std::size_t polygons = starts.size() - 1;
  const LayerMap normals = layer_of(geom, "LayerElementNormal", "Normals", "NormalsIndex", 3, corners, nv, polygons);
  const LayerMap uvs = layer_of(geom, "LayerElementUV", "UV", "UVIndex", 2, corners, nv, polygons);
  const LayerMap materials = layer_of(geom, "LayerElementMaterial", "Materials", "", 0, corners, nv, polygons);
  // Normals and UVs only where every geometry of the mesh so far has them.
  const std::size_t base = rm.lod.positions.size();
  const bool use_normals = normals.data && rm.lod.normals.size() == base;
  const bool use_uvs = uvs.data && rm.lod.uvs.size() == base;
  normals_ok = normals_ok && use_normals;
  uvs_ok = uvs_ok && use_uvs;

  // Each polygon's section, sections in the order polygons first use their material.
  std::vector<int> section_material;
  std::unordered_map<int, std::uint32_t> section_index;
  auto section_of = [&](std::size_t p) {
    const std::int64_t slot = materials.ints ? (*materials.ints)[materials.at(starts[p], p, 0)] : 0;
    const int mat = slot >= 0 && static_cast<std::size_t>(slot) < slots.size() ? slots[static_cast<std::size_t>(slot)]
                                                                                 : mats.none();
    const auto [it, added] = section_index.emplace(mat, static_cast<std::uint32_t>(section_material.size()));
    if (added) section_material.push_back(mat);
    return it->second;
  };
  std::size_t triangles = 0;
  for (std::size_t p = 0; p < polygons; ++p) {
    const std::size_t n = starts[p + 1] - starts[p];
    triangles += n >= 3 ? n - 2 : 0;
    section_of(p);
  }
  if (triangles * 3 > MAX_IMPORT_INDICES - totals.corners) too_large();
  totals.corners += triangles * 3;

  const std::array<double, 9> axis = axes.to_editor();
  const std::array<double, 9> m3 = {m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]};
  const std::array<double, 9> nm = normal_matrix(m3);
  auto apply = [](const std::array<double, 9>& a, double x, double y, double z) {
    return Vector{a[0] * x + a[1] * y + a[2] * z, a[3] * x + a[4] * y + a[5] * z, a[6] * x + a[7] * y + a[8] * z};
  };
  const double det = m3[0] * (m3[4] * m3[8] - m3[5] * m3[7]) - m3[1] * (m3[3] * m3[8] - m3[5] * m3[6]) +
                     m3[2] * (m3[3] * m3[7] - m3[4] * m3[6]);
  const double axis_det = axis[0] * (axis[4] * axis[8] - axis[5] * axis[7]) - axis[1] * (axis[3] * axis[8] - axis[5] * axis[6]) +
                          axis[2] * (axis[3] * axis[7] - axis[4] * axis[6]);
  // FBX is right-handed, the editor left-handed: the axis map mirrors, and so triangles turn the
  // other way round, unless the model's own transform mirrors them back.
  const bool turn = det * axis_det < 0;

  // Polygons grouped by section, in their order within each; as they are when there is one section.
  std::vector<std::uint32_t> order, first{0, static_cast<std::uint32_t>(polygons)};
  if (section_material.size() > 1) {
    std::vector<std::uint32_t> of(polygons);
    first.assign(section_material.size() + 1, 0);
    for (std::size_t p = 0; p < polygons; ++p) ++first[(of[p] = section_of(p)) + 1];
    for (std::size_t s = 1; s < first.size(); ++s) first[s] += first[s - 1];
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    order.resize(polygons);
    for (std::size_t p = 0; p < polygons; ++p) order[next[of[p]]++] = static_cast<std::uint32_t>(p);
  }
  // The vertices made from each file vertex, newest first: `made[vi]` is the last one + 1 (0: none),
  // `before[v - base]` the one made from the same file vertex before v + 1. Sections do not share
  // vertices, so a search stops at the first vertex of an earlier section, and it looks at no more
  // than MAX_JOIN_LOOKS of them: a corner of a file vertex with more distinct corners than that may
  // make a vertex twice, and a hostile file costs no more than that per corner.
  std::vector<std::uint32_t> made(nv, 0), before;
  std::vector<std::uint32_t> corner_vertex;
  for (std::size_t s = 0; s < section_material.size(); ++s) {
    MeshSection sec;
    sec.material_index = section_material[s];
    if (section_material.size() == 1) sec.indices.reserve(triangles * 3);
    const std::size_t section_base = rm.lod.positions.size();
    for (std::size_t q = first[s]; q < first[s + 1]; ++q) {
      const std::size_t p = order.empty() ? q : order[q];
      corner_vertex.clear();
      for (std::size_t k = starts[p]; k < starts[p + 1]; ++k) {
        const auto vi = static_cast<std::uint32_t>(pvi[k] < 0 ? ~pvi[k] : pvi[k]);
        // Corners are joined by their normals and UVs as the mesh keeps them: Blender writes one of
        // each a corner, alike ones apart in their last bits.
        Vector n;
        std::array<float, 2> uv{};
        if (use_normals) {
          const std::size_t i = normals.at(k, p, vi) * 3;
          const Vector t = apply(nm, (*normals.data)[i], (*normals.data)[i + 1], (*normals.data)[i + 2]);
          n = apply(axis, t.x, t.y, t.z).normal();
        }
        if (use_uvs) {
          const std::size_t i = uvs.at(k, p, vi) * 2;
          // FBX counts V from the bottom of the image, the editor (and glTF) from the top.
          uv = {(*uvs.data)[i], 1 - (*uvs.data)[i + 1]};
        }
        std::uint32_t vertex = made[vi];
        for (int looked = 0; vertex != 0; vertex = before[vertex - 1 - base], ++looked) {
          if (vertex - 1 < section_base || looked == MAX_JOIN_LOOKS) {
            vertex = 0;
            break;
          }
          if ((!use_normals || rm.lod.normals[vertex - 1] == n) && (!use_uvs || rm.lod.uvs[vertex - 1] == uv)) break;
        }
        if (vertex == 0) {
          if (rm.lod.positions.size() >= MAX_IMPORT_VERTICES - totals.vertices) too_large();
          const Vector p3 = apply(m3, pos[3 * vi], pos[3 * vi + 1], pos[3 * vi + 2]) + Vector{m[12], m[13], m[14]};
          rm.lod.positions.push_back(apply(axis, p3.x, p3.y, p3.z) * axes.unit);
          if (use_normals) rm.lod.normals.push_back(n);
          if (use_uvs) rm.lod.uvs.push_back(uv);
          before.push_back(made[vi]);
          vertex = made[vi] = static_cast<std::uint32_t>(rm.lod.positions.size());
        }
        corner_vertex.push_back(vertex - 1);
      }
      for (std::size_t c = 1; c + 1 < corner_vertex.size(); ++c)
        sec.indices.insert(sec.indices.end(), {corner_vertex[0], corner_vertex[turn ? c + 1 : c], corner_vertex[turn ? c : c + 1]});
    }
    rm.lod.sections.push_back(std::move(sec));
  }
}

// Every model from the roots down, parents first and children in connection order, each model
// at most once: the meshes of the models that show geometry, their bones, the file's clips.
ReadFile read_records(const FbxRecord& root) {
  const Scene scene = scene_of(root);
  const Axes axes = axes_of(root);
  ReadFile out;
  MaterialList mats{out.materials, {}};
  Totals totals;
  std::vector<std::pair<std::int64_t, Mat4>> todo;
  std::vector<std::int64_t> roots;
  scene.each_child(0, "Model", [&](std::int64_t id, const FbxRecord&, const Scene::Link&) { roots.push_back(id); });
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) todo.emplace_back(*it, mat4_identity());
  std::unordered_set<std::int64_t> seen;
  while (!todo.empty()) {
    const auto [id, parent] = todo.back();
    todo.pop_back();
    if (!seen.insert(id).second) continue;
    const FbxRecord& model = *scene.object(id);
    const Mat4 world = mat4_mul(parent, local_transform(model));
    std::vector<int> slots;
    scene.each_child(id, "Material", [&](std::int64_t, const FbxRecord& m, const Scene::Link&) { slots.push_back(mats.of(m)); });
    ReadMesh rm;
    rm.name = object_name(model);
    bool normals_ok = true, uvs_ok = true;
    const Mat4 placed = mat4_mul(world, geometric_transform(model));
    scene.each_child(id, "Geometry", [&](std::int64_t gid, const FbxRecord& geom, const Scene::Link&) {
      if (sub_class(geom) != "Mesh") return;
      if (rm.name.empty()) rm.name = object_name(geom);
      add_geometry(rm, geom, placed, axes, slots, mats, totals, normals_ok, uvs_ok);
      // The bones that skin it: the models of its skin's clusters that weigh some vertex.
      scene.each_child(gid, "Deformer", [&](std::int64_t skin, const FbxRecord& s, const Scene::Link&) {
        if (sub_class(s) != "Skin") return;
        scene.each_child(skin, "Deformer", [&](std::int64_t cluster, const FbxRecord& c, const Scene::Link&) {
          const FbxRecord* weights = c.child("Indexes");
          if (sub_class(c) != "Cluster" || !weights || weights->values() == 0) return;
          scene.each_child(cluster, "Model", [&](std::int64_t, const FbxRecord& bone, const Scene::Link&) {
            const std::string name = object_name(bone);
            if (std::find(rm.bones.begin(), rm.bones.end(), name) == rm.bones.end()) rm.bones.push_back(name);
          });
        });
      });
    });
    totals.vertices += rm.lod.positions.size();
    if (!normals_ok) rm.lod.normals.clear();
    if (!uvs_ok) rm.lod.uvs.clear();
    if (!rm.lod.sections.empty()) out.meshes.push_back(std::move(rm));
    std::vector<std::int64_t> children;
    scene.each_child(id, "Model", [&](std::int64_t child, const FbxRecord&, const Scene::Link& l) {
      if (!l.to_property) children.push_back(child);
    });
    for (auto it = children.rbegin(); it != children.rend(); ++it) todo.emplace_back(*it, world);
  }
  // Clips: each stack of the file that animates some model; its tracks are the models it animates,
  // its length the stack's own span (FBX time counts 46186158000 ticks a second).
  if (const FbxRecord* objects = root.child("Objects"))
    for (const FbxRecord& stack : objects->children) {
      if (stack.name != "AnimationStack" || stack.props.empty()) continue;
      std::unordered_set<std::int64_t> animated;
      scene.each_child(stack.props[0].i, "AnimationLayer", [&](std::int64_t layer, const FbxRecord&, const Scene::Link&) {
        scene.each_child(layer, "AnimationCurveNode", [&](std::int64_t node, const FbxRecord&, const Scene::Link&) {
          scene.each_parent(node, "Model", [&](std::int64_t target, const FbxRecord&, const Scene::Link& l) {
            if (l.to_property) animated.insert(target);
          });
        });
      });
      if (animated.empty()) continue;
      double start = static_cast<double>(prop_integer(stack, "LocalStart", 0));
      double stop = static_cast<double>(prop_integer(stack, "LocalStop", 0));
      if (start == 0 && stop == 0) {
        start = static_cast<double>(prop_integer(stack, "ReferenceStart", 0));
        stop = static_cast<double>(prop_integer(stack, "ReferenceStop", 0));
      }
      ReadAnim ra;
      ra.name = object_name(stack);
      if (ra.name.empty()) ra.name = "Animation_" + std::to_string(out.animations.size());
      const double length = (stop - start) / 46186158000.0;
      ra.length = length > 0 && std::isfinite(length) ? length : 0.0;
      ra.tracks = static_cast<int>(animated.size());
      out.animations.push_back(std::move(ra));
    }
  return out;
}

ReadFile read_fbx(const std::string& path) {
  const std::unique_ptr<const FbxFile> file = read_fbx_records(path);
  ReadFile out = read_records(file->root());
  out.source = file->source();
  return out;
}

}  // namespace

ReadFile read_fbx_file(const std::string& path) {
  // The import's one edge: whatever the file makes the reader raise is the file's fault and is
  // reported as such, naming it.
  const std::string name = std::filesystem::path(path).filename().string();
  try {
    return read_fbx(path);
  } catch (const std::bad_alloc&) {
    throw EditorError("cannot read " + name + ": it needs more memory than there is");
  } catch (const std::exception& e) {
    throw EditorError("cannot read " + name + ": " + e.what());
  }
}

}  // namespace unreal
