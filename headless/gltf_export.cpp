#include "headless/gltf_export.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include <nlohmann/json.hpp>

#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/held_files.hpp"
#include "headless/jpeg_write.hpp"
#include "headless/material_export.hpp"
#include "headless/part_file.hpp"
#include "headless/png_write.hpp"

namespace unreal {

UNREAL_DEFINE_CLASS(GLTFExportOptions,
                    k.def("bake_material_inputs", &GLTFExportOptions::bake_material_inputs)
                        .def("texture_image_format", &GLTFExportOptions::texture_image_format)
                        .def("export_source_model", &GLTFExportOptions::export_source_model)
                        .def("export_vertex_colors", &GLTFExportOptions::export_vertex_colors)
                        .def("export_lights", &GLTFExportOptions::export_lights)
                        .def("export_cameras", &GLTFExportOptions::export_cameras)
                        .def("default_material_bake_size", &GLTFExportOptions::default_material_bake_size))

namespace {

using nlohmann::json;

// glTF's numbers for component types, buffer targets, filters and wrap modes.
constexpr int GL_UNSIGNED_INT = 5125, GL_FLOAT = 5126;
constexpr int GL_ARRAY_BUFFER = 34962, GL_ELEMENT_ARRAY_BUFFER = 34963;
constexpr int GL_NEAREST = 9728, GL_LINEAR = 9729, GL_LINEAR_MIPMAP_LINEAR = 9987, GL_NEAREST_MIPMAP_NEAREST = 9984;
constexpr int GL_REPEAT = 10497, GL_CLAMP_TO_EDGE = 33071, GL_MIRRORED_REPEAT = 33648;

// Vertices converted per block while streaming: the big arrays are never copied whole.
constexpr std::size_t VERTEX_BLOCK = 16384;
// The file's write buffer.
constexpr std::size_t GLB_WRITE_BUFFER = std::size_t{1} << 20;

using Emit = std::function<bool(std::FILE*)>;

// A GLB in the making: the JSON document and the binary chunk as a list of pieces whose bytes are
// produced only when the file is written.
struct Glb {
  json doc = json::object();
  struct Piece {
    std::size_t bytes;
    Emit emit;
  };
  std::vector<Piece> pieces;
  std::size_t bin = 0;

  // A buffer view over `bytes` bytes that `emit` writes; returns its index.
  int view(std::size_t bytes, int target, Emit emit) {
    json v = {{"buffer", 0}, {"byteOffset", bin}, {"byteLength", bytes}};
    if (target) v["target"] = target;
    doc["bufferViews"].push_back(std::move(v));
    pieces.push_back({bytes, std::move(emit)});
    bin += bytes;
    const std::size_t pad = (4 - bin % 4) % 4;
    if (pad) {
      pieces.push_back({pad, [pad](std::FILE* f) {
                          static const char zeros[4] = {};
                          return std::fwrite(zeros, 1, pad, f) == pad;
                        }});
      bin += pad;
    }
    return static_cast<int>(doc["bufferViews"].size()) - 1;
  }
  int accessor(int view, int component, const char* type, std::size_t count) {
    doc["accessors"].push_back({{"bufferView", view}, {"componentType", component}, {"count", count}, {"type", type}});
    return static_cast<int>(doc["accessors"].size()) - 1;
  }
  int add(const char* list, json item) {
    doc[list].push_back(std::move(item));
    return static_cast<int>(doc[list].size()) - 1;
  }

  // Header, JSON chunk, binary chunk. A file that cannot be written raises WriteError with the
  // system's reason, as do the test switch file_fault("write", <file>) (headless/held_files.hpp).
  void write(const std::string& file) const {
    auto failed = [&file](int why) { throw WriteError(file, {why ? why : EIO, std::generic_category()}); };
    if (const std::error_code ec = file_fault("write", file)) throw WriteError(file, ec);
    std::string text = doc.dump();
    while (text.size() % 4) text.push_back(' ');
    const std::size_t total = 12 + 8 + text.size() + (bin ? 8 + bin : 0);
    const int fd = create_new(file);
    if (fd < 0) failed(errno);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
      const int why = errno;
      ::close(fd);
      failed(why);
    }
    // Closed on every way out, an exception from a piece's bytes (memory) included.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_file(f, &std::fclose);
    std::setvbuf(f, nullptr, _IOFBF, GLB_WRITE_BUFFER);
    auto u32 = [&](std::uint32_t v) {
      const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
      return std::fwrite(b, 1, 4, f) == 4;
    };
    errno = 0;
    bool ok = std::fwrite("glTF", 1, 4, f) == 4 && u32(2) && u32(static_cast<std::uint32_t>(total)) &&
              u32(static_cast<std::uint32_t>(text.size())) && std::fwrite("JSON", 1, 4, f) == 4 &&
              std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (ok && bin) {
      ok = u32(static_cast<std::uint32_t>(bin)) && std::fwrite("BIN\0", 1, 4, f) == 4;
      for (const Piece& p : pieces)
        if (ok) ok = p.emit(f);
    }
    // A full disk may show only when the buffer is written out: the close reports it.
    const int why = ok ? 0 : errno;
    if (std::fclose(open_file.release()) != 0 && ok) failed(errno);
    if (!ok) failed(why);
  }
};

// Writes `n` items converted by `convert(i, out)` into `width` values each, block by block.
template <class T>
Emit stream(std::size_t n, int width, std::function<void(std::size_t, T*)> convert) {
  return [n, width, convert = std::move(convert)](std::FILE* f) {
    std::vector<T> block(VERTEX_BLOCK * static_cast<std::size_t>(width));
    for (std::size_t at = 0; at < n; at += VERTEX_BLOCK) {
      const std::size_t k = std::min(VERTEX_BLOCK, n - at);
      for (std::size_t i = 0; i < k; ++i) convert(at + i, block.data() + i * static_cast<std::size_t>(width));
      const std::size_t values = k * static_cast<std::size_t>(width);
      if (std::fwrite(block.data(), sizeof(T), values, f) != values) return false;
    }
    return true;
  };
}

// Centimetres in the editor's left-handed Z-up frame to metres in glTF's right-handed Y-up one:
// Y and Z swap places. Swapped, the frame is mirrored, so triangles turn the other way round.
void to_gltf_position(const Vector& p, float* out) {
  out[0] = float(finite_float(p.x / 100));
  out[1] = float(finite_float(p.z / 100));
  out[2] = float(finite_float(p.y / 100));
}

// The primitives of one level of detail, one per section, sharing the vertex attributes. The
// vectors of `lod` must outlive the write.
void add_mesh(Glb& g, const std::string& name, const MeshLod& lod, std::size_t materials) {
  const std::size_t nv = lod.positions.size();
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const auto& p : lod.positions) {
    float v[3];
    to_gltf_position(p, v);
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], v[i]);
      hi[i] = std::max(hi[i], v[i]);
    }
  }
  const auto* positions = &lod.positions;
  const int a_pos = g.accessor(g.view(nv * 12, GL_ARRAY_BUFFER, stream<float>(nv, 3, [positions](std::size_t i, float* o) {
                                        to_gltf_position((*positions)[i], o);
                                      })),
                               GL_FLOAT, "VEC3", nv);
  g.doc["accessors"][a_pos]["min"] = {lo[0], lo[1], lo[2]};
  g.doc["accessors"][a_pos]["max"] = {hi[0], hi[1], hi[2]};
  json attributes = {{"POSITION", a_pos}};
  if (lod.normals.size() == nv) {
    const auto* normals = &lod.normals;
    attributes["NORMAL"] = g.accessor(g.view(nv * 12, GL_ARRAY_BUFFER, stream<float>(nv, 3, [normals](std::size_t i, float* o) {
                                               const Vector& n = (*normals)[i];
                                               o[0] = float(finite_float(n.x)), o[1] = float(finite_float(n.z)), o[2] = float(finite_float(n.y));
                                             })),
                                      GL_FLOAT, "VEC3", nv);
  }
  if (lod.uvs.size() == nv) {
    const auto* uvs = &lod.uvs;
    attributes["TEXCOORD_0"] = g.accessor(g.view(nv * 8, GL_ARRAY_BUFFER,
                                                 [uvs, nv](std::FILE* f) {
                                                   return std::fwrite(uvs->data(), 8, nv, f) == nv;
                                                 }),
                                          GL_FLOAT, "VEC2", nv);
  }
  json mesh = {{"name", name}, {"primitives", json::array()}};
  for (const auto& s : lod.sections) {
    const auto* idx = &s.indices;
    const std::size_t n = s.indices.size() / 3 * 3;
    json prim = {{"attributes", attributes}, {"mode", 4}};
    prim["indices"] = g.accessor(g.view(n * 4, GL_ELEMENT_ARRAY_BUFFER,
                                        stream<std::uint32_t>(n / 3, 3, [idx](std::size_t t, std::uint32_t* o) {
                                          o[0] = (*idx)[3 * t], o[1] = (*idx)[3 * t + 2], o[2] = (*idx)[3 * t + 1];
                                        })),
                                 GL_UNSIGNED_INT, "SCALAR", n);
    if (s.material_index >= 0 && static_cast<std::size_t>(s.material_index) < materials) prim["material"] = s.material_index;
    mesh["primitives"].push_back(std::move(prim));
  }
  const int m = g.add("meshes", std::move(mesh));
  const int node = g.add("nodes", {{"name", name}, {"mesh", m}});
  g.doc["scenes"] = json::array({{{"nodes", {node}}}});
  g.doc["scene"] = 0;
}

int wrap_of(TextureAddress a) {
  switch (a) {
    case TextureAddress::TA_CLAMP: return GL_CLAMP_TO_EDGE;
    case TextureAddress::TA_MIRROR: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
  }
}

// Embeds textures as images, each once, with a sampler per distinct filter and addressing. With
// `jpeg`, an image whose pixels are all opaque goes in as JPEG and one with alpha as PNG, which
// keeps it; otherwise every image is PNG. Images keep the texture's own size.
class Images {
 public:
  Images(Glb& g, std::string owner, bool jpeg) : g_(g), owner_(std::move(owner)), jpeg_(jpeg) {}

  // The glTF texture index of `t`, or -1 when its pixels cannot be written.
  int texture(const Ref<Texture2D>& t) {
    const Texture2D* tex = t.get();
    if (auto it = textures_.find(tex); it != textures_.end()) return it->second;
    int index = -1;
    try {
      if (tex->width <= 0 || tex->height <= 0 ||
          tex->rgba.size() != static_cast<std::size_t>(tex->width) * static_cast<std::size_t>(tex->height) * 4)
        throw EditorError("its pixels do not match its size");
      const auto w = static_cast<std::uint32_t>(tex->width), h = static_cast<std::uint32_t>(tex->height);
      const bool as_jpeg = jpeg_ && !has_alpha(tex->rgba.data(), std::size_t(w) * h);
      auto bytes = std::make_shared<std::vector<std::uint8_t>>(as_jpeg ? encode_jpeg(w, h, tex->rgba.data())
                                                                       : encode_png(w, h, 4, 8, tex->rgba.data()));
      const int view =
          g_.view(bytes->size(), 0, [bytes](std::FILE* f) { return std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size(); });
      const int image = g_.add("images", {{"name", tex->get_name()},
                                          {"mimeType", as_jpeg ? "image/jpeg" : "image/png"},
                                          {"bufferView", view}});
      const bool nearest = tex->filter == TextureFilter::TF_NEAREST;
      const auto key = std::make_tuple(nearest, wrap_of(tex->address_x), wrap_of(tex->address_y));
      auto s = samplers_.find(key);
      if (s == samplers_.end()) {
        const int sampler = g_.add("samplers", {{"magFilter", nearest ? GL_NEAREST : GL_LINEAR},
                                                {"minFilter", nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR},
                                                {"wrapS", std::get<1>(key)},
                                                {"wrapT", std::get<2>(key)}});
        s = samplers_.emplace(key, sampler).first;
      }
      index = g_.add("textures", {{"sampler", s->second}, {"source", image}});
    } catch (const EditorError& e) {
      log_warning("glTF export of " + owner_ + ": texture " + tex->get_path_name() + " left out: " + e.what());
    }
    textures_[tex] = index;
    return index;
  }

 private:
  Glb& g_;
  std::string owner_;
  bool jpeg_;
  std::map<const Texture2D*, int> textures_;
  std::map<std::tuple<bool, int, int>, int> samplers_;
};

// A material's glTF form: every term, and its textures when `images` is given.
json material_json(const ExportMaterial& m, Images* images, Glb& g) {
  json pbr = {{"baseColorFactor", m.base_color}, {"metallicFactor", m.metallic}, {"roughnessFactor", m.roughness}};
  json out = {{"name", m.name}};
  auto bind = [&](json& into, const char* key, const Ref<Texture2D>& t) {
    if (!images || t.expired()) return false;
    const int index = images->texture(t);
    if (index < 0) return false;
    into[key] = {{"index", index}};
    return true;
  };
  bind(pbr, "baseColorTexture", m.base_color_texture);
  bind(pbr, "metallicRoughnessTexture", m.metallic_roughness_texture);
  out["pbrMetallicRoughness"] = std::move(pbr);
  if (bind(out, "normalTexture", m.normal_texture) && m.normal_scale != 1.0) out["normalTexture"]["scale"] = m.normal_scale;
  // Factors above 1 go out as a strength beside factors within glTF's range.
  const double peak = std::max({m.emissive[0], m.emissive[1], m.emissive[2]});
  if (peak > 0.0) {
    const double scale = peak > 1.0 ? peak : 1.0;
    out["emissiveFactor"] = {m.emissive[0] / scale, m.emissive[1] / scale, m.emissive[2] / scale};
    if (scale > 1.0) {
      out["extensions"]["KHR_materials_emissive_strength"] = {{"emissiveStrength", scale}};
      auto& used = g.doc["extensionsUsed"];
      if (!used.is_array() || std::find(used.begin(), used.end(), "KHR_materials_emissive_strength") == used.end())
        used.push_back("KHR_materials_emissive_strength");
    }
  }
  bind(out, "emissiveTexture", m.emissive_texture);
  if (m.alpha_mode == ExportAlphaMode::MASK) {
    out["alphaMode"] = "MASK";
    out["alphaCutoff"] = m.alpha_cutoff;
  } else if (m.alpha_mode == ExportAlphaMode::BLEND) {
    out["alphaMode"] = "BLEND";
  }
  if (m.two_sided) out["doubleSided"] = true;
  return out;
}

// Without baking a material goes out as its constant terms alone: no texture is read or written.
void add_materials(Glb& g, const std::vector<ExportMaterial>& mats, const GLTFExportOptions& o, const std::string& owner) {
  const bool bake = o.bake_material_inputs != GLTFMaterialBakeMode::DISABLED;
  Images images(g, owner, o.texture_image_format == GLTFTextureImageFormat::JPEG);
  Images* with_images = !bake || o.texture_image_format == GLTFTextureImageFormat::NONE ? nullptr : &images;
  for (const ExportMaterial& m : mats) {
    if (bake && !m.left_out.empty()) {
      std::string what;
      for (const auto& w : m.left_out) what += (what.empty() ? "" : ", ") + w;
      log_warning("glTF export of " + owner + ": material " + m.name + " baked from its constants; left out: " + what);
    }
    g.add("materials", material_json(m, with_images, g));
  }
}

}  // namespace

bool GLTFExporter::available() { return !editor().faults.is_failing("GLTFExporter"); }

bool GLTFExporter::export_to_gltf(const Ref<Object>& object, const std::string& filename, const GLTFExportOptions& options,
                                  const std::set<std::string>& /*selected*/) {
  if (!available()) throw EditorError("module 'unreal' has no attribute 'GLTFExporter'");
  editor().faults.check("GLTFExporter.export_to_gltf");
  if (editor().faults.is_failing("GLTFExporter.empty_file")) {
    const int fd = create_new(filename);
    if (fd >= 0) ::close(fd);
    return true;
  }
  Glb g;
  g.doc["asset"] = {{"version", "2.0"}, {"generator", "Headless glTF exporter"}};
  MeshLod quad;  // outlives the write: the mesh's arrays are streamed from it
  if (auto sm = object.cast<StaticMesh>(); !sm.expired()) {
    // A mesh without triangles is nothing to export: no file rather than an empty scene.
    if (sm->lods.empty() || sm->lods.front().num_triangles() == 0 || sm->lods.front().positions.empty()) return false;
    std::vector<ExportMaterial> mats;
    for (const auto& slot : sm->static_materials) mats.push_back(export_material_of_slot(slot));
    add_materials(g, mats, options, sm->get_path_name());
    add_mesh(g, sm->get_name(), sm->lods.front(), mats.size());
  } else if (auto mat = object.cast<MaterialInterface>(); !mat.expired()) {
    // The material on a one-metre quad, so that it arrives as something that shows it.
    add_materials(g, {export_material_of(mat)}, options, mat->get_path_name());
    quad.positions = {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};
    quad.normals.assign(4, Vector(0, 0, 1));
    quad.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad.sections.push_back({0, {0, 1, 2, 0, 2, 3}});
    add_mesh(g, mat->get_name(), quad, 1);
  } else {
    return false;
  }
  if (g.bin) g.doc["buffers"] = json::array({{{"byteLength", g.bin}}});
  try {
    g.write(filename);
  } catch (const WriteError&) {
    std::error_code ec;
    std::filesystem::remove(filename, ec);
    throw;
  }
  return true;
}

}  // namespace unreal
