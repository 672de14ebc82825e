#include "headless/fbx_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include <assimp/scene.h>

#include "common/digests.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/fbx_write.hpp"
#include "headless/material_export.hpp"
#include "headless/part_file.hpp"
#include "headless/png_write.hpp"
#include "headless/texture_export.hpp"

namespace unreal {

UNREAL_DEFINE_CLASS(FbxExportOption, k.def("collision", &FbxExportOption::collision)
                                         .def("level_of_detail", &FbxExportOption::level_of_detail))
UNREAL_DEFINE_CLASS(AssetExportTask, k.def("object", &AssetExportTask::object)
                                         .def("filename", &AssetExportTask::filename)
                                         .def("automated", &AssetExportTask::automated)
                                         .def("prompt", &AssetExportTask::prompt)
                                         .def("replace_identical", &AssetExportTask::replace_identical)
                                         .def("options", &AssetExportTask::options))

namespace {

// Whether the regular file `file` holds the PNG that write_png makes of these pixels, read a block
// at a time; when it does, its times are set to now, as a write would have set them (the exchange
// folder's pruning goes by them). Opened once without following a link: a link, or anything but a
// regular file, is no such file.
bool holds_png(const std::string& file, std::uint32_t w, std::uint32_t h, int channels, const std::uint8_t* pixels) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (same) {
    const std::vector<std::uint8_t> png = encode_png(w, h, channels, 8, pixels);
    same = static_cast<std::size_t>(st.st_size) == png.size();
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    for (std::size_t at = 0; same && at < png.size();) {
      const ssize_t n = ::read(fd, block.data(), std::min(block.size(), png.size() - at));
      same = n > 0 && std::equal(block.begin(), block.begin() + n, png.begin() + static_cast<std::ptrdiff_t>(at));
      at += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (same) ::futimens(fd, nullptr);  // a failure leaves it as old as it was; it still holds the picture
  }
  ::close(fd);
  return same;
}

// The pictures one FBX export puts beside it: each texture's file name, and the files it wrote that
// were not there before. An export that fails takes those files away again: a failed export leaves
// nothing in the folder. A file that was already there stays, whatever it held: another FBX may name
// it.
class Pictures {
 public:
  Pictures() = default;
  Pictures(const Pictures&) = delete;
  Pictures& operator=(const Pictures&) = delete;
  ~Pictures() {
    if (kept_) return;
    std::error_code ignored;
    for (const std::string& f : written_) std::filesystem::remove(f, ignored);
  }
  std::map<const Texture2D*, std::string> names;
  void wrote(std::string file) { written_.push_back(std::move(file)); }
  // The export succeeded: its pictures stay.
  void keep() { kept_ = true; }

 private:
  std::vector<std::string> written_;
  bool kept_ = false;
};

// The PNG file of a texture beside the FBX in `folder`, made once per export; its name relative to
// the FBX, or "" when its pixels cannot be written. Every FBX export writes into the same folder, and
// an FBX handed out names its textures' files: the name carries a digest of the pixels the file
// holds, so a texture whose pixels changed (a re-import) goes to a file of its own and never over one
// an earlier FBX shows, and textures of one name from two folders (a "T_BaseColor" in every
// material's folder) never share a file unless they hold the same picture. A file already there
// under that name that holds this picture is left as it is: written again, Blender could find it
// half written.
std::string texture_file(const Ref<Texture2D>& t, const std::filesystem::path& folder, Pictures& done) {
  const Texture2D* tex = t.get();
  if (auto it = done.names.find(tex); it != done.names.end()) return it->second;
  std::string name;
  try {
    if (tex->width <= 0 || tex->height <= 0 ||
        tex->rgba.size() != static_cast<std::size_t>(tex->width) * static_cast<std::size_t>(tex->height) * 4)
      throw EditorError("its pixels do not match its size");
    // An opaque texture is written without its alpha: Blender takes the alpha of a base colour image
    // that has one as the material's alpha, through a second copy of the image, and blends the
    // material.
    const auto w = static_cast<std::uint32_t>(tex->width), h = static_cast<std::uint32_t>(tex->height);
    bool opaque = true;
    for (std::size_t i = 3; i < tex->rgba.size() && opaque; i += 4) opaque = tex->rgba[i] == 255;
    std::vector<std::uint8_t> rgb;
    if (opaque) {
      rgb.resize(tex->rgba.size() / 4 * 3);
      for (std::size_t i = 0, o = 0; i < tex->rgba.size(); i += 4, o += 3) std::copy_n(&tex->rgba[i], 3, &rgb[o]);
    }
    const std::vector<std::uint8_t>& pixels = opaque ? rgb : tex->rgba;
    const int channels = opaque ? 3 : 4;
    corvane::Hasher md5(corvane::DigestKind::md5);
    md5.update(std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(channels) + "|");
    md5.update(std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
    name = tex->get_name() + "_" + md5.finish_hex().substr(0, 12) + ".png";
    const std::string file = (folder / name).string();
    if (!holds_png(file, w, h, channels, pixels.data())) {
      struct stat st {};
      const bool there = ::lstat(file.c_str(), &st) == 0;
      write_png(file, w, h, channels, 8, pixels.data());
      if (!there) done.wrote(file);
    }
  } catch (const WriteError&) {
    // A file that cannot be written fails the export: an FBX without its pictures is no export.
    throw;
  } catch (const EditorError& e) {
    log_warning("FBX export: texture " + tex->get_path_name() + " left out: " + e.what());
    name.clear();
  }
  return done.names[tex] = name;
}

// The slot's material terms in the standard keys, with its textures as files beside the FBX.
void fill_material(aiMaterial& mat, const ExportMaterial& m, const std::filesystem::path& folder, Pictures& done) {
  const aiColor4D base(float(m.base_color[0]), float(m.base_color[1]), float(m.base_color[2]), float(m.base_color[3]));
  const aiColor3D diffuse(base.r, base.g, base.b), emissive(float(m.emissive[0]), float(m.emissive[1]), float(m.emissive[2]));
  const float metallic = float(m.metallic), roughness = float(m.roughness), opacity = base.a;
  mat.AddProperty(&base, 1, AI_MATKEY_BASE_COLOR);
  mat.AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
  mat.AddProperty(&metallic, 1, AI_MATKEY_METALLIC_FACTOR);
  mat.AddProperty(&roughness, 1, AI_MATKEY_ROUGHNESS_FACTOR);
  mat.AddProperty(&emissive, 1, AI_MATKEY_COLOR_EMISSIVE);
  mat.AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
  const int sided = m.two_sided ? 1 : 0;
  mat.AddProperty(&sided, 1, AI_MATKEY_TWOSIDED);
  auto bind = [&](const Ref<Texture2D>& t, std::initializer_list<aiTextureType> types) {
    if (t.expired()) return;
    const std::string file = texture_file(t, folder, done);
    if (file.empty()) return;
    aiString path(file);
    for (aiTextureType type : types) mat.AddProperty(&path, AI_MATKEY_TEXTURE(type, 0));
  };
  bind(m.base_color_texture, {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR});
  bind(m.normal_texture, {aiTextureType_NORMALS});
  bind(m.emissive_texture, {aiTextureType_EMISSIVE});
  bind(m.metallic_roughness_texture, {aiTextureType_UNKNOWN});
}

// One assimp mesh per section of LOD 0, under one node named after the asset; each slot's material
// with its textures written into `folder` (`pictures`). Each mesh holds only the vertices its
// triangles use, so a mesh of many sections is not written many times over. Building stops at the
// first picture that cannot be written, or a triangle past the vertices: the scene is whole at every
// step (each array zeroed, its count raised as an entry goes in, each piece owned until it is placed),
// so that destroying it then frees what it holds and nothing else.
std::unique_ptr<aiScene> scene_of(const StaticMesh& sm, const std::filesystem::path& folder, Pictures& pictures) {
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = new aiNode("RootNode");
  const std::size_t nmat = std::max<std::size_t>(1, sm.static_materials.size());
  scene->mMaterials = new aiMaterial*[nmat]();
  for (std::size_t i = 0; i < nmat; ++i) {
    auto mat = std::make_unique<aiMaterial>();
    const ExportMaterial m = i < sm.static_materials.size() ? export_material_of_slot(sm.static_materials[i])
                                                            : export_material_of(Ref<MaterialInterface>());
    aiString n(m.name);
    mat->AddProperty(&n, AI_MATKEY_NAME);
    fill_material(*mat, m, folder, pictures);
    scene->mMaterials[i] = mat.release();
    scene->mNumMaterials = static_cast<unsigned>(i + 1);
  }
  const MeshLod& lod = sm.lods.front();
  const std::size_t nv = lod.positions.size();
  const std::size_t nmesh = lod.sections.size();
  scene->mMeshes = new aiMesh*[nmesh]();
  aiNode& root = *scene->mRootNode;
  root.mChildren = new aiNode*[1]();
  root.mChildren[0] = new aiNode(sm.get_name());
  root.mNumChildren = 1;
  aiNode& node = *root.mChildren[0];
  node.mParent = &root;
  node.mMeshes = new unsigned[nmesh];
  constexpr std::uint32_t UNUSED = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> remap(nv);
  std::vector<std::uint32_t> used;
  for (std::size_t k = 0; k < nmesh; ++k) {
    const MeshSection& s = lod.sections[k];
    auto mesh = std::make_unique<aiMesh>();
    mesh->mName = aiString(sm.get_name() + "_" + std::to_string(k));
    mesh->mMaterialIndex = static_cast<unsigned>(std::min<std::size_t>(static_cast<std::size_t>(std::max(0, s.material_index)), nmat - 1));
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    std::fill(remap.begin(), remap.end(), UNUSED);
    used.clear();
    const std::size_t nf = s.indices.size() / 3;
    mesh->mFaces = new aiFace[nf];
    mesh->mNumFaces = static_cast<unsigned>(nf);
    for (std::size_t f = 0; f < nf; ++f) {
      mesh->mFaces[f].mIndices = new unsigned[3];
      mesh->mFaces[f].mNumIndices = 3;
      for (std::size_t c = 0; c < 3; ++c) {
        // Mirrored (below), a triangle turns the other way round.
        const std::uint32_t i = s.indices[3 * f + (3 - c) % 3];
        if (i >= nv) throw EditorError(sm.get_name() + ": a triangle names a vertex past the mesh's vertices");
        if (remap[i] == UNUSED) {
          remap[i] = static_cast<std::uint32_t>(used.size());
          used.push_back(i);
        }
        mesh->mFaces[f].mIndices[c] = remap[i];
      }
    }
    const std::size_t n = used.size();
    mesh->mVertices = new aiVector3D[n];
    mesh->mNumVertices = static_cast<unsigned>(n);
    for (std::size_t i = 0; i < n; ++i) {
      // FBX is right-handed, the editor left-handed: the file's Y is the editor's mirrored.
      const auto& p = lod.positions[used[i]];
      mesh->mVertices[i] = aiVector3D(float(p.x), float(-p.y), float(p.z));
    }
    if (lod.normals.size() == nv) {
      mesh->mNormals = new aiVector3D[n];
      for (std::size_t i = 0; i < n; ++i) {
        const auto& q = lod.normals[used[i]];
        mesh->mNormals[i] = aiVector3D(float(q.x), float(-q.y), float(q.z));
      }
    }
    if (lod.uvs.size() == nv) {
      // The editor's UVs start at the top of the image, FBX's at the bottom.
      mesh->mTextureCoords[0] = new aiVector3D[n];
      mesh->mNumUVComponents[0] = 2;
      for (std::size_t i = 0; i < n; ++i) mesh->mTextureCoords[0][i] = aiVector3D(lod.uvs[used[i]][0], 1 - lod.uvs[used[i]][1], 0);
    }
    scene->mMeshes[k] = mesh.release();
    scene->mNumMeshes = static_cast<unsigned>(k + 1);
    node.mMeshes[k] = static_cast<unsigned>(k);
    node.mNumMeshes = static_cast<unsigned>(k + 1);
  }
  return scene;
}

}  // namespace

bool Exporter::run_asset_export_task(const Ref<AssetExportTask>& task) {
  Faults& f = editor().faults;
  f.check("Exporter.run_asset_export_task");
  const AssetExportTask& t = *task;
  if (f.is_failing("Exporter.run_asset_export_task.false")) return false;
  if (t.exporter && t.exporter->is_a<TextureExporterPNG>()) return run_texture_export(t);
  if (f.is_failing("Exporter.run_asset_export_task.empty")) {
    const int fd = create_new(t.filename);
    if (fd >= 0) ::close(fd);
    return true;
  }
  auto sm = t.object.cast<StaticMesh>();
  if (sm.expired() || sm->lods.empty() || sm->lods.front().sections.empty()) return false;
  // Pictures this export wrote go again when it fails, however it fails.
  Pictures pictures;
  try {
    write_fbx(*scene_of(*sm, std::filesystem::path(t.filename).parent_path(), pictures), t.filename);
  } catch (const WriteError&) {
    throw;  // the caller says which file, and why
  } catch (const EditorError& e) {
    log_error("Export of " + sm->get_path_name() + " failed: " + e.what());
    return false;
  }
  pictures.keep();
  return true;
}

}  // namespace unreal
