#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <tiny_gltf.h>

#include <filesystem>
#include <fstream>

#include "headless/mesh_read.hpp"
#include "headless/object.hpp"
#include "headless/textures.hpp"

namespace unreal {
namespace {

using Mat4 = std::array<double, 16>;  // column-major, as glTF stores it

Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Mat4 mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

Mat4 local_of(const tinygltf::Node& n) {
  if (n.matrix.size() == 16) {
    Mat4 m;
    std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
    return m;
  }
  Mat4 t = identity(), r = identity(), s = identity();
  if (n.translation.size() == 3) t[12] = n.translation[0], t[13] = n.translation[1], t[14] = n.translation[2];
  if (n.rotation.size() == 4) {
    const double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
    r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
         0,                       0,                       0,                       1};
  }
  if (n.scale.size() == 3) s[0] = n.scale[0], s[5] = n.scale[1], s[10] = n.scale[2];
  return mul(t, mul(r, s));
}

// The floats of an accessor, `comps` per element; refuses accessors that do not fit their buffer.
std::vector<float> floats(const tinygltf::Model& m, int index, int comps) {
  const auto& acc = m.accessors.at(static_cast<std::size_t>(index));
  if (acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || acc.bufferView < 0)
    throw EditorError("unsupported vertex data in glTF file");
  const auto& view = m.bufferViews.at(static_cast<std::size_t>(acc.bufferView));
  const auto& buf = m.buffers.at(static_cast<std::size_t>(view.buffer)).data;
  const std::size_t stride = view.byteStride ? view.byteStride : sizeof(float) * static_cast<std::size_t>(comps);
  const std::size_t start = view.byteOffset + acc.byteOffset;
  if (acc.count && (start + (acc.count - 1) * stride + sizeof(float) * comps > buf.size() ||
                    start + (acc.count - 1) * stride + sizeof(float) * comps > view.byteOffset + view.byteLength))
    throw EditorError("glTF accessor runs past its buffer");
  std::vector<float> out(acc.count * static_cast<std::size_t>(comps));
  for (std::size_t i = 0; i < acc.count; ++i)
    std::memcpy(&out[i * comps], buf.data() + start + i * stride, sizeof(float) * comps);
  return out;
}

std::vector<std::uint32_t> indices(const tinygltf::Model& m, int index, std::size_t vertices) {
  std::vector<std::uint32_t> out;
  if (index < 0) {
    for (std::uint32_t i = 0; i < vertices; ++i) out.push_back(i);
    return out;
  }
  const auto& acc = m.accessors.at(static_cast<std::size_t>(index));
  if (acc.bufferView < 0) throw EditorError("glTF indices without data");
  const auto& view = m.bufferViews.at(static_cast<std::size_t>(acc.bufferView));
  const auto& buf = m.buffers.at(static_cast<std::size_t>(view.buffer)).data;
  const std::size_t size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(acc.componentType));
  const std::size_t stride = view.byteStride ? view.byteStride : size;
  const std::size_t start = view.byteOffset + acc.byteOffset;
  if (acc.count && start + (acc.count - 1) * stride + size > buf.size()) throw EditorError("glTF indices run past their buffer");
  for (std::size_t i = 0; i < acc.count; ++i) {
    const unsigned char* p = buf.data() + start + i * stride;
    std::uint32_t v = 0;
    if (size == 1) v = *p;
    else if (size == 2) { std::uint16_t s; std::memcpy(&s, p, 2); v = s; }
    else std::memcpy(&v, p, 4);
    if (v >= vertices) throw EditorError("glTF index out of range");
    out.push_back(v);
  }
  return out;
}

Vector to_editor(double x, double y, double z) { return {z * 100, x * 100, y * 100}; }

void add_node(const tinygltf::Model& m, int index, const Mat4& parent, ReadFile& out, std::vector<int>& seen) {
  if (index < 0 || static_cast<std::size_t>(index) >= m.nodes.size() || seen[static_cast<std::size_t>(index)]) return;
  seen[static_cast<std::size_t>(index)] = 1;  // a node reached twice (a cycle) is read once
  const auto& node = m.nodes[static_cast<std::size_t>(index)];
  const Mat4 world = mul(parent, local_of(node));
  if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < m.meshes.size()) {
    const auto& mesh = m.meshes[static_cast<std::size_t>(node.mesh)];
    ReadMesh rm;
    rm.name = mesh.name.empty() ? node.name : mesh.name;
    for (const auto& prim : mesh.primitives) {
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
      auto pos_it = prim.attributes.find("POSITION");
      if (pos_it == prim.attributes.end()) continue;
      const std::vector<float> pos = floats(m, pos_it->second, 3);
      const std::size_t nv = pos.size() / 3;
      std::vector<float> nrm, uv;
      if (auto it = prim.attributes.find("NORMAL"); it != prim.attributes.end()) nrm = floats(m, it->second, 3);
      if (auto it = prim.attributes.find("TEXCOORD_0"); it != prim.attributes.end()) uv = floats(m, it->second, 2);
      const auto base = static_cast<std::uint32_t>(rm.lod.positions.size());
      for (std::size_t i = 0; i < nv; ++i) {
        const double x = pos[3 * i], y = pos[3 * i + 1], z = pos[3 * i + 2];
        rm.lod.positions.push_back(to_editor(world[0] * x + world[4] * y + world[8] * z + world[12],
                                             world[1] * x + world[5] * y + world[9] * z + world[13],
                                             world[2] * x + world[6] * y + world[10] * z + world[14]));
        if (nrm.size() == pos.size()) {
          const double a = nrm[3 * i], b = nrm[3 * i + 1], c = nrm[3 * i + 2];
          Vector n = to_editor(world[0] * a + world[4] * b + world[8] * c, world[1] * a + world[5] * b + world[9] * c,
                               world[2] * a + world[6] * b + world[10] * c);
          rm.lod.normals.push_back(n.normal());
        }
        if (uv.size() == nv * 2) rm.lod.uvs.push_back({uv[2 * i], uv[2 * i + 1]});
      }
      MeshSection s;
      s.material_index = prim.material >= 0 ? prim.material : 0;
      for (std::uint32_t i : indices(m, prim.indices, nv)) s.indices.push_back(base + i);
      s.indices.resize(s.indices.size() / 3 * 3);
      rm.lod.sections.push_back(std::move(s));
    }
    if (rm.lod.normals.size() != rm.lod.positions.size()) rm.lod.normals.clear();
    if (rm.lod.uvs.size() != rm.lod.positions.size()) rm.lod.uvs.clear();
    if (node.skin >= 0 && static_cast<std::size_t>(node.skin) < m.skins.size())
      for (int j : m.skins[static_cast<std::size_t>(node.skin)].joints) {
        const bool ok = j >= 0 && static_cast<std::size_t>(j) < m.nodes.size();
        rm.bones.push_back(ok && !m.nodes[static_cast<std::size_t>(j)].name.empty()
                               ? m.nodes[static_cast<std::size_t>(j)].name
                               : "Bone_" + std::to_string(j));
      }
    if (!rm.lod.sections.empty()) out.meshes.push_back(std::move(rm));
  }
  for (int child : node.children) add_node(m, child, world, out, seen);
}

namespace fs = std::filesystem;

// Files a glTF document may refer to: regular files inside its own folder, of bounded size.
constexpr std::uintmax_t MAX_GLTF_PART_BYTES = std::uintmax_t{2} << 30;

struct GltfFolder {
  fs::path root;  // canonical folder of the glTF file
};

// The canonical path of a referenced file when it lies inside the folder, else empty.
fs::path gltf_inside(const GltfFolder& f, const std::string& p) {
  std::error_code ec;
  const fs::path real = fs::canonical(p, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  const fs::path rel = real.lexically_relative(f.root);
  if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) return {};
  return real;
}

bool gltf_file_exists(const std::string& p, void* user) { return !gltf_inside(*static_cast<GltfFolder*>(user), p).empty(); }

// Paths are taken as written: no shell-style expansion of what a file names.
std::string gltf_expand(const std::string& p, void*) { return p; }

bool gltf_read_whole(std::vector<unsigned char>* out, std::string* err, const std::string& p, void* user) {
  const fs::path real = gltf_inside(*static_cast<GltfFolder*>(user), p);
  std::error_code ec;
  if (real.empty()) {
    if (err) *err += "refused a file outside the glTF file's folder: " + p + "\n";
    return false;
  }
  const std::uintmax_t size = fs::file_size(real, ec);
  if (ec || size > MAX_GLTF_PART_BYTES) {
    if (err) *err += "file too large or unreadable: " + p + "\n";
    return false;
  }
  std::ifstream f(real, std::ios::binary);
  out->resize(size);
  if (size && !f.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size))) {
    if (err) *err += "cannot read " + p + "\n";
    return false;
  }
  return true;
}

bool gltf_write_refused(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing is not allowed\n";
  return false;
}

// Decodes an image's bytes (PNG or JPEG, size-capped); an image that does not decode stays empty
// and the load goes on, so a bad texture never loses the mesh.
bool gltf_load_image(tinygltf::Image* image, const int index, std::string*, std::string* warn, int, int,
                     const unsigned char* bytes, int size, void*) {
  DecodedImage img;
  std::string why;
  if (size <= 0 || !decode_image_bytes(bytes, static_cast<std::size_t>(size), img, why)) {
    if (warn) *warn += "image " + std::to_string(index) + " not imported: " + why + "\n";
    return true;
  }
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

}  // namespace

ReadFile read_gltf_file(const std::string& path) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  std::error_code ec;
  GltfFolder folder{fs::canonical(fs::absolute(path).parent_path(), ec)};
  if (ec) throw EditorError("cannot read " + path + ": " + ec.message());
  loader.SetFsCallbacks({&gltf_file_exists, &gltf_expand, &gltf_read_whole, &gltf_write_refused, &folder});
  loader.SetImageLoader(&gltf_load_image, nullptr);
  const bool binary = path.size() >= 4 && (path.ends_with(".glb") || path.ends_with(".GLB"));
  const bool ok = binary ? loader.LoadBinaryFromFile(&m, &err, &warn, path) : loader.LoadASCIIFromFile(&m, &err, &warn, path);
  if (!ok) throw EditorError("cannot read " + path + ": " + (err.empty() ? std::string("not a glTF file") : err));
  ReadFile out;
  for (const auto& mat : m.materials) {
    out.materials.push_back(mat.name.empty() ? "Material" : mat.name);
    out.material_info.push_back(gltf_material_info(m, mat));
  }
  for (std::size_t i = 0; i < m.images.size(); ++i) {
    const auto& im = m.images[i];
    ReadImage ri;
    ri.name = !im.name.empty() ? im.name
              : !im.uri.empty() && im.uri.rfind("data:", 0) != 0 ? fs::path(im.uri).stem().string()
                                                                : "Image_" + std::to_string(i);
    if (im.component == 4 && im.bits == 8 && im.image.size() == std::size_t(im.width) * std::size_t(im.height) * 4) {
      ri.width = im.width;
      ri.height = im.height;
      ri.rgba = im.image;
    }
    out.images.push_back(std::move(ri));
  }
  std::vector<int> seen(m.nodes.size(), 0);
  const int scene = m.defaultScene >= 0 ? m.defaultScene : 0;
  if (static_cast<std::size_t>(scene) < m.scenes.size())
    for (int n : m.scenes[static_cast<std::size_t>(scene)].nodes) add_node(m, n, identity(), out, seen);
  else
    for (std::size_t n = 0; n < m.nodes.size(); ++n) add_node(m, static_cast<int>(n), identity(), out, seen);
  for (auto& rm : out.meshes)
    for (auto& s : rm.lod.sections)
      if (s.material_index >= static_cast<int>(out.materials.size())) s.material_index = 0;
  for (std::size_t i = 0; i < m.animations.size(); ++i) {
    const auto& an = m.animations[i];
    ReadAnim ra;
    ra.name = an.name.empty() ? "Animation_" + std::to_string(i) : an.name;
    std::vector<int> targets;
    for (const auto& ch : an.channels)
      if (std::find(targets.begin(), targets.end(), ch.target_node) == targets.end()) targets.push_back(ch.target_node);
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

}  // namespace unreal
