#pragma once
// Binary FBX 7.4 written record by record, for the import benchmarks: the hostile files and a grid
// laid out as Blender's exporter lays out a mesh (quads, normals by corner, UVs by corner through an
// index, every array deflated).
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "headless/mesh_shapes.hpp"

namespace bench_fbx {

// A record: name, properties laid out, their count, children.
struct Rec {
  std::string name, props;
  std::uint32_t count = 0;
  std::vector<Rec> kids;
};

inline void put(std::string& out, const Rec& r) {
  const std::size_t at = out.size();
  out.append(12, '\0');
  out += static_cast<char>(r.name.size());
  out += r.name;
  out += r.props;
  for (const Rec& k : r.kids) put(out, k);
  if (!r.kids.empty()) out.append(13, '\0');
  const std::uint32_t head[3] = {static_cast<std::uint32_t>(out.size()), r.count, static_cast<std::uint32_t>(r.props.size())};
  std::memcpy(out.data() + at, head, sizeof head);
}

template <class T>
std::string prop_of(char type, T v) {
  std::string out(1, type);
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
  return out;
}
inline std::string prop_l(std::int64_t v) { return prop_of('L', v); }
inline std::string prop_i(std::int32_t v) { return prop_of('I', v); }
inline std::string prop_d(double v) { return prop_of('D', v); }
inline std::string prop_s(const std::string& v) {
  return prop_of('S', static_cast<std::uint32_t>(v.size())) + v;
}

inline std::string deflated(const void* data, std::size_t size, int level = Z_DEFAULT_COMPRESSION) {
  uLongf n = compressBound(static_cast<uLong>(size));
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, static_cast<const Bytef*>(data), static_cast<uLong>(size), level);
  z.resize(n);
  return z;
}

// An array property of `type` ('d', 'i') of `values` values stored as the deflate data `z`.
inline std::string prop_array(char type, std::uint32_t values, const std::string& z) {
  std::string out(1, type);
  for (std::uint32_t v : {values, 1u, static_cast<std::uint32_t>(z.size())}) out.append(reinterpret_cast<const char*>(&v), 4);
  return out + z;
}
template <class T>
Rec array_rec(const char* name, char type, const std::vector<T>& v) {
  return Rec{name, prop_array(type, static_cast<std::uint32_t>(v.size()), deflated(v.data(), v.size() * sizeof(T))), 1, {}};
}

inline Rec prop70(const std::string& name, const std::string& type, const std::string& values, std::uint32_t count) {
  return Rec{"P", prop_s(name) + prop_s(type) + prop_s("") + prop_s("") + values, 4 + count, {}};
}

// The file's header, settings (Z up, centimetres), its objects and their connections.
inline std::string fbx_file(std::vector<Rec> objects, std::vector<Rec> connections) {
  std::string out("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27);
  put(out, Rec{"FBXHeaderExtension", "", 0, {Rec{"FBXHeaderVersion", prop_i(1003), 1, {}}, Rec{"FBXVersion", prop_i(7400), 1, {}}}});
  std::vector<Rec> settings;
  for (const auto& [key, v] : {std::pair{"UpAxis", 2}, {"UpAxisSign", 1}, {"FrontAxis", 1}, {"FrontAxisSign", -1}, {"CoordAxis", 0}, {"CoordAxisSign", 1}})
    settings.push_back(prop70(key, "int", prop_i(v), 1));
  settings.push_back(prop70("UnitScaleFactor", "double", prop_d(1.0), 1));
  put(out, Rec{"GlobalSettings", "", 0, {Rec{"Version", prop_i(1000), 1, {}}, Rec{"Properties70", "", 0, settings}}});
  put(out, Rec{"Objects", "", 0, std::move(objects)});
  put(out, Rec{"Connections", "", 0, std::move(connections)});
  out.append(13, '\0');
  return out;
}

inline Rec connection(std::int64_t child, std::int64_t parent) { return Rec{"C", prop_s("OO") + prop_l(child) + prop_l(parent), 3, {}}; }

// A grid of nx x ny quads (grid_lod's points, in centimetres) as Blender writes a mesh: polygons of
// four corners, its edges, a normal for every corner, a UV layer indexed by corner, one material.
inline std::string blender_grid_fbx(int nx, int ny, double size, double wave) {
  const unreal::MeshLod lod = unreal::grid_lod(nx, ny, size, wave);
  std::vector<double> vertices, normals, uv;
  std::vector<std::int32_t> polygons, edges, uv_index;
  for (const auto& p : lod.positions) vertices.insert(vertices.end(), {p.x, p.y, p.z});
  for (const auto& t : lod.uvs) uv.insert(uv.end(), {t[0], 1.0 - t[1]});
  const std::int32_t w = nx + 1;
  for (std::int32_t j = 0; j < ny; ++j)
    for (std::int32_t i = 0; i < nx; ++i) {
      const std::int32_t a = j * w + i, quad[4] = {a, a + 1, a + 1 + w, a + w};
      for (int k = 0; k < 4; ++k) {
        polygons.push_back(k == 3 ? ~quad[k] : quad[k]);
        const auto& n = lod.normals[static_cast<std::size_t>(quad[k])];
        normals.insert(normals.end(), {n.x, n.y, n.z});
        uv_index.push_back(quad[k]);
        if (k < 2) edges.push_back(static_cast<std::int32_t>(polygons.size() - 1));  // two new edges a quad
      }
    }
  auto text = [](const char* name, const char* v) { return Rec{name, prop_s(v), 1, {}}; };
  Rec geometry{"Geometry", prop_l(10) + prop_s(std::string("Grid\0\1Geometry", 14)) + prop_s("Mesh"), 3,
               {array_rec("Vertices", 'd', vertices), array_rec("PolygonVertexIndex", 'i', polygons), array_rec("Edges", 'i', edges),
                Rec{"GeometryVersion", prop_i(124), 1, {}},
                Rec{"LayerElementNormal", prop_i(0), 1,
                    {text("MappingInformationType", "ByPolygonVertex"), text("ReferenceInformationType", "Direct"),
                     array_rec("Normals", 'd', normals)}},
                Rec{"LayerElementUV", prop_i(0), 1,
                    {text("MappingInformationType", "ByPolygonVertex"), text("ReferenceInformationType", "IndexToDirect"),
                     array_rec("UV", 'd', uv), array_rec("UVIndex", 'i', uv_index)}},
                Rec{"LayerElementMaterial", prop_i(0), 1,
                    {text("MappingInformationType", "AllSame"), text("ReferenceInformationType", "IndexToDirect"),
                     array_rec("Materials", 'i', std::vector<std::int32_t>{0})}}}};
  Rec model{"Model", prop_l(20) + prop_s(std::string("Grid\0\1Model", 11)) + prop_s("Mesh"), 3, {Rec{"Version", prop_i(232), 1, {}}}};
  Rec material{"Material", prop_l(30) + prop_s(std::string("Ground\0\1Material", 16)) + prop_s(""), 3, {}};
  return fbx_file({std::move(geometry), std::move(model), std::move(material)}, {connection(20, 0), connection(10, 20), connection(30, 20)});
}

}  // namespace bench_fbx
