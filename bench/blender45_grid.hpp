#pragma once
// A triangulated grid with one UV map and one material, flat- or smooth-shaded, written as Blender
// 4.5's exporters write it with their default options: a binary FBX 7.4 (export_scene.fbx) and a
// GLB (export_scene.gltf). Checked against files Blender 4.5.4 itself wrote of the same grid
// (bench/blender45_grid_check.py). What the layout follows, per format:
//
// FBX: Y up (GlobalSettings), the axis change and the centimetres on the model (Lcl Rotation -90 on
// X, Lcl Scaling 100), the vertices in metres. Every array of more than 128 bytes deflated at level
// 1. Vertices, PolygonVertexIndex, Edges (the first corner of each edge, in corner order) as doubles
// and ints; values that Blender holds as floats are floats widened to doubles. Normals IndexToDirect:
// flat-shaded ByPolygonVertex, the distinct corner normals in the order of a sort of their bytes and
// an index per corner; smooth-shaded ByVertice, one per vertex, the index 0..n-1. UV IndexToDirect
// ByPolygonVertex: one UV per distinct (UV, vertex) pair, sorted by the UV's bytes then the vertex,
// and an index per corner. Materials AllSame, one value, not deflated.
//
// GLB: positions, normals and UVs as floats, Y up (x, z, -y), V flipped; a corner's normal rounded
// to 4 decimals and normalised; the corners joined into one vertex where Blender's vertex, normal and
// UV are the same, in the order of a sort of those 24 bytes as 32-bit words; 32-bit indices; one
// buffer view per accessor, positions with their bounds.
//
// The grid: n x n quads over 100 m, each cut into two triangles (a b c, a c d), heights a gentle
// wave so that no two neighbouring triangles lie in one plane (flat shading then gives each triangle
// a normal of its own, as on real terrain), UVs from 0 to 1 across.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "bench/fbx_records.hpp"

namespace bench_blender45 {

struct Grid {
  int n = 0;                            // quads per side
  std::vector<float> pos;               // 3 per vertex, Blender's frame (Z up), metres
  std::vector<float> uv;                // 2 per vertex (continuous across the grid)
  std::vector<std::int32_t> corners;    // 3 per triangle
  std::size_t vertices() const { return pos.size() / 3; }
  std::size_t triangles() const { return corners.size() / 3; }
};

inline Grid make_grid(int n) {
  Grid g;
  g.n = n;
  const int w = n + 1;
  g.pos.reserve(3ull * w * w);
  g.uv.reserve(2ull * w * w);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = 100.0 * (static_cast<double>(i) / n - 0.5), y = 100.0 * (static_cast<double>(j) / n - 0.5);
      g.pos.insert(g.pos.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(0.5 * std::sin(0.37 * x + 0.3) * std::cos(0.29 * y + 0.7))});
      g.uv.insert(g.uv.end(), {static_cast<float>(static_cast<double>(i) / n), static_cast<float>(static_cast<double>(j) / n)});
    }
  g.corners.reserve(6ull * n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::int32_t a = j * w + i, b = a + 1, c = a + 1 + w, d = a + w;
      g.corners.insert(g.corners.end(), {a, b, c, a, c, d});
    }
  return g;
}

using Vec = std::array<double, 3>;
inline Vec sub(const float* a, const float* b) { return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]}; }
inline Vec cross(const Vec& a, const Vec& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
inline double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec unit(const Vec& v) {
  const double l = std::sqrt(dot(v, v));
  return l > 0 ? Vec{v[0] / l, v[1] / l, v[2] / l} : Vec{0, 0, 1};
}

// Blender's corner normals as floats, 3 per corner: the triangle's own (flat) or the vertex's,
// its triangles' normals weighted by their angle at the vertex (smooth).
inline std::vector<float> corner_normals(const Grid& g, bool smooth) {
  const std::size_t t_count = g.triangles();
  std::vector<Vec> face(t_count);
  for (std::size_t t = 0; t < t_count; ++t) {
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = &g.pos[3 * std::size_t(g.corners[3 * t + k])];
    face[t] = unit(cross(sub(p[0], p[1]), sub(p[1], p[2])));
  }
  std::vector<Vec> vert;
  if (smooth) {
    vert.assign(g.vertices(), Vec{0, 0, 0});
    for (std::size_t t = 0; t < t_count; ++t)
      for (int k = 0; k < 3; ++k) {
        const std::int32_t* c = &g.corners[3 * t];
        const float* p = &g.pos[3 * std::size_t(c[k])];
        const Vec e1 = unit(sub(&g.pos[3 * std::size_t(c[(k + 1) % 3])], p)), e2 = unit(sub(&g.pos[3 * std::size_t(c[(k + 2) % 3])], p));
        const double angle = std::acos(std::clamp(dot(e1, e2), -1.0, 1.0));
        for (int a = 0; a < 3; ++a) vert[std::size_t(c[k])][a] += angle * face[t][a];
      }
    for (Vec& v : vert) v = unit(v);
  }
  std::vector<float> out(3 * g.corners.size());
  for (std::size_t c = 0; c < g.corners.size(); ++c) {
    if (smooth) {
      for (int a = 0; a < 3; ++a) out[3 * c + a] = static_cast<float>(vert[std::size_t(g.corners[c])][a]);
    } else if (c % 3 == 0) {
      // Blender's own arithmetic, in floats: (v1 - v2) x (v2 - v3) over its length.
      const float* p[3];
      for (int k = 0; k < 3; ++k) p[k] = &g.pos[3 * std::size_t(g.corners[c + k])];
      const float e1[3] = {p[0][0] - p[1][0], p[0][1] - p[1][1], p[0][2] - p[1][2]};
      const float e2[3] = {p[1][0] - p[2][0], p[1][1] - p[2][1], p[1][2] - p[2][2]};
      const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (int a = 0; a < 3; ++a) out[3 * c + a] = len > 0 ? n[a] / len : (a == 2 ? 1.0f : 0.0f);
    } else {
      for (int a = 0; a < 3; ++a) out[3 * c + a] = out[3 * (c - c % 3) + a];
    }
  }
  return out;
}

// The order numpy's unique gives rows of `words` 32-bit words viewed as one text of code points:
// word by word, as unsigned numbers. Returns the first row of each run of equal rows, in that order,
// and for every row the number of its distinct row.
template <int words>
void unique_rows(const std::vector<std::uint32_t>& rows, std::vector<std::size_t>& first, std::vector<std::int32_t>& inverse) {
  const std::size_t count = rows.size() / words;
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  auto row = [&](std::uint32_t r) { return rows.data() + std::size_t(r) * words; };
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::lexicographical_compare(row(a), row(a) + words, row(b), row(b) + words);
  });
  first.clear();
  inverse.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 0 || !std::equal(row(order[i]), row(order[i]) + words, row(order[i - 1]))) first.push_back(order[i]);
    inverse[order[i]] = static_cast<std::int32_t>(first.size() - 1);
  }
}

inline std::uint32_t bits(float f) {
  if (f == 0.0f) f = 0.0f;  // -0 and 0 are one value to Blender's uniqueness
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline std::array<std::uint32_t, 2> bits(double d) {
  if (d == 0.0) d = 0.0;
  std::array<std::uint32_t, 2> u;
  std::memcpy(u.data(), &d, 8);
  return u;
}

// An array record as Blender writes it: deflated at level 1 when it holds more than 128 bytes.
template <class T>
bench_fbx::Rec array(const char* name, char type, const std::vector<T>& v) {
  const std::size_t bytes = v.size() * sizeof(T);
  std::string payload;
  std::uint32_t encoding = 0;
  if (bytes > 128) {
    payload = bench_fbx::deflated(v.data(), bytes, 1);
    encoding = 1;
  } else {
    payload.assign(reinterpret_cast<const char*>(v.data()), bytes);
  }
  std::string p(1, type);
  for (std::uint32_t u : {static_cast<std::uint32_t>(v.size()), encoding, static_cast<std::uint32_t>(payload.size())})
    p.append(reinterpret_cast<const char*>(&u), 4);
  return bench_fbx::Rec{name, p + payload, 1, {}};
}

inline bench_fbx::Rec text(const char* name, const std::string& v) { return bench_fbx::Rec{name, bench_fbx::prop_s(v), 1, {}}; }
inline bench_fbx::Rec int_rec(const char* name, std::int32_t v) { return bench_fbx::Rec{name, bench_fbx::prop_i(v), 1, {}}; }
// A Properties70 entry: name, type, label, flags, then the values.
inline bench_fbx::Rec p70(const std::string& name, const std::string& type, const std::string& label, const std::string& flags,
                          const std::string& values, std::uint32_t count) {
  using bench_fbx::prop_s;
  return bench_fbx::Rec{"P", prop_s(name) + prop_s(type) + prop_s(label) + prop_s(flags) + values, 4 + count, {}};
}
inline std::string d3(double a, double b, double c) { return bench_fbx::prop_d(a) + bench_fbx::prop_d(b) + bench_fbx::prop_d(c); }

// `objects` models of the grid, each with a geometry of its own, as Blender writes a scene of many
// objects: "Grid", "Grid.001", ... (ids counting up from the first's), every one after the first
// moved 2 m along X from the one before, all of one material.
inline std::string fbx(const Grid& g, bool smooth, int objects = 1) {
  using namespace bench_fbx;
  const std::vector<float> cn = corner_normals(g, smooth);
  std::vector<double> vertices(g.pos.begin(), g.pos.end());
  std::vector<std::int32_t> polygons(g.corners);
  for (std::size_t c = 2; c < polygons.size(); c += 3) polygons[c] = ~polygons[c];

  // Edges: the first corner, in corner order, of each edge (a corner's edge runs to the next corner).
  std::vector<std::int32_t> edges;
  {
    std::vector<std::uint64_t> keyed(g.corners.size());
    for (std::size_t c = 0; c < g.corners.size(); ++c) {
      const std::uint64_t a = std::uint32_t(g.corners[c]), b = std::uint32_t(g.corners[c - c % 3 + (c % 3 + 1) % 3]);
      keyed[c] = std::min(a, b) << 32 | std::max(a, b);
    }
    std::vector<std::uint32_t> order(keyed.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keyed[a] < keyed[b]; });
    for (std::size_t i = 0; i < order.size(); ++i)
      if (i == 0 || keyed[order[i]] != keyed[order[i - 1]]) edges.push_back(static_cast<std::int32_t>(order[i]));
    std::sort(edges.begin(), edges.end());
  }

  std::vector<double> normals;
  std::vector<std::int32_t> normals_index;
  if (smooth) {
    normals.resize(3 * g.vertices());
    for (std::size_t c = 0; c < g.corners.size(); ++c)
      for (int a = 0; a < 3; ++a) normals[3 * std::size_t(g.corners[c]) + a] = cn[3 * c + a];
    normals_index.resize(g.vertices());
    std::iota(normals_index.begin(), normals_index.end(), 0);
  } else {
    std::vector<std::uint32_t> rows;
    rows.reserve(6 * g.corners.size());
    for (std::size_t c = 0; c < g.corners.size(); ++c)
      for (int a = 0; a < 3; ++a) {
        const auto w = bits(static_cast<double>(cn[3 * c + a]));
        rows.insert(rows.end(), w.begin(), w.end());
      }
    std::vector<std::size_t> first;
    unique_rows<6>(rows, first, normals_index);
    for (std::size_t r : first)
      for (int a = 0; a < 3; ++a) normals.push_back(cn[3 * r + a] == 0.0f ? 0.0 : double(cn[3 * r + a]));
  }

  // UVs: distinct (UV, vertex) pairs, sorted by the UV's 8 bytes as one number, then by the vertex.
  std::vector<double> uv;
  std::vector<std::int32_t> uv_index(g.corners.size());
  {
    auto key = [&](std::size_t c) {
      const float* t = &g.uv[2 * std::size_t(g.corners[c])];
      return std::uint64_t(bits(t[1])) << 32 | bits(t[0]);
    };
    std::vector<std::uint32_t> order(g.corners.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::uint64_t ka = key(a), kb = key(b);
      return ka != kb ? ka < kb : g.corners[a] < g.corners[b];
    });
    std::int32_t next = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::uint32_t c = order[i];
      if (i == 0 || key(c) != key(order[i - 1]) || g.corners[c] != g.corners[order[i - 1]]) {
        ++next;
        const float* t = &g.uv[2 * std::size_t(g.corners[c])];
        uv.insert(uv.end(), {double(t[0]), double(t[1])});
      }
      uv_index[c] = next;
    }
  }

  auto layer_element = [](const char* type) {
    return Rec{"LayerElement", "", 0, {text("Type", type), int_rec("TypedIndex", 0)}};
  };
  constexpr std::int64_t GEOMETRY = 870506488, MODEL = 987792248, MATERIAL = 229567750;
  Rec geometry{"Geometry", "", 3,
               {Rec{"Properties70", "", 0, {}}, int_rec("GeometryVersion", 124), array("Vertices", 'd', vertices),
                array("PolygonVertexIndex", 'i', polygons), array("Edges", 'i', edges),
                Rec{"LayerElementNormal", prop_i(0), 1,
                    {int_rec("Version", 101), text("Name", ""), text("MappingInformationType", smooth ? "ByVertice" : "ByPolygonVertex"),
                     text("ReferenceInformationType", "IndexToDirect"), array("Normals", 'd', normals), array("NormalsIndex", 'i', normals_index)}},
                Rec{"LayerElementUV", prop_i(0), 1,
                    {int_rec("Version", 101), text("Name", "UVMap"), text("MappingInformationType", "ByPolygonVertex"),
                     text("ReferenceInformationType", "IndexToDirect"), array("UV", 'd', uv), array("UVIndex", 'i', uv_index)}},
                Rec{"LayerElementMaterial", prop_i(0), 1,
                    {int_rec("Version", 101), text("Name", ""), text("MappingInformationType", "AllSame"),
                     text("ReferenceInformationType", "IndexToDirect"), array("Materials", 'i', std::vector<std::int32_t>{0})}},
                Rec{"Layer", prop_i(0), 1,
                    {int_rec("Version", 100), layer_element("LayerElementNormal"), layer_element("LayerElementUV"),
                     layer_element("LayerElementMaterial")}}}};
  Rec model{"Model", "", 3,
            {int_rec("Version", 232),
             Rec{"Properties70", "", 0,
                 {p70("Lcl Rotation", "Lcl Rotation", "", "A", d3(-90.00000250447816, 0, 0), 3),
                  p70("Lcl Scaling", "Lcl Scaling", "", "A", d3(100, 100, 100), 3),
                  p70("DefaultAttributeIndex", "int", "Integer", "", prop_i(0), 1), p70("InheritType", "enum", "", "", prop_i(1), 1)}},
             int_rec("MultiLayer", 0), int_rec("MultiTake", 0), Rec{"Shading", prop_of('C', char(1)), 1, {}}, text("Culling", "CullingOff")}};
  Rec material{"Material", prop_l(MATERIAL) + prop_s(std::string("Ground\0\1Material", 16)) + prop_s(""), 3,
               {int_rec("Version", 102), text("ShadingModel", "Phong"), int_rec("MultiLayer", 0),
                Rec{"Properties70", "", 0,
                    {p70("DiffuseColor", "Color", "", "A", d3(0.800000011920929, 0.800000011920929, 0.800000011920929), 3)}}}};

  std::string out("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27);
  put(out, Rec{"FBXHeaderExtension", "", 0,
               {int_rec("FBXHeaderVersion", 1003), int_rec("FBXVersion", 7400), int_rec("EncryptionType", 0)}});
  put(out, text("Creator", "Blender (stable FBX IO) - 4.5.4 LTS - 5.13.0"));
  std::vector<Rec> settings;
  for (const auto& [key, v] : {std::pair{"UpAxis", 1}, {"UpAxisSign", 1}, {"FrontAxis", 2}, {"FrontAxisSign", 1}, {"CoordAxis", 0},
                               {"CoordAxisSign", 1}, {"OriginalUpAxis", -1}, {"OriginalUpAxisSign", 1}})
    settings.push_back(p70(key, "int", "Integer", "", prop_i(v), 1));
  settings.push_back(p70("UnitScaleFactor", "double", "Number", "", prop_d(1.0), 1));
  settings.push_back(p70("OriginalUnitScaleFactor", "double", "Number", "", prop_d(1.0), 1));
  put(out, Rec{"GlobalSettings", "", 0, {int_rec("Version", 1000), Rec{"Properties70", "", 0, settings}}});
  Rec all{"Objects", "", 0, {}}, links{"Connections", "", 0, {}};
  for (int k = 0; k < objects; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, k ? "Grid.%03d" : "Grid", k);
    all.kids.push_back(geometry);
    all.kids.back().props = prop_l(GEOMETRY + k) + prop_s(name + std::string("\0\1Geometry", 10)) + prop_s("Mesh");
    all.kids.push_back(model);
    all.kids.back().props = prop_l(MODEL + k) + prop_s(name + std::string("\0\1Model", 7)) + prop_s("Mesh");
    if (k) {
      std::vector<Rec>& p = all.kids.back().kids[1].kids;
      p.insert(p.begin(), p70("Lcl Translation", "Lcl Translation", "", "A", d3(2.0 * k, 0, 0), 3));
    }
    for (const auto& [child, parent] : {std::pair{MODEL + k, std::int64_t{0}}, {GEOMETRY + k, MODEL + k}, {MATERIAL, MODEL + k}})
      links.kids.push_back(connection(child, parent));
  }
  all.kids.push_back(std::move(material));
  put(out, all);
  put(out, links);
  out.append(13, '\0');
  return out;
}

struct GlbCounts {
  std::size_t vertices = 0, indices = 0;
};

// The GLB; `counts` (when given) gets its vertex and index counts.
inline std::string glb(const Grid& g, bool smooth, GlbCounts* counts = nullptr) {
  std::vector<float> cn = corner_normals(g, smooth);
  // Rounded to 4 decimals and normalised, as floats.
  for (std::size_t c = 0; c < g.corners.size(); ++c) {
    float* n = &cn[3 * c];
    for (int a = 0; a < 3; ++a) n[a] = static_cast<float>(std::nearbyint(n[a] * 10000.0f) / 10000.0f);
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l != 0)
      for (int a = 0; a < 3; ++a) n[a] /= l;
  }
  // One row per corner: Blender's vertex, the normal (Y up), the UV (V flipped).
  std::vector<std::uint32_t> rows;
  rows.reserve(6 * g.corners.size());
  for (std::size_t c = 0; c < g.corners.size(); ++c) {
    const std::uint32_t v = std::uint32_t(g.corners[c]);
    const float* n = &cn[3 * c];
    const float* t = &g.uv[2 * std::size_t(v)];
    rows.insert(rows.end(), {v, bits(n[0]), bits(n[2]), bits(-n[1]), bits(t[0]), bits(1.0f - t[1])});
  }
  std::vector<std::size_t> first;
  std::vector<std::int32_t> index;
  unique_rows<6>(rows, first, index);

  const std::size_t nv = first.size();
  std::vector<float> pos(3 * nv), nor(3 * nv), tex(2 * nv);
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (std::size_t i = 0; i < nv; ++i) {
    const std::uint32_t* r = &rows[6 * first[i]];
    const float* p = &g.pos[3 * std::size_t(r[0])];
    const float yup[3] = {p[0], p[2], p[1] == 0.0f ? 0.0f : -p[1]};
    for (int a = 0; a < 3; ++a) {
      pos[3 * i + a] = yup[a];
      lo[a] = std::min(lo[a], yup[a]);
      hi[a] = std::max(hi[a], yup[a]);
      std::memcpy(&nor[3 * i + a], &r[1 + a], 4);
    }
    std::memcpy(&tex[2 * i], &r[4], 8);
  }
  if (counts) *counts = {nv, index.size()};
  // 16-bit indices while every index is below 65,535, else 32-bit.
  const bool narrow = nv <= 65535;
  std::string idx;
  for (std::int32_t i : index) idx.append(reinterpret_cast<const char*>(&i), narrow ? 2 : 4);

  std::string bin;
  auto view = [&](const void* data, std::size_t bytes) {
    const std::size_t at = bin.size();
    bin.append(static_cast<const char*>(data), bytes);
    return std::to_string(at);
  };
  const std::size_t pb = pos.size() * 4, nb = nor.size() * 4, tb = tex.size() * 4, ib = idx.size();
  const std::string po = view(pos.data(), pb), no = view(nor.data(), nb), to = view(tex.data(), tb), io = view(idx.data(), ib);
  auto num = [](float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%.17g", double(f));
    return std::string(b);
  };
  const std::string v = std::to_string(nv);
  std::string json =
      R"({"asset":{"generator":"Khronos glTF Blender I/O v4.5.49","version":"2.0"},"scene":0,"scenes":[{"name":"Scene","nodes":[0]}],)"
      R"("nodes":[{"mesh":0,"name":"Grid"}],"materials":[{"doubleSided":true,"name":"Ground","pbrMetallicRoughness":{"baseColorFactor":[0.800000011920929,0.800000011920929,0.800000011920929,1],"metallicFactor":0,"roughnessFactor":0.4000000059604645}}],)"
      R"("meshes":[{"name":"Grid","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":0}]}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" + v + R"(,"max":[)" + num(hi[0]) + "," + num(hi[1]) + "," +
      num(hi[2]) + R"(],"min":[)" + num(lo[0]) + "," + num(lo[1]) + "," + num(lo[2]) + R"(],"type":"VEC3"},)" +
      R"({"bufferView":1,"componentType":5126,"count":)" + v + R"(,"type":"VEC3"},)" +
      R"({"bufferView":2,"componentType":5126,"count":)" + v + R"(,"type":"VEC2"},)" +
      R"({"bufferView":3,"componentType":)" + (narrow ? "5123" : "5125") + R"(,"count":)" + std::to_string(index.size()) + R"(,"type":"SCALAR"}],)" +
      R"("bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(pb) + R"(,"byteOffset":)" + po + R"(,"target":34962},)" +
      R"({"buffer":0,"byteLength":)" + std::to_string(nb) + R"(,"byteOffset":)" + no + R"(,"target":34962},)" +
      R"({"buffer":0,"byteLength":)" + std::to_string(tb) + R"(,"byteOffset":)" + to + R"(,"target":34962},)" +
      R"({"buffer":0,"byteLength":)" + std::to_string(ib) + R"(,"byteOffset":)" + io + R"(,"target":34963}],)" +
      R"("buffers":[{"byteLength":)" + std::to_string(bin.size()) + "}]}";
  while (json.size() % 4) json += ' ';
  while (bin.size() % 4) bin += '\0';
  std::string out;
  auto u32 = [&](std::uint32_t x) { out.append(reinterpret_cast<const char*>(&x), 4); };
  u32(0x46546C67);
  u32(2);
  u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  u32(static_cast<std::uint32_t>(json.size()));
  u32(0x4E4F534A);
  out += json;
  u32(static_cast<std::uint32_t>(bin.size()));
  u32(0x004E4942);
  out += bin;
  return out;
}

}  // namespace bench_blender45
