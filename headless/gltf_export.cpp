#include "headless/gltf_export.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>

#include <tiny_gltf.h>

#include "headless/assets.hpp"
#include "headless/editor.hpp"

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

// Appends raw bytes to the one buffer and adds a view and an accessor over them.
int add_accessor(tinygltf::Model& m, const void* data, std::size_t bytes, std::size_t count, int component, int type,
                 int target) {
  auto& buf = m.buffers[0].data;
  while (buf.size() % 4) buf.push_back(0);
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = buf.size();
  view.byteLength = bytes;
  view.target = target;
  const auto* p = static_cast<const unsigned char*>(data);
  buf.insert(buf.end(), p, p + bytes);
  m.bufferViews.push_back(view);
  tinygltf::Accessor acc;
  acc.bufferView = static_cast<int>(m.bufferViews.size()) - 1;
  acc.componentType = component;
  acc.type = type;
  acc.count = count;
  m.accessors.push_back(acc);
  return static_cast<int>(m.accessors.size()) - 1;
}

tinygltf::Material material_named(const std::string& name) {
  tinygltf::Material mat;
  mat.name = name;
  mat.pbrMetallicRoughness.baseColorFactor = {0.8, 0.8, 0.8, 1.0};
  mat.pbrMetallicRoughness.metallicFactor = 0.0;
  mat.pbrMetallicRoughness.roughnessFactor = 0.5;
  return mat;
}

// The primitives of one level of detail, one per section, sharing the vertex attributes.
void add_mesh(tinygltf::Model& m, const std::string& name, const MeshLod& lod) {
  tinygltf::Mesh mesh;
  mesh.name = name;
  std::vector<float> pos, nrm, uv;
  pos.reserve(lod.positions.size() * 3);
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const auto& p : lod.positions) {
    const float v[3] = {float(p.y / 100), float(p.z / 100), float(p.x / 100)};
    for (int i = 0; i < 3; ++i) {
      pos.push_back(v[i]);
      lo[i] = std::min(lo[i], v[i]);
      hi[i] = std::max(hi[i], v[i]);
    }
  }
  for (const auto& n : lod.normals) nrm.insert(nrm.end(), {float(n.y), float(n.z), float(n.x)});
  for (const auto& t : lod.uvs) uv.insert(uv.end(), {t[0], t[1]});
  const std::size_t nv = lod.positions.size();
  const int a_pos = add_accessor(m, pos.data(), pos.size() * 4, nv, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                 TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
  if (nv) {
    m.accessors[a_pos].minValues = {lo[0], lo[1], lo[2]};
    m.accessors[a_pos].maxValues = {hi[0], hi[1], hi[2]};
  }
  const int a_nrm = lod.normals.size() == nv && nv
                        ? add_accessor(m, nrm.data(), nrm.size() * 4, nv, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                       TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER)
                        : -1;
  const int a_uv = lod.uvs.size() == nv && nv
                       ? add_accessor(m, uv.data(), uv.size() * 4, nv, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                      TINYGLTF_TYPE_VEC2, TINYGLTF_TARGET_ARRAY_BUFFER)
                       : -1;
  for (const auto& s : lod.sections) {
    tinygltf::Primitive prim;
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    prim.attributes["POSITION"] = a_pos;
    if (a_nrm >= 0) prim.attributes["NORMAL"] = a_nrm;
    if (a_uv >= 0) prim.attributes["TEXCOORD_0"] = a_uv;
    prim.indices = add_accessor(m, s.indices.data(), s.indices.size() * 4, s.indices.size(),
                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    prim.material = s.material_index < static_cast<int>(m.materials.size()) ? s.material_index : -1;
    mesh.primitives.push_back(prim);
  }
  m.meshes.push_back(mesh);
  tinygltf::Node node;
  node.name = name;
  node.mesh = static_cast<int>(m.meshes.size()) - 1;
  m.nodes.push_back(node);
  m.scenes[0].nodes.push_back(static_cast<int>(m.nodes.size()) - 1);
}

}  // namespace

bool GLTFExporter::available() { return !editor().faults.is_failing("GLTFExporter"); }

bool GLTFExporter::export_to_gltf(const Ref<Object>& object, const std::string& filename,
                                  const GLTFExportOptions& /*options*/, const std::set<std::string>& /*selected*/) {
  if (!available()) throw EditorError("module 'unreal' has no attribute 'GLTFExporter'");
  editor().faults.check("GLTFExporter.export_to_gltf");
  if (editor().faults.is_failing("GLTFExporter.empty_file")) {
    std::ofstream(filename, std::ios::binary | std::ios::trunc);
    return true;
  }
  tinygltf::Model m;
  m.asset.version = "2.0";
  m.asset.generator = "Headless glTF exporter";
  m.buffers.resize(1);
  m.scenes.resize(1);
  m.defaultScene = 0;
  if (auto sm = object.cast<StaticMesh>(); !sm.expired()) {
    for (const auto& slot : sm->static_materials)
      m.materials.push_back(material_named(slot.material_interface.expired() ? slot.material_slot_name.to_string()
                                                                             : slot.material_interface->get_name()));
    if (!sm->lods.empty()) add_mesh(m, sm->get_name(), sm->lods.front());
  } else if (auto mat = object.cast<MaterialInterface>(); !mat.expired()) {
    // The material on a one-metre quad, so that it arrives as something that shows it.
    m.materials.push_back(material_named(mat->get_name()));
    MeshLod quad;
    quad.positions = {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};
    quad.normals.assign(4, Vector(0, 0, 1));
    quad.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad.sections.push_back({0, {0, 1, 2, 0, 2, 3}});
    add_mesh(m, mat->get_name(), quad);
  } else {
    return false;
  }
  if (m.buffers[0].data.empty()) m.buffers.clear();
  // A scene without nodes is written as an empty object, which readers refuse: leave it out.
  if (m.scenes[0].nodes.empty()) {
    m.scenes.clear();
    m.defaultScene = -1;
  }
  tinygltf::TinyGLTF writer;
  if (!writer.WriteGltfSceneToFile(&m, filename, false, true, false, true))
    throw EditorError("could not write " + filename);
  return true;
}

}  // namespace unreal
