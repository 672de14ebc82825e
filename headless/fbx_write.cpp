#include "headless/fbx_write.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include <assimp/material.h>
#include <assimp/scene.h>

#include "headless/object.hpp"
#include "headless/part_file.hpp"

namespace unreal {
namespace {

static_assert(std::endian::native == std::endian::little, "FBX is little-endian; the writer copies memory as is");

constexpr std::uint32_t FBX_VERSION = 7500;
// The file's unit is the metre: Blender then keeps the mesh in metres under an object of scale 1,
// as it does for glTF files, instead of centimetres under a scale of 0.01.
constexpr double CM_PER_UNIT = 100;
// From 7.5 on, record headers use 64-bit fields and the empty record that closes a child list is
// 25 bytes long.
constexpr std::size_t SENTINEL_BYTES = 25;
// Array properties give their element count and byte length in 32 bits.
constexpr std::size_t MAX_ARRAY_BYTES = std::numeric_limits<std::uint32_t>::max();

// A binary FBX document built in memory. A record is opened, given its properties, given its
// children and closed; closing fills in its header (end offset, property count and length).
class Doc {
 public:
  Doc() {
    static constexpr char MAGIC[23] = "Kaydara FBX Binary  \0\x1a";  // the 23rd byte is the literal's NUL
    buf_.append(MAGIC, sizeof MAGIC);
    put(FBX_VERSION);
  }

  // Room for the whole document, so that big arrays are not copied as the buffer grows.
  void reserve(std::size_t bytes) { buf_.reserve(bytes); }

  void begin(std::string_view name) {
    if (!open_.empty()) {
      Open& parent = open_.back();
      if (!parent.children) parent.props_end = buf_.size();
      parent.children = true;
    }
    open_.push_back({buf_.size(), buf_.size() + HEADER_BYTES + 1 + name.size()});
    buf_.append(HEADER_BYTES, '\0');
    buf_.push_back(static_cast<char>(name.size()));
    buf_.append(name);
  }

  // A record with no children and no properties still closes with the empty record: both readers
  // then see it as an empty list, which is what they expect of "Objects" or "Properties70".
  void end() {
    Open o = open_.back();
    open_.pop_back();
    if (!o.children) o.props_end = buf_.size();
    if (o.children || o.props == 0) buf_.append(SENTINEL_BYTES, '\0');
    const std::uint64_t header[3] = {buf_.size(), o.props, o.props_end - o.props_start};
    std::memcpy(buf_.data() + o.header, header, sizeof header);
  }

  void i32(std::int32_t v) { scalar('I', v); }
  void i64(std::int64_t v) { scalar('L', v); }
  void f64(double v) { scalar('D', v); }
  void str(std::string_view s) {
    prop('S');
    put(static_cast<std::uint32_t>(s.size()));
    buf_.append(s);
  }

  // Room for an uncompressed array of `count` elements of type `T` (double, or std::int32_t), to
  // be filled at once through the returned filler: it lasts only until the next write. Array data
  // has no alignment in the file, so elements are copied in, never stored through a T*.
  template <class T>
  struct Fill {
    char* at;
    void operator()(T v) {
      std::memcpy(at, &v, sizeof v);
      at += sizeof v;
    }
  };
  template <class T>
  Fill<T> array(std::size_t count) {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::int32_t>);
    if (count > MAX_ARRAY_BYTES / sizeof(T)) throw EditorError("mesh too large for an FBX file");
    const std::size_t bytes = count * sizeof(T);
    prop(std::is_same_v<T, double> ? 'd' : 'i');
    put(static_cast<std::uint32_t>(count));
    put(std::uint32_t{0});  // encoding: raw; deflate would cost more time than the bytes it saves
    put(static_cast<std::uint32_t>(bytes));
    const std::size_t at = buf_.size();
    buf_.resize(at + bytes);
    return {buf_.data() + at};
  }

  // The closing empty record and the footer; the document is then complete.
  std::string finish() {
    buf_.append(SENTINEL_BYTES, '\0');
    static constexpr unsigned char FOOTER_ID[16] = {0xf0, 0xb0, 0xa0, 0x00, 0xd0, 0xc0, 0xd0, 0x60,
                                                    0xb0, 0x70, 0xf0, 0x80, 0x10, 0xf0, 0x20, 0x70};
    buf_.append(reinterpret_cast<const char*>(FOOTER_ID), sizeof FOOTER_ID);
    buf_.append((16 - buf_.size() % 16) % 16, '\0');
    buf_.append(4, '\0');
    put(FBX_VERSION);
    buf_.append(120, '\0');
    static constexpr unsigned char FOOTER_MAGIC[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                                       0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
    buf_.append(reinterpret_cast<const char*>(FOOTER_MAGIC), sizeof FOOTER_MAGIC);
    return std::move(buf_);
  }

 private:
  static constexpr std::size_t HEADER_BYTES = 3 * sizeof(std::uint64_t);
  struct Open {
    std::size_t header, props_start;
    std::uint64_t props = 0;
    std::size_t props_end = 0;
    bool children = false;
  };

  template <class T>
  void put(T v) {
    buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <class T>
  void scalar(char type, T v) {
    prop(type);
    put(v);
  }
  void prop(char type) {
    ++open_.back().props;
    buf_.push_back(type);
  }

  std::string buf_;
  std::vector<Open> open_;
};

// A closed record of one property: "Version: 232".
void leaf(Doc& d, std::string_view name, std::int32_t v) {
  d.begin(name);
  d.i32(v);
  d.end();
}
void leaf(Doc& d, std::string_view name, std::string_view v) {
  d.begin(name);
  d.str(v);
  d.end();
}

// Entries of a Properties70 list: name, type, label, flags, then the values. Blender's importer
// checks the type and label pairs of the entries it reads.
struct PropType {
  std::string_view type, label;
};
constexpr PropType INTEGER{"int", "Integer"}, NUMBER{"double", "Number"}, COLOR{"ColorRGB", "Color"};

void p_head(Doc& d, std::string_view name, PropType t) {
  d.begin("P");
  for (std::string_view s : {name, t.type, t.label, std::string_view("")}) d.str(s);
}
void p_int(Doc& d, std::string_view name, std::int32_t v) {
  p_head(d, name, INTEGER);
  d.i32(v);
  d.end();
}
void p_double(Doc& d, std::string_view name, PropType t, std::initializer_list<double> values) {
  p_head(d, name, t);
  for (double v : values) d.f64(v);
  d.end();
}

// Binary FBX writes an object's "Name::Class" as the name, a NUL, a 0x01 and the class.
std::string object_name(std::string_view name, std::string_view cls) {
  std::string s(name);
  s += '\0';
  s += '\x01';
  s += cls;
  return s;
}

// Opens an object record of "Objects"; the caller closes it.
void object(Doc& d, std::string_view record, std::int64_t id, std::string_view name, std::string_view sub) {
  d.begin(record);
  d.i64(id);
  d.str(object_name(name, record));
  d.str(sub);
}

void header(Doc& d) {
  d.begin("FBXHeaderExtension");
  leaf(d, "FBXHeaderVersion", 1003);
  leaf(d, "FBXVersion", static_cast<std::int32_t>(FBX_VERSION));
  leaf(d, "Creator", FBX_WRITER_CREATOR);
  d.end();
}

// Z up, X across and -Y the front: the right-handed Z-up system that readers map onto their own
// (the editor's frame with Y mirrored). UnitScaleFactor is the centimetres in one unit of the file.
void global_settings(Doc& d) {
  d.begin("GlobalSettings");
  leaf(d, "Version", 1000);
  d.begin("Properties70");
  p_int(d, "UpAxis", 2);
  p_int(d, "UpAxisSign", 1);
  p_int(d, "FrontAxis", 1);
  p_int(d, "FrontAxisSign", -1);
  p_int(d, "CoordAxis", 0);
  p_int(d, "CoordAxisSign", 1);
  p_int(d, "OriginalUpAxis", 2);
  p_int(d, "OriginalUpAxisSign", 1);
  p_double(d, "UnitScaleFactor", NUMBER, {CM_PER_UNIT});
  p_double(d, "OriginalUnitScaleFactor", NUMBER, {CM_PER_UNIT});
  d.end();
  d.end();
}

struct Connection {
  std::int64_t from, to;
  std::string_view property;  // empty for an object-to-object link
};

// The texture files of a material, each under the FBX property that readers wire it to. Blender
// puts "ReflectionFactor" on metallic and "ShininessExponent" on roughness. The first slot that
// holds a file wins a property.
struct TextureSlot {
  aiTextureType type;
  std::string_view property;
};
constexpr TextureSlot TEXTURE_SLOTS[] = {
    {aiTextureType_BASE_COLOR, "DiffuseColor"},      {aiTextureType_DIFFUSE, "DiffuseColor"},
    {aiTextureType_METALNESS, "ReflectionFactor"},   {aiTextureType_DIFFUSE_ROUGHNESS, "ShininessExponent"},
    {aiTextureType_EMISSION_COLOR, "EmissiveColor"}, {aiTextureType_EMISSIVE, "EmissiveColor"},
    {aiTextureType_NORMAL_CAMERA, "NormalMap"},      {aiTextureType_NORMALS, "NormalMap"},
    {aiTextureType_OPACITY, "TransparentColor"},
};

// Writes the values the material holds; what it does not hold is left to the reader's defaults.
void material_properties(Doc& d, const aiMaterial& m) {
  d.begin("Properties70");
  aiColor4D base;
  const bool has_base =
      m.Get(AI_MATKEY_BASE_COLOR, base) == AI_SUCCESS || m.Get(AI_MATKEY_COLOR_DIFFUSE, base) == AI_SUCCESS;
  if (has_base) {
    p_double(d, "DiffuseColor", COLOR, {base.r, base.g, base.b});
    p_double(d, "DiffuseFactor", NUMBER, {1.0});
  }
  aiColor4D emissive;
  if (m.Get(AI_MATKEY_COLOR_EMISSIVE, emissive) == AI_SUCCESS) {
    float intensity = 1;
    m.Get(AI_MATKEY_EMISSIVE_INTENSITY, intensity);
    p_double(d, "EmissiveColor", COLOR, {emissive.r, emissive.g, emissive.b});
    p_double(d, "EmissiveFactor", NUMBER, {intensity});
  }
  // Opacity, else the alpha of the base colour, as PBR materials keep it.
  float opacity = 1;
  if (m.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS || (has_base && (opacity = base.a) < 1)) {
    p_double(d, "TransparencyFactor", NUMBER, {1.0 - opacity});
    p_double(d, "Opacity", NUMBER, {opacity});
  }
  float metallic = 0;
  if (m.Get(AI_MATKEY_METALLIC_FACTOR, metallic) == AI_SUCCESS) p_double(d, "ReflectionFactor", NUMBER, {metallic});
  float roughness = 0;
  if (m.Get(AI_MATKEY_ROUGHNESS_FACTOR, roughness) == AI_SUCCESS) {
    // Blender reads roughness back as 1 - sqrt(Shininess) / 10.
    const double gloss = 10.0 * (1.0 - std::clamp(double(roughness), 0.0, 1.0));
    p_double(d, "Shininess", NUMBER, {gloss * gloss});
    p_double(d, "ShininessExponent", NUMBER, {gloss * gloss});
  }
  d.end();
}

// A texture file as FBX names it: relative to the FBX file's folder (what readers try first) and
// absolute, as the file system resolves it (a path through a folder handle names nothing once the
// handle is closed). A relative path in the material is taken as relative to that folder, which
// comes resolved.
struct TextureFile {
  std::string absolute, relative;
};
TextureFile texture_file(const std::string& given, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path p(given);
  std::error_code ec;
  fs::path abs = (p.is_absolute() ? p : folder / p).lexically_normal();
  if (fs::path resolved = fs::weakly_canonical(abs, ec); !ec) abs = std::move(resolved);
  const fs::path rel = abs.lexically_relative(folder);
  return {abs.generic_string(), rel.empty() ? abs.generic_string() : rel.generic_string()};
}

// Writes a material, and a texture with its file record (a "Video") for every texture slot that
// holds a file; adds the links that wire them.
void material(Doc& d, std::int64_t& next_id, std::int64_t id, const aiMaterial& m,
              const std::filesystem::path& folder, std::vector<Connection>& links) {
  std::string name = m.GetName().C_Str();
  if (name.empty()) name = "Material";
  object(d, "Material", id, name, "");
  leaf(d, "Version", 102);
  leaf(d, "ShadingModel", "Phong");
  leaf(d, "MultiLayer", 0);
  material_properties(d, m);
  d.end();

  std::vector<std::string_view> linked;
  for (const TextureSlot& slot : TEXTURE_SLOTS) {
    aiString path;
    if (m.GetTexture(slot.type, 0, &path) != AI_SUCCESS || path.length == 0) continue;
    if (std::find(linked.begin(), linked.end(), slot.property) != linked.end()) continue;
    linked.push_back(slot.property);
    const TextureFile file = texture_file(path.C_Str(), folder);
    const std::string stem = std::filesystem::path(file.absolute).stem().string();
    const std::int64_t video = next_id++, texture = next_id++;
    object(d, "Video", video, stem, "Clip");
    leaf(d, "Type", "Clip");
    leaf(d, "FileName", file.absolute);
    leaf(d, "RelativeFilename", file.relative);
    d.end();
    object(d, "Texture", texture, stem, "");
    leaf(d, "Type", "TextureVideoClip");
    leaf(d, "Version", 202);
    leaf(d, "TextureName", object_name(stem, "Texture"));
    leaf(d, "Media", object_name(stem, "Video"));
    leaf(d, "FileName", file.absolute);
    leaf(d, "RelativeFilename", file.relative);
    d.end();
    links.push_back({video, texture, {}});
    links.push_back({texture, id, slot.property});
  }
}

// Opens a layer element of the geometry ("LayerElementNormal: 0 {...}"); the caller adds its
// data and closes it.
void layer_element(Doc& d, std::string_view record, std::string_view name, std::string_view mapping,
                   std::string_view reference) {
  d.begin(record);
  d.i32(0);
  leaf(d, "Version", 101);
  leaf(d, "Name", name);
  leaf(d, "MappingInformationType", mapping);
  leaf(d, "ReferenceInformationType", reference);
}

// Calls `f(mesh)` for each mesh of the node, in order.
template <class F>
void each_mesh(const aiScene& scene, const aiNode& node, F&& f) {
  for (unsigned k = 0; k < node.mNumMeshes; ++k) f(*scene.mMeshes[node.mMeshes[k]]);
}

// The meshes of one node as one geometry: their vertices one after the other, one polygon per
// face of three or more corners. Returns false, writing nothing, when they hold no polygon.
bool geometry(Doc& d, std::int64_t id, const std::string& name, const aiScene& scene, const aiNode& node,
              const aiMatrix4x4& world) {
  std::size_t vertices = 0, corners = 0, polygons = 0;
  bool normals = true, uvs = true;
  for (unsigned k = 0; k < node.mNumMeshes; ++k)
    if (node.mMeshes[k] >= scene.mNumMeshes) throw EditorError("FBX export: node " + name + " names no mesh");
  each_mesh(scene, node, [&](const aiMesh& mesh) {
    if (scene.mNumMaterials && mesh.mMaterialIndex >= scene.mNumMaterials)
      throw EditorError("FBX export: mesh " + std::string(mesh.mName.C_Str()) + " names no material");
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices < 3) continue;
      for (unsigned c = 0; c < face.mNumIndices; ++c)
        if (face.mIndices[c] >= mesh.mNumVertices)
          throw EditorError("FBX export: mesh " + std::string(mesh.mName.C_Str()) + " has an index past its vertices");
      corners += face.mNumIndices;
      ++polygons;
    }
    vertices += mesh.mNumVertices;
    normals = normals && mesh.mNormals;
    uvs = uvs && mesh.mTextureCoords[0];
  });
  if (polygons == 0) return false;
  if (vertices > std::size_t(std::numeric_limits<std::int32_t>::max())) throw EditorError("mesh too large for an FBX file");

  const bool moved = !world.IsIdentity();
  // Normals follow the inverse transpose, so that a node scaled unevenly keeps them perpendicular.
  aiMatrix3x3 turn(world);
  turn.Inverse().Transpose();

  object(d, "Geometry", id, name, "Mesh");
  d.begin("Vertices");
  auto put_vertex = d.array<double>(3 * vertices);
  each_mesh(scene, node, [&](const aiMesh& mesh) {
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
      const aiVector3D p = moved ? world * mesh.mVertices[i] : mesh.mVertices[i];
      for (double c : {p.x, p.y, p.z}) put_vertex(c / CM_PER_UNIT);
    }
  });
  d.end();
  // A polygon's last corner is written as its one's complement: that is where the polygon ends.
  d.begin("PolygonVertexIndex");
  auto put_corner = d.array<std::int32_t>(corners);
  std::size_t base = 0;
  each_mesh(scene, node, [&](const aiMesh& mesh) {
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices < 3) continue;
      for (unsigned c = 0; c < face.mNumIndices; ++c) {
        const auto i = static_cast<std::int32_t>(base + face.mIndices[c]);
        put_corner(c + 1 < face.mNumIndices ? i : ~i);
      }
    }
    base += mesh.mNumVertices;
  });
  d.end();
  leaf(d, "GeometryVersion", 124);

  if (normals) {
    layer_element(d, "LayerElementNormal", "", "ByVertice", "Direct");
    d.begin("Normals");
    auto put_normal = d.array<double>(3 * vertices);
    each_mesh(scene, node, [&](const aiMesh& mesh) {
      for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        const aiVector3D q = moved ? (turn * mesh.mNormals[i]).NormalizeSafe() : mesh.mNormals[i];
        for (double c : {q.x, q.y, q.z}) put_normal(c);
      }
    });
    d.end();
    d.end();
  }
  if (uvs) {
    layer_element(d, "LayerElementUV", "UVMap", "ByVertice", "Direct");
    d.begin("UV");
    auto put_uv = d.array<double>(2 * vertices);
    each_mesh(scene, node, [&](const aiMesh& mesh) {
      for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        put_uv(mesh.mTextureCoords[0][i].x);
        put_uv(mesh.mTextureCoords[0][i].y);
      }
    });
    d.end();
    d.end();
  }
  const bool slots = scene.mNumMaterials > 0;
  if (slots) {
    layer_element(d, "LayerElementMaterial", "", "ByPolygon", "IndexToDirect");
    d.begin("Materials");
    auto put_slot = d.array<std::int32_t>(polygons);
    each_mesh(scene, node, [&](const aiMesh& mesh) {
      for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        if (mesh.mFaces[f].mNumIndices >= 3) put_slot(static_cast<std::int32_t>(mesh.mMaterialIndex));
    });
    d.end();
    d.end();
  }

  // assimp finds the layer elements only through the layer that lists them.
  d.begin("Layer");
  d.i32(0);
  leaf(d, "Version", 100);
  const std::pair<std::string_view, bool> elements[] = {
      {"LayerElementNormal", normals}, {"LayerElementUV", uvs}, {"LayerElementMaterial", slots}};
  for (const auto& [type, present] : elements) {
    if (!present) continue;
    d.begin("LayerElement");
    leaf(d, "Type", type);
    leaf(d, "TypedIndex", 0);
    d.end();
  }
  d.end();
  d.end();
  return true;
}

void model(Doc& d, std::int64_t id, const std::string& name) {
  object(d, "Model", id, name, "Mesh");
  leaf(d, "Version", 232);
  d.begin("Properties70");
  d.end();
  d.end();
}

std::string document(const aiScene& scene, const std::filesystem::path& folder) {
  Doc d;
  std::size_t estimate = 1 << 16;
  for (unsigned i = 0; i < scene.mNumMeshes; ++i)
    estimate += std::size_t(scene.mMeshes[i]->mNumVertices) * 8 * 8 + std::size_t(scene.mMeshes[i]->mNumFaces) * 4 * 4;
  d.reserve(estimate);
  header(d);
  global_settings(d);

  std::vector<Connection> links;
  std::int64_t next_id = 1000;
  d.begin("Objects");
  std::vector<std::int64_t> materials;
  for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
    materials.push_back(next_id++);
    material(d, next_id, materials.back(), *scene.mMaterials[i], folder, links);
  }
  // Nodes are walked with a stack: the tree is ours, but nothing bounds its depth.
  struct Pending {
    const aiNode* node;
    aiMatrix4x4 parent;
  };
  std::vector<Pending> todo;
  if (scene.mRootNode) todo.push_back({scene.mRootNode, aiMatrix4x4()});
  while (!todo.empty()) {
    const Pending at = todo.back();
    todo.pop_back();
    const aiMatrix4x4 world = at.parent * at.node->mTransformation;
    for (unsigned c = at.node->mNumChildren; c-- > 0;) todo.push_back({at.node->mChildren[c], world});
    if (at.node->mNumMeshes == 0) continue;
    std::string name = at.node->mName.C_Str();
    if (name.empty()) name = "Mesh";
    const std::int64_t model_id = next_id++, geometry_id = next_id++;
    if (!geometry(d, geometry_id, name, scene, *at.node, world)) continue;
    model(d, model_id, name);
    // Every material is a slot of the model, in scene order: the polygons' slot numbers index them.
    links.push_back({model_id, 0, {}});
    links.push_back({geometry_id, model_id, {}});
    for (std::int64_t m : materials) links.push_back({m, model_id, {}});
  }
  d.end();

  d.begin("Connections");
  for (const Connection& c : links) {
    d.begin("C");
    d.str(c.property.empty() ? "OO" : "OP");
    d.i64(c.from);
    d.i64(c.to);
    if (!c.property.empty()) d.str(c.property);
    d.end();
  }
  d.end();
  return d.finish();
}

}  // namespace

void write_fbx(const aiScene& scene, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(path)).parent_path();
  if (fs::path resolved = fs::weakly_canonical(folder, ec); !ec) folder = std::move(resolved);
  const std::string bytes = document(scene, folder);
  PartFile f(path);
  f.write(bytes.data(), bytes.size());
  f.finish();
}

}  // namespace unreal
