#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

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
  const std::array<double, 9> nm = normal_matrix({world.a1, world.a2, world.a3, world.b1, world.b2, world.b3, world.c1,
                                                  world.c2, world.c3});
  auto turn_normal = [&](const aiVector3D& n) {
    return aiVector3D(static_cast<ai_real>(nm[0] * n.x + nm[1] * n.y + nm[2] * n.z),
                      static_cast<ai_real>(nm[3] * n.x + nm[4] * n.y + nm[5] * n.z),
                      static_cast<ai_real>(nm[6] * n.x + nm[7] * n.y + nm[8] * n.z));
  };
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
      if (mesh.mNormals) rm.lod.normals.push_back(convert(turn_normal(mesh.mNormals[i]), 1).normal());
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

// How deep the records of an FBX file nest, how many models it holds and how many bytes its arrays
// claim, read before the library sees the file: the nesting and the models bound the library's
// recursion, the claims what it allocates (it sizes each array by its claim and fills it from
// whatever data follows).
struct FbxShape {
  int nesting = 0;
  std::size_t models = 0;
  std::uint64_t array_bytes = 0, values = 0, corners = 0;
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

// An array of `values` values of `element` bytes each, of the record `record`.
void note_array(FbxShape& shape, std::string_view record, std::uint64_t values, std::uint64_t element) {
  shape.array_bytes += values * element;
  if (shape.array_bytes > MAX_FBX_ARRAY_BYTES)
    throw EditorError("its arrays claim more than " + std::to_string(MAX_FBX_ARRAY_BYTES) + " bytes");
  shape.values += values;
  if (shape.values > MAX_FBX_ELEMENTS)
    throw EditorError("its arrays hold more than " + std::to_string(MAX_FBX_ELEMENTS) + " values");
  if (record == "PolygonVertexIndex") shape.corners += values;
  if (shape.corners > MAX_FBX_CORNERS)
    throw EditorError("its polygons have more than " + std::to_string(MAX_FBX_CORNERS) + " corners");
}

// The file read forward through a window of its own: the record walk never goes back.
class ForwardReader {
 public:
  ForwardReader(std::ifstream& f, std::uint64_t size) : f_(f), size_(size), buf_(1 << 16) {}

  // Up to `n` bytes at `at`, fewer at the end of the window or of the file; valid until the next
  // call.
  std::string_view view(std::uint64_t at, std::uint64_t n) {
    if (at >= size_) return {};
    const std::uint64_t want = std::min({n, std::uint64_t{buf_.size()}, size_ - at});
    if (at < start_ || at + want > start_ + len_) {
      f_.clear();
      f_.seekg(static_cast<std::streamoff>(at));
      f_.read(buf_.data(), static_cast<std::streamsize>(buf_.size()));
      start_ = at;
      len_ = static_cast<std::uint64_t>(std::max<std::streamsize>(0, f_.gcount()));
    }
    return std::string_view(buf_.data() + (at - start_), static_cast<std::size_t>(std::min(n, start_ + len_ - at)));
  }

  // The `n` bytes at `at` (at most the window's size), or false when the file ends first.
  bool read(std::uint64_t at, void* out, std::size_t n) {
    const std::string_view v = view(at, n);
    if (v.size() != n) return false;
    std::memcpy(out, v.data(), n);
    return true;
  }

 private:
  std::ifstream& f_;
  std::uint64_t size_;
  std::vector<char> buf_;
  std::uint64_t start_ = 0, len_ = 0;
};

std::uint64_t le(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// A deflated array must inflate to exactly the bytes its values claim. It is inflated through a
// small buffer and thrown away, and never past the claim.
void check_deflated(ForwardReader& r, std::uint64_t at, std::uint64_t packed, std::uint64_t claim, std::uint64_t count) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EditorError("cannot inflate its arrays");
  unsigned char out[1 << 15];
  std::uint64_t read = 0, produced = 0;
  int ret = Z_OK;
  while (ret == Z_OK && produced <= claim) {
    if (z.avail_in == 0 && read < packed) {
      const std::string_view in = r.view(at + read, packed - read);
      if (in.empty()) break;
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      z.avail_in = static_cast<uInt>(in.size());
      read += in.size();
    }
    z.next_out = out;
    z.avail_out = sizeof out;
    ret = inflate(&z, Z_NO_FLUSH);
    produced += sizeof out - z.avail_out;
  }
  inflateEnd(&z);
  const std::string what = "an array of " + std::to_string(count) + " values needs " + std::to_string(claim) + " bytes";
  if (produced > claim) throw EditorError(what + " but its compressed data holds more");
  if (ret == Z_STREAM_END && produced < claim)
    throw EditorError(what + " but its compressed data holds only " + std::to_string(produced));
  if (ret == Z_OK || ret == Z_BUF_ERROR) throw EditorError(what + " but its compressed data is cut short");
  if (ret != Z_STREAM_END) throw EditorError(what + " but its compressed data is broken");
}

// The properties of a record, between `at` and `end`: each must lie inside, and each array must be
// backed by the bytes it claims, before the library allocates anything for it.
void check_properties(ForwardReader& r, std::string_view record, std::uint64_t at, std::uint64_t end, std::uint64_t count,
                      FbxShape& shape) {
  // Takes the next `n` bytes of the record's properties, into `out` when given.
  auto take = [&](std::uint64_t n, unsigned char* out = nullptr) {
    if (n > end - at) throw EditorError("a property lies outside its record");
    if (out && !r.read(at, out, static_cast<std::size_t>(n))) throw EditorError("it is cut short");
    at += n;
  };
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char type = 0;
    take(1, &type);
    switch (type) {
      case 'C': take(1); break;
      case 'Y': take(2); break;
      case 'I': case 'F': take(4); break;
      case 'L': case 'D': take(8); break;
      case 'S': case 'R': {
        unsigned char n[4] = {};
        take(4, n);
        take(le(n, 4));
        break;
      }
      case 'b': case 'c': case 'i': case 'f': case 'l': case 'd': {
        unsigned char h[12] = {};
        take(12, h);
        const std::uint64_t values = le(h, 4), encoding = le(h + 4, 4), packed = le(h + 8, 4);
        const std::uint64_t element = type == 'b' || type == 'c' ? 1 : type == 'i' || type == 'f' ? 4 : 8;
        const std::uint64_t claim = values * element;
        if (packed > end - at) throw EditorError("a property lies outside its record");
        note_array(shape, record, values, element);
        if (encoding == 0 && packed != claim)
          throw EditorError("an array of " + std::to_string(values) + " values needs " + std::to_string(claim) +
                            " bytes but holds " + std::to_string(packed));
        if (encoding == 1) check_deflated(r, at, packed, claim, values);
        if (encoding > 1) throw EditorError("an array is stored in an unknown way (" + std::to_string(encoding) + ")");
        take(packed);
        break;
      }
      default:
        throw EditorError("a property has an unknown type");
    }
  }
}

// Binary FBX: records with the offset of their end, their children inside them and a null record
// after the last child. Walked by offsets alone, with a stack of the enclosing records' ends.
void scan_binary_fbx(std::ifstream& f, std::uint64_t size, FbxShape& shape) {
  ForwardReader r(f, size);
  unsigned char v[4];
  if (!r.read(23, v, 4)) throw EditorError("it is cut short");
  const std::uint64_t field = le(v, 4) >= 7500 ? 8 : 4, head = 3 * field + 1;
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
    if (!r.read(pos, h, head)) break;
    const std::uint64_t end = le(h, field), props = le(h + field, field), props_len = le(h + 2 * field, field),
                        name_len = h[3 * field];
    if (end == 0) {  // the null record after a record's last child
      if (ends.size() == 1) break;
      pos = ends.back();
      ends.pop_back();
      continue;
    }
    if (end <= pos || end > ends.back() || pos + head + name_len > end || props_len > end - pos - head - name_len)
      throw EditorError("a record lies outside its parent");
    const std::uint64_t children = pos + head + name_len + props_len;
    if (!r.read(pos + head, name, name_len)) throw EditorError("it is cut short");
    if (std::string_view(name, name_len) == "Model") note_model(shape);
    check_properties(r, std::string_view(name, name_len), pos + head + name_len, children, props, shape);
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
// starts a comment. An array is "*N { a: v,v,... }": it must hold the N values it claims.
void scan_text_fbx(std::ifstream& f, FbxShape& shape) {
  f.seekg(0);
  int depth = 0;
  bool in_string = false, in_comment = false, line_start = true;
  std::string word, record;  // the first word of the line; the name of the record last begun
  // The array being read: its claim while the digits after '*' come, then its values.
  enum class Array { None, Claim, Open, Key, Values } array = Array::None;
  std::uint64_t claim = 0, values = 0;
  bool in_value = false, digits = false;
  char buf[1 << 16];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    for (std::streamsize i = 0; i < f.gcount(); ++i) {
      const char c = buf[i];
      if (array == Array::Key || array == Array::Values) {
        if (c == '}') {
          if (values != claim)
            throw EditorError("an array claims " + std::to_string(claim) + " values but holds " + std::to_string(values));
          array = Array::None;
          depth = std::max(0, depth - 1);
        } else if (array == Array::Key) {
          if (c == ':') array = Array::Values;
        } else if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
          in_value = false;
        } else if (!in_value) {
          in_value = true;
          ++values;
        }
        continue;
      }
      if (array == Array::Claim) {
        if (c >= '0' && c <= '9') {
          claim = std::min<std::uint64_t>(claim * 10 + static_cast<std::uint64_t>(c - '0'), std::uint64_t{1} << 62);
          digits = true;
          continue;
        }
        // The count is a claim whatever byte ends it: the library reads the digits and sizes the
        // array by them.
        if (digits) note_array(shape, record, claim, 0);
        array = digits ? Array::Open : Array::None;
      }
      if (array == Array::Open && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '{')
        throw EditorError("an array's count of " + std::to_string(claim) + " values is not followed by its values");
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
        if (c == ':') record = word;
        if (c == ':' && word == "Model") note_model(shape);
        if (c != ':' && word.size() < 32) {
          word += c;
        } else {
          line_start = false;
        }
      }
      if (c == '"') {
        in_string = true;
      } else if (c == ';') {
        in_comment = true;
      } else if (c == '*') {
        array = Array::Claim;
        claim = 0;
        digits = false;
      } else if (c == '{') {
        note_nesting(shape, ++depth);
        if (array == Array::Open) {
          array = Array::Key;
          values = 0;
          in_value = false;
        }
      } else if (c == '}') {
        depth = std::max(0, depth - 1);
      }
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
