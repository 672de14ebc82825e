#include <algorithm>
#include <bit>
#include <array>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "headless/fbx_records.hpp"
#include "headless/mesh_read.hpp"
#include "headless/object.hpp"
#include "headless/polygon_fill.hpp"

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

// The objects of the file by id and its connections, each indexed once, both ways (but a model's
// material slots, which Blender 3.4 and 4.5 connect once per slot a material fills: the polygons
// number their materials by those connections). Ids come from the file, so they are looked up in
// sorted arrays, never hashed: a hostile file cannot make a lookup cost more than its logarithm.
struct Scene {
  struct Link {
    std::int64_t child, parent;
    bool to_property;  // "OP": the child drives a property of the parent
    const FbxRecord *child_object, *parent_object;  // null when the file has no object of that id
  };
  std::vector<std::pair<std::int64_t, const FbxRecord*>> objects;  // by id, the first of each id
  std::vector<Link> links;  // in the file's order, each once but a model's material slots
  std::vector<std::uint32_t> by_parent, by_child;  // link indices by parent (child), then file order

  // The object's position in `objects`, or objects.size() when the file has none of that id.
  std::size_t ordinal(std::int64_t id) const {
    const auto it = std::lower_bound(objects.begin(), objects.end(), id, [](const auto& o, std::int64_t v) { return o.first < v; });
    return it != objects.end() && it->first == id ? static_cast<std::size_t>(it - objects.begin()) : objects.size();
  }
  const FbxRecord* object(std::int64_t id) const {
    const std::size_t k = ordinal(id);
    return k < objects.size() ? objects[k].second : nullptr;
  }
  // The objects of record `kind` linked below `parent` (or above `child`), in connection order.
  template <class F>
  void each_child(std::int64_t parent, std::string_view kind, F&& f) const {
    const auto [from, to] = range(by_parent, parent, &Link::parent);
    for (auto it = from; it != to; ++it)
      if (const Link& l = links[*it]; l.child_object && l.child_object->name == kind) f(l.child, *l.child_object, l);
  }
  template <class F>
  void each_parent(std::int64_t child, std::string_view kind, F&& f) const {
    const auto [from, to] = range(by_child, child, &Link::child);
    for (auto it = from; it != to; ++it)
      if (const Link& l = links[*it]; l.parent_object && l.parent_object->name == kind) f(l.parent, *l.parent_object, l);
  }

 private:
  std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator> range(
      const std::vector<std::uint32_t>& index, std::int64_t id, std::int64_t Link::*end) const {
    const auto from = std::lower_bound(index.begin(), index.end(), id, [&](std::uint32_t k, std::int64_t v) { return links[k].*end < v; });
    const auto to = std::upper_bound(from, index.end(), id, [&](std::int64_t v, std::uint32_t k) { return v < links[k].*end; });
    return {from, to};
  }
};

Scene scene_of(const FbxRecord& root) {
  Scene s;
  if (const FbxRecord* objects = root.child("Objects"))
    for (const FbxRecord& o : objects->children)
      if (!o.props.empty() && !o.props[0].is_string) s.objects.emplace_back(o.props[0].i, &o);
  // Stable: of records sharing an id, the file's first is the object.
  std::stable_sort(s.objects.begin(), s.objects.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  s.objects.erase(std::unique(s.objects.begin(), s.objects.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                  s.objects.end());
  std::vector<Scene::Link> all;
  if (const FbxRecord* conns = root.child("Connections"))
    for (const FbxRecord& c : conns->children) {
      if (c.name != "C" || c.props.size() < 3 || c.props[1].is_string || c.props[2].is_string) continue;
      all.push_back({c.props[1].i, c.props[2].i, c.props[0].s == "OP", nullptr, nullptr});
    }
  // A connection the file repeats counts once, where it first stands; a material connected to a
  // model again fills another slot.
  std::vector<std::uint32_t> order(all.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  const auto key = [&](std::uint32_t k) { return std::tuple(all[k].child, all[k].parent, all[k].to_property); };
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::vector<char> repeated(all.size(), 0);
  for (std::size_t k = 1; k < order.size(); ++k)
    if (key(order[k]) == key(order[k - 1])) repeated[order[k]] = 1;
  for (std::size_t k = 0; k < all.size(); ++k) {
    all[k].child_object = s.object(all[k].child);
    all[k].parent_object = s.object(all[k].parent);
    const bool slot = !all[k].to_property && all[k].child_object && all[k].child_object->name == "Material" &&
                      all[k].parent_object && all[k].parent_object->name == "Model";
    if (!repeated[k] || slot) s.links.push_back(all[k]);
  }
  s.by_parent.resize(s.links.size());
  for (std::uint32_t k = 0; k < s.by_parent.size(); ++k) s.by_parent[k] = k;
  s.by_child = s.by_parent;
  std::stable_sort(s.by_parent.begin(), s.by_parent.end(), [&](std::uint32_t a, std::uint32_t b) { return s.links[a].parent < s.links[b].parent; });
  std::stable_sort(s.by_child.begin(), s.by_child.end(), [&](std::uint32_t a, std::uint32_t b) { return s.links[a].child < s.links[b].child; });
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

// A layer element of a geometry (normals, UVs, material indices): its values and how they map onto
// the corners. The first `covered` entries of the mapping have a value, directly or through `index`;
// a corner past them, or whose index names no value (-1: none), has none.
struct LayerMap {
  enum Mapping { ByCorner, ByVertex, ByPolygon, AllSame };
  static constexpr std::size_t NONE = ~std::size_t{0};
  static constexpr std::uint32_t NO_ENTRY = ~std::uint32_t{0};  // NONE, as a vertex keeps it
  // The layer's values decoded from the file, and their indices when it has them.
  FbxBuffer<float> data;
  FbxBuffer<std::int32_t> ints;  // the values themselves, for material indices
  FbxBuffer<std::int32_t> index;
  Mapping mapping = ByCorner;
  std::size_t covered = 0, entries = 0;
  bool usable = false;

  // The entry that holds the corner's value, or NONE.
  std::size_t at(std::size_t corner, std::size_t polygon, std::size_t vertex) const {
    const std::size_t i = mapping == ByCorner ? corner : mapping == ByVertex ? vertex : mapping == ByPolygon ? polygon : 0;
    if (i >= covered) return NONE;
    if (!has_index) return i;
    const std::int32_t x = index[i];
    return x >= 0 && static_cast<std::size_t>(x) < entries ? static_cast<std::size_t>(x) : NONE;
  }
  bool has_index = false;

  // The normal or UV (V from the top: FBX counts it from the bottom) of an entry; a corner without
  // a UV gets (0, 0).
  std::array<float, 3> normal(std::uint32_t i) const {
    return {data[3 * std::size_t{i}], data[3 * std::size_t{i} + 1], data[3 * std::size_t{i} + 2]};
  }
  std::array<float, 2> uv(std::uint32_t i) const {
    return i == NO_ENTRY ? std::array<float, 2>{} : std::array<float, 2>{data[2 * std::size_t{i}], 1 - data[2 * std::size_t{i} + 1]};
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

// The corners looked at for a polygon that covers something before a geometry's layers are started
// beside its corner list; looked at only in corner lists of LEADING_LOOK_CORNERS or more, where a
// layer mapped by corner (at most a normal, 3 values, a corner) can start on a thread at all. A
// smaller list's layers start once it is decoded whole: another pass through a zlib stream cost a
// scene of many small objects about a tenth of its import.
constexpr std::size_t LEADING_CORNERS = 4096;
constexpr std::uint64_t LEADING_LOOK_CORNERS = AHEAD_VALUES / 3;

// The file vertex a polygon corner names: a negative index (~vertex) closes a polygon.
std::uint32_t vertex_named(std::int32_t x) { return static_cast<std::uint32_t>(x ^ (x >> 31)); }

// Whether the polygon of the `n` corners at `c` names three different vertices: one that does not
// covers nothing, whatever its layers hold.
bool names_three_vertices(const std::int32_t* c, std::size_t n) {
  const std::uint32_t a = n ? vertex_named(c[0]) : 0;
  std::uint32_t second = a;
  for (std::size_t k = 1; k < n; ++k)
    if (const std::uint32_t v = vertex_named(c[k]); v != a && v != second) {
      if (second != a) return true;
      second = v;
    }
  return false;
}

// Whether one of the polygons wholly among `leading`, the first corners of a corner list of
// `corners`, names three different vertices.
bool first_polygons_cover(const std::vector<std::int32_t>& leading, std::uint64_t corners) {
  for (std::size_t k = 0, first = 0; k < leading.size(); ++k)
    if (leading[k] < 0 || k + 1 == corners) {
      if (names_three_vertices(leading.data() + first, k + 1 - first)) return true;
      first = k + 1;
    }
  return false;
}

// The first `element` of the geometry (plan_layer), mapped onto `corners`, `vertices` and
// `polygons`. Its arrays are decoded only for a mapping it can use, each held to what its mapping
// allows: a larger claim refuses the file before anything is inflated for it. Unless `partial`, it
// is usable only when every corner has a value.
LayerMap layer_of(const FbxRecord& geom, std::string_view element, std::string_view values, std::string_view indices,
                  std::size_t width, std::size_t corners, std::size_t vertices, std::size_t polygons, bool partial) {
  LayerMap l;
  const LayerPlan p = plan_layer(geom, element, values, indices, width, corners, vertices, polygons);
  if (!p.values) return l;
  l.mapping = p.mapping;
  const std::size_t needed = p.needed;
  if (width) l.data = p.values->floats(p.values_room);
  else l.ints = p.values->ints(p.values_room);
  l.entries = (width ? l.data.size() : l.ints.size()) / std::max<std::size_t>(width, 1);
  if (p.index) {
    l.index = p.index->ints(needed);
    const FbxBuffer<std::int32_t>& index = l.index;
    l.has_index = true;
    l.covered = std::min(index.size(), needed);
    if (!partial) {
      if (l.covered < needed) return l;
      for (std::size_t k = 0; k < needed; ++k)
        if (index[k] < 0 || static_cast<std::size_t>(index[k]) >= l.entries) return l;
    }
  } else {
    l.covered = std::min(l.entries, needed);
    if (!partial && l.covered < needed) return l;
  }
  l.usable = true;
  return l;
}

// The materials of the file as the editor's list: those the polygons of each model use, each once in
// the order of the model's material slots (Blender's slot order, whichever face comes first), then
// one default for polygons that name none. A model's sections name its materials by `use` while it
// is placed; `number` then gives them their places in the list, and the sections that order.
struct MaterialList {
  std::vector<std::string>& names;
  std::unordered_map<const FbxRecord*, int> index;
  int fallback = -1;
  std::vector<const FbxRecord*> used;  // of the model being placed; null: none
  std::unordered_map<const FbxRecord*, int> used_at;

  int use(const FbxRecord* m) {
    const auto [it, added] = used_at.emplace(m, static_cast<int>(used.size()));
    if (added) used.push_back(m);
    return it->second;
  }
  void number(MeshLod& lod, const std::vector<const FbxRecord*>& slots) {
    std::vector<int> at(used.size(), -1);
    for (const FbxRecord* m : slots)
      if (const auto it = used_at.find(m); it != used_at.end() && at[static_cast<std::size_t>(it->second)] < 0)
        at[static_cast<std::size_t>(it->second)] = of(*m);
    for (int& a : at)
      if (a < 0) a = none();
    for (MeshSection& sec : lod.sections) sec.material_index = at[static_cast<std::size_t>(sec.material_index)];
    std::stable_sort(lod.sections.begin(), lod.sections.end(),
                     [](const MeshSection& a, const MeshSection& b) { return a.material_index < b.material_index; });
    used.clear();
    used_at.clear();
  }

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
// and polygons too small for a triangle are not read out for free either. The bones the meshes name
// and the steps of the animation walk add up too (MAX_FBX_BONES, MAX_FBX_ANIMATION_STEPS).
struct Totals {
  std::size_t vertices = 0, corners = 0, file_vertices = 0, polygon_corners = 0, bones = 0, animation_steps = 0;
};

[[noreturn]] void too_large() {
  throw EditorError("FBX file has more than " + std::to_string(MAX_IMPORT_VERTICES) + " vertices or " +
                    std::to_string(MAX_IMPORT_INDICES) + " triangle corners");
}

// A geometry of `file_vertices` vertices and `corners` polygon corners read out once more: refused
// past the caps (counted when `count`).
void claim(Totals& totals, std::size_t file_vertices, std::size_t corners, bool count) {
  if (file_vertices > MAX_IMPORT_VERTICES - totals.file_vertices) too_large();
  if (corners > fbx_caps().corners - std::min<std::uint64_t>(totals.polygon_corners, fbx_caps().corners))
    throw EditorError("its polygons have more than " + std::to_string(fbx_caps().corners) + " corners");
  if (count) totals.file_vertices += file_vertices, totals.polygon_corners += corners;
}

// Room for `n` more elements in `v`, the new room offered as huge pages: the arrays a large mesh is
// built in. The room at least doubles when it grows, so that a mesh of many geometries is not
// copied once per geometry.
template <class T>
void reserve_more(std::vector<T>& v, std::size_t n) {
  if (v.capacity() - v.size() >= n) return;
  v.reserve(std::max(v.size() + n, 2 * v.capacity()));
  offer_huge_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

// Real meshes give a vertex a few distinct corners (a normal and UV each), one per face at most.
constexpr int MAX_JOIN_LOOKS = 32;

// A geometry cut into triangles, its corners joined into vertices, all in the file's own frame and
// values: what each model that shows it places in its own way.
struct Built {
  std::size_t file_vertices = 0, corners = 0, triangle_corners = 0;
  // The file's own values: its vertices, and the entries of its normal and UV layers (LayerMap).
  FbxBuffer<double> file_points;
  LayerMap normal_layer, uv_layer;
  // Each vertex's file vertex and entries of those layers, when it has normals and UVs: the
  // values are read out as the geometry is placed, each into its final place.
  std::vector<std::uint32_t> from, normal_of, uv_of;
  bool has_normals = false, has_uvs = false;
  // The triangles of the polygons that name one material slot (-1: none), in the order polygons
  // first name it; groups share no vertex.
  struct Group {
    std::int64_t slot = -1;
    std::vector<std::uint32_t> indices;
  };
  std::vector<Group> groups;
};

// What building one geometry lends the next: buffers, the work filling the file's polygons may still do, and a
// table of the groups of material slots.
struct BuildWork {
  PolygonFill fill;
  std::vector<std::uint32_t> triangles, corner_vertex, group_of, group_stamp;
  std::uint32_t generation = 0;
  std::size_t slot_limit = 0;  // slots at or past it name no material of any model
};

// Where a layer's entry for a corner is found, its mapping resolved once for a whole geometry: the
// corner's place is the corner, its file vertex, its polygon or the first, picked by masks.
struct EntryOf {
  const std::int32_t* index = nullptr;  // none: the place is the entry
  std::size_t covered = 0, entries = 0;
  std::size_t by_corner = 0, by_vertex = 0, by_polygon = 0;

  explicit EntryOf(const LayerMap& l)
      : index(l.has_index ? l.index.data() : nullptr), covered(l.covered), entries(l.entries),
        by_corner(l.mapping == LayerMap::ByCorner ? ~std::size_t{0} : 0), by_vertex(l.mapping == LayerMap::ByVertex ? ~std::size_t{0} : 0),
        by_polygon(l.mapping == LayerMap::ByPolygon ? ~std::size_t{0} : 0) {}
  // LayerMap::at, as a vertex keeps it.
  std::uint32_t at(std::size_t corner, std::size_t polygon, std::size_t vertex) const {
    const std::size_t i = (corner & by_corner) | (vertex & by_vertex) | (polygon & by_polygon);
    if (i >= covered) return LayerMap::NO_ENTRY;
    if (!index) return static_cast<std::uint32_t>(i);
    const std::int32_t x = index[i];
    return x >= 0 && static_cast<std::size_t>(x) < entries ? static_cast<std::uint32_t>(x) : LayerMap::NO_ENTRY;
  }
};

// How corners are joined: by their entries where a layer is indexed (Blender writes each distinct
// normal and each (UV, vertex) once, so equal entries are equal values, and no value is read), else
// by the entries' values. Normals are left out where every corner of a file vertex has the same.
struct JoinBy {
  const LayerMap& normals;
  const LayerMap& uvs;
  bool by_normals, by_uvs, keyed_normals, keyed_uvs;

  JoinBy(const LayerMap& n, const LayerMap& u, bool with_normals, bool with_uvs)
      : normals(n), uvs(u), by_normals(with_normals), by_uvs(with_uvs), keyed_normals(with_normals && n.has_index),
        keyed_uvs(with_uvs && u.has_index) {}

  // Whether the vertex of entries (`vn`, `vu`) takes a corner of entries (`ni`, `ui`).
  bool same(std::uint32_t vn, std::uint32_t vu, std::uint32_t ni, std::uint32_t ui) const {
    return (!by_normals || vn == ni || (!keyed_normals && normals.normal(vn) == normals.normal(ni))) &&
           (!by_uvs || vu == ui || (!keyed_uvs && uvs.uv(vu) == uvs.uv(ui)));
  }
};

// The vertex (+ 1) made before from a corner's file vertex that the corner joins, else 0: `vertex`
// the newest made from it, `before` each vertex's predecessor, `takes(v)` whether vertex v takes the
// corner. The search stops at the first vertex below `group_base` (groups share no vertex) and
// looks at no more than MAX_JOIN_LOOKS of them: a corner of a file vertex with more distinct corners
// than that may make a vertex twice, and a hostile file costs no more than that per corner.
template <class Takes>
std::uint32_t joined_vertex(std::uint32_t vertex, const std::uint32_t* before, std::size_t group_base, Takes&& takes) {
  for (int looked = 0; vertex != 0; vertex = before[vertex - 1], ++looked) {
    if (vertex - 1 < group_base || looked == MAX_JOIN_LOOKS) return 0;
    if (takes(vertex - 1)) return vertex;
  }
  return 0;
}

// A geometry whose polygons are all triangles, of one material `slot` (-1: none): build_geometry's
// result without its lists of polygons and groups. A triangle whose corners repeat or lie in a line
// covers nothing and gives no triangle, as fill_polygon decides it; the others are kept as they
// run, their corners joined as build_geometry joins them.
void join_triangles(Built& b, const FbxBuffer<std::int32_t>& pvi, LayerMap& normals, LayerMap& uvs, std::int64_t slot) {
  const FbxBuffer<double>& pos = b.file_points;
  const std::size_t nv = b.file_vertices, corners = pvi.size();
  if (corners == 0) return;
  b.groups.push_back({slot, {}});
  std::vector<std::uint32_t>& out = b.groups[0].indices;
  reserve_more(out, corners);
  // The vertices made from each file vertex, newest first, as build_geometry keeps them; the
  // arrays of the vertices made are sized ahead (about one a file vertex, as build_geometry
  // reserves) and doubled when full, so that the loop keeps its pointers in registers.
  std::vector<std::uint32_t> made, before;
  reserve_more(made, nv);
  made.resize(nv, 0);
  const bool has_normals = b.has_normals, has_uvs = b.has_uvs;
  std::size_t count = 0, room = 0;
  std::uint32_t *before_p = nullptr, *from_p = nullptr, *normal_p = nullptr, *uv_p = nullptr;
  auto grow = [&](std::size_t n) {
    for (std::vector<std::uint32_t>* v : {&before, &b.from, &b.normal_of, &b.uv_of}) {
      if ((v == &b.normal_of && !has_normals) || (v == &b.uv_of && !has_uvs)) continue;
      reserve_more(*v, n - v->size());
      v->resize(n);
    }
    before_p = before.data(), from_p = b.from.data(), normal_p = b.normal_of.data(), uv_p = b.uv_of.data();
    room = n;
  };
  grow(std::max<std::size_t>(std::min({nv, corners, MAX_IMPORT_VERTICES}), 1));
  const EntryOf normal_at(normals), uv_at(uvs);
  // Normals mapped by vertex (Blender's smooth-shaded meshes) or one for all are the same for every
  // corner of a file vertex: they need no comparing, and are looked up only for a new vertex.
  const bool compare_normals = has_normals && normals.mapping != LayerMap::ByVertex && normals.mapping != LayerMap::AllSame;
  const JoinBy join(normals, uvs, compare_normals, has_uvs);
  std::uint32_t* const made_p = made.data();
  const std::int32_t* const corner_p = pvi.data();
  const double* const pos_p = pos.data();
  for (std::size_t c = 0, t = 0; c < corners; c += 3, ++t) {
    std::uint32_t vi[3];
    for (int k = 0; k < 3; ++k) vi[k] = static_cast<std::uint32_t>(corner_p[c + k] < 0 ? ~corner_p[c + k] : corner_p[c + k]);
    const double *q0 = pos_p + 3 * std::size_t{vi[0]}, *q1 = pos_p + 3 * std::size_t{vi[1]}, *q2 = pos_p + 3 * std::size_t{vi[2]};
    const Vector o{q0[0], q0[1], q0[2]};
    if ((Vector{q1[0], q1[1], q1[2]} - o).cross(Vector{q2[0], q2[1], q2[2]} - o) == Vector{}) continue;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t ni = compare_normals ? normal_at.at(c + k, t, vi[k]) : 0;
      const std::uint32_t ui = has_uvs ? uv_at.at(c + k, t, vi[k]) : LayerMap::NO_ENTRY;
      std::uint32_t vertex = joined_vertex(made_p[vi[k]], before_p, 0, [&](std::size_t v) {
        return join.same(compare_normals ? normal_p[v] : 0, has_uvs ? uv_p[v] : 0, ni, ui);
      });
      if (vertex == 0) {
        if (count >= MAX_IMPORT_VERTICES) too_large();
        if (count == room) grow(std::min({2 * room, corners, MAX_IMPORT_VERTICES}));
        from_p[count] = vi[k];
        if (has_normals) normal_p[count] = compare_normals ? ni : normal_at.at(c + k, t, vi[k]);
        if (has_uvs) uv_p[count] = ui;
        before_p[count] = made_p[vi[k]];
        vertex = made_p[vi[k]] = static_cast<std::uint32_t>(++count);
      }
      out.push_back(vertex - 1);
    }
  }
  b.from.resize(count);
  if (has_normals) b.normal_of.resize(count);
  if (has_uvs) b.uv_of.resize(count);
  b.triangle_corners = out.size();
  if (has_normals) b.normal_layer.data = std::move(normals.data);
  if (has_uvs) b.uv_layer.data = std::move(uvs.data);
  if (out.empty()) b.groups.clear();
}

// One geometry: its polygons cut into triangles inside their outlines (polygon_fill.hpp), grouped by
// the material slot they name, each group's vertices joined by (file vertex, normal, UV) in the
// order its corners first use them. A corner without a UV on a geometry with UVs gets (0, 0). A
// geometry of triangles only whose polygons all name one slot (Blender's exports of one material)
// is built by join_triangles: the same result, without the lists of polygons and groups.
Built build_geometry(const FbxRecord& geom, const Totals& totals, BuildWork& work) {
  Built b;
  const FbxRecord* vr = geom.child("Vertices");
  const FbxRecord* pr = geom.child("PolygonVertexIndex");
  if (!vr || !pr) return b;
  // Each array is held to what the caps leave before anything is inflated for it.
  const std::uint64_t vertices_left = MAX_IMPORT_VERTICES - std::min(totals.file_vertices, MAX_IMPORT_VERTICES);
  const std::uint64_t corners_left = fbx_caps().corners - std::min<std::uint64_t>(totals.polygon_corners, fbx_caps().corners);
  if (vr->values() / 3 > vertices_left) too_large();
  if (pr->values() > corners_left)
    throw EditorError("its polygons have more than " + std::to_string(fbx_caps().corners) + " corners");
  // The vertices inflate beside the corners, which this thread decodes; the layers (normals, UVs,
  // materials) only once the corners have shown that the geometry makes triangles within the cap.
  // A corner list large enough for its layers to start on threads (LEADING_LOOK_CORNERS) can show
  // that before it is all inflated: when even one polygon of all of it would make no more triangles
  // than the cap leaves, and one of its first polygons names three different vertices (as every
  // honest mesh's first polygon does), the layers inflate beside it.
  if (vr->values() >= AHEAD_VALUES) vr->decode_ahead(FbxValues::Reals, 3 * vertices_left + 2);
  bool layers_started = false;
  if (pr->values() >= LEADING_LOOK_CORNERS && 3 * pr->values() <= MAX_IMPORT_INDICES - std::min(totals.corners, MAX_IMPORT_INDICES)) {
    try {
      layers_started = first_polygons_cover(pr->leading_ints(LEADING_CORNERS), pr->values());
    } catch (const EditorError&) {
      // said again, where it applies, when the whole corner list is decoded
    }
    if (layers_started) decode_layers_ahead(geom, pr->values(), vr->values() / 3);
  }
  const FbxBuffer<std::int32_t> pvi = pr->ints(corners_left);
  b.file_points = vr->reals(3 * vertices_left + 2);
  const FbxBuffer<double>& pos = b.file_points;
  const std::size_t nv = pos.size() / 3, corners = pvi.size();
  b.file_vertices = nv;
  b.corners = corners;
  Totals ahead = totals;
  claim(ahead, nv, corners, false);
  // Polygons: a negative index (~vertex) closes one; an unclosed last one ends with the array. The
  // same pass tells whether every polygon is a triangle, the common case, whose polygons need no
  // list of their starts. It looks for the largest vertex named, and for the corner that names one
  // out of range only when there is one, so that it stays free of branches.
  std::uint32_t top = 0;
  bool triangles = corners % 3 == 0;
  if (triangles && corners > 0) {
    // Two corners that close nothing, then one that closes the triangle (the last may be left
    // unclosed).
    std::uint32_t open = 0;
    for (std::size_t c = 0; c < corners; c += 3) {
      const std::int32_t x = pvi[c], y = pvi[c + 1], z = pvi[c + 2];
      top = std::max({top, vertex_named(x), vertex_named(y), vertex_named(z)});
      open |= static_cast<std::uint32_t>(x | y | ~z) >> 31;
    }
    triangles = open == 0 || (!(pvi[corners - 3] < 0 || pvi[corners - 2] < 0) && [&] {
                  for (std::size_t c = 0; c + 3 < corners; c += 3)
                    if (pvi[c] < 0 || pvi[c + 1] < 0 || pvi[c + 2] >= 0) return false;
                  return true;
                }());
  } else {
    for (std::size_t k = 0; k < corners; ++k) top = std::max(top, vertex_named(pvi[k]));
  }
  if (corners > 0 && top >= nv)
    for (std::size_t k = 0; k < corners; ++k)
      if (const std::uint32_t v = vertex_named(pvi[k]); v >= nv)
        throw EditorError("a polygon of geometry " + object_name(geom) + " names vertex " + std::to_string(v) + " of " +
                          std::to_string(nv));
  std::vector<std::uint32_t> starts;
  auto list_starts = [&] {
    starts.reserve(triangles ? corners / 3 + 1 : corners / 3 + 2);
    starts.push_back(0);
    for (std::size_t k = 0; k < corners; ++k)
      if (pvi[k] < 0 || k + 1 == corners) starts.push_back(static_cast<std::uint32_t>(k + 1));
  };
  if (!triangles) list_starts();
  const std::size_t polygons = triangles ? corners / 3 : starts.size() - 1;
  // The triangles its polygons make at most, held to the cap; and whether any polygon names three
  // different vertices at all: a geometry none of whose polygons does covers nothing, whatever its
  // layers hold, and they are never inflated.
  std::size_t most_triangles = triangles ? polygons : 0;
  if (!triangles)
    for (std::size_t p = 0; p < polygons; ++p) most_triangles += std::max<std::size_t>(starts[p + 1] - starts[p], 2) - 2;
  if (most_triangles * 3 > MAX_IMPORT_INDICES - ahead.corners) too_large();
  bool covers = layers_started;
  for (std::size_t p = 0; p < polygons && !covers; ++p)
    covers = triangles ? names_three_vertices(pvi.data() + 3 * p, 3) : names_three_vertices(pvi.data() + starts[p], starts[p + 1] - starts[p]);
  if (!covers) return b;
  // The layers' large arrays inflate side by side, each on a thread of its own.
  if (!layers_started) decode_layers_ahead(geom, corners, nv);
  LayerMap normals = layer_of(geom, "LayerElementNormal", "Normals", "NormalsIndex", 3, corners, nv, polygons, false);
  LayerMap uvs = layer_of(geom, "LayerElementUV", "UV", "UVIndex", 2, corners, nv, polygons, true);
  const LayerMap materials = layer_of(geom, "LayerElementMaterial", "Materials", "", 0, corners, nv, polygons, false);
  b.has_normals = normals.usable;
  b.has_uvs = uvs.usable;
  if (triangles && (!materials.usable || materials.mapping == LayerMap::AllSame)) {
    std::int64_t slot = 0;
    if (materials.usable) {
      const std::size_t i = materials.at(0, 0, 0);
      slot = i == LayerMap::NONE ? -1 : materials.ints[i];
    }
    join_triangles(b, pvi, normals, uvs, slot >= 0 && static_cast<std::uint64_t>(slot) < work.slot_limit ? slot : -1);
    return b;
  }
  if (triangles) list_starts();

  // Each polygon's group, groups in the order polygons first name their slot. Slots are the file's
  // numbers: a table as long as the file has materials holds them, and any other is no material.
  std::vector<std::uint32_t> group(polygons);
  std::vector<std::size_t> group_triangles;
  work.group_of.resize(work.slot_limit + 1);
  work.group_stamp.resize(work.slot_limit + 1);
  ++work.generation;
  for (std::size_t p = 0; p < polygons; ++p) {
    const std::size_t n = starts[p + 1] - starts[p];
    if (n < 3) continue;
    std::int64_t slot = 0;
    if (materials.usable) {
      const std::size_t i = materials.at(starts[p], p, 0);
      slot = i == LayerMap::NONE ? -1 : materials.ints[i];
    }
    const std::size_t key = slot >= 0 && static_cast<std::uint64_t>(slot) < work.slot_limit ? static_cast<std::size_t>(slot) : work.slot_limit;
    if (work.group_stamp[key] != work.generation) {
      work.group_stamp[key] = work.generation;
      work.group_of[key] = static_cast<std::uint32_t>(b.groups.size());
      b.groups.push_back({key == work.slot_limit ? -1 : slot, {}});
      group_triangles.push_back(0);
    }
    group[p] = work.group_of[key];
    group_triangles[group[p]] += n - 2;
  }
  // Polygons in the order of their groups, in their own order within each; as they are when there
  // is one group.
  std::vector<std::uint32_t> order, group_end{static_cast<std::uint32_t>(polygons)};
  if (b.groups.size() > 1) {
    group_end.assign(b.groups.size(), 0);
    for (std::size_t p = 0; p < polygons; ++p)
      if (starts[p + 1] - starts[p] >= 3) ++group_end[group[p]];
    std::uint32_t at = 0;
    for (std::uint32_t& e : group_end) at += std::exchange(e, at);  // each group's start
    order.resize(at);
    for (std::size_t p = 0; p < polygons; ++p)
      if (starts[p + 1] - starts[p] >= 3) order[group_end[group[p]]++] = static_cast<std::uint32_t>(p);
  }
  // The vertices made from each file vertex, newest first: `made[vi]` is the last one + 1 (0: none),
  // `before[v]` the one made from the same file vertex before v + 1 (joined_vertex searches them).
  std::vector<std::uint32_t> made, before;
  reserve_more(made, nv);
  made.resize(nv, 0);
  // Most meshes make about one vertex of each file vertex (a flat-shaded one up to one a corner):
  // room for that at once, doubled as needed.
  const std::size_t most = std::min({nv, corners, MAX_IMPORT_VERTICES});
  reserve_more(before, most);
  reserve_more(b.from, most);
  if (b.has_normals) reserve_more(b.normal_of, most);
  if (b.has_uvs) reserve_more(b.uv_of, most);
  const JoinBy join(normals, uvs, b.has_normals, b.has_uvs);
  std::size_t q = 0;
  for (std::size_t g = 0; g < b.groups.size(); ++g) {
    std::vector<std::uint32_t>& out = b.groups[g].indices;
    reserve_more(out, 3 * group_triangles[g]);
    const std::size_t group_base = b.from.size();
    for (; q < group_end[g]; ++q) {
      const std::size_t p = order.empty() ? q : order[q], first = starts[p], n = starts[p + 1] - first;
      if (n < 3) continue;
      work.triangles.clear();
      if (!fill_polygon({pos.data(), pos.size()}, {pvi.data() + first, n}, work.triangles, work.fill))
        throw EditorError(fbx_fill_refused(n));
      if (work.triangles.empty()) continue;
      work.corner_vertex.resize(n);
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t c = first + k;
        const auto vi = static_cast<std::uint32_t>(pvi[c] < 0 ? ~pvi[c] : pvi[c]);
        // Corners are joined by the file's own normals and UVs (JoinBy).
        const auto ni = static_cast<std::uint32_t>(b.has_normals ? normals.at(c, p, vi) : 0);
        const auto ui = static_cast<std::uint32_t>(b.has_uvs ? uvs.at(c, p, vi) : LayerMap::NONE);
        std::uint32_t vertex = joined_vertex(made[vi], before.data(), group_base, [&](std::size_t v) {
          return join.same(b.has_normals ? b.normal_of[v] : 0, b.has_uvs ? b.uv_of[v] : 0, ni, ui);
        });
        if (vertex == 0) {
          if (b.from.size() >= MAX_IMPORT_VERTICES) too_large();
          b.from.push_back(vi);
          if (b.has_normals) b.normal_of.push_back(ni);
          if (b.has_uvs) b.uv_of.push_back(ui);
          before.push_back(made[vi]);
          vertex = made[vi] = static_cast<std::uint32_t>(b.from.size());
        }
        work.corner_vertex[k] = vertex - 1;
      }
      for (std::uint32_t t : work.triangles) out.push_back(work.corner_vertex[t]);
    }
    b.triangle_corners += out.size();
  }
  // The values the vertices name, kept for placing; their indices go.
  if (b.has_normals) b.normal_layer.data = std::move(normals.data);
  if (b.has_uvs) b.uv_layer.data = std::move(uvs.data);
  // A group whose polygons all covered nothing names no material.
  std::erase_if(b.groups, [](const Built::Group& g) { return g.indices.empty(); });
  return b;
}

// One built geometry into `rm`, placed by `m` (the file's frame) and turned into the editor's: each
// vertex once, each group a section of the material its slot names among the model's `slots` (the
// default where it names none), as `mats.use` numbers it; groups of one material share a section. `take` moves what can be
// moved out of `b`, its last use.
void place_geometry(ReadMesh& rm, Built& b, bool take, const Mat4& m, const Axes& axes,
                    const std::vector<const FbxRecord*>& slots, MaterialList& mats, const Totals& totals, bool& normals_ok) {
  const std::size_t base = rm.lod.positions.size(), count = b.from.size();
  if (count > MAX_IMPORT_VERTICES - totals.vertices - base) too_large();
  const std::array<double, 9> axis = axes.to_editor();
  const std::array<double, 9> m3 = {m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]};
  // The axis map only picks and signs rows, so folding it into the model's matrices changes no bit.
  auto times = [](const std::array<double, 9>& a, const std::array<double, 9>& b3) {
    std::array<double, 9> r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b3[j] + a[3 * i + 1] * b3[3 + j] + a[3 * i + 2] * b3[6 + j];
    return r;
  };
  const std::array<double, 9> pm = times(axis, m3), nm = times(axis, normal_matrix(m3));
  const Vector t{axis[0] * m[12] + axis[1] * m[13] + axis[2] * m[14], axis[3] * m[12] + axis[4] * m[13] + axis[5] * m[14],
                 axis[6] * m[12] + axis[7] * m[13] + axis[8] * m[14]};
  const double unit = axes.unit;
  // Each vertex's values read out of the file's into their final place, appended to room made
  // for them (not filled first).
  reserve_more(rm.lod.positions, count);
  for (const std::uint32_t vi : b.from) {
    const double* q = b.file_points.data() + 3 * std::size_t{vi};
    rm.lod.positions.push_back(Vector{pm[0] * q[0] + pm[1] * q[1] + pm[2] * q[2] + t.x, pm[3] * q[0] + pm[4] * q[1] + pm[5] * q[2] + t.y,
                  pm[6] * q[0] + pm[7] * q[1] + pm[8] * q[2] + t.z} * unit);
  }
  // A geometry that places no vertex (none of its polygons covers anything) lacks no normal.
  normals_ok = normals_ok && (b.has_normals || count == 0);
  if (normals_ok) {
    reserve_more(rm.lod.normals, count);
    // Blender sorts a flat mesh's normals by their bytes: a vertex's normal is a load from
    // anywhere in the layer, asked for well ahead so that many are on their way at once.
    constexpr std::size_t AHEAD = 32;
    const std::uint32_t* of = b.normal_of.data();
    for (std::size_t v = 0; v < count; ++v) {
      if (v + AHEAD < count) __builtin_prefetch(b.normal_layer.data.data() + 3 * std::size_t{of[v + AHEAD]});
      const auto [x, y, z] = b.normal_layer.normal(of[v]);
      rm.lod.normals.push_back(
          Vector{nm[0] * x + nm[1] * y + nm[2] * z, nm[3] * x + nm[4] * y + nm[5] * z, nm[6] * x + nm[7] * y + nm[8] * z}.normal());
    }
  }
  // Within one model, the vertices of a geometry without UVs get (0, 0) beside those with.
  if (b.has_uvs) {
    reserve_more(rm.lod.uvs, base + count - rm.lod.uvs.size());
    rm.lod.uvs.resize(base, {0, 0});
    for (const std::uint32_t i : b.uv_of) rm.lod.uvs.push_back(b.uv_layer.uv(i));
  }
  const double det = m3[0] * (m3[4] * m3[8] - m3[5] * m3[7]) - m3[1] * (m3[3] * m3[8] - m3[5] * m3[6]) +
                     m3[2] * (m3[3] * m3[7] - m3[4] * m3[6]);
  const double axis_det = axis[0] * (axis[4] * axis[8] - axis[5] * axis[7]) - axis[1] * (axis[3] * axis[8] - axis[5] * axis[6]) +
                          axis[2] * (axis[3] * axis[7] - axis[4] * axis[6]);
  // FBX is right-handed, the editor left-handed: the axis map mirrors, and so triangles turn the
  // other way round, unless the model's own transform mirrors them back.
  const bool turn = det * axis_det < 0;
  std::unordered_map<int, std::size_t> section_of;  // material -> section of rm
  for (Built::Group& g : b.groups) {
    const int mat = mats.use(g.slot >= 0 && static_cast<std::uint64_t>(g.slot) < slots.size() ? slots[static_cast<std::size_t>(g.slot)]
                                                                                             : nullptr);
    const auto [it, added] = section_of.emplace(mat, rm.lod.sections.size());
    if (added) rm.lod.sections.push_back({mat, {}});
    std::vector<std::uint32_t>& out = rm.lod.sections[it->second].indices;
    const std::size_t from = out.size();
    if (from == 0 && take) out = std::move(g.indices);
    else out.insert(out.end(), g.indices.begin(), g.indices.end());
    const auto shift = static_cast<std::uint32_t>(base);
    for (std::size_t k = from; k < out.size(); k += 3) {
      out[k] += shift, out[k + 1] += shift, out[k + 2] += shift;
      if (turn) std::swap(out[k + 1], out[k + 2]);
    }
  }
}

// Every model from the roots down, parents first and children in connection order, each model
// at most once: the meshes of the models that show geometry, their bones, the file's clips. Each
// geometry is built once, however many models show it, and so are its bones; each animation
// layer's models are found once, however many stacks share it.
ReadFile read_records(const FbxRecord& root) {
  const Scene scene = scene_of(root);
  const Axes axes = axes_of(root);
  ReadFile out;
  MaterialList mats{out.materials, {}, -1, {}, {}};
  Totals totals;
  BuildWork work;
  for (const Scene::Link& l : scene.links)
    work.slot_limit += !l.to_property && l.child_object && l.child_object->name == "Material";
  constexpr std::uint32_t NONE = ~std::uint32_t{0};
  const std::size_t objects = scene.objects.size();
  std::vector<std::uint32_t> built_at(objects, NONE), bones_at(objects, NONE), users(objects, 0);
  std::vector<Built> built;
  std::vector<std::vector<std::string>> bone_lists;
  // Marks on objects, one generation per walk: seen models, skins and clusters of a geometry.
  std::vector<std::uint32_t> mark(objects, 0);
  std::uint32_t generation = 1;
  std::vector<char> seen(objects, 0);

  // The bones that skin a geometry: the models of its skins' clusters, each skin and cluster
  // looked at once, each name once.
  auto bones_of = [&](std::int64_t gid, std::size_t g) -> const std::vector<std::string>& {
    if (bones_at[g] != NONE) return bone_lists[bones_at[g]];
    bones_at[g] = static_cast<std::uint32_t>(bone_lists.size());
    std::vector<std::string> names;
    std::set<std::string, std::less<>> have;
    const std::uint32_t walk = ++generation;
    auto first_time = [&](std::int64_t id) {
      const std::size_t k = scene.ordinal(id);
      return k < objects && std::exchange(mark[k], walk) != walk;
    };
    scene.each_child(gid, "Deformer", [&](std::int64_t skin, const FbxRecord& s, const Scene::Link&) {
      if (sub_class(s) != "Skin" || !first_time(skin)) return;
      scene.each_child(skin, "Deformer", [&](std::int64_t cluster, const FbxRecord& c, const Scene::Link&) {
        if (sub_class(c) != "Cluster" || !first_time(cluster)) return;
        scene.each_child(cluster, "Model", [&](std::int64_t, const FbxRecord& bone, const Scene::Link&) {
          std::string name = object_name(bone);
          if (have.insert(name).second) names.push_back(std::move(name));
        });
      });
    });
    bone_lists.push_back(std::move(names));
    return bone_lists.back();
  };

  std::vector<std::pair<std::int64_t, Mat4>> todo;
  std::vector<std::int64_t> roots;
  scene.each_child(0, "Model", [&](std::int64_t id, const FbxRecord&, const Scene::Link&) { roots.push_back(id); });
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) todo.emplace_back(*it, mat4_identity());
  while (!todo.empty()) {
    const auto [id, parent] = todo.back();
    todo.pop_back();
    const std::size_t self = scene.ordinal(id);
    if (self >= objects || std::exchange(seen[self], 1)) continue;
    const FbxRecord& model = *scene.objects[self].second;
    const Mat4 world = mat4_mul(parent, local_transform(model));
    std::vector<const FbxRecord*> slots;
    scene.each_child(id, "Material", [&](std::int64_t, const FbxRecord& m, const Scene::Link&) { slots.push_back(&m); });
    ReadMesh rm;
    rm.name = object_name(model);
    bool normals_ok = true;
    std::size_t skinned = 0;
    const Mat4 placed = mat4_mul(world, geometric_transform(model));
    scene.each_child(id, "Geometry", [&](std::int64_t gid, const FbxRecord& geom, const Scene::Link&) {
      if (sub_class(geom) != "Mesh") return;
      if (rm.name.empty()) rm.name = object_name(geom);
      const std::size_t g = scene.ordinal(gid);
      if (built_at[g] == NONE) {
        scene.each_parent(gid, "Model", [&](std::int64_t, const FbxRecord&, const Scene::Link&) { ++users[g]; });
        built_at[g] = static_cast<std::uint32_t>(built.size());
        built.push_back(build_geometry(geom, totals, work));
      }
      Built& b = built[built_at[g]];
      claim(totals, b.file_vertices, b.corners, true);
      if (b.triangle_corners > MAX_IMPORT_INDICES - totals.corners) too_large();
      totals.corners += b.triangle_corners;
      const bool last = --users[g] == 0;
      place_geometry(rm, b, last, placed, axes, slots, mats, totals, normals_ok);
      if (last) b = Built{};
      // The bones that skin it, each name once in the mesh.
      const std::vector<std::string>& bones = bones_of(gid, g);
      if (bones.size() > MAX_FBX_BONES - totals.bones)
        throw EditorError("its skinned meshes name more than " + std::to_string(MAX_FBX_BONES) + " bones in all");
      totals.bones += bones.size();
      if (!bones.empty() && skinned++ == 0) {
        rm.bones = bones;
      } else {
        for (const std::string& name : bones)
          if (std::find(rm.bones.begin(), rm.bones.end(), name) == rm.bones.end()) rm.bones.push_back(name);
      }
    });
    mats.number(rm.lod, slots);
    if (!normals_ok) rm.lod.normals.clear();
    if (!rm.lod.uvs.empty()) rm.lod.uvs.resize(rm.lod.positions.size(), {0, 0});
    totals.vertices += rm.lod.positions.size();
    // A mesh without a triangle is no mesh, as on the glTF road.
    if (!rm.lod.sections.empty()) out.meshes.push_back(std::move(rm));
    std::vector<std::int64_t> children;
    scene.each_child(id, "Model", [&](std::int64_t child, const FbxRecord&, const Scene::Link& l) {
      if (!l.to_property) children.push_back(child);
    });
    for (auto it = children.rbegin(); it != children.rend(); ++it) todo.emplace_back(*it, world);
  }
  // Clips: each stack of the file that animates some model; its tracks are the models it animates,
  // its length the stack's own span (FBX time counts 46186158000 ticks a second). The models a layer
  // animates are found once (through its curve nodes); a stack counts those of its layers.
  std::vector<std::uint32_t> layer_at(objects, NONE);
  std::vector<std::vector<std::uint32_t>> layer_models;
  auto step = [&] {
    if (++totals.animation_steps > MAX_FBX_ANIMATION_STEPS)
      throw EditorError("its animations link more than " + std::to_string(MAX_FBX_ANIMATION_STEPS) + " times to what they animate");
  };
  auto models_of = [&](std::int64_t layer, std::size_t l) -> const std::vector<std::uint32_t>& {
    if (layer_at[l] != NONE) return layer_models[layer_at[l]];
    layer_at[l] = static_cast<std::uint32_t>(layer_models.size());
    std::vector<std::uint32_t> found;
    const std::uint32_t walk = ++generation;
    scene.each_child(layer, "AnimationCurveNode", [&](std::int64_t node, const FbxRecord&, const Scene::Link&) {
      scene.each_parent(node, "Model", [&](std::int64_t target, const FbxRecord&, const Scene::Link& link) {
        step();
        const std::size_t k = scene.ordinal(target);
        if (link.to_property && std::exchange(mark[k], walk) != walk) found.push_back(static_cast<std::uint32_t>(k));
      });
    });
    layer_models.push_back(std::move(found));
    return layer_models.back();
  };
  if (const FbxRecord* list = root.child("Objects"))
    for (const FbxRecord& stack : list->children) {
      // A stack is the first record of its id; each is looked at once.
      if (stack.name != "AnimationStack" || stack.props.empty() || stack.props[0].is_string ||
          scene.object(stack.props[0].i) != &stack)
        continue;
      std::size_t animated = 0;
      const std::uint32_t walk = ++generation;
      scene.each_child(stack.props[0].i, "AnimationLayer", [&](std::int64_t layer, const FbxRecord&, const Scene::Link&) {
        for (std::uint32_t k : models_of(layer, scene.ordinal(layer))) {
          step();
          if (std::exchange(mark[k], walk) != walk) ++animated;
        }
      });
      if (animated == 0) continue;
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
      ra.tracks = static_cast<int>(animated);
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
