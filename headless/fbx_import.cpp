#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "headless/mesh_read.hpp"
#include "headless/object.hpp"

namespace unreal {
namespace {

// The file's axis system, as its GlobalSettings state it: which of its axes points up, which to
// the front and which across (the "coord" axis), each with its sign, and its unit in centimetres.
// A point of the file is the editor's with the across, front and up parts as its X, Y and Z:
// Blender's default (Y up, +Z front, +X across) and the editor's own files (Z up, -Y front, +X
// across) both land as Blender's (x, -y, z), and every other system Blender's exporter offers lands
// where those do. (The library fills in FBX's own defaults for a file that leaves them out.)
struct Axes {
  double unit = 1;
  int up = 2, up_sign = 1, front = 1, front_sign = -1, coord = 0, coord_sign = 1;

  // The file's point as the editor's: row i of the map takes the file's axis that becomes the
  // editor's axis i.
  aiMatrix3x3 to_editor() const {
    aiMatrix3x3 m(0, 0, 0, 0, 0, 0, 0, 0, 0);
    m[0][coord] = static_cast<ai_real>(coord_sign);
    m[1][front] = static_cast<ai_real>(front_sign);
    m[2][up] = static_cast<ai_real>(up_sign);
    return m;
  }
};

// One object of the file is one mesh: its parts (one per material) become its sections.
ReadMesh read_node(const aiScene& scene, const aiNode& node, const aiMatrix4x4& world, Axes axes, std::size_t& vertices,
                   std::size_t& corners) {
  aiMatrix3x3 rot(world);
  ReadMesh rm;
  rm.name = node.mName.C_Str();
  // FBX is right-handed, the editor left-handed: the axis map mirrors, and so triangles turn the
  // other way round, unless the node's own transform mirrors them back.
  const aiMatrix3x3 axis = axes.to_editor();
  auto convert = [&](const aiVector3D& v, double scale) {
    const aiVector3D p = axis * v;
    return Vector{p.x * scale, p.y * scale, p.z * scale};
  };
  const bool turn = world.Determinant() * axis.Determinant() < 0;
  for (unsigned k = 0; k < node.mNumMeshes; ++k) {
    if (node.mMeshes[k] >= scene.mNumMeshes || !scene.mMeshes[node.mMeshes[k]]) continue;
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[k]];
    if (rm.name.empty()) rm.name = mesh.mName.C_Str();
    if (mesh.mNumVertices > MAX_IMPORT_VERTICES - vertices ||
        std::size_t{mesh.mNumFaces} * 3 > MAX_IMPORT_INDICES - corners)
      throw EditorError("FBX file has more than " + std::to_string(MAX_IMPORT_VERTICES) + " vertices or " +
                        std::to_string(MAX_IMPORT_INDICES) + " triangle corners");
    vertices += mesh.mNumVertices;
    corners += std::size_t{mesh.mNumFaces} * 3;
    const auto base = static_cast<std::uint32_t>(rm.lod.positions.size());
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
      rm.lod.positions.push_back(convert(world * mesh.mVertices[i], axes.unit));
      if (mesh.mNormals) rm.lod.normals.push_back(convert(rot * mesh.mNormals[i], 1).normal());
      // FBX counts V from the bottom of the image, the editor (and glTF) from the top.
      if (mesh.mTextureCoords[0]) rm.lod.uvs.push_back({mesh.mTextureCoords[0][i].x, 1 - mesh.mTextureCoords[0][i].y});
    }
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
      const std::string bone = mesh.mBones[b]->mName.C_Str();
      if (std::find(rm.bones.begin(), rm.bones.end(), bone) == rm.bones.end()) rm.bones.push_back(bone);
    }
    MeshSection s;
    s.material_index = static_cast<int>(mesh.mMaterialIndex);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3 || !face.mIndices) continue;
      const unsigned* i = face.mIndices;
      if (i[0] >= mesh.mNumVertices || i[1] >= mesh.mNumVertices || i[2] >= mesh.mNumVertices) continue;
      s.indices.insert(s.indices.end(), {base + i[0], base + i[turn ? 2 : 1], base + i[turn ? 1 : 2]});
    }
    rm.lod.sections.push_back(std::move(s));
  }
  if (rm.lod.normals.size() != rm.lod.positions.size()) rm.lod.normals.clear();
  if (rm.lod.uvs.size() != rm.lod.positions.size()) rm.lod.uvs.clear();
  return rm;
}

// Reads the meshes of the node tree, parents before children, on a stack of its own: a file's
// depth costs memory, never the call stack.
void add_nodes(const aiScene& scene, Axes axes, ReadFile& out) {
  std::vector<std::pair<const aiNode*, aiMatrix4x4>> todo{{scene.mRootNode, aiMatrix4x4()}};
  std::size_t vertices = 0, corners = 0;
  while (!todo.empty()) {
    const auto [node, parent] = todo.back();
    todo.pop_back();
    const aiMatrix4x4 world = parent * node->mTransformation;
    ReadMesh rm = read_node(scene, *node, world, axes, vertices, corners);
    if (!rm.lod.sections.empty()) out.meshes.push_back(std::move(rm));
    for (unsigned c = node->mNumChildren; c-- > 0;)
      if (node->mChildren[c]) todo.emplace_back(node->mChildren[c], world);
  }
}

// How deep the records of an FBX file nest and how many models it holds, read before the library
// sees the file: both bound the library's recursion.
struct FbxShape {
  int nesting = 0;
  std::size_t models = 0;
};

void note_nesting(FbxShape& shape, int depth) {
  shape.nesting = std::max(shape.nesting, depth);
  if (shape.nesting > MAX_FBX_NESTING)
    throw EditorError("its records nest deeper than " + std::to_string(MAX_FBX_NESTING) + " levels");
}

void note_model(FbxShape& shape) {
  if (++shape.models > MAX_FBX_MODELS)
    throw EditorError("it holds more than " + std::to_string(MAX_FBX_MODELS) + " models");
}

// Binary FBX: records with the offset of their end, their children inside them and a null record
// after the last child. Walked by offsets alone, with a stack of the enclosing records' ends.
void scan_binary_fbx(std::ifstream& f, std::uint64_t size, FbxShape& shape) {
  unsigned char v[4];
  f.seekg(23);
  if (!f.read(reinterpret_cast<char*>(v), 4)) throw EditorError("it is cut short");
  const std::uint32_t version = v[0] | v[1] << 8 | v[2] << 16 | std::uint32_t{v[3]} << 24;
  const std::uint64_t field = version >= 7500 ? 8 : 4, head = 3 * field + 1;
  auto number = [&](const unsigned char* p) {
    std::uint64_t n = 0;
    for (std::uint64_t i = field; i-- > 0;) n = n << 8 | p[i];
    return n;
  };
  std::vector<std::uint64_t> ends{size};  // of the enclosing records; the file's size at the top
  std::uint64_t pos = 27;
  unsigned char h[25];
  char name[256];
  while (!ends.empty()) {
    if (pos >= ends.back() || pos + head > ends.back()) {  // a scope without its null record
      pos = ends.back();
      ends.pop_back();
      continue;
    }
    f.seekg(static_cast<std::streamoff>(pos));
    if (!f.read(reinterpret_cast<char*>(h), static_cast<std::streamsize>(head))) break;
    const std::uint64_t end = number(h), props = number(h + 2 * field), name_len = h[3 * field];
    if (end == 0) {  // the null record after a record's last child
      if (ends.size() == 1) break;
      pos = ends.back();
      ends.pop_back();
      continue;
    }
    const std::uint64_t children = pos + head + name_len + props;
    if (end <= pos || end > ends.back() || children > end) throw EditorError("a record lies outside its parent");
    if (!f.read(name, static_cast<std::streamsize>(name_len))) throw EditorError("it is cut short");
    if (std::string_view(name, name_len) == "Model") note_model(shape);
    if (children < end) {
      ends.push_back(end);
      note_nesting(shape, static_cast<int>(ends.size()) - 1);
      pos = children;
    } else {
      pos = end;
    }
  }
}

// Text FBX: braces nest records; a record's name starts its line; strings are quoted and ';'
// starts a comment.
void scan_text_fbx(std::ifstream& f, FbxShape& shape) {
  f.seekg(0);
  int depth = 0;
  bool in_string = false, in_comment = false, line_start = true;
  std::string word;
  char buf[1 << 16];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    for (std::streamsize i = 0; i < f.gcount(); ++i) {
      const char c = buf[i];
      if (c == '\n') {
        in_comment = in_string = false;
        line_start = true;
        word.clear();
        continue;
      }
      if (in_comment) continue;
      if (in_string) {
        in_string = c != '"';
        continue;
      }
      if (line_start) {
        if (c == ' ' || c == '\t' || c == '\r') {
          if (!word.empty()) line_start = false;
          continue;
        }
        if (c == ':' && word == "Model") note_model(shape);
        if (c != ':' && word.size() < 8) {
          word += c;
        } else {
          line_start = false;
        }
      }
      if (c == '"') in_string = true;
      else if (c == ';') in_comment = true;
      else if (c == '{') note_nesting(shape, ++depth);
      else if (c == '}') depth = std::max(0, depth - 1);
    }
  }
}

void check_fbx_shape(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return;  // the library says why
  f.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(0, f.tellg()));
  char magic[18] = {};
  f.seekg(0);
  f.read(magic, sizeof magic);
  FbxShape shape;
  if (f.gcount() == sizeof magic && std::string_view(magic, sizeof magic) == "Kaydara FBX Binary")
    scan_binary_fbx(f, size, shape);
  else
    scan_text_fbx(f, shape);
}

// The file's axis system and unit from its GlobalSettings. Axes that are not three different ones
// of X, Y and Z leave the editor's own system in place; a negative sign is -1, any other +1.
Axes axes_of(const aiScene& scene) {
  Axes axes;
  const aiMetadata* meta = scene.mMetaData;
  if (!meta) return axes;
  double d = 0;
  float f = 0;
  if (meta->Get("UnitScaleFactor", d) && d > 0 && std::isfinite(d)) axes.unit = d;
  if (meta->Get("UnitScaleFactor", f) && f > 0 && std::isfinite(f)) axes.unit = f;
  Axes file = axes;
  auto get = [&](const char* key, int& out) {
    std::int32_t v = 0;
    if (meta->Get(key, v)) out = v;
  };
  get("UpAxis", file.up);
  get("UpAxisSign", file.up_sign);
  get("FrontAxis", file.front);
  get("FrontAxisSign", file.front_sign);
  get("CoordAxis", file.coord);
  get("CoordAxisSign", file.coord_sign);
  const auto axis_ok = [](int a) { return a >= 0 && a <= 2; };
  if (!axis_ok(file.up) || !axis_ok(file.front) || !axis_ok(file.coord) || file.up == file.front ||
      file.up == file.coord || file.front == file.coord)
    return axes;
  for (int* sign : {&file.up_sign, &file.front_sign, &file.coord_sign}) *sign = *sign < 0 ? -1 : 1;
  return file;
}

ReadFile read_fbx(const std::string& path) {
  check_fbx_shape(path);
  Assimp::Importer imp;
  const aiScene* scene = imp.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                aiProcess_ValidateDataStructure);
  if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE))
    throw EditorError(*imp.GetErrorString() ? imp.GetErrorString() : "not an FBX file");
  const Axes axes = axes_of(*scene);
  ReadFile out;
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    std::string name = scene->mMaterials[i]->GetName().C_Str();
    out.materials.push_back(name.empty() ? "Material" : name);
  }
  add_nodes(*scene, axes, out);
  for (unsigned i = 0; i < scene->mNumAnimations; ++i) {
    const aiAnimation& an = *scene->mAnimations[i];
    ReadAnim ra;
    ra.name = an.mName.length ? an.mName.C_Str() : "Animation_" + std::to_string(i);
    // Files that do not say their rate run at the FBX default of 30 ticks per second.
    const double tps = an.mTicksPerSecond > 0 ? an.mTicksPerSecond : 30.0;
    ra.length = an.mDuration > 0 && std::isfinite(an.mDuration) ? an.mDuration / tps : 0.0;
    ra.tracks = static_cast<int>(an.mNumChannels);
    out.animations.push_back(std::move(ra));
  }
  return out;
}

}  // namespace

ReadFile read_fbx_file(const std::string& path) {
  // The import's one edge: whatever the file makes the reader or the library raise is the file's
  // fault and is reported as such, naming it.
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
