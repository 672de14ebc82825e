// Export files for Blender (GLB and FBX that real readers open), the export queue and its tick, and
// "need_mesh"/"need_mat" from a Blender over loopback.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <utility>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <tiny_gltf.h>

#include "assets_fixture.hpp"
#include "common/digests.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/export_files.hpp"
#include "editor_link/assets/export_keys.hpp"
#include "editor_link/assets/export_queue.hpp"
#include "editor_link/materials/params.hpp"
#include "editor_link/scene/folders.hpp"
#include "headless/demo_level.hpp"
#include "headless/fbx_records.hpp"
#include "headless/fbx_write.hpp"
#include "headless/material_export.hpp"
#include "headless/mesh_read.hpp"
#include "headless/png_write.hpp"
#include "headless/textures.hpp"
#include "hostile_files.hpp"
#include "png_read.hpp"

namespace link_test {
namespace {

namespace fs = std::filesystem;

struct Glb {
  std::size_t vertices = 0, materials = 0;
  std::array<double, 3> lo{}, hi{};
};
// Reads a GLB back with tinygltf: vertex count, the box of the positions actually stored, materials.
Glb read_glb(const std::string& f) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  EXPECT_TRUE(loader.LoadBinaryFromFile(&m, &err, &warn, f)) << err;
  Glb out;
  out.materials = m.materials.size();
  out.lo = {INFINITY, INFINITY, INFINITY};
  out.hi = {-INFINITY, -INFINITY, -INFINITY};
  if (m.meshes.empty()) return out;
  const auto& acc = m.accessors.at(m.meshes[0].primitives.at(0).attributes.at("POSITION"));
  const auto& view = m.bufferViews.at(acc.bufferView);
  const auto* p = reinterpret_cast<const float*>(m.buffers.at(view.buffer).data.data() + view.byteOffset + acc.byteOffset);
  out.vertices = acc.count;
  for (std::size_t i = 0; i < acc.count * 3; ++i) {
    out.lo[i % 3] = std::min(out.lo[i % 3], double(p[i]));
    out.hi[i % 3] = std::max(out.hi[i % 3], double(p[i]));
  }
  return out;
}

unreal::Ref<unreal::MaterialExpression> feed(const unreal::Ref<unreal::Material>& m, const char* cls,
                                             unreal::MaterialProperty into) {
  auto e = unreal::MaterialEditingLibrary::create_material_expression(m, unreal::material_expression_class(cls), 0, 0);
  unreal::MaterialEditingLibrary::connect_material_property(e, "", into);
  return e;
}

class ExportTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    sm = box_mesh("/Game/Props/Crate", {100, 50, 25}, {"Body", "Glass"});
    red = ed.create_asset<unreal::Material>("/Game/Mat/M_Red");
    red->dirty = false;  // as loaded: no edits that a key would have to count
    sm->static_materials[0].material_interface = red;
  }
  std::size_t exported_lines() const {
    std::size_t n = 0;
    for (const auto& l : infos()) n += l.find("] exported") != std::string::npos;
    return n;
  }
  unreal::Ref<unreal::StaticMesh> sm;
  unreal::Ref<unreal::Material> red;
  const std::string path = "/Game/Props/Crate.Crate";
};

TEST_F(ExportTest, AMeshGoesOutAsAGlbThatReadsBackAndIsReusedWhileCurrent) {
  const std::string f = _export_asset(path);
  const std::string key = _asset_entry(path)["key"];
  EXPECT_EQ(f, (cache_root() / "ue" / ("Crate_" + key + "_v2.glb")).string());
  Glb g = read_glb(f);
  EXPECT_EQ(g.vertices, 24u);
  EXPECT_EQ(g.materials, 2u);
  // Centimetres, Z up, left-handed, in; metres, Y up, right-handed, out: glTF (x, y, z) = (x, z, y) / 100.
  EXPECT_EQ(g.lo, (std::array<double, 3>{-1.0, 0.0, -0.5}));
  EXPECT_EQ(g.hi, (std::array<double, 3>{1.0, 0.5, 0.5}));
  EXPECT_EQ(infos().back().rfind("[Tremsel] exported /Game/Props/Crate.Crate (", 0), 0u);

  // Still current: handed out again without an export, its modification time set to now.
  fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(48));
  const auto lines = exported_lines();
  EXPECT_EQ(_export_asset(path), f);
  EXPECT_EQ(exported_lines(), lines);
  EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(f), std::chrono::minutes(1));

  // Geometry only: its own file, nothing logged.
  const std::string geo = _export_asset(path, "geo");
  EXPECT_TRUE(geo.ends_with("_v2_geo.glb"));
  EXPECT_EQ(exported_lines(), lines);

  // A revision makes the old file stale: a new key, a new file.
  if (!state().asset_rev) state().asset_rev.emplace();
  (*state().asset_rev)[path] = 1;
  state().assets->erase(path);
  const std::string again = _export_asset(path);
  EXPECT_NE(again, f);
  EXPECT_EQ(exported_lines(), lines + 1);

  // An empty file is not present: it is written again.
  std::ofstream(again, std::ios::trunc);
  EXPECT_EQ(_export_asset(path), again);
  EXPECT_GT(fs::file_size(again), 0u);
}

TEST_F(ExportTest, FbxWhenBlenderAsksAndAsTheFallbackAndItReadsBack) {
  auto dots = ed.create_asset<unreal::Texture2D>("/Game/Mat/T_Dots");
  dots->width = dots->height = 1;
  dots->rgba = {255, 255, 255, 255};
  auto sample = feed(red, "MaterialExpressionMultiply", unreal::MaterialProperty::MP_BASE_COLOR);
  auto t = unreal::MaterialEditingLibrary::create_material_expression(
      red, unreal::material_expression_class("MaterialExpressionTextureSample"), 0, 0);
  t->set_editor_property("texture", unreal::Ref<unreal::Object>(dots));
  auto c = unreal::MaterialEditingLibrary::create_material_expression(
      red, unreal::material_expression_class("MaterialExpressionConstant3Vector"), 0, 0);
  c->set_editor_property("constant", unreal::LinearColor{1, 0, 0, 1});
  unreal::MaterialEditingLibrary::connect_material_expressions(t, "RGB", sample, "A");
  unreal::MaterialEditingLibrary::connect_material_expressions(c, "", sample, "B");
  state().ue_format = "FBX";
  const std::string key = _asset_entry(path)["key"];
  std::ofstream(cache_root() / "ue" / ("Crate_" + key + "_v2.glb")) << "not this one";
  const std::string f = _export_asset(path);
  EXPECT_TRUE(f.ends_with("_v2.fbx"));
  EXPECT_TRUE(infos().back().ends_with(" s) []")) << infos().back();

  std::ifstream in(f, std::ios::binary);
  std::string magic(23, '\0');
  in.read(magic.data(), 23);
  EXPECT_EQ(magic, std::string("Kaydara FBX Binary  \0\x1a\0", 23));  // binary, which Blender reads

  Assimp::Importer imp;
  const aiScene* scene = imp.ReadFile(f, aiProcess_JoinIdenticalVertices);
  ASSERT_TRUE(scene) << imp.GetErrorString();
  ASSERT_EQ(scene->mNumMeshes, 1u);
  EXPECT_EQ(scene->mMeshes[0]->mNumVertices, 24u);
  EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 12u);
  EXPECT_TRUE(scene->mMeshes[0]->mNormals && scene->mMeshes[0]->mTextureCoords[0]);
  // The editor's reader brings it back as it was: centimetres, Z up, V from the top.
  const unreal::MeshLod back = unreal::read_fbx_file(f).meshes.at(0).lod;
  const unreal::Box box = back.bounds();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(box.min[i], sm->bounds.min[i], 1e-3) << i;
    EXPECT_NEAR(box.max[i], sm->bounds.max[i], 1e-3) << i;
  }
  auto corners = [](const unreal::MeshLod& l) {
    std::set<std::array<long long, 5>> out;
    for (std::size_t i = 0; i < l.positions.size(); ++i)
      out.insert({std::llround(l.positions[i][0] * 1e3), std::llround(l.positions[i][1] * 1e3),
                  std::llround(l.positions[i][2] * 1e3), std::llround(l.uvs.at(i)[0] * 1e5), std::llround(l.uvs.at(i)[1] * 1e5)});
    return out;
  };
  EXPECT_EQ(corners(back), corners(sm->lods.at(0)));
  std::set<std::string> names;
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) names.insert(scene->mMaterials[i]->GetName().C_Str());
  EXPECT_TRUE(names.count("M_Red")) << testing::PrintToString(names);  // the one slot the triangles use
  const aiMaterial* m = scene->mMaterials[scene->mMeshes[0]->mMaterialIndex];
  aiColor3D diffuse;
  ASSERT_EQ(m->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), AI_SUCCESS);
  EXPECT_EQ(diffuse, aiColor3D(1, 0, 0));
  aiString tex;
  ASSERT_EQ(m->GetTexture(aiTextureType_DIFFUSE, 0, &tex), AI_SUCCESS);
  // Beside the FBX, by a relative path, under the texture's name and a digest of what it holds.
  const std::vector<std::uint8_t> white = unreal::encode_png(1, 1, 3, 8, std::vector<std::uint8_t>{255, 255, 255}.data());
  const std::string png(white.begin(), white.end());
  EXPECT_TRUE(std::regex_match(tex.C_Str(), std::regex("T_Dots_[0-9a-f]{12}\\.png"))) << tex.C_Str();
  const fs::path png_file = fs::path(f).parent_path() / tex.C_Str();
  EXPECT_EQ(bytes_of(png_file), png);
  // Its absolute name is the folder's as the file system resolves it, never the path through the
  // folder's handle the exporter was given.
  const std::string fbx_bytes = bytes_of(f);
  EXPECT_EQ(fbx_bytes.find("/proc/"), std::string::npos);
  EXPECT_NE(fbx_bytes.find(fs::canonical(png_file).string()), std::string::npos);
  // Another FBX showing the same picture names the same file and leaves it alone (written again,
  // even renamed over, it could be what Blender is reading), only its times set to now for the
  // folder's pruning. A file of that name that holds other bytes, cut short or damaged, is written
  // anew.
  auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto first = inode(png_file);
  fs::last_write_time(png_file, fs::file_time_type::clock::now() - std::chrono::hours(48));
  for (const char* other : {"/Game/Props/Barrel", "/Game/Props/Stool"})
    box_mesh(other)->static_materials[0].material_interface = red;
  _export_asset("/Game/Props/Barrel.Barrel");
  EXPECT_EQ(inode(png_file), first);
  EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(png_file), std::chrono::minutes(1));
  // Not the file: cut short, or a link (even to the same bytes), which is never written through.
  const fs::path elsewhere = cache_root() / "elsewhere.png";
  std::ofstream(elsewhere, std::ios::binary) << png;
  const std::pair<const char*, std::function<void()>> spoiled[] = {
      {"cut short", [&] { fs::resize_file(png_file, png.size() - 1); }},
      {"a link", [&] { fs::remove(png_file), fs::create_symlink(elsewhere, png_file); }},
  };
  for (const auto& [what, spoil] : spoiled) {
    SCOPED_TRACE(what);
    spoil();
    fs::remove(_export_asset("/Game/Props/Stool.Stool"));  // exported anew each time
    EXPECT_FALSE(fs::is_symlink(png_file));
    EXPECT_EQ(bytes_of(png_file), png);
  }
  // Handed out again, an FBX and the files it names become as new as each other: the folder's
  // pruning, which goes by their times, never leaves the FBX without its picture.
  for (const fs::path& p : {fs::path(f), png_file})
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * 29));
  EXPECT_EQ(_export_asset(path), f);
  for (const fs::path& p : {fs::path(f), png_file})
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(p), std::chrono::minutes(1)) << p;
  // The folder is Blender's to write too: an array planted in the handed-out FBX (64 MiB of zeros,
  // deflated) is never inflated when the FBX is handed out again, and a file that no longer says it
  // is the exporter's own names nothing.
  const std::string exported = bytes_of(f);
  const std::size_t end_record = [&] {  // the null record that ends the file's top level (7.5: 64-bit offsets)
    std::uint64_t pos = 27, end = 0;
    while (std::memcpy(&end, exported.data() + pos, 8), end != 0) pos = end;
    return static_cast<std::size_t>(pos);
  }();
  const std::string zeros = corvane_test::deflated_zeros(std::uint64_t{64} << 20, Z_BEST_COMPRESSION);
  std::string planted(25, '\0');
  planted += "Planted";
  planted[24] = 7;
  planted += 'd';
  for (std::uint32_t v : {std::uint32_t{8} << 20, 1u, static_cast<std::uint32_t>(zeros.size())})
    planted.append(reinterpret_cast<const char*>(&v), 4);
  planted += zeros;
  const std::uint64_t head[3] = {end_record + planted.size(), 1, planted.size() - 32};
  std::memcpy(planted.data(), head, sizeof head);
  std::string other_creator = exported;
  const std::size_t creator = other_creator.find(unreal::FBX_WRITER_CREATOR);
  ASSERT_NE(creator, std::string::npos);
  other_creator.replace(creator, unreal::FBX_WRITER_CREATOR.size(), std::string(unreal::FBX_WRITER_CREATOR.size(), 'x'));
  for (const auto& [bytes, names_png] : {std::pair{exported.substr(0, end_record) + planted + exported.substr(end_record), true},
                                         std::pair{other_creator, false}}) {
    SCOPED_TRACE(names_png);
    std::ofstream(f, std::ios::binary | std::ios::trunc) << bytes;
    fs::last_write_time(png_file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 29));
    const std::uint64_t inflated = unreal::fbx_bytes_inflated();
    EXPECT_EQ(_export_asset(path), f);
    EXPECT_EQ(unreal::fbx_bytes_inflated(), inflated);
    EXPECT_EQ(fs::file_time_type::clock::now() - fs::last_write_time(png_file) < std::chrono::minutes(1), names_png);
  }

  // glb_only never takes the FBX file, and is not followed by FBX.
  ed.faults.set("GLTFExporter");
  try {
    _export_asset(path, "full", true);
    ADD_FAILURE();
  } catch (const corvane::Error& e) {
    EXPECT_STREQ(e.what(), "glTF export failed for /Game/Props/Crate.Crate ()");
  }
}

// Both files are right-handed and Blender reads them into its frame, where the editor's +Y is -Y:
// a mesh on the editor's +Y side lands on Blender's -Y side whichever file carries it, its
// triangles facing outward.
TEST_F(ExportTest, MeshFilesHoldTheMeshMirroredIntoARightHandedFrame) {
  auto moved = ed.create_asset<unreal::StaticMesh>("/Game/Props/Side");
  moved->set_lod0(unreal::box_lod({0, 200, 50}, {50, 30, 20}));  // +Y only, above the ground
  moved->static_materials.push_back({"Body", {}});
  state().ue_format = "FBX";
  for (const char* format : {"FBX", "GLB"}) {
  SCOPED_TRACE(format);
  Assimp::Importer imp;
  const bool fbx = std::string(format) == "FBX";
  const std::string f = _export_asset("/Game/Props/Side.Side", "full", !fbx);
  ASSERT_TRUE(f.ends_with(fbx ? ".fbx" : ".glb")) << f;
  const aiScene* scene = imp.ReadFile(f, aiProcess_PreTransformVertices);
  ASSERT_TRUE(scene) << imp.GetErrorString();
  const aiMesh& m = *scene->mMeshes[0];
  aiVector3D mid(0, 0, 0);
  for (unsigned i = 0; i < m.mNumVertices; ++i) mid += m.mVertices[i] / static_cast<float>(m.mNumVertices);
  // Blender's Y and up: FBX's Z-up frame as it stands; glTF's Y-up frame with -Z as Blender's Y.
  EXPECT_LT(fbx ? mid.y : -mid.z, 0.f);
  EXPECT_GT(fbx ? mid.z : mid.y, 0.f);
  for (unsigned f = 0; f < m.mNumFaces; ++f) {
    const aiVector3D a = m.mVertices[m.mFaces[f].mIndices[0]], b = m.mVertices[m.mFaces[f].mIndices[1]],
                     c = m.mVertices[m.mFaces[f].mIndices[2]];
    EXPECT_GT(((b - a) ^ (c - a)) * ((a + b + c) / 3.f - mid), 0.f) << "face " << f;
  }
  }
}

// Every FBX export writes its textures into one folder: textures of one name from two folders must
// each keep a file of their own, whichever export came last. An opaque texture's file has no alpha
// (Blender would take it as the material's alpha, through a second copy of the image); one with
// alpha keeps it.
TEST_F(ExportTest, FbxTexturesOfOneNameFromTwoFoldersKeepFilesOfTheirOwn) {
  state().ue_format = "FBX";
  std::vector<fs::path> files;
  for (const std::string dir : {"/Game/A", "/Game/B"}) {
    auto tex = ed.create_asset<unreal::Texture2D>(dir + "/T_Base");
    tex->width = tex->height = 1;
    tex->rgba = dir == "/Game/A" ? std::vector<std::uint8_t>{255, 0, 0, 255} : std::vector<std::uint8_t>{0, 0, 0, 128};
    auto mat = ed.create_asset<unreal::Material>(dir + "/M_Base");
    feed(mat, "MaterialExpressionTextureSample", unreal::MaterialProperty::MP_BASE_COLOR)
        ->set_editor_property("texture", unreal::Ref<unreal::Object>(tex));
    box_mesh(dir + "/Box", {10, 10, 10}, {"Body"})->static_materials[0].material_interface = mat;
    const std::string f = _export_asset(dir + "/Box.Box");
    Assimp::Importer imp;
    const aiScene* scene = imp.ReadFile(f, 0);
    ASSERT_TRUE(scene) << imp.GetErrorString();
    aiString name;
    ASSERT_EQ(scene->mMaterials[scene->mMeshes[0]->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &name), AI_SUCCESS);
    files.push_back(fs::path(f).parent_path() / name.C_Str());
  }
  ASSERT_NE(files[0], files[1]);
  EXPECT_NE(bytes_of(files[0]), bytes_of(files[1]));  // the red one is still red
  const corvane_test::ReadPng red = corvane_test::read_png(files[0].string()), clear = corvane_test::read_png(files[1].string());
  EXPECT_EQ(red.color_type, 2);  // RGB
  EXPECT_EQ(std::vector<std::uint8_t>(red.px(0, 0), red.px(0, 0) + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(clear.color_type, 6);  // RGBA
  EXPECT_EQ(clear.px(0, 0)[3], 128);
}

TEST_F(ExportTest, FailuresOfTheExportersAndTheirTexts) {
  struct Case {
    std::vector<const char*> faults;
    const char* result;  // the file's extension, or the error text
  };
  const Case cases[] = {
      {{"GLTFExporter.export_to_gltf"}, ".fbx [glTF: GLTFExporter.export_to_gltf failed]"},
      {{"GLTFExporter.empty_file"}, ".fbx [glTF export failed]"},
      {{"GLTFExporter"}, ".fbx []"},
      {{"GLTFExporter.empty_file", "Exporter.run_asset_export_task.false"},
       "export failed for /Game/Props/Crate.Crate (glTF export failed)"},
      // An FBX exporter that reports success over an empty file has failed all the same.
      {{"GLTFExporter", "Exporter.run_asset_export_task.empty"}, "export failed for /Game/Props/Crate.Crate ()"},
      {{"GLTFExporter", "Exporter.run_asset_export_task"}, "Exporter.run_asset_export_task failed"},
  };
  for (const auto& c : cases) {
    ed.faults.clear();
    for (const char* f : c.faults) ed.faults.set(f);
    fs::remove_all(cache_root() / "ue");
    fs::create_directories(cache_root() / "ue");
    std::string result;
    try {
      const std::string f = _export_asset(path);
      const std::string line = infos().back();
      result = f.substr(f.size() - 4) + line.substr(line.rfind(" s) ") + 3);
      EXPECT_GT(fs::file_size(f), 0u);
    } catch (const corvane::Error& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.result);
  }
  ed.faults.clear();
  EXPECT_THROW(_export_asset("/Game/Props/Gone.Gone"), corvane::Error);
}

// An export that cannot be written is answered as a failed save is: the asset's project path and
// the reason, never a folder of this machine. The editor runs on, nothing of the failed export stays
// in the exchange folder (no part file, no picture written for it), and the same request succeeds
// once the fault is gone. A mesh whose material shows a picture goes out in FBX with the picture
// beside it: its picture fails, or its FBX does after the picture went in.
TEST_F(ExportTest, ExportsThatCannotBeWrittenSayWhichAssetAndWhy) {
  Client& c = link();
  auto dots = ed.create_asset<unreal::Texture2D>("/Game/Mat/T_Dots");
  dots->width = dots->height = 4;
  for (int i = 0; i < 16; ++i) dots->rgba.insert(dots->rgba.end(), {std::uint8_t(i * 16), 90, 200, 255});
  auto dotted = ed.create_asset<unreal::Material>("/Game/Mat/M_Dots");
  feed(dotted, "MaterialExpressionTextureSample", unreal::MaterialProperty::MP_BASE_COLOR)
      ->set_editor_property("texture", unreal::Ref<unreal::Object>(dots));
  box_mesh("/Game/Props/Chest", {40, 30, 30}, {"Body"})->static_materials[0].material_interface = dotted;
  const std::string chest = "/Game/Props/Chest.Chest";
  const fs::path ue = cache_root() / "ue";
  auto empty_ue = [&] {
    for (const auto& e : fs::directory_iterator(ue)) fs::remove_all(e.path());
  };
  // The picture's file, as an FBX export that could be written names it.
  state().ue_format = "FBX";
  const std::vector<std::string> named = unreal::fbx_texture_files(_export_asset(chest));
  ASSERT_EQ(named.size(), 1u);
  const fs::path png = ue / fs::path(named[0]).filename();
  ASSERT_TRUE(fs::is_regular_file(png));
  empty_ue();

  struct Unfault {
    ~Unfault() { unreal::set_file_fault({}); }
  } unfault;
  struct Case {
    const char* format;  // Blender's choice of mesh format
    Json request;
    std::errc fault;     // what every write meets...
    const char* spared;  // ...but the writes of part files whose names end so
    std::string error;
    bool folder_at_png = false;  // a folder stands where the picture's file goes
  };
  const Json need_mesh = {{"t", "need_mesh"}, {"assets", {path}}, {"full", true}};
  const Json need_chest = {{"t", "need_mesh"}, {"assets", {chest}}, {"full", true}};
  const std::string chest_full = "could not write /Game/Props/Chest: the disk is full";
  const Case cases[] = {
      {"GLB", need_mesh, std::errc::no_space_on_device, nullptr, "could not write /Game/Props/Crate: the disk is full"},
      {"FBX", need_mesh, std::errc::read_only_file_system, nullptr, "could not write /Game/Props/Crate: read-only"},
      {"GLB", {{"t", "need_mat"}, {"paths", {red->get_path_name()}}}, std::errc::no_space_on_device, nullptr,
       "could not write /Game/Mat/M_Red: the disk is full"},
      // The GLB fails, then the FBX fallback's picture.
      {"GLB", need_chest, std::errc::no_space_on_device, nullptr, chest_full},
      {"GLB", need_chest, std::errc::permission_denied, nullptr, "could not write /Game/Props/Chest: read-only"},
      {"FBX", need_chest, std::errc::no_space_on_device, nullptr, chest_full},
      {"FBX", need_chest, std::errc::read_only_file_system, nullptr, "could not write /Game/Props/Chest: read-only"},
      // The picture goes in (a page of room), the FBX does not: the picture goes again.
      {"FBX", need_chest, std::errc::no_space_on_device, ".png.part", chest_full},
      {"GLB", need_chest, std::errc::no_space_on_device, ".png.part", chest_full},
      {"FBX", need_chest, std::errc(), nullptr, "could not write /Game/Props/Chest: a folder is in its place", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.request.dump() + " " + k.format + " " + std::make_error_code(k.fault).message() + " " +
                 (k.spared ? k.spared : ""));
    empty_ue();
    state().ue_format = k.format;
    if (k.folder_at_png) fs::create_directory(png);
    unreal::set_file_fault([&](std::string_view op, const std::string& file) {
      if (op != "write" || k.fault == std::errc() || (k.spared && file.ends_with(k.spared))) return std::error_code();
      return std::make_error_code(k.fault);
    });
    const char* answer_type = k.request["t"] == "need_mat" ? "mat_file" : "mesh_file";
    c.send(k.request);
    const auto answer = await(answer_type);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value("error", ""), k.error);
    EXPECT_EQ(answer->value("file", "?"), "");
    for (const auto& e : fs::recursive_directory_iterator(ue))
      if (!(k.folder_at_png && e.path() == png)) ADD_FAILURE() << "left behind: " << e.path();

    // The fault gone, the same request is served.
    unreal::set_file_fault({});
    if (k.folder_at_png) fs::remove(png);
    c.send(k.request);
    const auto again = await(answer_type);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->contains("error")) << again->dump();
    EXPECT_TRUE(fs::is_regular_file(again->value("file", ""))) << again->dump();
  }

  // A folder where the FBX itself goes: refused before its picture is written beside it.
  empty_ue();
  state().ue_format = "FBX";
  c.send(need_chest);
  const auto served = await("mesh_file");
  ASSERT_TRUE(served.has_value());
  const fs::path file = served->value("file", "");
  empty_ue();
  fs::create_directory(file);
  c.send(need_chest);
  const auto refused = await("mesh_file");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->value("error", ""), "could not write /Game/Props/Chest: a folder is in its place");
  for (const auto& e : fs::recursive_directory_iterator(ue))
    if (e.path() != file) ADD_FAILURE() << "left behind: " << e.path();
  fs::remove(file);
  c.send(need_chest);
  const auto again = await("mesh_file");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->value("file", ""), file.string()) << again->dump();
}

TEST_F(ExportTest, MaterialsGoOutAsGlbKeyedByPathAndStamp) {
  const std::string p = red->get_path_name();
  const std::string f = _export_material(p);
  EXPECT_EQ(f, (cache_root() / "ue" / ("mat_M_Red_" + corvane::md5_hex(p + "|engine").substr(0, 12) + ".glb")).string());
  EXPECT_EQ(read_glb(f).materials, 1u);
  EXPECT_EQ(infos().back().rfind("[Tremsel] exported material /Game/Mat/M_Red.M_Red (", 0), 0u);
  EXPECT_EQ(_export_material(p), f);

  state().ue_textures = false;
  EXPECT_TRUE(_export_material(p).ends_with("_flat.glb"));

  const std::pair<const char*, const char*> errors[] = {
      {"/Game/Props/Crate.Crate", "material not found: /Game/Props/Crate.Crate"},
      {"/Game/Mat/Gone.Gone", "material not found: /Game/Mat/Gone.Gone"},
  };
  for (const auto& [path, text] : errors) {
    try {
      _export_material(path);
      ADD_FAILURE() << path;
    } catch (const corvane::Error& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
  ed.faults.set("GLTFExporter");
  EXPECT_THROW(_export_material(p), corvane::Error);
}

TEST_F(ExportTest, AMaterialsKeyFollowsTheReimportsOfTheTexturesItShows) {
  using namespace unreal;
  // A graph sampling T_Wood; an instance of it overriding nothing; an instance overriding the
  // parameter with T_Oak; and M_Red, which shows no texture.
  auto wood = ed.create_asset<Texture2D>("/Game/Mat/T_Wood");
  auto oak = ed.create_asset<Texture2D>("/Game/Mat/T_Oak");
  for (const auto& t : {wood, oak}) {
    t->width = t->height = 1;
    t->rgba = {90, 60, 30, 255};
  }
  auto graph = ed.create_asset<Material>("/Game/Mat/M_Wood");
  auto sample = feed(graph, "MaterialExpressionTextureSampleParameter2D", MaterialProperty::MP_BASE_COLOR);
  sample->set_editor_property("parameter_name", std::string("Grain"));
  sample->set_editor_property("texture", Ref<Object>(wood));
  auto plain = ed.create_asset<MaterialInstanceConstant>("/Game/Mat/MI_Wood");
  MaterialEditingLibrary::set_material_instance_parent(plain, graph);
  auto oaky = ed.create_asset<MaterialInstanceConstant>("/Game/Mat/MI_Oak");
  MaterialEditingLibrary::set_material_instance_parent(oaky, graph);
  MaterialEditingLibrary::set_material_instance_texture_parameter_value(oaky, "Grain", Ref<Object>(oak));
  const std::vector<std::string> mats = {graph->get_path_name(), plain->get_path_name(), oaky->get_path_name(), red->get_path_name()};
  std::vector<std::string> before;
  for (const auto& m : mats) before.push_back(_export_material(m));

  // A re-import of T_Wood (as "tex" records it) gives new files to what shows it, and only to that.
  if (!state().asset_rev) state().asset_rev.emplace();
  (*state().asset_rev)[wood->get_path_name()] = 1;
  const bool renamed[] = {true, true, false, false};
  for (std::size_t i = 0; i < mats.size(); ++i) {
    SCOPED_TRACE(mats[i]);
    EXPECT_EQ(_export_material(mats[i]) != before[i], renamed[i]);
  }
}

TEST_F(ExportTest, ExportKeysFollowEverythingTheFilesHoldAndNothingElse) {
  using namespace unreal;
  // Slot 0: MI_Wood, an instance of a graph sampling T_Wood with a roughness parameter; slot 1:
  // M_Red. Everything saved, oldest first: texture and graph, the materials, the mesh.
  auto wood = ed.create_asset<Texture2D>("/Game/Mat/T_Wood");
  wood->width = wood->height = 1;
  wood->rgba = {90, 60, 30, 255};
  auto graph = ed.create_asset<Material>("/Game/Mat/M_Wood");
  auto sample = feed(graph, "MaterialExpressionTextureSampleParameter2D", MaterialProperty::MP_BASE_COLOR);
  sample->set_editor_property("parameter_name", std::string("Grain"));
  sample->set_editor_property("texture", Ref<Object>(wood));
  feed(graph, "MaterialExpressionScalarParameter", MaterialProperty::MP_ROUGHNESS)
      ->set_editor_property("parameter_name", std::string("Rough"));
  auto mi = ed.create_asset<MaterialInstanceConstant>("/Game/Mat/MI_Wood");
  MaterialEditingLibrary::set_material_instance_parent(mi, graph);
  sm->static_materials[0].material_interface = mi;
  sm->static_materials[1].material_interface = red;
  auto save_only = [&](const Ref<Object>& a, int age_s) {
    ASSERT_TRUE(EditorAssetLibrary::save_loaded_asset(a, false));
    fs::last_write_time(package_file_of(a->get_path_name()),
                        fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
  };
  auto save = [&](const Ref<Object>& a, int age_s) {
    save_only(a, age_s);
    state().assets->erase(path);  // a new stamp is read again by the record
  };
  _asset_entry(path);
  save(wood, 400), save(graph, 400), save(mi, 300), save(red, 300), save(sm, 200);

  // Beside them, two never saved: the mesh Box, whose material is M_Red, and the material M_Fresh.
  auto box = box_mesh("/Game/Props/Box", {10, 10, 10}, {"Body"});
  box->static_materials[0].material_interface = red;
  auto fresh = ed.create_asset<Material>("/Game/Mat/M_Fresh");

  // The keys of the mesh's full and geometry-only files, of MI_Wood's and M_Red's, of Box's full
  // file and of M_Fresh's.
  constexpr std::size_t N = 6;
  const char* const columns[N] = {"full", "geo", "wood", "red", "box", "fresh"};
  auto keys = [&] {
    return std::array<std::string, N>{mesh_export_key(path, sm, true),
                                      mesh_export_key(path, sm, false),
                                      material_export_key(mi->get_path_name(), mi),
                                      material_export_key(red->get_path_name(), red),
                                      mesh_export_key(box->get_path_name(), box, true),
                                      material_export_key(fresh->get_path_name(), fresh)};
  };
  // Nothing changed since the saves: the names hold the package files alone, each to the nanosecond
  // of its write.
  const std::array<std::string, N> start = keys();
  const std::string record = _asset_entry(path)["key"];
  EXPECT_EQ(_export_asset(path), (cache_root() / "ue" / ("Crate_" + record + "_v2.glb")).string());
  EXPECT_EQ(_export_asset(path, "geo"), (cache_root() / "ue" / ("Crate_" + record + "_v2_geo.glb")).string());
  const std::string mp = mi->get_path_name();
  EXPECT_EQ(start[2], corvane::md5_hex(mp + "|" + _file_stamp(mp) + "|" + std::to_string(*package_written_ns(mp))).substr(0, 12));
  EXPECT_TRUE(_export_material(mi->get_path_name()).ends_with("mat_MI_Wood_" + start[2] + ".glb"));

  struct Step {
    const char* what;
    std::function<void()> act;
    std::array<bool, N> changes;  // whose key changes, by column
  };
  const Step steps[] = {
      {"nothing", [] {}, {}},
      {"T_Wood re-imported by \"tex\"", [&] { (*state().asset_rev)[wood->get_path_name()] += 1; },
       {true, false, true, false, false, false}},
      {"T_Wood saved", [&] { save(wood, 100); }, {true, false, true, false, false, false}},
      {"the editor restarted", [&] { state().asset_rev->clear(), state().run_id.clear(); },
       {true, false, true, false, false, false}},
      // Its first revision in this run is not the one the run before gave it: no earlier file's name.
      {"T_Wood re-imported by \"tex\" in the new run", [&] { (*state().asset_rev)[wood->get_path_name()] += 1; },
       {true, false, true, false, false, false}},
      {"MI_Wood edited live by \"mat_params\"",
       [&] { _h_mat_params(Json{{"t", "mat_params"}, {"path", mi->get_path_name()}, {"params", {{"Rough", 0.7}}}}); },
       {true, true, true, false, false, false}},
      {"M_Fresh, never saved, edited in the editor", [&] { fresh->two_sided = true, fresh->mark_package_dirty(); },
       {false, false, false, false, false, true}},
      {"M_Red edited in the editor, unsaved", [&] { red->two_sided = true, red->mark_package_dirty(); },
       {true, true, false, true, true, false}},
      {"M_Red edited again", [&] { red->blend_mode = BlendMode::BLEND_MASKED; }, {true, true, false, true, true, false}},
      // Box was never saved: the save must not bring back its first key, whose file holds M_Red as
      // it was before the edits.
      {"M_Red saved", [&] { save(red, 50); }, {true, true, false, true, true, false}},
      {"the mesh saved keeping its key, as a collision setting is",
       [&] {
         save_only(sm, 30);
         (*state().assets)[path]["stamp"] = _file_stamp(path);
       },
       {}},
      {"the mesh saved", [&] { save(sm, 10); }, {true, true, false, false, false, false}},
  };
  if (!state().asset_rev) state().asset_rev.emplace();
  std::array<std::string, N> before = start;
  std::array<std::set<std::string>, N> seen;
  for (std::size_t i = 0; i < N; ++i) seen[i].insert(start[i]);
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    st.act();
    const std::array<std::string, N> now = keys();
    for (std::size_t i = 0; i < N; ++i) {
      EXPECT_EQ(now[i] != before[i], st.changes[i]) << columns[i];
      // Every change here is to content not seen before: a key never goes back to an earlier name,
      // whose file holds other content.
      if (now[i] != before[i]) {
        EXPECT_FALSE(seen[i].count(now[i])) << columns[i] << " is an earlier state's name again";
      }
      seen[i].insert(now[i]);
    }
    before = now;
  }
}

TEST_F(ExportTest, NeedMeshChoosesPhasesByBlendersOptions) {
  struct Case {
    std::optional<std::string> format;
    std::optional<bool> textures;
    bool full;
    std::vector<std::string> geo, rest;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, {"A", "B"}, {"A", "B"}},
      {std::nullopt, std::nullopt, true, {}, {"A", "B"}},
      {"FBX", true, false, {}, {"A", "B"}},
      {"GLB", false, true, {"A", "B"}, {}},
  };
  for (const auto& c : cases) {
    state().eq.reset();
    state().ue_format = c.format;
    state().ue_textures = c.textures;
    for (int twice = 0; twice < 2; ++twice) _h_need_mesh(Json{{"t", "need_mesh"}, {"assets", {"A", "B"}}, {"full", c.full}});
    std::vector<std::string> geo, rest;
    for (const auto& j : _eq().geo) geo.push_back(j.first);
    for (const auto& j : _eq().rest) rest.push_back(j.first + "");
    EXPECT_EQ(geo, c.geo);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(_eq().set.size(), geo.size() + rest.size());
  }
  _h_need_mat(Json{{"t", "need_mat"}, {"paths", {"", "P"}}});
  EXPECT_EQ(_eq().rest.back(), std::make_pair(std::string("P"), std::string("mat")));
  EXPECT_THROW(_h_need_mesh(Json{{"t", "need_mesh"}, {"assets", "A"}}), corvane::Error);
}

TEST_F(ExportTest, TheTickServesGeometryFirstSpacesTheRestAndWaitsForTheWire) {
  Client& c = link();
  auto other = box_mesh("/Game/Props/Barrel");
  c.send(Json{{"t", "need_mesh"}, {"assets", {path, "/Game/Props/Gone.Gone", other->get_path_name()}}});
  c.send(Json{{"t", "need_mat"}, {"paths", {red->get_path_name()}}});
  frame(0.3);
  auto all = c.drain();
  std::vector<Json> got;
  for (const auto& m : all)
    if (m["t"] == "mesh_file") got.push_back(m);
  // Every geometry job in one tick, the missing one answered with its error; then one full job,
  // announced while it runs.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0]["asset"], path);
  EXPECT_EQ(got[0]["phase"], "geo");
  EXPECT_EQ(got[0]["key"], _asset_entry(path)["key"]);
  EXPECT_EQ(got[0]["slot_mats"], (Json{{"Body", "M_Red", "/Game/Mat/M_Red.M_Red"}, {"Glass", "", ""}}));
  EXPECT_TRUE(fs::exists(got[0]["file"].get<std::string>()));
  EXPECT_EQ(corvane::encode(got[1]),
            "{\"t\":\"mesh_file\",\"asset\":\"/Game/Props/Gone.Gone\",\"file\":\"\",\"phase\":\"geo\",\"error\":\"asset "
            "not found: /Game/Props/Gone.Gone\"}");
  EXPECT_EQ(got[2]["asset"], other->get_path_name());
  EXPECT_EQ(got[3]["phase"], "full");
  EXPECT_EQ(got[3]["asset"], path);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[3], (Json{{"t", "busy"}, {"what", "preparing Crate for Blender"}}));
  EXPECT_EQ(all[4], (Json{{"t", "busy"}, {"what", nullptr}}));  // cleared as the export ends

  // Too soon after the last full job: nothing; then one job per spaced tick.
  frame(0.1);
  EXPECT_TRUE(c.drain().empty());
  frame(0.2);
  all = c.drain();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["asset"], "/Game/Props/Gone.Gone");
  EXPECT_EQ(all[0]["phase"], "full");
  EXPECT_EQ(warnings().back(), "[Tremsel] asset not found: /Game/Props/Gone.Gone");

  // While the user works in the editor the rest lane waits.
  neighbours().user_in_unreal = [] { return true; };
  frame(1.0);
  frame(1.0);
  EXPECT_TRUE(c.drain().empty());
  neighbours().user_in_unreal = nullptr;
  frame(0.3);
  all = c.drain();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2]["asset"], other->get_path_name());
  EXPECT_EQ(all[2]["phase"], "full");
  frame(0.3);
  all = c.drain();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(corvane::encode(all[0]).substr(0, 50), "{\"t\":\"mat_file\",\"path\":\"/Game/Mat/M_Red.M_Red\",\"fi");
  EXPECT_TRUE(all[0]["file"].get<std::string>().ends_with(".glb"));
  EXPECT_TRUE(_eq().set.empty());
}

TEST_F(ExportTest, FbxAnswersCarryTheMaterialsGlbAndNothingIsServedWhileOutputWaits) {
  state().ue_format = "FBX";
  _eq_add(path, "full");
  auto f = fake_conn();
  state().conn = f.conn;
  state().client_ver = 16;
  f.conn->send_line("x");
  _export_tick(*f.conn);
  EXPECT_EQ(_eq().rest.size(), 1u);
  f.sock->sends = {{IoStatus::ok, ALL}};
  f.conn->flush();
  _export_tick(*f.conn);
  EXPECT_TRUE(_eq().rest.empty());
  const std::string w = f.conn->pending();
  Json answer;
  for (std::size_t start = 0, nl; (nl = w.find('\n', start)) != std::string::npos; start = nl + 1) {
    Json m = Json::parse(w.substr(start, nl - start));
    if (m["t"] == "mesh_file") answer = m;
  }
  EXPECT_TRUE(answer["file"].get<std::string>().ends_with(".fbx"));
  EXPECT_TRUE(answer["mat_file"].get<std::string>().ends_with("_v2.glb"));
  EXPECT_EQ(read_glb(answer["mat_file"]).materials, 2u);
}

tinygltf::Model load_glb(const std::string& f) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  EXPECT_TRUE(loader.LoadBinaryFromFile(&m, &err, &warn, f)) << err;
  return m;
}

TEST_F(ExportTest, FullExportsCarryEachSlotsMaterialAndExportsWithoutTexturesItsValues) {
  using namespace unreal;
  // Slot 0: a masked, two-sided material whose base colour is a clamped 2 x 2 texture; slot 1: an
  // instance of the import plugin's parent, blue metal that glows.
  auto tex = ed.create_asset<Texture2D>("/Game/Mat/T_Check");
  tex->width = tex->height = 2;
  tex->rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 10, 20, 30, 0};
  tex->address_x = tex->address_y = TextureAddress::TA_CLAMP;
  auto mat = ed.create_asset<Material>("/Game/Mat/M_Check");
  mat->blend_mode = BlendMode::BLEND_MASKED;
  mat->opacity_mask_clip_value = 0.4;
  mat->two_sided = true;
  feed(mat, "MaterialExpressionTextureSample", MaterialProperty::MP_BASE_COLOR)->set_editor_property("texture", Ref<Object>(tex));
  feed(mat, "MaterialExpressionConstant", MaterialProperty::MP_ROUGHNESS)->set_editor_property("r", 0.25);
  add_interchange_gltf_content();
  auto blue = ed.create_asset<MaterialInstanceConstant>("/Game/Mat/MI_Blue");
  MaterialEditingLibrary::set_material_instance_parent(
      blue, load_asset("/InterchangeAssets/gltf/MaterialInstances/MI_Default_Opaque.MI_Default_Opaque").cast<MaterialInterface>());
  MaterialEditingLibrary::set_material_instance_vector_parameter_value(blue, "BaseColorFactor", {0, 0, 1, 1});
  MaterialEditingLibrary::set_material_instance_scalar_parameter_value(blue, "RoughnessFactor", 0.3);
  MaterialEditingLibrary::set_material_instance_vector_parameter_value(blue, "EmissiveFactor", {2, 1, 0, 1});
  sm->static_materials[0].material_interface = mat;
  sm->static_materials[1].material_interface = blue;

  tinygltf::Model m = load_glb(_export_asset(path, "full"));
  ASSERT_EQ(m.materials.size(), 2u);
  const auto& check = m.materials[0];
  EXPECT_EQ(check.name, "M_Check");
  EXPECT_EQ(check.alphaMode, "MASK");
  EXPECT_DOUBLE_EQ(check.alphaCutoff, 0.4);
  EXPECT_TRUE(check.doubleSided);
  EXPECT_DOUBLE_EQ(check.pbrMetallicRoughness.roughnessFactor, 0.25);
  EXPECT_DOUBLE_EQ(check.pbrMetallicRoughness.metallicFactor, 0.0);
  const int t = check.pbrMetallicRoughness.baseColorTexture.index;
  ASSERT_GE(t, 0);
  const auto& image = m.images.at(static_cast<std::size_t>(m.textures.at(static_cast<std::size_t>(t)).source));
  EXPECT_EQ(image.mimeType, "image/png");
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.image, tex->rgba);  // decoded from the embedded PNG
  const auto& sampler = m.samplers.at(static_cast<std::size_t>(m.textures[static_cast<std::size_t>(t)].sampler));
  EXPECT_EQ(sampler.wrapS, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);
  EXPECT_EQ(sampler.wrapT, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);

  const auto& metal = m.materials[1];
  EXPECT_EQ(metal.name, "MI_Blue");
  EXPECT_EQ(metal.alphaMode, "OPAQUE");
  EXPECT_EQ(metal.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0, 0, 1, 1}));
  EXPECT_DOUBLE_EQ(metal.pbrMetallicRoughness.metallicFactor, 1.0);  // the parent's glTF default
  EXPECT_DOUBLE_EQ(metal.pbrMetallicRoughness.roughnessFactor, 0.3);
  EXPECT_LT(metal.pbrMetallicRoughness.baseColorTexture.index, 0);
  // Emission above 1 keeps its strength beside factors within glTF's range.
  EXPECT_EQ(metal.emissiveFactor, (std::vector<double>{1, 0.5, 0}));
  EXPECT_DOUBLE_EQ(metal.extensions.at("KHR_materials_emissive_strength").Get("emissiveStrength").GetNumberAsDouble(), 2.0);

  // Without textures (the geometry-only mesh, a material with textures off), each material's own
  // constants, and no image.
  state().ue_textures = false;
  for (const std::string& f : {_export_asset(path, "geo"), _export_material(blue->get_path_name())}) {
    SCOPED_TRACE(f);
    tinygltf::Model flat = load_glb(f);
    EXPECT_TRUE(flat.images.empty());
    EXPECT_TRUE(flat.textures.empty());
    ASSERT_FALSE(flat.materials.empty());
    const auto& b = flat.materials.back();
    EXPECT_EQ(b.name, "MI_Blue");
    EXPECT_EQ(b.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0, 0, 1, 1}));
    EXPECT_DOUBLE_EQ(b.pbrMetallicRoughness.metallicFactor, 1.0);
    EXPECT_DOUBLE_EQ(b.pbrMetallicRoughness.roughnessFactor, 0.3);
    EXPECT_EQ(b.emissiveFactor, (std::vector<double>{1, 0.5, 0}));
    EXPECT_LT(b.pbrMetallicRoughness.baseColorTexture.index, 0);
  }
  tinygltf::Model geo = load_glb(_export_asset(path, "geo"));
  ASSERT_EQ(geo.materials.size(), 2u);
  const auto& g = geo.materials[0];
  EXPECT_EQ(g.alphaMode, "MASK");
  EXPECT_DOUBLE_EQ(g.alphaCutoff, 0.4);
  EXPECT_TRUE(g.doubleSided);
  EXPECT_DOUBLE_EQ(g.pbrMetallicRoughness.roughnessFactor, 0.25);
  EXPECT_LT(g.pbrMetallicRoughness.baseColorTexture.index, 0);
}

// Over the link, assets never saved are handed out as they are now: M_Red with its edit, and the
// mesh, after an edit of M_Red and its save, never with the file from before the edit.
TEST_F(ExportTest, AssetsNeverSavedAreHandedOutWithTheirEdits) {
  Client& c = link();
  auto ask = [&](const Json& msg, const char* answer) {
    c.send(msg);
    const auto f = await(answer);
    EXPECT_TRUE(f && !f->contains("error")) << (f ? f->dump() : "no answer");
    return f ? (*f)["file"].get<std::string>() : std::string();
  };
  auto two_sided = [](const std::string& f) {
    const tinygltf::Model m = load_glb(f);
    return !m.materials.empty() && m.materials[0].doubleSided;
  };
  auto save_red = [&](int age_s) {
    ASSERT_TRUE(unreal::EditorAssetLibrary::save_loaded_asset(red, false));
    fs::last_write_time(unreal::package_file_of(red->get_path_name()),
                        fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
  };
  const Json need_mat{{"t", "need_mat"}, {"paths", {red->get_path_name()}}};
  const Json need_mesh{{"t", "need_mesh"}, {"assets", {path}}, {"full", true}};

  const std::string plain = ask(need_mat, "mat_file");
  red->two_sided = true, red->mark_package_dirty();
  const std::string edited = ask(need_mat, "mat_file");
  EXPECT_NE(edited, plain);
  EXPECT_FALSE(two_sided(plain));
  EXPECT_TRUE(two_sided(edited));

  save_red(100);
  const std::string saved = ask(need_mesh, "mesh_file");
  red->two_sided = false, red->mark_package_dirty();
  const std::string unsaved = ask(need_mesh, "mesh_file");
  save_red(0);
  const std::string resaved = ask(need_mesh, "mesh_file");
  EXPECT_TRUE(two_sided(saved));
  EXPECT_FALSE(two_sided(unsaved));
  EXPECT_FALSE(two_sided(resaved));
  EXPECT_NE(resaved, saved);
}

TEST_F(ExportTest, ImagesGoOutAsJpegUnlessTheirAlphaMattersAndKeepTheirSize) {
  using namespace unreal;
  // A 40 x 24 opaque gradient and an 8 x 8 image whose alpha varies.
  auto opaque = ed.create_asset<Texture2D>("/Game/Mat/T_Grad");
  opaque->width = 40;
  opaque->height = 24;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x)
      opaque->rgba.insert(opaque->rgba.end(), {std::uint8_t(x * 6), std::uint8_t(y * 10), 128, 255});
  auto clear = ed.create_asset<Texture2D>("/Game/Mat/T_Clear");
  clear->width = clear->height = 8;
  for (int i = 0; i < 64; ++i) clear->rgba.insert(clear->rgba.end(), {200, 100, 50, std::uint8_t(i * 4)});
  add_interchange_gltf_content();
  auto mi = ed.create_asset<MaterialInstanceConstant>("/Game/Mat/MI_Sign");
  MaterialEditingLibrary::set_material_instance_parent(
      mi, load_asset("/InterchangeAssets/gltf/MaterialInstances/MI_Default_Opaque.MI_Default_Opaque").cast<MaterialInterface>());
  MaterialEditingLibrary::set_material_instance_texture_parameter_value(mi, "BaseColorTexture", Ref<Object>(opaque));
  MaterialEditingLibrary::set_material_instance_texture_parameter_value(mi, "EmissiveTexture", Ref<Object>(clear));

  auto image_of = [](const tinygltf::Model& m, int texture) -> const tinygltf::Image& {
    return m.images.at(static_cast<std::size_t>(m.textures.at(static_cast<std::size_t>(texture)).source));
  };
  struct Case {
    GLTFTextureImageFormat format;
    const char *opaque_mime, *clear_mime;
  };
  const Case cases[] = {
      {GLTFTextureImageFormat::JPEG, "image/jpeg", "image/png"},
      {GLTFTextureImageFormat::PNG, "image/png", "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opaque_mime);
    // The material export's own options ask for JPEG; PNG is asked of the exporter directly.
    std::string f = _export_material(mi->get_path_name());
    if (c.format != GLTFTextureImageFormat::JPEG) {
      auto o = _gltf_options(true);
      o->texture_image_format = c.format;
      f = (cache_root() / "png.glb").string();
      ASSERT_TRUE(GLTFExporter::export_to_gltf(mi, f, *o, {}));
    }
    const tinygltf::Model m = load_glb(f);
    ASSERT_EQ(m.materials.size(), 1u);
    const auto& a = image_of(m, m.materials[0].pbrMetallicRoughness.baseColorTexture.index);
    EXPECT_EQ(a.mimeType, c.opaque_mime);
    // The texture's own size, not the bake size.
    ASSERT_EQ(a.width, 40);
    ASSERT_EQ(a.height, 24);
    ASSERT_EQ(a.image.size(), opaque->rgba.size());
    for (std::size_t i = 0; i < a.image.size(); ++i)
      ASSERT_NEAR(a.image[i], opaque->rgba[i], 8) << i;
    const auto& b = image_of(m, m.materials[0].emissiveTexture.index);
    EXPECT_EQ(b.mimeType, c.clear_mime);
    EXPECT_EQ(b.image, clear->rgba);  // alpha kept, losslessly
  }
}

TEST_F(ExportTest, WhatAGraphCannotEvaluateIsBakedFromItsConstantsAndNamed) {
  using namespace unreal;
  auto mat = ed.create_asset<Material>("/Game/Mat/M_Noisy");
  auto add = feed(mat, "MaterialExpressionAdd", MaterialProperty::MP_BASE_COLOR);
  auto c = MaterialEditingLibrary::create_material_expression(mat, material_expression_class("MaterialExpressionConstant3Vector"), 0, 0);
  c->set_editor_property("constant", LinearColor{0.2, 0.4, 0.6, 1});
  MaterialEditingLibrary::connect_material_expressions(c, "", add, "A");
  const ExportMaterial e = export_material_of(mat);
  EXPECT_EQ(e.base_color, (std::array<double, 4>{0.2, 0.4, 0.6, 1}));
  EXPECT_EQ(e.left_out, (std::vector<std::string>{"Add on BaseColor"}));
  sm->static_materials[0].material_interface = mat;
  _export_asset(path);
  bool logged = false;
  for (const auto& l : ed.output_log.lines())
    logged = logged || l.text.find("material M_Noisy baked from its constants; left out: Add on BaseColor") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ExportTest, TheDemoChairGoesOutWithGeometryAndTwoMaterials) {
  unreal::open_demo_level(ed);
  for (const char* p : {"/Game/Props/SM_Chair.SM_Chair", "/Game/Props/SM_Cube.SM_Cube"}) {
    tinygltf::Model m = load_glb(_export_asset(p, "full"));
    ASSERT_EQ(m.meshes.size(), 1u) << p;
    EXPECT_GE(m.accessors.at(static_cast<std::size_t>(m.meshes[0].primitives.at(0).attributes.at("POSITION"))).count, 24u);
    EXPECT_TRUE(m.meshes[0].primitives[0].attributes.count("NORMAL"));
    EXPECT_TRUE(m.meshes[0].primitives[0].attributes.count("TEXCOORD_0"));
  }
  tinygltf::Model chair = load_glb(_export_asset("/Game/Props/SM_Chair.SM_Chair", "full"));
  ASSERT_EQ(chair.materials.size(), 2u);
  EXPECT_GE(chair.materials[0].pbrMetallicRoughness.baseColorTexture.index, 0);
  EXPECT_EQ(chair.images.size(), 1u);
  EXPECT_DOUBLE_EQ(chair.materials[1].pbrMetallicRoughness.metallicFactor, 1.0);
  EXPECT_EQ(chair.meshes[0].primitives.size(), 2u);
}

// Cut in its records or only in its last byte (an FBX file's footer), a GLB or FBX file is no
// export: Blender refuses it.
TEST_F(ExportTest, AnExportCutShortIsExportedAgainAndNeverServed) {
  for (const char* format : {"GLB", "FBX"}) {
    state().ue_format = format;
    const std::string f = _export_asset(path);
    ASSERT_TRUE(f.ends_with(format == std::string("GLB") ? ".glb" : ".fbx")) << f;
    const auto whole = fs::file_size(f);
    for (const auto cut : {whole / 2, whole - 1}) {
      SCOPED_TRACE(std::string(format) + " cut to " + std::to_string(cut));
      fs::resize_file(f, cut);
      const auto lines = exported_lines();
      EXPECT_EQ(_export_asset(path), f);
      EXPECT_EQ(exported_lines(), lines + 1);
      EXPECT_EQ(fs::file_size(f), whole);
    }
    // Whole, it is served as it is.
    const auto lines = exported_lines();
    EXPECT_EQ(_export_asset(path), f);
    EXPECT_EQ(exported_lines(), lines);
    // No temporary file is left beside it.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(fs::path(f).parent_path())) files += e.path().string().find(".part") != std::string::npos;
    EXPECT_EQ(files, 0u);
  }
}

// What stands in the "ue" folder under an export's names is never written through: a link to a
// file outside, or a pipe that would hold a writer that opened it. The export lands as a regular
// file of its own and the file outside stays as it was.
TEST_F(ExportTest, LinksAndPipesUnderAnExportsNamesAreNeverWrittenThrough) {
  const fs::path outside = fs::path(cache_dir()).parent_path() / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* format;
    const char* planted;  // after the file's stem
    bool pipe;
  };
  const Case cases[] = {
      {"GLB", ".part.glb", false}, {"GLB", ".glb", false},           {"GLB", ".part.glb", true},
      {"GLB", ".glb", true},       {"FBX", ".part.fbx", false},      {"FBX", ".part.fbx.part", false},
      {"FBX", ".fbx", false},      {"FBX", ".part.fbx.part", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.planted + (c.pipe ? " pipe" : " link"));
    state().ue_format = c.format;
    const fs::path f = _export_asset(path);
    const std::string before = bytes_of(f);
    fs::remove(f);
    const fs::path planted = f.parent_path() / (f.stem().string() + c.planted);
    const fs::path target = outside / "keep.bin";
    std::ofstream(target) << "keep";
    if (c.pipe)
      ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
    else
      fs::create_symlink(target, planted);
    EXPECT_EQ(_export_asset(path), f.string());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f)));
    EXPECT_EQ(bytes_of(f), before);
    EXPECT_EQ(bytes_of(target), "keep");
    fs::remove(planted);
  }
}

// The "ue" folder swapped for a link to a folder outside after the link has opened it: the export
// goes into the folder it holds (moved aside now) and nothing is written outside. The answer names
// the file as it was written, under the folder's own path; whoever swaps folders in the exchange
// folder could as well replace the file after it landed, so no look-up by name after the write
// would make that answer safer.
TEST_F(ExportTest, AUeFolderSwappedForALinkMeanwhileLeadsNoWriteOutside) {
  const fs::path outside = fs::path(cache_dir()).parent_path() / "outside";
  fs::create_directories(outside);
  const fs::path ue = fs::path(cache_dir()) / "ue", moved = fs::path(cache_dir()) / "ue_moved";
  for (const char* format : {"GLB", "FBX"}) {
    SCOPED_TRACE(format);
    state().ue_format = format;
    fs::remove_all(ue);
    fs::remove_all(moved);
    bool swapped = false;
    set_walk_hook([&](const std::string& folder) {
      if (swapped || fs::path(folder) != ue) return;
      swapped = true;
      fs::rename(ue, moved);
      fs::create_directory_symlink(outside, ue);
    });
    const fs::path f = _export_asset(path);
    set_walk_hook({});
    ASSERT_TRUE(swapped);
    EXPECT_EQ(f.parent_path(), ue);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(moved / f.filename())));
    EXPECT_GT(fs::file_size(moved / f.filename()), 0u);
    fs::remove(ue);
  }
  // A "ue" that is a link from the start is refused, the answer naming why.
  fs::create_directory_symlink(outside, ue);
  try {
    _export_asset(path);
    ADD_FAILURE() << "exported through a link";
  } catch (const corvane::Error& e) {
    EXPECT_STREQ(e.what(), "the ue folder is a link; nothing is written through it");
  }
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ExportTest, AMeshWithoutGeometryIsAnsweredWithAnError) {
  Client& c = link();
  ed.create_asset<unreal::StaticMesh>("/Game/Props/Hollow");
  c.send(Json{{"t", "need_mesh"}, {"assets", {"/Game/Props/Hollow.Hollow"}}, {"full", true}});
  auto answer = await("mesh_file");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["file"], "");
  EXPECT_EQ((*answer)["error"], "no geometry to export in /Game/Props/Hollow.Hollow");
  EXPECT_TRUE(fs::is_empty(cache_root() / "ue"));
}

}  // namespace
}  // namespace link_test
