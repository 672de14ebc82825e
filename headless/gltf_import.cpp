#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>
#include <sys/types.h>
#include <unistd.h>
#include <tiny_gltf.h>

#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>

#include "headless/import_open.hpp"
#include "headless/mesh_read.hpp"
#include "headless/object.hpp"
#include "headless/textures.hpp"

namespace unreal {
namespace {

Mat4 local_of(const tinygltf::Node& n) {
  if (n.matrix.size() == 16) {
    Mat4 m;
    std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
    return m;
  }
  Mat4 t = mat4_identity(), r = mat4_identity(), s = mat4_identity();
  if (n.translation.size() == 3) t[12] = n.translation[0], t[13] = n.translation[1], t[14] = n.translation[2];
  if (n.rotation.size() == 4) {
    const double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
    r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
         0,                       0,                       0,                       1};
  }
  if (n.scale.size() == 3) s[0] = n.scale[0], s[5] = n.scale[1], s[10] = n.scale[2];
  return mat4_mul(t, mat4_mul(r, s));
}

// Where an accessor's elements lie in its buffer, every range checked: `base` points at the first
// element, each element is `elem` bytes, `stride` apart.
struct Elements {
  const unsigned char* base = nullptr;
  std::size_t count = 0, stride = 0, elem = 0;
};

template <class V>
const V& item(const std::vector<V>& list, int index, const char* what) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size())
    throw EditorError(std::string("glTF ") + what + " " + std::to_string(index) + " does not exist");
  return list[static_cast<std::size_t>(index)];
}

Elements elements(const tinygltf::Model& m, int index, std::size_t comp_bytes, int comps) {
  const auto& acc = item(m.accessors, index, "accessor");
  if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(acc.type)) != comps)
    throw EditorError("glTF accessor " + std::to_string(index) + " has the wrong type");
  if (acc.bufferView < 0) throw EditorError("glTF accessor " + std::to_string(index) + " has no data");
  const auto& view = item(m.bufferViews, acc.bufferView, "buffer view");
  const auto& buf = item(m.buffers, view.buffer, "buffer").data;
  Elements e;
  e.count = acc.count;
  e.elem = comp_bytes * static_cast<std::size_t>(comps);
  e.stride = view.byteStride ? view.byteStride : e.elem;
  // Each test keeps every later subtraction in range, so no sum below can wrap.
  if (e.stride < e.elem || view.byteOffset > buf.size() || view.byteLength > buf.size() - view.byteOffset ||
      acc.byteOffset > view.byteLength)
    throw EditorError("glTF accessor " + std::to_string(index) + " lies outside its buffer");
  const std::size_t room = view.byteLength - acc.byteOffset;
  if (e.count && (room < e.elem || e.count - 1 > (room - e.elem) / e.stride))
    throw EditorError("glTF accessor " + std::to_string(index) + " runs past its buffer");
  e.base = buf.data() + view.byteOffset + acc.byteOffset;
  return e;
}

// Makes room for `n` more elements in `v`, the new room offered as huge pages. The room at least
// doubles when it grows, so that a mesh of many primitives is not copied once per primitive.
template <class T>
void reserve_more(std::vector<T>& v, std::size_t n) {
  if (v.capacity() - v.size() >= n) return;
  v.reserve(std::max(v.size() + n, 2 * v.capacity()));
  offer_huge_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

// Where the floats of an accessor lie, `comps` per element, every range checked.
Elements floats(const tinygltf::Model& m, int index, int comps) {
  if (item(m.accessors, index, "accessor").componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
    throw EditorError("unsupported vertex data in glTF file");
  return elements(m, index, sizeof(float), comps);
}

// The floats of element `i`; `e` is the accessor's checked range.
template <int N>
std::array<float, N> element(const Elements& e, std::size_t i) {
  std::array<float, N> out;
  std::memcpy(out.data(), e.base + i * e.stride, sizeof out);
  return out;
}

// Appends the indices of an accessor, each shifted by `base`; raises when one is not below
// `vertices`. One loop per index size, without a branch per index: the largest is checked after it.
template <class T>
void append_indices(const Elements& e, std::size_t vertices, std::uint32_t base, std::vector<std::uint32_t>& out) {
  const std::size_t from = out.size();
  reserve_more(out, e.count);
  out.resize(from + e.count);
  std::uint32_t* to = out.data() + from;
  T top = 0;
  for (std::size_t i = 0; i < e.count; ++i) {
    T v;
    std::memcpy(&v, e.base + i * e.stride, sizeof v);
    top = std::max(top, v);
    to[i] = base + static_cast<std::uint32_t>(v);
  }
  if (e.count && top >= vertices) throw EditorError("glTF index out of range");
}

// Appends the indices of a primitive's accessor (or 0..vertices-1 without one), each shifted by
// `base`. `total` counts the corners of the whole file, held to MAX_IMPORT_INDICES.
void indices(const tinygltf::Model& m, int index, std::size_t vertices, std::uint32_t base,
             std::vector<std::uint32_t>& out, std::size_t& total) {
  if (index < 0) {
    reserve_more(out, vertices);
    for (std::uint32_t i = 0; i < vertices; ++i) out.push_back(base + i);
    return;
  }
  const int type = item(m.accessors, index, "accessor").componentType;
  const std::size_t size = type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
                           : type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                           : type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT   ? 4
                                                                            : 0;
  if (!size) throw EditorError("glTF indices of an unsupported type");
  const Elements e = elements(m, index, size, 1);
  if (e.count > MAX_IMPORT_INDICES - std::min(total, MAX_IMPORT_INDICES))
    throw EditorError("glTF file has more than " + std::to_string(MAX_IMPORT_INDICES) + " triangle corners");
  total += e.count;
  if (size == 1) append_indices<std::uint8_t>(e, vertices, base, out);
  else if (size == 2) append_indices<std::uint16_t>(e, vertices, base, out);
  else append_indices<std::uint32_t>(e, vertices, base, out);
}

// Metres in glTF's right-handed Y-up frame to centimetres in the editor's left-handed Z-up one: Y and
// Z swap places. Swapped, the frame is mirrored, so triangles turn the other way round (unless the
// node's own transform mirrors them already).
Vector to_editor(double x, double y, double z) { return {x * 100, z * 100, y * 100}; }

// What one file has read so far, over all its meshes: held to MAX_IMPORT_VERTICES and
// MAX_IMPORT_INDICES, since many nodes may show the same large mesh.
struct ReadTotals {
  std::size_t vertices = 0, indices = 0;
};

// Raises unless every joint index of a JOINTS_n accessor names one of the skin's `joints`.
void check_joints(const tinygltf::Model& m, int index, std::size_t joints) {
  const int type = item(m.accessors, index, "accessor").componentType;
  const std::size_t size = type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ? 1 : type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2 : 0;
  if (!size) throw EditorError("glTF joint indices of an unsupported type");
  const Elements e = elements(m, index, size, 4);
  for (std::size_t i = 0; i < e.count; ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint16_t j = 0;
      if (size == 1) j = e.base[i * e.stride + k];
      else std::memcpy(&j, e.base + i * e.stride + 2 * k, 2);
      if (j >= joints)
        throw EditorError("glTF vertex " + std::to_string(i) + " is bound to joint " + std::to_string(j) +
                          ", past the skeleton's " + std::to_string(joints) + " joints");
    }
}

ReadMesh read_mesh(const tinygltf::Model& m, const tinygltf::Node& node, const Mat4& world, ReadTotals& totals) {
  const auto& mesh = m.meshes[static_cast<std::size_t>(node.mesh)];
  ReadMesh rm;
  rm.name = mesh.name.empty() ? node.name : mesh.name;
  const double det = world[0] * (world[5] * world[10] - world[9] * world[6]) -
                     world[4] * (world[1] * world[10] - world[9] * world[2]) +
                     world[8] * (world[1] * world[6] - world[5] * world[2]);
  const bool turn = det > 0;
  const std::array<double, 9> nm = normal_matrix({world[0], world[4], world[8], world[1], world[5], world[9], world[2],
                                                  world[6], world[10]});
  const tinygltf::Skin* skin =
      node.skin >= 0 && static_cast<std::size_t>(node.skin) < m.skins.size() ? &m.skins[static_cast<std::size_t>(node.skin)] : nullptr;
  for (const auto& prim : mesh.primitives) {
    if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
    auto pos_it = prim.attributes.find("POSITION");
    if (pos_it == prim.attributes.end()) continue;
    if (skin)
      for (const auto& [attr, acc] : prim.attributes)
        if (attr.rfind("JOINTS_", 0) == 0) check_joints(m, acc, skin->joints.size());
    const std::size_t nv = elements(m, pos_it->second, sizeof(float), 3).count;
    if (nv > MAX_IMPORT_VERTICES - totals.vertices)
      throw EditorError("glTF file has more than " + std::to_string(MAX_IMPORT_VERTICES) + " vertices");
    totals.vertices += nv;
    // Every accessor is checked before any vertex is taken; the vertices are then read straight
    // from the buffer into the mesh, without a copy of the floats in between.
    const Elements pos = floats(m, pos_it->second, 3);
    Elements nrm, uv;
    if (auto it = prim.attributes.find("NORMAL"); it != prim.attributes.end()) nrm = floats(m, it->second, 3);
    if (auto it = prim.attributes.find("TEXCOORD_0"); it != prim.attributes.end()) uv = floats(m, it->second, 2);
    // Normals and UVs count only when there is one for every vertex.
    const bool with_normals = nrm.base && nrm.count == nv, with_uvs = uv.base && uv.count == nv;
    const auto base = static_cast<std::uint32_t>(rm.lod.positions.size());
    reserve_more(rm.lod.positions, nv);
    if (with_normals) reserve_more(rm.lod.normals, nv);
    for (std::size_t i = 0; i < nv; ++i) {
      const auto [x, y, z] = element<3>(pos, i);
      rm.lod.positions.push_back(to_editor(world[0] * x + world[4] * y + world[8] * z + world[12],
                                           world[1] * x + world[5] * y + world[9] * z + world[13],
                                           world[2] * x + world[6] * y + world[10] * z + world[14]));
    }
    if (with_normals)
      for (std::size_t i = 0; i < nv; ++i) {
        const auto [a, b, c] = element<3>(nrm, i);
        const Vector n = to_editor(nm[0] * a + nm[1] * b + nm[2] * c, nm[3] * a + nm[4] * b + nm[5] * c,
                                   nm[6] * a + nm[7] * b + nm[8] * c);
        rm.lod.normals.push_back(n.normal());
      }
    if (with_uvs) {
      // The vertices of earlier primitives without UVs sit at (0, 0), as the editor's own join
      // leaves a part without a map.
      reserve_more(rm.lod.uvs, base + nv - rm.lod.uvs.size());
      rm.lod.uvs.resize(base);
      for (std::size_t i = 0; i < nv; ++i) rm.lod.uvs.push_back(element<2>(uv, i));
    }
    MeshSection s;
    s.material_index = prim.material >= 0 ? prim.material : 0;
    indices(m, prim.indices, nv, base, s.indices, totals.indices);
    s.indices.resize(s.indices.size() / 3 * 3);
    if (turn)
      for (std::size_t k = 0; k < s.indices.size(); k += 3) std::swap(s.indices[k + 1], s.indices[k + 2]);
    rm.lod.sections.push_back(std::move(s));
  }
  if (rm.lod.normals.size() != rm.lod.positions.size()) rm.lod.normals.clear();
  if (!rm.lod.uvs.empty()) rm.lod.uvs.resize(rm.lod.positions.size());
  if (skin)
    for (int j : skin->joints) {
      const auto& joint = item(m.nodes, j, "joint node");
      rm.bones.push_back(!joint.name.empty() ? joint.name : "Bone_" + std::to_string(j));
    }
  return rm;
}

// The vertices and triangle corners the meshes of `shown` nodes expand to, over the whole file,
// summed from their accessors' counts before a single vertex is decoded: held to
// MAX_IMPORT_VERTICES and MAX_IMPORT_INDICES, so a small file whose nodes show one large mesh many
// times is refused at once. Accessors that do not exist are left to the reading, which names them.
void check_totals(const tinygltf::Model& m, const std::vector<std::pair<int, Mat4>>& shown) {
  std::uint64_t vertices = 0, corners = 0;
  auto count = [&](int accessor) -> std::uint64_t {
    return accessor >= 0 && static_cast<std::size_t>(accessor) < m.accessors.size() ? m.accessors[static_cast<std::size_t>(accessor)].count : 0;
  };
  for (const auto& [index, world] : shown)
    for (const auto& prim : m.meshes[static_cast<std::size_t>(m.nodes[static_cast<std::size_t>(index)].mesh)].primitives) {
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
      auto pos = prim.attributes.find("POSITION");
      if (pos == prim.attributes.end()) continue;
      const std::uint64_t nv = count(pos->second);
      vertices += std::min<std::uint64_t>(nv, MAX_IMPORT_VERTICES + 1);
      corners += std::min<std::uint64_t>(prim.indices >= 0 ? count(prim.indices) : nv, MAX_IMPORT_INDICES + 1);
      if (vertices > MAX_IMPORT_VERTICES)
        throw EditorError("glTF file has more than " + std::to_string(MAX_IMPORT_VERTICES) + " vertices");
      if (corners > MAX_IMPORT_INDICES)
        throw EditorError("glTF file has more than " + std::to_string(MAX_IMPORT_INDICES) + " triangle corners");
    }
}

// Reads the meshes of the node trees below `roots`, parents before children. The walk keeps its own
// stack, so a file's depth costs memory, never the call stack; a node reached twice (a cycle, or a
// child of two parents) is read once.
void add_nodes(const tinygltf::Model& m, const std::vector<int>& roots, ReadFile& out) {
  std::vector<char> seen(m.nodes.size(), 0);
  std::vector<std::pair<int, Mat4>> todo, shown;
  for (auto r = roots.rbegin(); r != roots.rend(); ++r) todo.emplace_back(*r, mat4_identity());
  while (!todo.empty()) {
    const auto [index, parent] = todo.back();
    todo.pop_back();
    if (index < 0 || static_cast<std::size_t>(index) >= m.nodes.size() || seen[static_cast<std::size_t>(index)]) continue;
    seen[static_cast<std::size_t>(index)] = 1;
    const auto& node = m.nodes[static_cast<std::size_t>(index)];
    const Mat4 world = mat4_mul(parent, local_of(node));
    if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < m.meshes.size()) shown.emplace_back(index, world);
    for (auto c = node.children.rbegin(); c != node.children.rend(); ++c)
      if (*c >= 0 && static_cast<std::size_t>(*c) < m.nodes.size() && !seen[static_cast<std::size_t>(*c)])
        todo.emplace_back(*c, world);
  }
  check_totals(m, shown);
  ReadTotals totals;
  for (const auto& [index, world] : shown) {
    ReadMesh rm = read_mesh(m, m.nodes[static_cast<std::size_t>(index)], world, totals);
    if (!rm.lod.sections.empty()) out.meshes.push_back(std::move(rm));
  }
}

namespace fs = std::filesystem;

// What one glTF file may pull in through its references (buffers, images), all of them together:
// the same large file named a thousand times is read a thousand times.
constexpr std::uintmax_t MAX_GLTF_PART_BYTES = std::uintmax_t{2} << 30;
// The decoded pixels of all images of one file; each image is also held to MAX_IMPORT_IMAGE_SIDE.
constexpr std::uint64_t MAX_GLTF_IMAGE_PIXELS = std::uint64_t{1} << 27;
// The nesting of arrays and objects a glTF document may have. The library copies `extras` and
// `extensions` by recursion, so a deeper document would cost call stack, not memory; real files
// nest fewer than a dozen levels.
constexpr int MAX_GLTF_JSON_DEPTH = 64;

// An image source decoded once: what it gave, for every image entry that names it again.
struct ImageSource {
  int first = -1;  // the image entry whose pixels it gave, or -1 when it did not decode
  int width = 0, height = 0;
  std::string why;              // why it did not decode
  std::set<std::string> names;  // the names its entries go by: one texture each
};

// Which file an open file is (device, inode).
using FileId = std::pair<dev_t, ino_t>;

struct GltfRead {
  ~GltfRead() {
    if (root >= 0) ::close(root);
  }
  // The glTF file's folder, held: the file and every file it names are opened below this handle.
  int root = -1;
  std::uintmax_t bytes_left = MAX_GLTF_PART_BYTES;
  // Every image given pixels costs them; a repeat of a decoded source too when it goes by another
  // name, since it becomes a texture of its own.
  std::uint64_t pixels_left = MAX_GLTF_IMAGE_PIXELS;
  FileId last_read{};  // the file the library read last: an image's file, when it asks to decode one
  // Image sources already decoded: files by which file they are, buffer views by where their bytes lie.
  std::map<FileId, ImageSource> image_files;
  std::map<std::pair<const unsigned char*, int>, ImageSource> image_views;
  std::map<int, int> same_as;  // image entry -> the earlier entry of the same source, whose pixels it shares
  std::map<int, std::string> not_decoded;  // image entry -> why it has no pixels
};

// A file the document names (`p` as the library joins it: the URI, percent-decoded, or "./" and the
// URI), opened below the glTF file's folder as every import opens its file. The name is normalised
// as the import copy names its files ("sub/../x.bin" is "x.bin"), so the reader finds each file
// where the copy put it; an absolute name or one that climbs out of the folder is refused.
std::optional<ImportFile> gltf_open(const GltfRead& f, const std::string& p, std::string& why) {
  return ImportFile::open_at(f.root, p, why);
}

bool gltf_file_exists(const std::string& p, void* user) {
  std::string why;
  return gltf_open(*static_cast<GltfRead*>(user), p, why).has_value();
}

// Paths are taken as written: no shell-style expansion of what a file names.
std::string gltf_expand(const std::string& p, void*) { return p; }

// Reads a file through the folder and size checks into the `size` bytes that `room(size)` gives;
// false with the reason added to `err`.
template <class Room>
bool read_checked(GltfRead& read, const std::string& p, std::string* err, Room&& room, std::string* source = nullptr) {
  const std::string name = fs::path(p).filename().string();
  std::string why;
  const std::optional<ImportFile> file = gltf_open(read, p, why);
  if (!file) {
    if (err) *err += "refused " + name + ": " + why + "\n";
    return false;
  }
  read.last_read = file->id();
  if (source) *source = file->resolved();
  // An image file decoded before is not read again: its decode is shared (gltf_load_image), and
  // the library only needs bytes to hand over.
  if (read.image_files.count(file->id())) {
    room(1)[0] = 0;
    return true;
  }
  const std::uintmax_t size = file->size();
  if (size > read.bytes_left) {
    if (err) *err += "file too large or unreadable: " + name + "\n";
    return false;
  }
  read.bytes_left -= size;
  unsigned char* to = room(static_cast<std::size_t>(size));
  if (size && !file->read(to, static_cast<std::size_t>(size), why)) {
    if (err) *err += "cannot read " + name + ": " + why + "\n";
    return false;
  }
  return true;
}

bool gltf_read_whole(std::vector<unsigned char>* out, std::string* err, const std::string& p, void* user) {
  return read_checked(*static_cast<GltfRead*>(user), p, err, [&](std::size_t size) {
    out->resize(size);
    return out->data();
  });
}

bool gltf_write_refused(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing is not allowed\n";
  return false;
}

// Decodes an image's bytes (PNG or JPEG, size-capped) once per source: an image entry naming a
// file or buffer bytes decoded before shares that decode, so a file naming one image many times
// costs one decode. An image that does not decode, or would take the file past its pixel budget,
// stays empty and the load goes on, so a bad texture never loses the mesh.
bool gltf_load_image(tinygltf::Image* image, const int index, std::string*, std::string* warn, int, int,
                     const unsigned char* bytes, int size, void* user) {
  auto& read = *static_cast<GltfRead*>(user);
  auto skip = [&](const std::string& why) {
    if (warn) *warn += "image " + std::to_string(index) + " not imported: " + why + "\n";
    read.not_decoded[index] = why;
    return true;
  };
  // A data URI's bytes are the document's own, so its cost is bounded by the document: no source.
  ImageSource* source = image->bufferView >= 0 ? &read.image_views[{bytes, size}]
                        : !image->uri.empty()  ? &read.image_files[read.last_read]
                                               : nullptr;
  const bool repeat = source && (source->first >= 0 || !source->why.empty());
  const std::string name = gltf_image_name(image->name, image->uri, static_cast<std::size_t>(index));
  if (repeat) {
    if (source->first < 0) return skip(source->why);
    if (!source->names.count(name)) {
      const std::uint64_t pixels = std::uint64_t(source->width) * std::uint64_t(source->height);
      if (pixels > read.pixels_left)
        return skip("the file's images hold more than " + std::to_string(MAX_GLTF_IMAGE_PIXELS) + " pixels");
      read.pixels_left -= pixels;
      source->names.insert(name);
    }
    read.same_as[index] = source->first;
    image->width = source->width;
    image->height = source->height;
    return true;
  }
  DecodedImage img;
  std::string why;
  if (size <= 0 || !decode_image_bytes(bytes, static_cast<std::size_t>(size), img, why, read.pixels_left)) {
    if (why.empty()) why = "no image data";
    if (source) source->why = why;
    return skip(why);
  }
  read.pixels_left -= std::uint64_t(img.width) * std::uint64_t(img.height);
  if (source) *source = {index, img.width, img.height, {}, {name}};
  image->width = img.width;
  image->height = img.height;
  image->component = 4;
  image->bits = 8;
  image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  image->image = std::move(img.rgba);
  return true;
}

// The image a texture-info object refers to, or -1.
int gltf_image_of(const tinygltf::Model& m, int texture) {
  if (texture < 0 || static_cast<std::size_t>(texture) >= m.textures.size()) return -1;
  const int src = m.textures[static_cast<std::size_t>(texture)].source;
  return src >= 0 && static_cast<std::size_t>(src) < m.images.size() ? src : -1;
}

ReadMaterialInfo gltf_material_info(const tinygltf::Model& m, const tinygltf::Material& mat) {
  ReadMaterialInfo info;
  info.alpha_mode = mat.alphaMode;
  info.double_sided = mat.doubleSided;
  const std::pair<const char*, int> roles[] = {
      {"BaseColorTexture", mat.pbrMetallicRoughness.baseColorTexture.index},
      {"MetallicRoughnessTexture", mat.pbrMetallicRoughness.metallicRoughnessTexture.index},
      {"NormalTexture", mat.normalTexture.index},
      {"EmissiveTexture", mat.emissiveTexture.index},
      {"OcclusionTexture", mat.occlusionTexture.index},
  };
  for (const auto& [param, tex] : roles)
    if (int img = gltf_image_of(m, tex); img >= 0) info.textures.emplace_back(param, img);
  return info;
}

// A count or offset of the document: a whole number from 0 up, else nothing.
std::optional<std::uint64_t> whole(const nlohmann::json& doc, const char* key, std::uint64_t fallback) {
  auto it = doc.find(key);
  if (it == doc.end()) return fallback;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// A URI's file name, percent-decoded as the library decodes it ('+' is a space).
std::string uri_file(const std::string& uri) {
  auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0; };
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '+') {
      out += ' ';
    } else if (uri[i] == '%' && i + 2 < uri.size()) {
      out += static_cast<char>(hex(uri[i + 1]) << 4 | hex(uri[i + 2]));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

// Buffers kept in files: each file must hold exactly the bytes its buffer declares (byteLength),
// which its size shows before a byte of it is read; and a file that several buffers name is read
// once: the later buffers are dropped and their views given the first. The library would read the
// whole file before it compared, and once per buffer. True when `doc` was changed.
bool check_buffer_files(GltfRead& read, nlohmann::json& doc) {
  auto it = doc.find("buffers");
  if (it == doc.end() || !it->is_array()) return false;
  nlohmann::json& buffers = *it;
  std::map<FileId, std::size_t> first;  // a file -> the new index of its first buffer
  std::vector<std::size_t> index(buffers.size());
  nlohmann::json kept = nlohmann::json::array();
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const nlohmann::json& b = buffers[i];
    const auto uri = b.is_object() ? b.find("uri") : b.end();
    std::optional<ImportFile> file;
    std::string why;
    if (uri != b.end() && uri->is_string() && !uri->get_ref<const std::string&>().empty() &&
        uri->get_ref<const std::string&>().rfind("data:", 0) != 0)
      file = gltf_open(read, uri_file(uri->get<std::string>()), why);
    if (file) {
      const std::uintmax_t size = file->size();
      auto declared = whole(b, "byteLength", ~0ull);
      if (auto n = b.find("byteLength"); !declared && n->is_number_float() && n->get<double>() >= 0 &&
                                         n->get<double>() < 0x1p63 && std::floor(n->get<double>()) == n->get<double>())
        declared = static_cast<std::uint64_t>(n->get<double>());  // a whole number written as "44.0"
      if (!declared || size != *declared)
        throw EditorError("File size mismatch: buffer " + std::to_string(i) + "'s file " +
                          fs::path(uri_file(uri->get<std::string>())).filename().string() +
                          " holds " + std::to_string(size) + " bytes, not the " +
                          (declared ? std::to_string(*declared) : std::string("(none)")) + " it declares");
      if (auto seen = first.find(file->id()); seen != first.end()) {
        index[i] = seen->second;
        continue;
      }
      first.emplace(file->id(), kept.size());
    }
    index[i] = kept.size();
    kept.push_back(b);
  }
  if (kept.size() == buffers.size()) return false;
  buffers = std::move(kept);
  if (auto views = doc.find("bufferViews"); views != doc.end() && views->is_array())
    for (nlohmann::json& v : *views)
      if (v.is_object())
        if (const auto b = whole(v, "buffer", ~0ull); b && *b < index.size()) v["buffer"] = index[*b];
  return true;
}

// Checks what the library reads from the document before it checks it itself: the nesting depth,
// that an image kept in a buffer view lies inside the buffer the view names, and the buffers' files
// (check_buffer_files). Raises EditorError. Gives the document to hand the library instead when the
// buffers' files made it change it.
std::optional<std::string> check_document(GltfRead& read, const char* text, std::size_t size) {
  using nlohmann::json;
  // The depth is measured by a scan of its own: the parser's callback form costs time that grows
  // with the square of a deep document.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_GLTF_JSON_DEPTH)
        throw EditorError("glTF document nests deeper than " + std::to_string(MAX_GLTF_JSON_DEPTH) + " levels");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  json doc = json::parse(text, text + size, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) throw EditorError("not a glTF document");
  auto list = [&](const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_array() ? &*it : nullptr;
  };
  const json* images = list("images");
  const json* views = list("bufferViews");
  const json* buffers = list("buffers");
  for (std::size_t i = 0; images && i < images->size(); ++i) {
    const json& img = (*images)[i];
    if (!img.is_object() || !img.contains("bufferView")) continue;
    const auto v = whole(img, "bufferView", 0);
    const json* view = views && v && *v < views->size() ? &(*views)[*v] : nullptr;
    const auto b = view && view->is_object() ? whole(*view, "buffer", ~0ull) : std::nullopt;
    const json* buffer = buffers && b && *b < buffers->size() ? &(*buffers)[*b] : nullptr;
    const auto offset = view ? whole(*view, "byteOffset", 0) : std::nullopt;
    const auto length = view ? whole(*view, "byteLength", ~0ull) : std::nullopt;
    const auto have = buffer && buffer->is_object() ? whole(*buffer, "byteLength", 0) : std::nullopt;
    // Read through value_or, so no path reads an unset optional (GCC warned that one might).
    const std::uint64_t size = have.value_or(0), from = offset.value_or(~0ull), count = length.value_or(~0ull);
    if (!offset || !length || !have || from > size || count > size - from)
      throw EditorError("glTF image " + std::to_string(i) + " lies outside its buffer");
  }
  if (!check_buffer_files(read, doc)) return std::nullopt;
  return doc.dump();
}

// The glTF file's own bytes. Not zeroed first: the read fills them whole. A large file gets memory
// of its own, aligned to huge pages and offered as such (see offer_huge_pages).
struct FreeBytes {
  void operator()(unsigned char* p) const { std::free(p); }
};

struct FileBytes {
  std::unique_ptr<unsigned char[], FreeBytes> data;
  std::size_t size = 0;
  // Room for `n` bytes; raises std::bad_alloc when there is none.
  unsigned char* make_room(std::size_t n) {
    void* p = nullptr;
    if (n >= 2 * HUGE_PAGE_BYTES) {
      if (posix_memalign(&p, HUGE_PAGE_BYTES, n) != 0) p = nullptr;
      else offer_huge_pages(p, n);
    } else {
      p = std::malloc(n ? n : 1);
    }
    if (!p) throw std::bad_alloc();
    data.reset(static_cast<unsigned char*>(p));
    size = n;
    return data.get();
  }
};

// The whole file, through the same checks as the files it names.
FileBytes read_own_file(GltfRead& read, const std::string& path, std::string& source) {
  FileBytes bytes;
  std::string err;
  if (!read_checked(
          read, fs::path(path).filename().string(), &err, [&](std::size_t size) { return bytes.make_room(size); }, &source))
    throw EditorError(err.empty() ? "cannot read the file" : err.substr(0, err.size() - 1));
  if (!bytes.size) throw EditorError("the file is empty");
  return bytes;
}

ReadFile read_model(tinygltf::Model& m, const GltfRead& read) {
  ReadFile out;
  for (const auto& mat : m.materials) {
    out.materials.push_back(mat.name.empty() ? "Material" : mat.name);
    out.material_info.push_back(gltf_material_info(m, mat));
  }
  for (std::size_t i = 0; i < m.images.size(); ++i) {
    auto& im = m.images[i];
    ReadImage ri;
    ri.name = gltf_image_name(im.name, im.uri, i);
    if (auto same = read.same_as.find(static_cast<int>(i)); same != read.same_as.end()) {
      const ReadImage& first = out.images[static_cast<std::size_t>(same->second)];
      ri.width = first.width;
      ri.height = first.height;
      ri.rgba = first.rgba;
    } else if (im.component == 4 && im.bits == 8 && im.image.size() == std::size_t(im.width) * std::size_t(im.height) * 4) {
      ri.width = im.width;
      ri.height = im.height;
      ri.rgba = std::make_shared<std::vector<std::uint8_t>>(std::move(im.image));
    } else if (auto why = read.not_decoded.find(static_cast<int>(i)); why != read.not_decoded.end()) {
      ri.why = why->second;
    }
    out.images.push_back(std::move(ri));
  }
  const int scene = m.defaultScene >= 0 ? m.defaultScene : 0;
  if (static_cast<std::size_t>(scene) < m.scenes.size()) {
    add_nodes(m, m.scenes[static_cast<std::size_t>(scene)].nodes, out);
  } else {
    std::vector<int> all(m.nodes.size());
    for (std::size_t n = 0; n < all.size(); ++n) all[n] = static_cast<int>(n);
    add_nodes(m, all, out);
  }
  for (auto& rm : out.meshes)
    for (auto& s : rm.lod.sections)
      if (s.material_index >= static_cast<int>(out.materials.size())) s.material_index = 0;
  for (std::size_t i = 0; i < m.animations.size(); ++i) {
    const auto& an = m.animations[i];
    ReadAnim ra;
    ra.name = an.name.empty() ? "Animation_" + std::to_string(i) : an.name;
    std::set<int> targets;
    for (const auto& ch : an.channels) targets.insert(ch.target_node);
    ra.tracks = static_cast<int>(targets.size());
    // A clip lasts until its last key: the largest time of its samplers' inputs.
    for (const auto& sm : an.samplers)
      if (sm.input >= 0 && static_cast<std::size_t>(sm.input) < m.accessors.size()) {
        const auto& acc = m.accessors[static_cast<std::size_t>(sm.input)];
        if (!acc.maxValues.empty() && std::isfinite(acc.maxValues[0])) ra.length = std::max(ra.length, acc.maxValues[0]);
      }
    out.animations.push_back(std::move(ra));
  }
  return out;
}

// Parses the file into `m` and returns the name the file system gives it. The file's bytes live only
// as long as the parse: the library keeps its own copy of the buffers, and the mesh built after it
// may take the same memory.
std::string parse_gltf(GltfRead& read, const std::string& path, tinygltf::Model& m) {
  std::string source;
  const FileBytes file = read_own_file(read, path, source);
  const unsigned char* bytes = file.data.get();
  const bool binary = path.ends_with(".glb") || path.ends_with(".GLB");
  // A GLB's JSON chunk: its length is checked here only as far as reading it needs; the library
  // checks the container in full.
  std::size_t json_at = 0, json_size = file.size;
  if (binary) {
    if (file.size < 20 || std::memcmp(bytes, "glTF", 4) != 0) throw EditorError("not a GLB file");
    std::uint32_t len = 0;
    std::memcpy(&len, bytes + 12, 4);
    if (len > file.size - 20) throw EditorError("the GLB's JSON chunk runs past the end of the file");
    json_at = 20;
    json_size = len;
  }
  const std::optional<std::string> changed = check_document(read, reinterpret_cast<const char*>(bytes) + json_at, json_size);
  // A changed document replaces the file's own: a GLB keeps its chunks after the JSON one.
  std::string rebuilt;
  if (changed) {
    if (binary) {
      std::string json = *changed;
      while (json.size() % 4) json += ' ';
      const std::size_t rest = file.size - (20 + json_size);
      auto u32 = [&](std::size_t v) {
        const auto w = static_cast<std::uint32_t>(v);
        rebuilt.append(reinterpret_cast<const char*>(&w), 4);
      };
      rebuilt.assign(reinterpret_cast<const char*>(bytes), 8);
      u32(20 + json.size() + rest);
      u32(json.size());
      rebuilt += "JSON" + json;
      rebuilt.append(reinterpret_cast<const char*>(bytes) + 20 + json_size, rest);
    } else {
      rebuilt = *changed;
    }
    bytes = reinterpret_cast<const unsigned char*>(rebuilt.data());
  }
  const std::size_t size = changed ? rebuilt.size() : file.size;

  tinygltf::TinyGLTF loader;
  std::string err, warn;
  loader.SetFsCallbacks({&gltf_file_exists, &gltf_expand, &gltf_read_whole, &gltf_write_refused, &read});
  loader.SetImageLoader(&gltf_load_image, &read);
  // The files it names are found relative to the held folder (gltf_open), by their names alone.
  const std::string base;
  const bool ok = binary ? loader.LoadBinaryFromMemory(&m, &err, &warn, bytes, static_cast<unsigned int>(size), base)
                         : loader.LoadASCIIFromString(&m, &err, &warn, reinterpret_cast<const char*>(bytes),
                                                      static_cast<unsigned int>(size), base);
  if (!ok) throw EditorError(err.empty() ? std::string("not a glTF file") : err);
  return source;
}

ReadFile read_gltf(const std::string& path) {
  GltfRead read;
  std::string why;
  read.root = open_folder_of(path, why);
  if (read.root < 0) throw EditorError(why);
  tinygltf::Model m;
  const std::string source = parse_gltf(read, path, m);
  ReadFile out = read_model(m, read);
  out.source = source;
  return out;
}

}  // namespace

std::string gltf_image_name(const std::string& name, const std::string& uri, std::size_t index) {
  return !name.empty()                                 ? name
         : !uri.empty() && uri.rfind("data:", 0) != 0 ? fs::path(uri).stem().string()
                                                      : "Image_" + std::to_string(index);
}

ReadFile read_gltf_file(const std::string& path) {
  // The import's one edge: whatever the file makes the reader or the library raise is the file's
  // fault and is reported as such, naming it.
  const std::string name = fs::path(path).filename().string();
  try {
    return read_gltf(path);
  } catch (const std::bad_alloc&) {
    throw EditorError("cannot read " + name + ": it needs more memory than there is");
  } catch (const std::exception& e) {
    std::string why = e.what();
    while (!why.empty() && why.back() == '\n') why.pop_back();
    throw EditorError("cannot read " + name + ": " + why);
  }
}

}  // namespace unreal
