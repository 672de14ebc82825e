// Mesh files from Blender imported as the link's own meshes: folders, the import copy, the choice
// of the mesh, materials, collision, revisions; refused and broken files; Blender's own files.
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "assets_fixture.hpp"
#include "common/digests.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/import.hpp"
#include "headless/fbx_export.hpp"
#include "headless/fbx_records.hpp"
#include "headless/gltf_export.hpp"
#include "headless/materials.hpp"
#include "headless/mesh_read.hpp"
#include "headless/png_write.hpp"
#include "headless/textures.hpp"
#include "hostile_files.hpp"
#include "png_damage.hpp"

namespace link_test {
namespace {

namespace fs = std::filesystem;
using unreal::Ref;
using unreal::StaticMesh;

class ImportTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    blender_dir = fs::path(cache_dir()) / "blender";
    red = ed.create_asset<unreal::Material>("/Game/Mat/M_Red");
  }
  // A file as Blender would leave it: a box with two material slots, written by the glTF exporter
  // or the FBX exporter of this editor, from a mesh that is then deleted again.
  std::string blender_file(const std::string& file_name) {
    auto src = box_mesh("/Game/Scratch/Src", {50, 40, 30}, {"Body", "Glass"});
    src->lods[0].sections.push_back({1, {0, 1, 2}});
    src->static_materials[0].material_interface = ed.create_asset<unreal::Material>("/Game/Scratch/Paint_001");
    const std::string f = (blender_dir / file_name).string();
    if (fs::path(f).extension() == ".glb") {
      unreal::GLTFExporter::export_to_gltf(src, f, unreal::GLTFExportOptions(), {});
    } else {
      auto task = std::make_shared<unreal::AssetExportTask>();
      task->object = src;
      task->filename = f;
      EXPECT_TRUE(unreal::Exporter::run_asset_export_task(task));
    }
    ed.delete_asset("/Game/Scratch/Src.Src");
    ed.delete_asset("/Game/Scratch/Paint_001.Paint_001");
    return f;
  }
  fs::path blender_dir;
  Ref<unreal::Material> red;
};

TEST_F(ImportTest, AGlbBecomesAMeshInItsOwnFolderWithMaterialsCollisionAndANewRevision) {
  const std::string f = blender_file("barrel_export.glb");
  Ref<StaticMesh> sm = _import_file(f, "Old Barrel");
  const std::string p = "/Game/Tremsel/Old_Barrel/StaticMeshes/Old_Barrel.Old_Barrel";
  EXPECT_EQ(sm->get_path_name(), p);
  EXPECT_TRUE(fs::exists(fs::path(cache_dir()) / "import" / "Old_Barrel.glb"));
  EXPECT_EQ(sm->get_num_triangles(0), 13);
  const unreal::Vector lo{-50, -40, 0}, hi{50, 40, 60};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(sm->bounds.min[i], lo[i], 1e-4) << i;
    EXPECT_NEAR(sm->bounds.max[i], hi[i], 1e-4) << i;
  }
  ASSERT_EQ(sm->static_materials.size(), 2u);
  EXPECT_EQ(sm->static_materials[0].material_interface->get_path_name(),
            "/Game/Tremsel/Old_Barrel/Materials/Paint_001.Paint_001");
  EXPECT_EQ(_coll_of(sm), (Json{{"sac", false}, {"shape", "AUTO"}}));
  EXPECT_GT(_simple_shapes(sm), 0);
  EXPECT_EQ((*state().asset_rev)[p], 1);
  EXPECT_TRUE(fs::exists(unreal::package_file_of(p)));
  EXPECT_FALSE(sm->dirty);
  EXPECT_EQ(infos().back(), "[Tremsel] imported barrel_export.glb -> " + p);
  const Json first = _asset_entry(p);

  // The same name again: that folder holds assets now, so a new one.
  EXPECT_EQ(_import_file(f, "Old Barrel")->get_path_name(),
            "/Game/Tremsel/Old_Barrel_2/StaticMeshes/Old_Barrel_2.Old_Barrel_2");
  // Following the first mesh: its folder and its object, a new revision and key, Blender's materials
  // for its slots, and its stored collision kept.
  _apply_collision(sm, {{"shape", "BOX"}});
  Ref<StaticMesh> again = _import_file(f, "whatever", p, "", Json{{"glass", red->get_path_name()}, {"Body", ""}});
  EXPECT_TRUE(again == sm);
  EXPECT_EQ((*state().asset_rev)[p], 2);
  EXPECT_NE(_asset_entry(p)["key"], first["key"]);
  EXPECT_EQ(sm->static_materials[1].material_interface->get_path_name(), red->get_path_name());
  EXPECT_EQ(_coll_of(sm)["shape"], "BOX");
  EXPECT_EQ(sm->body_setup->agg_geom.box_elems.size(), 1u);

  // Collision left alone when Blender says false.
  sm->body_setup->agg_geom = {};
  _import_file(f, "x", p, "", nullptr, false);
  EXPECT_EQ(_simple_shapes(sm), 0);
}

TEST_F(ImportTest, AnFbxGoesIntoTheAssetsFolderAndItsUpperCaseExtensionCounts) {
  const std::string f = blender_file("Cube_export.FBX");
  Ref<StaticMesh> sm = _import_file(f, "ignored", "/Game/Tremsel/Cube/Cube.Cube", "", nullptr, Json{{"shape", "sphere"}});
  EXPECT_EQ(sm->get_path_name(), "/Game/Tremsel/Cube/Cube.Cube");
  EXPECT_TRUE(fs::exists(fs::path(cache_dir()) / "import" / "Cube.fbx"));
  EXPECT_EQ(sm->get_num_triangles(0), 13);
  EXPECT_EQ(sm->static_materials.size(), 2u);
  EXPECT_EQ(_coll_of(sm)["shape"], "SPHERE");
  EXPECT_FALSE(unreal::load_asset("/Game/Tremsel/Cube/Paint_001.Paint_001").cast<unreal::Material>().expired());
}

// How many triangles the mesh has and how many of them face away from the mean of its corners:
// all of them, for a convex mesh turned as the editor's own meshes are (box_lod).
std::pair<std::size_t, std::size_t> outward_faces(const unreal::MeshLod& lod) {
  unreal::Vector mid{0, 0, 0};
  for (const auto& p : lod.positions) mid = mid + p * (1.0 / static_cast<double>(lod.positions.size()));
  std::size_t outward = 0, faces = 0;
  for (const auto& sec : lod.sections)
    for (std::size_t k = 0; k + 2 < sec.indices.size(); k += 3, ++faces) {
      const unreal::Vector a = lod.positions[sec.indices[k]], b = lod.positions[sec.indices[k + 1]],
                           c = lod.positions[sec.indices[k + 2]], u = b - a, v = c - a;
      const unreal::Vector n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
      const unreal::Vector to = (a + b + c) * (1.0 / 3) - mid;
      outward += n.x * to.x + n.y * to.y + n.z * to.z > 0;
    }
  return {faces, outward};
}

TEST_F(ImportTest, BlendersOwnFilesImport) {
  const fs::path crate = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-3.4-files";
  fs::copy_file(crate / "crate.fbx", blender_dir / "crate.fbx");
  Ref<StaticMesh> sm = _import_file((blender_dir / "crate.fbx").string(), "Crate");
  EXPECT_EQ(sm->get_path_name(), "/Game/Tremsel/Crate/Crate.Crate");
  const unreal::Vector size = sm->bounds.max - sm->bounds.min;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(size[i], 200.0, 1e-3) << i;  // a 2 m cube, in centimetres
  ASSERT_EQ(sm->static_materials.size(), 1u);
  EXPECT_EQ(sm->static_materials[0].material_interface->get_name(), "Crate_Mat");
  // Blender maps the cube's left side to U 0.125, V 0.5 to 0.75 counted from the image's bottom;
  // the editor counts V from the top.
  std::set<double> left_v;
  for (const auto& uv : sm->lods.at(0).uvs)
    if (std::abs(uv[0] - 0.125) < 1e-6) left_v.insert(uv[1]);
  EXPECT_EQ(left_v, (std::set<double>{0.25, 0.5}));

  // Blender's +Y is the editor's -Y (right- and left-handed frames) whichever file brings the wedge,
  // and its triangles still face outward once mirrored.
  for (const char* file : {"wedge.fbx", "wedge.glb"}) {
  SCOPED_TRACE(file);
  fs::copy_file(crate / file, blender_dir / file);
  const unreal::MeshLod wedge = _import_file((blender_dir / file).string(), "Wedge")->lods.at(0);
  const unreal::Box box = wedge.bounds();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(box.min[i], (unreal::Vector{0, -200, 0})[i], 1e-3) << i;
    EXPECT_NEAR(box.max[i], (unreal::Vector{100, 0, 300})[i], 1e-3) << i;
  }
  const auto [faces, outward] = outward_faces(wedge);
  EXPECT_EQ(faces, 4u);
  EXPECT_EQ(outward, faces);  // as the editor's own meshes turn them (box_lod)
  }

  // A rigged file holds no static mesh: its skinned body becomes a skeletal mesh (rig tests).
  fs::copy_file(crate / "bot_two_anims.glb", blender_dir / "bot.glb");
  EXPECT_THROW(_import_file((blender_dir / "bot.glb").string(), "Bot"), corvane::Error);
}

// One box, x -0.5..1.8, y -0.3..0.95, z 0..0.7 m in Blender, written by Blender's FBX exporter with
// other axes than its default ("fwdmZ_upY": forward -Z, up Y) or other unit and scale options. Every
// axis system lands where the default one does (Blender's importer reads them all back there too);
// the scale options that change the size change it as they do in Blender.
TEST_F(ImportTest, BlenderFbxFilesOfEveryAxisSystemAndScaleOptionLandInPlace) {
  const fs::path dir = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-3.4-files" / "fbx-axes";
  const struct {
    const char* file;
    double scale;  // the box's size against the default's
  } cases[] = {
      {"box_fwdmZ_upY.fbx", 1},  {"box_fwdmY_upZ.fbx", 1},  {"box_fwdX_upZ.fbx", 1},
      {"box_fwdZ_upY.fbx", 1},   {"box_fwdY_upX.fbx", 1},   {"box_fwdmZ_upmX.fbx", 1},
      {"box_fwdX_upmY.fbx", 1},  {"box_fwdmX_upmZ.fbx", 1},
      {"box_fbx_scale_all.fbx", 1},       // unit and scale in the file's unit (100 cm), mesh in metres
      {"box_fbx_scale_custom_s2.fbx", 2}, // scale 2 in the file's unit
      {"box_apply_xf_fwdX_upZ.fbx", 1},   // the axis change baked into the vertices
      {"box_cm_scene.fbx", 0.01},         // a scene whose unit is the centimetre
  };
  const unreal::Vector lo{-50, -95, 0}, hi{180, 30, 70};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::copy_file(dir / c.file, blender_dir / c.file);
    const unreal::MeshLod box = _import_file((blender_dir / c.file).string(), "Box")->lods.at(0);
    const unreal::Box b = box.bounds();
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(b.min[i], lo[i] * c.scale, 1e-3 * c.scale) << i;
      EXPECT_NEAR(b.max[i], hi[i] * c.scale, 1e-3 * c.scale) << i;
    }
    const auto [faces, outward] = outward_faces(box);
    EXPECT_EQ(faces, 12u);
    EXPECT_EQ(outward, faces);
  }
}

TEST_F(ImportTest, FilesOutsideTheExchangeFolderPipesAndBrokenFilesAreRefusedCleanly) {
  const std::string good = blender_file("good.glb");
  const std::size_t assets_before = ed.asset_paths().size();
  // Elsewhere on disk, through a link, a pipe, a folder, a missing file.
  const fs::path outside = tmp / "outside.glb";
  fs::copy_file(good, outside);
  fs::create_symlink(outside, blender_dir / "link.glb");
  ASSERT_EQ(::mkfifo((blender_dir / "pipe.glb").c_str(), 0600), 0);
  fs::create_directories(blender_dir / "dir.glb");
  // Cut short and corrupt GLB files.
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(blender_dir / "short.glb", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::string corrupt = bytes;
  corrupt[12] = 'x';  // the JSON chunk's length
  corrupt[13] = 'x';
  std::ofstream(blender_dir / "corrupt.glb", std::ios::binary) << corrupt;
  for (const fs::path& f : {outside, blender_dir / "link.glb", blender_dir / "pipe.glb", blender_dir / "dir.glb",
                            blender_dir / "missing.glb", blender_dir / "short.glb", blender_dir / "corrupt.glb"}) {
    try {
      _import_file(f.string(), "Bad");
      ADD_FAILURE() << f;
    } catch (const corvane::Error& e) {
      EXPECT_NE(std::string(e.what()), "") << f;
    }
  }
  EXPECT_EQ(ed.asset_paths().size(), assets_before);
}

TEST_F(ImportTest, FolderNamesFromAssetPathsAndTheImportCopyItself) {
  const std::string f = blender_file("thing.glb");
  // Paths that are not plainly below the root choose a new folder from the name.
  for (const char* asset : {"/Game/Tremsel/../Props/Chair.Chair", "/Game/Tremsel/a b/Chair.Chair", "/Game/Props/Chair.Chair"}) {
    Ref<StaticMesh> sm = _import_file(f, "Chair", asset);
    EXPECT_EQ(sm->get_path_name().rfind("/Game/Tremsel/Chair", 0), 0u) << asset;
  }
  EXPECT_EQ(_unique_folder("Chair"), "Chair_4");
  EXPECT_EQ(_unique_folder("Table"), "Table");

  // Blender hands over the import copy itself: it is imported as it is, not emptied by a copy.
  const fs::path copy = fs::path(cache_dir()) / "import" / "Chair.glb";
  const auto size = fs::file_size(copy);
  _import_file(copy.string(), "Chair", "/Game/Tremsel/Chair/StaticMeshes/Chair.Chair");
  EXPECT_EQ(fs::file_size(copy), size);

  // A file with a material and no mesh: the error lists what the import reported.
  const std::string empty = (blender_dir / "empty.glb").string();
  {
    // The exporter writes no file for a mesh without triangles, so this one is laid out by hand.
    std::string text = R"({"asset":{"version":"2.0"},"materials":[{"name":"Body"}]})";
    while (text.size() % 4) text += ' ';
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::ofstream(empty, std::ios::binary) << "glTF" << u32(2) << u32(static_cast<std::uint32_t>(20 + text.size()))
                                           << u32(static_cast<std::uint32_t>(text.size())) << "JSON" << text;
  }
  // Refused before anything is saved, as a first import and over an earlier mesh, which stays.
  const std::string chair = "/Game/Tremsel/Chair/StaticMeshes/Chair.Chair";
  const auto chair_lods = unreal::load_asset(chair).cast<StaticMesh>()->lods;
  const auto writes = ed.package_writes;
  for (const auto& [asset, folder] : {std::pair<std::string, std::string>{"", "Empty"}, {chair, "Chair"}}) {
    try {
      _import_file(empty, "Empty", asset);
      ADD_FAILURE() << asset;
    } catch (const corvane::Error& e) {
      EXPECT_EQ(e.what(), "import produced no static mesh (['/Game/Tremsel/" + folder + "/Materials/Body.Body'])");
    }
  }
  EXPECT_EQ(ed.package_writes, writes);
  EXPECT_FALSE(fs::exists(unreal::package_file_of("/Game/Tremsel/Chair/Materials/Body.Body")));
  const auto& lods = unreal::load_asset(chair).cast<StaticMesh>()->lods;
  ASSERT_EQ(lods.size(), chair_lods.size());
  EXPECT_EQ(lods[0].positions, chair_lods[0].positions);
  ed.faults.set("AssetTools.import_asset_tasks");
  EXPECT_THROW(_import_file(f, "Chair"), corvane::Error);
}

TEST(MatKey, SuffixesAndCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"Metal.001", "metal"}, {"Wood_002", "wood"},         {"", ""},
      {"Glass.12", "glass.12"}, {"Paint.0001", "paint.0001"}, {"Brick.001.002", "brick.001"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_mat_key(in), out) << in;
}

TEST_F(ImportTest, MaterialsCarryOverByKeyElseByPosition) {
  auto body = ed.create_asset<unreal::Material>("/Game/Mat/M_Body");
  auto glass = ed.create_asset<unreal::Material>("/Game/Mat/M_Glass");
  auto src = box_mesh("/Game/Old/Src", {1, 1, 1}, {"Body", "Glass"});
  src->set_material(0, body);
  src->set_material(1, glass);
  auto imported_body = ed.create_asset<unreal::Material>("/Game/New/M_Body_001");
  auto imported_glass = ed.create_asset<unreal::Material>("/Game/New/M_Glass.001");
  auto dst = box_mesh("/Game/New/Dst", {1, 1, 1}, {"A", "B"});
  dst->set_material(0, imported_glass);
  dst->set_material(1, imported_body);
  _copy_materials(dst, src->get_path_name());
  EXPECT_TRUE(dst->static_materials[0].material_interface == unreal::Ref<unreal::MaterialInterface>(glass));
  EXPECT_TRUE(dst->static_materials[1].material_interface == unreal::Ref<unreal::MaterialInterface>(body));

  // No key matches, the same number of slots: by position; three slots: unmatched ones stay.
  auto other = box_mesh("/Game/New/Other", {1, 1, 1}, {"X", "Y"});
  _copy_materials(other, src->get_path_name());
  EXPECT_TRUE(other->static_materials[1].material_interface == unreal::Ref<unreal::MaterialInterface>(glass));
  auto three = box_mesh("/Game/New/Three", {1, 1, 1}, {"X", "Y", "Z"});
  three->set_material(2, red);
  _copy_materials(three, src->get_path_name());
  EXPECT_TRUE(three->static_materials[0].material_interface.is_none());
  EXPECT_TRUE(three->static_materials[2].material_interface == unreal::Ref<unreal::MaterialInterface>(red));
}


// A GLB holding `json` and, when given, a binary chunk `bin` (both padded as the format asks).
std::string glb_bytes(std::string json, std::string bin = "") {
  while (json.size() % 4) json += ' ';
  while (bin.size() % 4) bin += '\0';
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  std::string out = "glTF" + u32(2) + u32(static_cast<std::uint32_t>(20 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
  out += u32(static_cast<std::uint32_t>(json.size())) + "JSON" + json;
  if (!bin.empty()) out += u32(static_cast<std::uint32_t>(bin.size())) + std::string("BIN\0", 4) + bin;
  return out;
}

// One triangle: three VEC3 positions (36 bytes) and three u16 indices; `accessor` and `view` are
// spliced into the first accessor and the first buffer view, `image` adds an image of view 1.
std::string triangle_glb(const std::string& accessor = "", const std::string& view = "", bool image = false,
                         const std::string& count = "3", const std::string& image_bytes = "6") {
  std::string bin(44, '\0');
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::uint16_t idx[3] = {0, 1, 2};
  std::memcpy(bin.data(), pos, 36);
  std::memcpy(bin.data() + 36, idx, 6);
  const std::string json =
      std::string(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)") +
      R"("meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)" +
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" + count + R"(,"type":"VEC3")" + accessor + "}," +
      R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)" +
      R"("bufferViews":[{"buffer":0,"byteLength":36)" + view + R"(},{"buffer":0,"byteOffset":36,"byteLength":)" + image_bytes +
      "}]," +
      (image ? R"("images":[{"bufferView":1,"mimeType":"image/png"}],)" : "") + R"("buffers":[{"byteLength":44}]})";
  return glb_bytes(json, bin);
}

// The triangle with a material whose base colour is the picture `png`, kept in the GLB itself.
std::string picture_glb(const std::string& png) {
  std::string bin(44, '\0');
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::uint16_t idx[3] = {0, 1, 2};
  std::memcpy(bin.data(), pos, 36);
  std::memcpy(bin.data() + 36, idx, 6);
  bin += png;
  const std::string n = std::to_string(png.size());
  return glb_bytes(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                   R"("meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],)"
                   R"("materials":[{"name":"Paint","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
                   R"("textures":[{"source":0}],"images":[{"name":"Picture","bufferView":2,"mimeType":"image/png"}],)"
                   R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                   R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
                   R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6},)"
                   R"({"buffer":0,"byteOffset":44,"byteLength":)" + n + R"(}],"buffers":[{"byteLength":)" +
                       std::to_string(bin.size()) + "}]}",
                   bin);
}

std::string png_of(std::uint32_t width, std::uint32_t height) {
  const std::vector<std::uint8_t> px(std::size_t{width} * height * 4, 90);
  const std::vector<std::uint8_t> png = unreal::encode_png(width, height, 4, 8, px.data());
  return std::string(png.begin(), png.end());
}

// A picture Blender changed since the mesh was imported: the re-import's texture shows the new one.
TEST_F(ImportTest, AReimportBringsThePictureAsItIsNow) {
  const fs::path f = blender_dir / "pictured.glb";
  std::ofstream(f, std::ios::binary) << picture_glb(png_of(4, 4));
  const std::string p = _import_file(f.string(), "Pictured")->get_path_name();
  const std::string tex = "/Game/Tremsel/Pictured/Textures/Picture.Picture";
  ASSERT_FALSE(unreal::load_asset(tex).cast<unreal::Texture2D>().expired());
  EXPECT_EQ(unreal::load_asset(tex).cast<unreal::Texture2D>()->width, 4);
  std::ofstream(f, std::ios::binary | std::ios::trunc) << picture_glb(png_of(8, 2));
  _import_file(f.string(), "Pictured", p);
  auto now = unreal::load_asset(tex).cast<unreal::Texture2D>();
  ASSERT_FALSE(now.expired());
  EXPECT_EQ(now->width, 8);
  EXPECT_EQ(now->height, 2);
}

// The GLB `glb` with float `k` of its binary chunk set to the float of the bits `v`.
constexpr std::uint32_t NAN_BITS = 0x7fc00000, INFINITY_BITS = 0x7f800000;
std::string with_float(std::string glb, std::size_t k, std::uint32_t v) {
  std::uint32_t json = 0;
  std::memcpy(&json, glb.data() + 12, 4);
  std::memcpy(glb.data() + 20 + json + 8 + 4 * k, &v, 4);
  return glb;
}

// The triangle skinned to a skin of one joint, node 1, through JOINTS_0 (u8): every vertex is
// bound to joint `joint`, and the skin names node `joint_node`.
std::string skinned_glb(int joint, int joint_node) {
  std::string bin(56, '\0');
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::uint16_t idx[3] = {0, 1, 2};
  std::memcpy(bin.data(), pos, 36);
  std::memcpy(bin.data() + 36, idx, 6);
  for (int v = 0; v < 3; ++v) bin[std::size_t(44 + 4 * v)] = static_cast<char>(joint);
  return glb_bytes(
      R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,1]}],"nodes":[{"mesh":0,"skin":0},{"name":"Bone"}],)"
      R"("skins":[{"joints":[)" + std::to_string(joint_node) + R"(]}],)"
      R"("meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0,"JOINTS_0":2},"indices":1}]}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
      R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"},)"
      R"({"bufferView":2,"componentType":5121,"count":3,"type":"VEC4"}],)"
      R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6},)"
      R"({"buffer":0,"byteOffset":44,"byteLength":12}],"buffers":[{"byteLength":56}]})",
      bin);
}

// A ".gltf" whose one triangle lies in "tri.bin" beside it and whose material's `n` texture entries
// each name their own image entry, all of them "tri.png".
std::string repeated_image_gltf(int n, const std::string& image = "tri.png") {
  std::string images, textures;
  for (int i = 0; i < n; ++i) {
    images += std::string(i ? "," : "") + R"({"name":"Picture","uri":")" + image + R"("})";
    textures += std::string(i ? "," : "") + R"({"source":)" + std::to_string(i) + "}";
  }
  return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
         R"("meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],)"
         R"("materials":[{"name":"Paint","pbrMetallicRoughness":{"baseColorTexture":{"index":)" +
         std::to_string(n - 1) + R"(}}}],"images":[)" + images + R"(],"textures":[)" + textures + "]," +
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
         R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
         R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
         R"("buffers":[{"uri":"tri.bin","byteLength":42}]})";
}

// `n` nodes, each the only child of the one before.
std::string deep_glb(int n) {
  std::string nodes;
  for (int i = 0; i < n; ++i) nodes += (i ? "," : "") + (i + 1 < n ? R"({"children":[)" + std::to_string(i + 1) + "]}" : "{}");
  return glb_bytes(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[)" + nodes + "]}");
}

// A binary FBX 7.4 of one record nested `depth` deep, written without recursion: deep enough, it
// would overflow a reader that recursed.
std::string deep_fbx(std::uint32_t depth) {
  std::string out("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27);
  const std::uint32_t start = static_cast<std::uint32_t>(out.size());
  for (std::uint32_t i = 0; i < depth; ++i) {
    const std::uint32_t end = start + depth * 14 + (depth - i) * 13;
    const std::uint32_t head[3] = {end, 0, 0};
    out.append(reinterpret_cast<const char*>(head), sizeof head);
    out += "\x01N";
  }
  out.append(13 * std::size_t{depth} + 13, '\0');
  return out;
}

// A tetrahedron with one slanted face, flat-shaded: each face its own three corners, each corner
// the face's outward unit normal; faces wound counter-clockwise seen from outside.
struct Tetra {
  std::vector<std::array<float, 3>> positions, normals;
};
Tetra tetra() {
  const std::array<float, 3> p[4] = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}};
  const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  Tetra t;
  for (const auto& f : faces) {
    const unreal::Vector a{p[f[0]][0], p[f[0]][1], p[f[0]][2]}, b{p[f[1]][0], p[f[1]][1], p[f[1]][2]},
        c{p[f[2]][0], p[f[2]][1], p[f[2]][2]};
    const unreal::Vector n = (b - a).cross(c - a).normal();
    for (int k : f) {
      t.positions.push_back(p[k]);
      t.normals.push_back({float(n.x), float(n.y), float(n.z)});
    }
  }
  return t;
}

// The tetrahedron as the child of a parent node, each placed by its own translation, rotation
// (x, y, z, w) and scale.
std::string placed_glb(const nlohmann::json& parent, const nlohmann::json& child) {
  const Tetra t = tetra();
  std::string bin;
  bin.append(reinterpret_cast<const char*>(t.positions.data()), t.positions.size() * 12);
  bin.append(reinterpret_cast<const char*>(t.normals.data()), t.normals.size() * 12);
  nlohmann::json p = parent, c = child;
  p["children"] = {1};
  c["mesh"] = 0;
  const nlohmann::json doc = {
      {"asset", {{"version", "2.0"}}},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {p, c}},
      {"meshes", {{{"name", "Tetra"}, {"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}}}}}}},
      {"accessors", {{{"bufferView", 0}, {"componentType", 5126}, {"count", 12}, {"type", "VEC3"}},
                     {{"bufferView", 1}, {"componentType", 5126}, {"count", 12}, {"type", "VEC3"}}}},
      {"bufferViews", {{{"buffer", 0}, {"byteLength", 144}}, {{"buffer", 0}, {"byteOffset", 144}, {"byteLength", 144}}}},
      {"buffers", {{{"byteLength", 288}}}},
  };
  return glb_bytes(doc.dump(), bin);
}

// The tetrahedron as an ASCII FBX, Z up: the mesh's model placed by `child` ("Lcl Rotation" in
// degrees, "Lcl Scaling", "Lcl Translation" entries) below a model placed by `parent`.
std::string placed_fbx(const std::string& parent, const std::string& child) {
  const Tetra t = tetra();
  auto list = [](const std::vector<std::array<float, 3>>& v) {
    std::string out;
    for (const auto& a : v)
      for (float x : a) out += (out.empty() ? "" : ",") + std::to_string(x);
    return out;
  };
  std::string idx;
  for (int k = 0; k < 12; ++k) idx += (k ? "," : "") + std::to_string(k % 3 == 2 ? -k - 1 : k);
  auto model = [](const char* id, const char* name, const std::string& props) {
    return std::string("\tModel: ") + id + ", \"Model::" + name + "\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n" +
           props + "\t\t}\n\t}\n";
  };
  return std::string("; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n") +
         "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
         "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",2\n\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
         "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",1\n\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",-1\n"
         "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
         "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",100\n\t}\n}\n"
         "Objects:  {\n\tGeometry: 10, \"Geometry::Tetra\", \"Mesh\" {\n"
         "\t\tVertices: *36 {\n\t\t\ta: " + list(t.positions) + "\n\t\t}\n"
         "\t\tPolygonVertexIndex: *12 {\n\t\t\ta: " + idx + "\n\t\t}\n\t\tGeometryVersion: 124\n"
         "\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
         "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
         "\t\t\tNormals: *36 {\n\t\t\t\ta: " + list(t.normals) + "\n\t\t\t}\n\t\t}\n"
         "\t\tLayer: 0 {\n\t\t\tVersion: 100\n\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n"
         "\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t}\n\t}\n" +
         model("20", "Holder", parent) + model("21", "Tetra", child) +
         "}\nConnections:  {\n\tC: \"OO\",20,0\n\tC: \"OO\",21,20\n\tC: \"OO\",10,21\n}\n";
}

std::string fbx_prop(const char* name, double x, double y, double z) {
  return std::string("\t\t\tP: \"") + name + "\", \"" + name + "\", \"\", \"A\"," + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "\n";
}

// An object exported as placed (its scale not applied) brings a non-uniform or mirroring placement:
// positions take it, and normals must take its inverse transpose, or they lean off their faces.
TEST_F(ImportTest, NormalsOfAPlacedMeshStayPerpendicularToTheirFacesUnderNonUniformAndMirroringScales) {
  using nlohmann::json;
  const json q = {0.2, 0.3, 0.1, std::sqrt(1 - 0.14)};  // a turn about a slanted axis
  const struct {
    const char* name;
    json parent, child;  // glTF nodes
    std::string fbx_parent, fbx_child;
  } cases[] = {
      {"non_uniform", {{"scale", {1.0, 1.5, 0.7}}}, {{"rotation", q}, {"scale", {1.25, 1.0, 0.8}}},
       fbx_prop("Lcl Scaling", 1.0, 1.5, 0.7), fbx_prop("Lcl Rotation", 30, -20, 45) + fbx_prop("Lcl Scaling", 1.25, 1.0, 0.8)},
      {"mirrored", json::object(), {{"rotation", q}, {"scale", {-1.25, 1.0, 0.8}}}, "",
       fbx_prop("Lcl Rotation", 30, -20, 45) + fbx_prop("Lcl Scaling", -1.25, 1.0, 0.8)},
      {"mirrored_twice", {{"scale", {-1.0, 2.0, 1.0}}}, {{"translation", {0.5, 0.0, 2.0}}, {"scale", {1.0, -1.0, 0.6}}},
       fbx_prop("Lcl Scaling", -1.0, 2.0, 1.0), fbx_prop("Lcl Translation", 0.5, 0, 2) + fbx_prop("Lcl Scaling", 1.0, -1.0, 0.6)},
  };
  for (const auto& c : cases) {
    for (const std::string ext : {".glb", ".fbx"}) {
      SCOPED_TRACE(c.name + ext);
      const fs::path f = blender_dir / (std::string(c.name) + ext);
      std::ofstream(f, std::ios::binary) << (ext == ".glb" ? placed_glb(c.parent, c.child) : placed_fbx(c.fbx_parent, c.fbx_child));
      const unreal::MeshLod lod = _import_file(f.string(), "Placed")->lods.at(0);
      ASSERT_EQ(lod.normals.size(), lod.positions.size());
      const auto [faces, outward] = outward_faces(lod);
      EXPECT_EQ(faces, 4u);
      EXPECT_EQ(outward, faces);
      for (const auto& sec : lod.sections)
        for (std::size_t k = 0; k + 2 < sec.indices.size(); k += 3) {
          const unreal::Vector a = lod.positions[sec.indices[k]], u = (lod.positions[sec.indices[k + 1]] - a).normal(),
                               v = (lod.positions[sec.indices[k + 2]] - a).normal(), face = u.cross(v).normal();
          for (std::size_t i = k; i < k + 3; ++i) {
            const unreal::Vector n = lod.normals[sec.indices[i]];
            EXPECT_NEAR(n.length(), 1.0, 1e-4);
            EXPECT_NEAR(n.dot(u), 0.0, 1e-4);
            EXPECT_NEAR(n.dot(v), 0.0, 1e-4);
            EXPECT_GT(n.dot(face), 0.0);  // on the side the face faces
          }
        }
    }
  }
}

std::string honest_corners_fbx();  // with the FBX record helpers below

// A value of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
std::size_t status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::string_view(key).size()));
  return 0;
}

constexpr std::size_t MIB = std::size_t{1} << 20;

TEST_F(ImportTest, HostileFilesAreAnsweredWithAnErrorThroughEveryMessageThatImportsThem) {
  unreal::add_interchange_gltf_content();  // the parents a ".gltf" material's instance needs
  auto tweaked = [](std::string glb, std::size_t at, char c) { return glb.replace(at, 1, 1, c); };
  const std::string good = triangle_glb();
  {
    // What the repeated-image file names, beside it.
    const std::string glb = triangle_glb();
    std::ofstream(blender_dir / "tri.bin", std::ios::binary) << glb.substr(glb.size() - 44, 42);
    const std::vector<std::uint8_t> px(64 * 64 * 4, 120);
    unreal::write_png((blender_dir / "tri.png").string(), 64, 64, 4, 8, px.data());
    // Pictures beside a ".gltf" that the importer cannot take.
    std::ofstream(blender_dir / "bad_crc.png", std::ios::binary) << corvane_test::png_with_bad_crc(png_of(4, 4), "IDAT");
    std::ofstream(blender_dir / "too_wide.png", std::ios::binary) << png_of(8193, 1);
    // The triangle at the start of 1 MiB, for the files that name it many times or declare less.
    std::ofstream(blender_dir / "tri_mib.bin", std::ios::binary) << glb.substr(glb.size() - 44, 42) << std::string(MIB - 42, '\0');
  }
  std::string nan_fbx;  // a box with a corner at no finite place, through the editor's own FBX writer
  {
    auto src = box_mesh("/Game/Scratch/NanBox");
    const std::uint64_t nan = 0x7ff8000000000000;
    std::memcpy(&src->lods[0].positions[3].y, &nan, sizeof nan);
    auto task = std::make_shared<unreal::AssetExportTask>();
    task->object = src;
    task->filename = (blender_dir / "nan.fbx").string();
    EXPECT_TRUE(unreal::Exporter::run_asset_export_task(task));
    ed.delete_asset(src->get_path_name());
    std::ifstream in(task->filename, std::ios::binary);
    nan_fbx.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct File {
    const char* name;
    std::string bytes;
    const char* why = nullptr;  // a reason every error answer gives
    bool imports = false;       // sound, if costly: the mesh imports, every request is answered
    const char* left_out = nullptr;  // imports; the answers of "mesh" and "mat" name this in their warnings
    std::size_t most_mib = 0;        // nonzero: no request adds more MiB to the process's resident memory
  };
  const std::string picture = png_of(4, 4);
  const File files[] = {
      {"empty.glb", ""},
      {"empty.fbx", ""},
      {"garbage.fbx", std::string("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0\xff\xff\xff\xff", 31)},
      {"count_past_buffer.glb", triangle_glb("", "", false, "9")},
      {"huge_count.glb", triangle_glb("", "", false, "9999999999")},
      {"offset_past_view.glb", triangle_glb(R"(,"byteOffset":4294967295)")},
      {"view_past_buffer.glb", triangle_glb("", R"(,"byteOffset":4000)")},
      {"image_past_buffer.glb", triangle_glb("", "", true, "3", "4000")},
      {"deep_nodes.glb", deep_glb(50000)},
      {"deep_records.fbx", deep_fbx(200000)},
      // A Blender file whose vertex array claims 536,870,910 doubles over a few bytes of deflate data.
      // An honest index array past the corner cap, some 1.7 MB deflated: refused by its claim.
      {"corners.fbx", honest_corners_fbx(), "its polygons have more than 100663296 corners"},
      {"vertex_claim.fbx", bytes_of(fs::path(CORVANE_SOURCE_DIR) / "tests" / "fuzz" / "crashes" / "fbx_vertex_claim.fbx")},
      {"deep_extras.glb", glb_bytes(R"({"asset":{"version":"2.0","extras":)" + std::string(100000, '[') +
                                    std::string(100000, ']') + "}}")},
      {"bad_magic.glb", tweaked(good, 0, 'x')},
      {"nan_position.glb", with_float(good, 4, NAN_BITS), "not a finite number"},
      {"nan_position.fbx", nan_fbx, "not a finite number"},
      {"infinite_position.glb", with_float(good, 6, INFINITY_BITS), "not a finite number"},
      {"joint_past_skeleton.glb", skinned_glb(1, 1), "bound to joint 1, past the skeleton's 1 joints"},
      {"joint_node_missing.glb", skinned_glb(0, 9), "joint node 9 does not exist"},
      {"repeated_image.gltf", repeated_image_gltf(500), nullptr, true},
      // Pictures in the file that cannot be taken: the mesh comes, and the answers say which and why.
      {"picture_bad_crc.glb", picture_glb(corvane_test::png_with_bad_crc(picture, "IDAT")), nullptr, true,
       "image Picture not imported: not a readable PNG (invalid chunk checksum)"},
      {"picture_cut.glb", picture_glb(picture.substr(0, picture.size() - 20)), nullptr, true,
       "image Picture not imported: not a readable PNG (end of stream)"},
      {"picture_too_wide.glb", picture_glb(png_of(8193, 1)), nullptr, true,
       "image Picture not imported: image of 8193 x 1 pixels is too large"},
      {"picture_bad_crc.gltf", repeated_image_gltf(1, "bad_crc.png"), nullptr, true,
       "image Picture not imported: not a readable PNG (invalid chunk checksum)"},
      {"picture_too_wide.gltf", repeated_image_gltf(1, "too_wide.png"), nullptr, true,
       "image Picture not imported: image of 8193 x 1 pixels is too large"},
      // 3,000 buffers of one 1 MiB file: read once, not past the cap on what a file pulls in.
      {"repeated_buffer.gltf", corvane_test::repeated_buffer_gltf(3000, "tri_mib.bin", MIB), nullptr, true},
      // A buffer whose file holds more than it declares: refused by the file's size, before reading.
      {"oversized_buffer.gltf", corvane_test::repeated_buffer_gltf(1, "tri_mib.bin", 44), "holds 1048576 bytes, not the 44"},
      // A triangle, then one polygon of the most corners the triangle cap lets it have, all at one
      // point, in some 130 KB: the polygon covers nothing, and costs little more than its corners.
      {"one_point_polygon.fbx", corvane_test::one_point_polygon_fbx(static_cast<std::uint32_t>(unreal::MAX_IMPORT_INDICES / 3 + 1)),
       nullptr, true, nullptr, 320},
      // An eighth as many corners cycling through the four corners of a dart, every one kept: refused
      // by the work of cutting it, its corners' links and marks the most it holds (the whole number
      // of corners: bench/import_hostile.cpp).
      {"cycling_polygon.fbx", corvane_test::cycling_polygon_fbx(static_cast<std::uint32_t>(unreal::MAX_IMPORT_INDICES / 24)),
       "a polygon of 4194304 corners crosses or touches itself too often to be cut into triangles", false, nullptr, 80},
      // As many zigzagging along two diagonal lines a rounding apart, every place of the outline
      // crossed again and again: refused by the work of cutting it (the whole number of corners:
      // bench/import_hostile.cpp).
      {"two_lines_polygon.fbx", corvane_test::two_lines_polygon_fbx(static_cast<std::uint32_t>(unreal::MAX_IMPORT_INDICES / 24)),
       "a polygon of 4194304 corners crosses or touches itself too often to be cut into triangles", false, nullptr, 80},
  };
  Client& c = link();
  c.send(Json{{"t", "synced"}});
  frame();
  c.drain();
  const Json xf = Json::array({0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0});
  for (const auto& [name, bytes, why, imports, left_out, most_mib] : files) {
    const std::size_t assets_before = ed.asset_paths().size();
    const std::string f = (blender_dir / name).string();
    std::ofstream(f, std::ios::binary) << bytes;
    const Json requests[] = {
        {{"t", "mesh"}, {"file", f}, {"name", "Bad"}, {"req", 1}},
        {{"t", "spawn"}, {"tmp", 1}, {"file", f}, {"label", "Bad"}, {"xf", xf}},
        {{"t", "spawn"}, {"tmp", 2}, {"kind", "skel"}, {"file", f}, {"label", "Bad"}, {"xf", xf}},
        {{"t", "rig"}, {"id", "/Game/Maps/Yard.Yard:Nobody"}, {"file", f}, {"name", "Bad"}},
        {{"t", "inst_src"}, {"file", f}, {"name", "Bad"}, {"req", 2}},
        {{"t", "mat"}, {"file", f}, {"name", "Bad"}, {"key", "k"}, {"req", 3}},
    };
    for (const Json& r : requests) {
      std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts at the resident size
      const std::size_t resident = status_kib("VmRSS:");
      c.send(r);
      frame();
      const auto msgs = c.drain();
      if (most_mib) {
        EXPECT_LE(status_kib("VmHWM:"), resident + (most_mib << 10)) << name << " " << r["t"];
      }
      const bool failed = std::any_of(msgs.begin(), msgs.end(), [](const Json& m) { return m.contains("error") || m["t"] == "error"; });
      EXPECT_TRUE(imports ? !msgs.empty() : failed) << name << " " << r["t"];
      // The rig roads read every file as a GLB, so only a GLB meets them with its own fault.
      const bool read_as_glb = r["t"] == "rig" || r.value("kind", "") == "skel";
      // A material request reads a ".gltf" for its first material only, never its buffers.
      const bool reads_mesh = !(r["t"] == "mat" && std::string_view(name).ends_with(".gltf"));
      for (const Json& m : msgs) {
        const std::string text = corvane::encode(m);
        EXPECT_EQ(text.find("/import/"), std::string::npos) << name << ": " << text;
        if (why && reads_mesh && (!read_as_glb || std::string_view(name).ends_with(".glb")) &&
            (m.contains("error") || m.contains("msg"))) {
          EXPECT_NE(text.find(why), std::string::npos) << name << ": " << text;
        }
        if (imports && r["t"] == "mesh") {
          EXPECT_TRUE(m.contains("asset") || m["t"] != "mesh_done") << name << ": " << text;
        }
        if (left_out && (m["t"] == "mesh_done" || m["t"] == "mat_done")) {
          ASSERT_TRUE(m.contains("warnings")) << name << ": " << text;
          EXPECT_NE(corvane::encode(m["warnings"]).find(std::string(name) + ": " + left_out), std::string::npos)
              << name << ": " << text;
        }
      }
    }
    if (left_out) {  // the log says why, too
      const auto& lines = ed.output_log.lines();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
        return l.text.rfind("[Tremsel] " + std::string(name) + ": " + left_out, 0) == 0;
      })) << name;
    }
    if (imports) {
      auto sm = unreal::load_asset("/Game/Tremsel/Bad/StaticMeshes/Bad.Bad").cast<StaticMesh>();
      ASSERT_FALSE(sm.expired()) << name;
      EXPECT_EQ(sm->get_num_triangles(0), 1) << name;
    } else {
      EXPECT_EQ(ed.asset_paths().size(), assets_before) << name;
    }
  }
}

// Binary FBX records: `name`, its properties laid out (`props`, `count` of them) and its children,
// offsets 32-bit before version 7500 and 64-bit from it.
struct FbxRec {
  std::string name;
  std::vector<FbxRec> kids;
  std::string props = "";
  std::uint64_t count = 0;
};

void put_fbx_rec(std::string& out, const FbxRec& r, std::size_t field) {
  const std::size_t start = out.size();
  out.append(3 * field, '\0');
  out += static_cast<char>(r.name.size());
  out += r.name;
  out += r.props;
  for (const FbxRec& k : r.kids) put_fbx_rec(out, k, field);
  if (!r.kids.empty()) out.append(3 * field + 1, '\0');
  const std::uint64_t header[3] = {out.size(), r.count, r.props.size()};
  for (int n = 0; n < 3; ++n)
    for (std::size_t i = 0; i < field; ++i) out[start + n * field + i] = static_cast<char>(header[n] >> (8 * i));
}

std::string fbx_bytes(std::uint32_t version, const std::vector<FbxRec>& top) {
  std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
  for (int i = 0; i < 4; ++i) out += static_cast<char>(version >> (8 * i));
  const std::size_t field = version >= 7500 ? 8 : 4;
  for (const FbxRec& r : top) put_fbx_rec(out, r, field);
  out.append(3 * field + 1, '\0');
  return out;
}

FbxRec nested(int depth) {
  FbxRec r{"Nest", {}};
  for (int i = 1; i < depth; ++i) r = FbxRec{"Nest", {std::move(r)}};
  return r;
}

// Deep nesting or thousands of models would make the reader's tree and its walks large: such files
// are refused as they are read; files within the bounds are read.
TEST_F(ImportTest, FbxFilesNestedTooDeepOrHoldingTooManyModelsAreRefused) {
  std::vector<FbxRec> models(unreal::MAX_FBX_MODELS + 1, FbxRec{"Model", {}});
  std::string deep_text = "; FBX 7.4.0 project file\nObjects:  {\n";
  for (int i = 0; i < 100; ++i) deep_text += "\tNest: \"a;{\" {\n";
  std::string text_models = "; FBX 7.4.0 project file\nObjects:  {\n";
  for (std::size_t i = 0; i <= unreal::MAX_FBX_MODELS; ++i) text_models += "\tModel: " + std::to_string(i) + ", \"Model::m\", \"Null\" {\n\t}\n";
  struct Case {
    const char* file;
    std::string bytes;
    const char* why;  // nullptr: within the bounds
  };
  const Case cases[] = {
      {"deep_74.fbx", fbx_bytes(7400, {nested(unreal::MAX_FBX_NESTING + 2)}), "nest deeper than 64 levels"},
      {"deep_75.fbx", fbx_bytes(7500, {nested(1000)}), "nest deeper than 64 levels"},
      {"models.fbx", fbx_bytes(7500, {FbxRec{"Objects", models}}), "more than 4096 models"},
      {"deep_text.fbx", deep_text, "nest deeper than 64 levels"},
      {"models_text.fbx", text_models, "more than 4096 models"},
      {"bounds.fbx", fbx_bytes(7400, {nested(unreal::MAX_FBX_NESTING + 1)}), nullptr},
      {"bounds_text.fbx", "; FBX 7.4.0 project file\n; Model: {{{{ \"{\"\nModel: 1, \"Model::m\", \"Null\" {\n}\n", nullptr},
  };
  for (const auto& c : cases) {
    const std::string f = (blender_dir / c.file).string();
    std::ofstream(f, std::ios::binary) << c.bytes;
    try {
      _import_file(f, "Bad");
      if (c.why) ADD_FAILURE() << c.file << " imported";
    } catch (const corvane::Error& e) {
      const std::string what = e.what();
      if (c.why) {
        EXPECT_NE(what.find(c.why), std::string::npos) << c.file << ": " << what;
      } else {
        EXPECT_EQ(what.find("nest deeper"), std::string::npos) << c.file << ": " << what;
        EXPECT_EQ(what.find("models"), std::string::npos) << c.file << ": " << what;
      }
    }
  }
}

// `data` deflated, as FBX stores an array of encoding 1.
std::string deflated(const std::string& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
  return z.substr(0, n);
}

// An array property of `type` ('d' doubles, 'i' 32-bit integers) claiming `values` values, stored as
// `data` with `encoding` (0 raw, 1 deflated); `packed` overrides the stored length.
std::string fbx_array(char type, std::uint32_t values, const std::string& data, std::uint32_t encoding,
                      std::optional<std::uint32_t> packed = {}) {
  std::string out(1, type);
  for (std::uint32_t v : {values, encoding, packed.value_or(static_cast<std::uint32_t>(data.size()))})
    out.append(reinterpret_cast<const char*>(&v), 4);
  return out + data;
}

// Properties of binary FBX records: a 64-bit integer, a string.
std::string fbx_long(std::int64_t v) { return "L" + std::string(reinterpret_cast<const char*>(&v), 8); }
std::string fbx_text(const std::string& v) {
  const auto n = static_cast<std::uint32_t>(v.size());
  return "S" + std::string(reinterpret_cast<const char*>(&n), 4) + v;
}

// A binary FBX of one mesh shown by one model, whose arrays the import reads: a triangle's vertices
// stored as `vertices` (an array property, fbx_array) unless given, its corners, and `layers`
// (records of the geometry beside them).
std::string mesh_fbx(std::uint32_t version, const std::vector<FbxRec>& layers, std::string vertices = "") {
  const double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::int32_t corners[3] = {0, 1, ~2};
  if (vertices.empty()) vertices = fbx_array('d', 9, std::string(reinterpret_cast<const char*>(tri), sizeof tri), 0);
  FbxRec geometry{"Geometry",
                  {FbxRec{"Vertices", {}, std::move(vertices), 1},
                   FbxRec{"PolygonVertexIndex", {}, fbx_array('i', 3, std::string(reinterpret_cast<const char*>(corners), sizeof corners), 0), 1}},
                  fbx_long(1) + fbx_text(std::string("Tri\0\1Geometry", 13)) + fbx_text("Mesh"), 3};
  geometry.kids.insert(geometry.kids.end(), layers.begin(), layers.end());
  const FbxRec model{"Model", {}, fbx_long(2) + fbx_text(std::string("Tri\0\1Model", 10)) + fbx_text("Mesh"), 3};
  const FbxRec links{"Connections",
                     {FbxRec{"C", {}, fbx_text("OO") + fbx_long(2) + fbx_long(0), 3}, FbxRec{"C", {}, fbx_text("OO") + fbx_long(1) + fbx_long(2), 3}}};
  return fbx_bytes(version, {FbxRec{"Objects", {geometry, model}}, links});
}

// A layer element of a geometry: its mapping and reference, and its arrays.
FbxRec fbx_layer(const char* element, const char* mapping, const char* reference, std::vector<FbxRec> arrays) {
  std::vector<FbxRec> kids{FbxRec{"MappingInformationType", {}, fbx_text(mapping), 1},
                           FbxRec{"ReferenceInformationType", {}, fbx_text(reference), 1}};
  kids.insert(kids.end(), arrays.begin(), arrays.end());
  return FbxRec{element, kids, "I" + std::string(4, '\0'), 1};
}

std::string honest_corners_fbx() {
  const std::uint32_t corners = unreal::MAX_FBX_CORNERS + 3;
  return fbx_bytes(7400, {FbxRec{"Objects", {FbxRec{"Geometry", {FbxRec{"PolygonVertexIndex", {},
                                                                        fbx_array('i', corners, corvane_test::deflated_zeros(4ull * corners), 1), 1}}}}}});
}

// An array is allocated by the values it claims, so a small file could claim gigabytes, or import as
// a mesh collapsed to a point. Every array must be backed by exactly the bytes it claims (raw, or
// once inflated as its mesh is built), within the caps, before anything is allocated for it; text
// arrays must hold the values they count, whatever byte follows the count.
TEST_F(ImportTest, FbxArraysMustHoldWhatTheyClaimBeforeAnythingIsAllocatedForThem) {
  const std::string d6(48, '\x01'), d3(24, '\x01');
  // The mesh's vertices stored as `prop`: decoded as its mesh is built.
  auto geometry = [](std::string prop, std::uint32_t version = 7400) { return mesh_fbx(version, {}, std::move(prop)); };
  // The triangle with a UV layer whose index array is stored as reals, its last corner's index `v`.
  auto uv_index = [](auto v) {
    const decltype(v) index[3] = {0, 0, v};
    const std::string uvs = fbx_array('d', 6, std::string(48, '\0'), 0);
    return mesh_fbx(7400, {fbx_layer("LayerElementUV", "ByPolygonVertex", "IndexToDirect",
                                     {FbxRec{"UV", {}, uvs, 1},
                                      FbxRec{"UVIndex", {}, fbx_array(sizeof v == 4 ? 'f' : 'd', 3, std::string(reinterpret_cast<const char*>(index), sizeof index), 0), 1}})});
  };
  // The triangle with normals by corner and UVs through an index, both stored as doubles (as Blender
  // 3.4 writes them), its second corner's normal (x, -x, 1) and UV (x, -x).
  auto real_layers = [](double x) {
    const double normals[9] = {0, 0, 1, x, -x, 1, 0, 0, 1}, uvs[6] = {0, 0, x, -x, 0.5, 0.5};
    const std::int32_t uv_index[3] = {0, 1, 2};
    return mesh_fbx(7400, {fbx_layer("LayerElementNormal", "ByPolygonVertex", "Direct",
                                     {FbxRec{"Normals", {}, fbx_array('d', 9, std::string(reinterpret_cast<const char*>(normals), sizeof normals), 0), 1}}),
                           fbx_layer("LayerElementUV", "ByPolygonVertex", "IndexToDirect",
                                     {FbxRec{"UV", {}, fbx_array('d', 6, deflated(std::string(reinterpret_cast<const char*>(uvs), sizeof uvs)), 1), 1},
                                      FbxRec{"UVIndex", {}, fbx_array('i', 3, std::string(reinterpret_cast<const char*>(uv_index), sizeof uv_index), 0), 1}})});
  };
  // The same UVs in a text file, written out as `x`.
  auto text_uvs = [](const std::string& x) {
    return "; FBX 7.4.0 project file\nObjects:  {\n\tGeometry: 1, \"Geometry::Tri\", \"Mesh\" {\n\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n\t\t}\n"
           "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t\tLayerElementUV: 0 {\n\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
           "\t\t\tReferenceInformationType: \"Direct\"\n\t\t\tUV: *6 {\n\t\t\t\ta: 0,0," + x + ",-" + x + ",0.5,0.5\n\t\t\t}\n\t\t}\n\t}\n"
           "\tModel: 2, \"Model::Tri\", \"Mesh\" {\n\t}\n}\nConnections:  {\n\tC: \"OO\",2,0\n\tC: \"OO\",1,2\n}\n";
  };
  const double real_1e300 = 1e300;
  struct Case {
    const char* file;
    std::string bytes;
    const char* why;  // nullptr: the arrays are sound
    const char* like = nullptr;  // sound: the earlier row whose normals and UVs its mesh has
  };
  const Case cases[] = {
      {"raw_short.fbx", geometry(fbx_array('d', 6, d3, 0)), "an array of 6 values needs 48 bytes but holds 24"},
      {"raw_long.fbx", geometry(fbx_array('i', 6, d6, 0)), "an array of 6 values needs 24 bytes but holds 48"},
      {"deflated_short.fbx", geometry(fbx_array('d', 6, deflated(d3), 1)), "an array of 6 values needs 48 bytes but its compressed data holds only 24"},
      {"deflated_cut.fbx", geometry(fbx_array('d', 6, deflated(d6).substr(0, 8), 1)), "needs 48 bytes but its compressed data is cut short"},
      {"deflated_long.fbx", geometry(fbx_array('d', 3, deflated(d6), 1)), "needs 24 bytes but its compressed data holds more"},
      {"deflated_broken.fbx", geometry(fbx_array('d', 3, "not deflate data", 1)),
       "needs 24 bytes but its compressed data is broken"},
      // 4 GB claimed over a few bytes of deflate data, which cannot inflate to so much.
      {"huge_claim.fbx", geometry(fbx_array('d', 536870910, deflated(d3), 1), 7500), "bytes of compressed data cannot hold so many"},
      {"encoding.fbx", geometry(fbx_array('d', 3, d3, 7)), "an array is stored in an unknown way (7)"},
      // Claims past the caps, refused before a value is read.
      {"text_values.fbx", "; FBX 7.4.0 project file\nObjects:  {\n\tGeometry: 1, \"Geometry::\", \"Mesh\" {\n\t\tEdges: *1610612737 {\n\t\t\ta: 1\n\t\t}\n\t}\n}\n",
       "its arrays hold more than 1610612736 values"},
      {"text_corners.fbx", "; FBX 7.4.0 project file\nObjects:  {\n\tGeometry: 1, \"Geometry::\", \"Mesh\" {\n\t\tPolygonVertexIndex: *100663297 {\n\t\t\ta: 1\n\t\t}\n\t}\n}\n",
       "its polygons have more than 100663296 corners"},
      // A count is a claim whatever byte follows it: a line feed, or one that is no ASCII at all.
      {"text_corners_lf.fbx", "; FBX 7.4.0 project file\nObjects:  {\n\tGeometry: 1, \"Geometry::\", \"Mesh\" {\n\t\tPolygonVertexIndex: *100663297\n\t\t{\n\t\t\ta: 1\n\t\t}\n\t}\n}\n",
       "its polygons have more than 100663296 corners"},
      {"text_values_byte.fbx", "; FBX 7.4.0 project file\nObjects:  {\n\tGeometry: 1, \"Geometry::\", \"Mesh\" {\n\t\tEdges: *1610612737\xe4{\n\t\t\ta: 1\n\t\t}\n\t}\n}\n",
       "its arrays hold more than 1610612736 values"},
      {"text_claim.fbx", bytes_of(fs::path(CORVANE_SOURCE_DIR) / "tests" / "fuzz" / "crashes" / "fbx_text_claim.fbx"),
       "its polygons have more than 100663296 corners"},
      {"text_no_values.fbx", "; FBX 7.4.0 project file\nObjects:  {\n\tGeometry: 1, \"Geometry::\", \"Mesh\" {\n\t\tVertices: *3\xe4{\n\t\t\ta: 1,2,3\n\t\t}\n\t}\n}\n",
       "an array's count of 3 values is not followed by its values"},
      {"past_record.fbx", geometry(fbx_array('d', 3, d3, 0, 4000)), "a property lies outside its record"},
      {"text_short.fbx", "; FBX 7.4.0 project file\nObjects:  {\n\tGeometry: 1, \"Geometry::\", \"Mesh\" {\n\t\tVertices: *6 {\n\t\t\ta: 1,2,3\n\t\t}\n\t}\n}\n",
       "an array claims 6 values but holds 3"},
      {"raw.fbx", geometry(fbx_array('d', 9, std::string(72, '\x01'), 0)), nullptr},
      {"deflated.fbx", geometry(fbx_array('d', 9, deflated(std::string(72, '\x01')), 1), 7500), nullptr},
      {"text.fbx", "; FBX 7.4.0 project file\nObjects:  {\n\tGeometry: 1, \"Geometry::\", \"Mesh\" {\n\t\tVertices: *6 {\n\t\t\ta: 1,2,3,\n4, 5,6\n\t\t}\n\t}\n}\n",
       nullptr},
      // An index stored as a real must be a 32-bit integer, compared exactly: 2^31 is a float's
      // nearest to INT32_MAX.
      {"index_float_2_31.fbx", uv_index(2147483648.0f), "an index array holds 2147483648"},
      {"index_double_2_31.fbx", uv_index(2147483648.0), "an index array holds 2147483648"},
      {"index_double_low.fbx", uv_index(-2147483649.0), "an index array holds -2147483649"},
      {"index_float_nan.fbx", uv_index(std::numeric_limits<float>::quiet_NaN()), "an index array holds nan"},
      {"index_double_inf.fbx", uv_index(-std::numeric_limits<double>::infinity()), "an index array holds -inf"},
      {"index_float_low.fbx", uv_index(-2147483648.0f), nullptr},  // in range: it names no UV
      {"index_double_top.fbx", uv_index(2147483647.0), nullptr},
      // A real is named in its short form.
      {"material_1e300.fbx",
       mesh_fbx(7400, {fbx_layer("LayerElementMaterial", "AllSame", "IndexToDirect",
                                 {FbxRec{"Materials", {}, fbx_array('d', 1, std::string(reinterpret_cast<const char*>(&real_1e300), 8), 0), 1}})}),
       "an index array holds 1e+300"},
      // A double past a float's range, in an array read as floats, is read as a stored NaN is: no
      // infinity reaches the mesh.
      {"reals_nan.fbx", real_layers(std::numeric_limits<double>::quiet_NaN()), nullptr},
      {"reals_1e300.fbx", real_layers(1e300), nullptr, "reals_nan.fbx"},
      {"reals_minus_1e300.fbx", real_layers(-1e300), nullptr, "reals_nan.fbx"},
      {"text_uvs_nan.fbx", text_uvs("nan"), nullptr},
      {"text_uvs_1e300.fbx", text_uvs("1e300"), nullptr, "text_uvs_nan.fbx"},
  };
  std::map<std::string, std::string> made;  // a sound row's normals and UVs, NaN written "nan"
  for (const auto& c : cases) {
    const std::string f = (blender_dir / c.file).string();
    std::ofstream(f, std::ios::binary) << c.bytes;
    try {
      const Ref<StaticMesh> sm = _import_file(f, "Bad");
      if (c.why) ADD_FAILURE() << c.file << " imported";
      std::string& values = made[c.file];
      auto put = [&](double v) {
        EXPECT_FALSE(std::isinf(v)) << c.file;
        values += std::isnan(v) ? "nan " : std::to_string(v) + " ";
      };
      for (const unreal::Vector& n : sm->lods.at(0).normals) put(n.x), put(n.y), put(n.z);
      for (const auto& uv : sm->lods.at(0).uvs) put(uv[0]), put(uv[1]);
      if (c.like) {
        EXPECT_EQ(values, made.at(c.like)) << c.file;
      }
    } catch (const corvane::Error& e) {
      const std::string what = e.what();
      if (c.why) {
        EXPECT_NE(what.find(c.why), std::string::npos) << c.file << ": " << what;
      } else {
        EXPECT_EQ(what.find("array"), std::string::npos) << c.file << ": " << what;
        EXPECT_EQ(what.find("property"), std::string::npos) << c.file << ": " << what;
      }
    }
  }
}

// Lowers the caps every FBX read is held to, for one test.
struct LoweredFbxCaps {
  unreal::FbxCaps saved = unreal::fbx_caps();
  explicit LoweredFbxCaps(unreal::FbxCaps caps) { unreal::fbx_caps() = caps; }
  ~LoweredFbxCaps() { unreal::fbx_caps() = saved; }
};

// One geometry shown by every model of the file is read out for each, so what it costs counts
// every time, polygons too small for a triangle as much as the rest: 4,000 models showing 40
// corners are 160,000 corners, past a corner cap of 100,000.
TEST_F(ImportTest, AGeometryShownByManyModelsIsReadOutWithinTheCaps) {
  const std::uint32_t corners = 40;  // 20 polygons of two corners, on two vertices
  std::string idx;
  for (std::uint32_t k = 0; k < corners; ++k) {
    const std::int32_t v = k % 2 ? -2 : 0;
    idx.append(reinterpret_cast<const char*>(&v), 4);
  }
  FbxRec objects{"Objects", {FbxRec{"Geometry", {FbxRec{"Vertices", {}, fbx_array('d', 6, std::string(48, '\0'), 0), 1},
                                                 FbxRec{"PolygonVertexIndex", {}, fbx_array('i', corners, deflated(idx), 1), 1}},
                                    fbx_long(1) + fbx_text(std::string("G\0\1Geometry", 11)) + fbx_text("Mesh"), 3}}};
  FbxRec links{"Connections", {}};
  for (std::int64_t m = 0; m < 4000; ++m) {
    objects.kids.push_back(FbxRec{"Model", {}, fbx_long(100 + m) + fbx_text(std::string("M\0\1Model", 8)) + fbx_text("Mesh"), 3});
    links.kids.push_back(FbxRec{"C", {}, fbx_text("OO") + fbx_long(100 + m) + fbx_long(0), 3});
    links.kids.push_back(FbxRec{"C", {}, fbx_text("OO") + fbx_long(1) + fbx_long(100 + m), 3});
  }
  const std::string f = (blender_dir / "shown_often.fbx").string();
  std::ofstream(f, std::ios::binary) << fbx_bytes(7500, {objects, links});
  const LoweredFbxCaps lowered({100000, unreal::fbx_caps().values, unreal::fbx_caps().array_bytes});
  try {
    unreal::read_mesh_file(f);
    ADD_FAILURE() << "read";
  } catch (const corvane::Error& e) {
    EXPECT_NE(std::string(e.what()).find("its polygons have more than 100000 corners"), std::string::npos) << e.what();
  }
}

// Every array's claim is held to what its mesh's own counts allow before anything is inflated for
// it, and an array the import does not read is never inflated: arrays deflated at the ratio limit
// (64 MiB of zeros in some 64 KB), in a mesh of one triangle.
TEST_F(ImportTest, FbxArraysAreInflatedOnlyWhereTheMeshUsesThemAndWithinItsCounts) {
  const std::string zeros = corvane_test::deflated_zeros(64 * MIB, Z_BEST_COMPRESSION);
  const auto doubles = static_cast<std::uint32_t>(8 * MIB), ints = static_cast<std::uint32_t>(16 * MIB);
  const std::string three_uvs = fbx_array('d', 6, std::string(48, '\0'), 0), two_ints = fbx_array('i', 1, std::string(4, '\0'), 0);
  struct Case {
    const char* file;
    FbxRec layer;
    const char* why;  // nullptr: imported
  };
  const Case cases[] = {
      {"normals.fbx", fbx_layer("LayerElementNormal", "ByPolygonVertex", "Direct", {FbxRec{"Normals", {}, fbx_array('d', doubles, zeros, 1), 1}}),
       "its Normals array claims 8388608 values where its mesh has room for 9"},
      {"normals_by_vertex.fbx", fbx_layer("LayerElementNormal", "ByVertice", "Direct", {FbxRec{"Normals", {}, fbx_array('d', doubles, zeros, 1), 1}}),
       "its Normals array claims 8388608 values where its mesh has room for 9"},
      {"uv_index.fbx",
       fbx_layer("LayerElementUV", "ByPolygonVertex", "IndexToDirect",
                 {FbxRec{"UV", {}, three_uvs, 1}, FbxRec{"UVIndex", {}, fbx_array('i', ints, zeros, 1), 1}}),
       "its UVIndex array claims 16777216 values where its mesh has room for 3"},
      {"materials.fbx", fbx_layer("LayerElementMaterial", "AllSame", "IndexToDirect", {FbxRec{"Materials", {}, fbx_array('i', ints, zeros, 1), 1}}),
       "its Materials array claims 16777216 values where its mesh has room for 1"},
      {"materials_by_polygon.fbx",
       fbx_layer("LayerElementMaterial", "ByPolygon", "IndexToDirect", {FbxRec{"Materials", {}, fbx_array('i', ints, zeros, 1), 1}}),
       "its Materials array claims 16777216 values where its mesh has room for 1"},
      // Arrays the import does not read, whatever they claim within the caps.
      {"edges.fbx", FbxRec{"Edges", {}, fbx_array('i', ints, zeros, 1), 1}, nullptr},
      {"tangents.fbx", fbx_layer("LayerElementTangent", "ByPolygonVertex", "Direct", {FbxRec{"Tangents", {}, fbx_array('d', doubles, zeros, 1), 1}}),
       nullptr},
      {"normals_unmapped.fbx", fbx_layer("LayerElementNormal", "ByEdge", "Direct", {FbxRec{"Normals", {}, fbx_array('d', doubles, zeros, 1), 1}}),
       nullptr},
      {"material_ints.fbx", fbx_layer("LayerElementMaterial", "AllSame", "IndexToDirect", {FbxRec{"Materials", {}, two_ints, 1}}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string f = (blender_dir / c.file).string();
    std::ofstream(f, std::ios::binary) << mesh_fbx(7500, {c.layer});
    const std::uint64_t inflated = unreal::fbx_bytes_inflated();
    try {
      const Ref<StaticMesh> sm = _import_file(f, "Tri");
      if (c.why) ADD_FAILURE() << "imported";
      EXPECT_EQ(sm->get_num_triangles(0), 1);
    } catch (const corvane::Error& e) {
      EXPECT_TRUE(c.why && std::string(e.what()).find(c.why) != std::string::npos) << e.what();
    }
    EXPECT_EQ(unreal::fbx_bytes_inflated(), inflated);
  }
}

// A few megabytes of deflated zeros can claim gigabytes within the caps: one geometry whose corners
// claim what the caps allow, with a normal and a UV for every corner. What a file's mesh arrays claim
// is held to a bound that follows the file's size, and within it a geometry's layers are inflated only
// once its corners have shown that its polygons can make triangles within the cap.
TEST_F(ImportTest, FbxLayersAreInflatedOnlyWithinTheFilesBoundAndOnceItsCornersCanMakeTriangles) {
  const std::uint32_t past_triangle_cap = unreal::MAX_IMPORT_INDICES / 3 + 3;  // one polygon of them makes too many
  const struct {
    const char* file;
    std::string bytes;
    bool bound_raised;
    const char* why;
    std::uint64_t may_inflate;  // bytes
  } cases[] = {
      {"cap_bomb.fbx", corvane_test::corner_bomb_fbx(static_cast<std::uint32_t>(unreal::MAX_FBX_CORNERS), {0}, 1), false,
       "its mesh arrays claim more than", 0},
      {"one_polygon_past_the_cap.fbx", corvane_test::corner_bomb_fbx(past_triangle_cap, {0, 1, 2}, 3), true,
       "triangle corners", 4ull * past_triangle_cap + 72},
      // (its first corners looked at first, for a polygon that covers something)
      {"two_vertices_a_triangle.fbx", corvane_test::corner_bomb_fbx(3000000, {0, 1, ~1}, 3), true, "no static mesh",
       4ull * 3000000 + 72 + 4 * 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_LT(c.bytes.size(), 5u << 20);
    const std::string f = (blender_dir / c.file).string();
    std::ofstream(f, std::ios::binary) << c.bytes;
    unreal::FbxCaps caps = unreal::fbx_caps();
    if (c.bound_raised) caps.claim_base = std::uint64_t{1} << 40;
    const LoweredFbxCaps changed(caps);
    const std::uint64_t inflated = unreal::fbx_bytes_inflated();
    try {
      _import_file(f, "Bomb");
      ADD_FAILURE() << "imported";
    } catch (const corvane::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    EXPECT_LE(unreal::fbx_bytes_inflated() - inflated, c.may_inflate);
  }
}

// The bound grows by 64 bytes of claim for every byte of the file: normals deflated from zeros, just
// as many as claim past that (the base set to nothing), are refused with the bound their file's size
// gives; one double fewer is read.
TEST_F(ImportTest, WhatAnFbxsMeshArraysMayClaimGrowsBy64BytesForEveryByteOfTheFile) {
  unreal::FbxCaps caps = unreal::fbx_caps();
  caps.claim_base = 0;
  const LoweredFbxCaps changed(caps);
  auto file_of = [](std::uint32_t normals) {
    const FbxRec array{"Normals", {}, fbx_array('d', normals, deflated(std::string(8 * normals, '\0')), 1), 1};
    return fbx_bytes(7400, {FbxRec{"Objects", {FbxRec{"Geometry", {array}}}}});
  };
  std::uint32_t over = 1;  // the fewest doubles that claim more than 64 bytes for each byte of their file
  while (8ull * over <= 64ull * file_of(over).size()) ++over;
  const std::string f = (blender_dir / "claim.fbx").string();
  std::ofstream(f, std::ios::binary) << file_of(over);
  const std::uint64_t size = file_of(over).size();
  try {
    unreal::read_mesh_file(f);
    ADD_FAILURE() << "read";
  } catch (const corvane::Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot read claim.fbx: its mesh arrays claim more than " + std::to_string(64 * size) +
                                         " bytes, the most a file of " + std::to_string(size) + " bytes may claim"),
              std::string::npos)
        << e.what();
  }
  std::ofstream(f, std::ios::binary) << file_of(over - 1);
  EXPECT_NO_THROW(unreal::read_mesh_file(f));
}

// A file the reader cannot read as FBX is refused with the reason, never read as an empty scene:
// as a first import, as a re-import onto an earlier mesh and as an overwrite of it in place, and
// that mesh stays exactly as it was.
TEST_F(ImportTest, FilesThatCannotBeReadAsFbxAreRefusedWithTheReasonAndTheEarlierMeshStays) {
  const fs::path data = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data";
  const std::string wedge = bytes_of(data / "blender-3.4-files" / "wedge.fbx");
  std::string v6 = wedge;
  const std::uint32_t six = 6100;
  std::memcpy(v6.data() + 23, &six, 4);
  const std::size_t objects = wedge.find("Objects") - 13;  // the record's start, 7.4 headers being 13 bytes
  const std::string text_mesh = "Objects:  {\n\tModel: 1, \"Model::m\", \"Mesh\" {\n\t}\n}\n";
  const struct {
    const char* what;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"the binary header alone", wedge.substr(0, 27), "it is cut short"},
      {"a line of text", "not a mesh at all\n", "it is no FBX file: it states no FBX version"},
      {"text records without a version", text_mesh, "it is no FBX file: it states no FBX version"},
      {"cut before its objects", wedge.substr(0, objects), "it is cut short"},
      {"cut inside a record", wedge.substr(0, objects + 40), "it is cut short"},
      {"cut after its half", wedge.substr(0, wedge.size() / 2), "it is cut short"},
      {"cut before its end record", wedge.substr(0, wedge.size() * 9 / 10), "it is cut short"},
      {"a binary FBX 6", v6, "it is FBX version 6100, which this reader does not read"},
      {"a text FBX 6", "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 6100\n}\n" + text_mesh,
       "it is FBX version 6100, which this reader does not read"},
      {"a text FBX 6 by its header", "FBXHeaderExtension:  {\n\tFBXVersion: 6100\n}\n" + text_mesh,
       "it is FBX version 6100, which this reader does not read"},
      {"a text FBX cut short", "; FBX 7.4.0 project file\n" + text_mesh.substr(0, text_mesh.size() - 3), "it is cut short"},
      {"an unclosed string", "; FBX 7.4.0 project file\n" + text_mesh + "Creator: \"never closed\n", "a quoted string is never closed"},
      {"a flipped bit in a deflated array", bytes_of(data / "damaged-fbx" / "wedge_flipped_bit.fbx"),
       "its Normals array is damaged: the checksum of its compressed data does not match"},
      {"corners at the cap, a normal and a UV for each, all zeros (4 MB)",
       corvane_test::corner_bomb_fbx(static_cast<std::uint32_t>(unreal::MAX_FBX_CORNERS), {0}, 1), "its mesh arrays claim more than"},
  };
  Client& c = link();
  c.send(Json{{"t", "synced"}});
  frame();
  c.drain();
  // The answer of one "mesh", as text; the mesh named in it, if any.
  auto ask = [&](Json msg) {
    c.send(msg);
    frame();
    std::string all;
    for (const Json& m : c.drain()) all += corvane::encode(m) + "\n";
    return all;
  };
  const std::string good = (blender_dir / "wedge.fbx").string();
  std::ofstream(good, std::ios::binary) << wedge;
  const std::string first = ask(Json{{"t", "mesh"}, {"file", good}, {"name", "Wedge"}, {"req", 1}});
  const std::string path = "/Game/Tremsel/Wedge/Wedge.Wedge";  // an FBX import goes into the folder itself
  ASSERT_NE(first.find(path), std::string::npos) << first;
  const Ref<StaticMesh> sm = unreal::load_asset(path).cast<StaticMesh>();
  ASSERT_FALSE(sm.expired());
  const unreal::MeshLod before = sm->lods.at(0);
  const std::string bad = (blender_dir / "bad.fbx").string();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << k.bytes;
    const Json asks[] = {
        {{"t", "mesh"}, {"file", bad}, {"name", "Fresh"}, {"req", 2}},
        {{"t", "mesh"}, {"file", bad}, {"asset", path}, {"req", 3}},
        {{"t", "mesh"}, {"file", bad}, {"asset", path}, {"overwrite", true}, {"req", 4}},
    };
    for (const Json& a : asks) {
      const std::size_t assets = ed.asset_paths().size();
      const std::string answer = ask(a);
      EXPECT_NE(answer.find("\"error\""), std::string::npos) << a << ": " << answer;
      EXPECT_NE(answer.find(std::string("cannot read bad.fbx: ") + k.why), std::string::npos) << a << ": " << answer;
      // (An overwrite keeps a backup of the mesh before it reads the file.)
      if (!a.contains("overwrite")) {
        EXPECT_EQ(ed.asset_paths().size(), assets) << a;
      }
      const unreal::MeshLod& now = sm->lods.at(0);
      EXPECT_EQ(now.positions.size(), before.positions.size());
      EXPECT_TRUE(std::equal(now.positions.begin(), now.positions.end(), before.positions.begin(), before.positions.end(),
                             [](const unreal::Vector& x, const unreal::Vector& y) { return x.x == y.x && x.y == y.y && x.z == y.z; }))
          << a;
      ASSERT_EQ(now.sections.size(), before.sections.size());
      for (std::size_t s = 0; s < now.sections.size(); ++s) EXPECT_EQ(now.sections[s].indices, before.sections[s].indices) << a;
    }
  }
}

// What a read file holds, for comparing two reads of one scene: per mesh its name, bones and, per
// material (the sections of one material together, in the order of the first), its name, its
// triangles' area and vector area (both independent of how polygons were cut into triangles; the
// vector area turns with the winding) and its corners.
struct MeshFacts {
  struct Section {
    std::string material;
    double area = 0;
    unreal::Vector facing;
    int off_wall = 0;  // triangles turned away from their corners' normals, or across them (fins)
    int away = 0;      // of those, the ones turned away
    int triangles = 0;
    std::vector<std::array<double, 8>> corners;  // position, normal, UV
    std::vector<std::array<unreal::Vector, 3>> cut;  // each triangle's corners' positions
  };
  std::string name;
  std::vector<std::string> bones;
  std::vector<Section> sections;
};

std::vector<MeshFacts> facts_of(const unreal::ReadFile& r) {
  std::vector<MeshFacts> out;
  for (const auto& m : r.meshes) {
    MeshFacts f{m.name, m.bones, {}};
    for (const auto& sec : m.lod.sections) {
      std::string material;
      if (sec.material_index >= 0 && static_cast<std::size_t>(sec.material_index) < r.materials.size())
        material = r.materials[static_cast<std::size_t>(sec.material_index)];
      auto same = std::find_if(f.sections.begin(), f.sections.end(), [&](const MeshFacts::Section& s) { return s.material == material; });
      if (same == f.sections.end()) same = f.sections.insert(same, MeshFacts::Section{material, 0, {}, 0, 0, 0, {}, {}});
      MeshFacts::Section& s = *same;
      for (std::size_t k = 0; k + 2 < sec.indices.size(); k += 3) {
        const unreal::Vector a = m.lod.positions[sec.indices[k]], b = m.lod.positions[sec.indices[k + 1]],
                             c = m.lod.positions[sec.indices[k + 2]];
        const unreal::Vector n = (b - a).cross(c - a) * 0.5;
        s.cut.push_back({a, b, c});
        s.area += n.length();
        s.facing = s.facing + n;
        ++s.triangles;
        if (!m.lod.normals.empty()) {
          const unreal::Vector corner = m.lod.normals[sec.indices[k]] + m.lod.normals[sec.indices[k + 1]] + m.lod.normals[sec.indices[k + 2]];
          s.off_wall += n.length() > 1e-9 && n.dot(corner) <= 0.1 * n.length() * corner.length();
          // Turned away past what float corners can decide: a fin a hair past square stands across.
          s.away += n.length() > 1e-9 && n.dot(corner) < -1e-6 * n.length() * corner.length();
        }
      }
      for (std::uint32_t i : sec.indices) {
        const unreal::Vector p = m.lod.positions[i], n = m.lod.normals.empty() ? unreal::Vector{} : m.lod.normals[i];
        const auto uv = m.lod.uvs.empty() ? std::array<float, 2>{} : m.lod.uvs[i];
        s.corners.push_back({p.x, p.y, p.z, n.x, n.y, n.z, uv[0], uv[1]});
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

// The distance from p to the triangle t.
double distance_to(const unreal::Vector& p, const std::array<unreal::Vector, 3>& t) {
  // The nearest point of the triangle's plane, if inside it; else of its nearest edge.
  const unreal::Vector n = (t[1] - t[0]).cross(t[2] - t[0]);
  const double n2 = n.dot(n);
  if (n2 > 0) {
    const unreal::Vector q = p - n * ((p - t[0]).dot(n) / n2);
    bool inside = true;
    for (int i = 0; i < 3; ++i) inside = inside && (t[(i + 1) % 3] - t[i]).cross(q - t[i]).dot(n) >= 0;
    if (inside) return (p - q).length();
  }
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i) {
    const unreal::Vector a = t[i], e = t[(i + 1) % 3] - a;
    const double len2 = e.dot(e), k = len2 > 0 ? std::clamp((p - a).dot(e) / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, (p - (a + e * k)).length());
  }
  return best;
}

// Triangles in a tree of boxes (each node's triangles split at the middle one along the box's
// longest side), for finding whether a point lies within a distance of any.
struct TriangleTree {
  struct Node {
    unreal::Vector lo, hi;
    std::size_t first, count, left;  // its triangles, or (count 0) its children at left and left + 1
  };
  std::vector<std::array<unreal::Vector, 3>> tris;
  std::vector<Node> nodes;

  explicit TriangleTree(std::vector<std::array<unreal::Vector, 3>> t) : tris(std::move(t)) {
    if (!tris.empty()) split(add(0, tris.size()));
  }
  std::size_t add(std::size_t first, std::size_t count) {
    Node n{tris[first][0], tris[first][0], first, count, 0};
    for (std::size_t k = first; k < first + count; ++k)
      for (const unreal::Vector& p : tris[k])
        for (int i = 0; i < 3; ++i) n.lo[i] = std::min(n.lo[i], p[i]), n.hi[i] = std::max(n.hi[i], p[i]);
    nodes.push_back(n);
    return nodes.size() - 1;
  }
  void split(std::size_t at) {
    const Node n = nodes[at];
    if (n.count <= 8) return;
    int axis = 0;
    for (int i = 1; i < 3; ++i)
      if (n.hi[i] - n.lo[i] > n.hi[axis] - n.lo[axis]) axis = i;
    const auto middle = [axis](const std::array<unreal::Vector, 3>& t) { return t[0][axis] + t[1][axis] + t[2][axis]; };
    const auto first = tris.begin() + static_cast<std::ptrdiff_t>(n.first), last = first + static_cast<std::ptrdiff_t>(n.count);
    std::nth_element(first, first + static_cast<std::ptrdiff_t>(n.count / 2), last,
                     [&](const auto& a, const auto& b) { return middle(a) < middle(b); });
    const std::size_t left = add(n.first, n.count / 2);
    add(n.first + n.count / 2, n.count - n.count / 2);
    nodes[at].count = 0;
    nodes[at].left = left;
    split(left);
    split(left + 1);
  }
  bool near(const unreal::Vector& p, double tol) const {
    std::vector<std::size_t> stack{0};
    while (!nodes.empty() && !stack.empty()) {
      const Node& n = nodes[stack.back()];
      stack.pop_back();
      bool inside = true;
      for (int i = 0; i < 3; ++i) inside = inside && p[i] >= n.lo[i] - tol && p[i] <= n.hi[i] + tol;
      if (!inside) continue;
      if (n.count == 0) {
        // The child whose box's middle is nearer first: a hit ends the search.
        const auto distance = [&](const Node& c) { return (p - (c.lo + c.hi) * 0.5).length(); };
        const bool left_nearer = distance(nodes[n.left]) <= distance(nodes[n.left + 1]);
        stack.push_back(left_nearer ? n.left + 1 : n.left);
        stack.push_back(left_nearer ? n.left : n.left + 1);
        continue;
      }
      for (std::size_t k = n.first; k < n.first + n.count; ++k)
        if (distance_to(p, tris[k]) <= tol) return true;
    }
    return false;
  }
};

// How many triangles of `ours` lie off the surface the triangles `theirs` make by more than `tol` at
// their middles, where they are not one of `theirs`.
int off_surface(const std::vector<std::array<unreal::Vector, 3>>& ours, const std::vector<std::array<unreal::Vector, 3>>& theirs,
                double tol) {
  using Corners = std::array<double, 9>;
  const auto corners = [](std::array<unreal::Vector, 3> t) {
    const auto before = [](const unreal::Vector& a, const unreal::Vector& b) {
      return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    };
    std::rotate(t.begin(), std::min_element(t.begin(), t.end(), before), t.end());
    return Corners{t[0].x, t[0].y, t[0].z, t[1].x, t[1].y, t[1].z, t[2].x, t[2].y, t[2].z};
  };
  std::vector<Corners> same;
  for (const auto& t : theirs) same.push_back(corners(t));
  std::sort(same.begin(), same.end());
  const TriangleTree tree(theirs);
  int off = 0;
  for (const auto& t : ours) {
    off += !std::binary_search(same.begin(), same.end(), corners(t)) && !tree.near((t[0] + t[1] + t[2]) * (1.0 / 3), tol);
  }
  return off;
}

// Whether every corner of `a` has one in `b` within `tol`.
bool corners_within(const std::vector<std::array<double, 8>>& a, std::vector<std::array<double, 8>> b, double tol) {
  // Those of `b` in order of x: each corner of `a` is looked for among those within `tol` of its x.
  std::sort(b.begin(), b.end());
  return std::all_of(a.begin(), a.end(), [&](const auto& x) {
    for (auto y = std::lower_bound(b.begin(), b.end(), x[0] - tol, [](const auto& c, double v) { return c[0] < v; });
         y != b.end() && (*y)[0] <= x[0] + tol; ++y) {
      bool near = true;
      for (int i = 1; i < 8 && near; ++i) near = std::abs(x[i] - (*y)[i]) <= tol;
      if (near) return true;
    }
    return false;
  });
}

// Scenes Blender 4.5 wrote as FBX and as GLB (default options): two material slots on one mesh, a
// mirrored, non-uniformly scaled and turned object below a turned parent, a rig with a clip, concave
// quads, a star prism and an L-shaped n-gon kept as drawn, a cube whose faces use two of four slots,
// a UV sphere after Limited Dissolve at 30 degrees (bands whose long diagonals would cross it); and as Blender 3.4, 4.5 and 5.0 wrote them, a material in two slots (connected once per slot but by
// 5.0), slots whose first face is not the first slot, an n-gon whose notch is two vertices at one
// place, an n-gon of four petals that meet at one point, where each has a vertex of its own
// (started there, and one corner later), a gear of 400 corners as one n-gon, cylinders of 128 and
// 4,096 sides and an open pipe of 256 after Limited Dissolve (curved side bands that are not flat,
// whose rims lie in lines across them only up to rounding), a gear cap of 4,000 corners warped out
// of its plane, a torus after Limited Dissolve and
// n-gons of a decimated Suzanne (warped pentagons and larger, which bend with the surface), a comb of
// 250 teeth bent round as one n-gon, and three n-gons whose cut in Blender's order takes far more
// than n log n steps: a curved wall of 1,500 segments, a spiral strip of 8 turns bent, a comb of 500
// teeth rippled by Wave. The FBX import makes of each what the GLB import makes:
// the same material slots in the same order, the same surface facing the same way (every triangle
// on the surface Blender's own triangles make, a tenth of a millimetre at most off it, and no more
// of them turned from their corners' normals than Blender's; where Blender 3.4's own cuts of the
// cylinders and the pipe lay some in their rims, none), the same corners with their normals and UVs, the same bones and clips.
// Blender's own cut of the bent comb folds (most of its triangles turn from the comb's normal, its
// area many times the comb's), so there the FBX's is held to what any cut of it must be: all its
// corners, n - 2 triangles, none turned away where Blender's has more, no more area than Blender's.
// Its teeth stand along the comb's normal, so the triangles that fill them stand across it: fins
// are what it is made of.
TEST_F(ImportTest, BlenderFbxFilesReadAsTheirGlbDoes) {
  const fs::path data = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data";
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name :
       {"two_materials", "mirrored_scaled", "rig_bend", "concave_quads", "star_prism", "l_hexagon", "unused_slots", "slot_order_red_first",
        "dissolved_sphere"})
    files.emplace_back("blender-4.5-files", name);
  for (const char* version : {"blender-3.4-files", "blender-4.5-files", "blender-5.0-files"})
    for (const char* name : {"shared_slot", "slot_order", "unmerged_notch", "petals_centre_first", "petals_centre_last", "gear_400",
                             "dissolved_cylinder", "dissolved_cylinder_4096", "dissolved_pipe", "warped_gear", "dissolved_torus",
                             "lowpoly_monkey", "bent_comb", "curved_wall", "bent_spiral", "rippled_comb"})
      files.emplace_back(version, name);
  for (const auto& [version, name] : files) {
    SCOPED_TRACE(version + "/" + name);
    const fs::path dir = data / version;
    const unreal::ReadFile fbx = unreal::read_mesh_file((dir / (name + ".fbx")).string());
    const unreal::ReadFile glb = unreal::read_mesh_file((dir / (name + ".glb")).string());
    if (name == "slot_order" || name == "slot_order_red_first") {
      EXPECT_EQ(fbx.materials, (std::vector<std::string>{"Red", "Green", "Blue"}));
    } else if (name == "shared_slot") {
      EXPECT_EQ(fbx.materials, (std::vector<std::string>{"Red", "Blue"}));
    }
    if (!glb.materials.empty()) {
      EXPECT_EQ(fbx.materials, glb.materials);
    }
    const std::vector<MeshFacts> f = facts_of(fbx), g = facts_of(glb);
    ASSERT_EQ(f.size(), g.size());
    for (std::size_t m = 0; m < f.size(); ++m) {
      EXPECT_EQ(f[m].bones, g[m].bones);
      ASSERT_EQ(f[m].sections.size(), g[m].sections.size());
      for (std::size_t s = 0; s < f[m].sections.size(); ++s) {
        const auto &fs_ = f[m].sections[s], &gs = g[m].sections[s];
        if (!glb.materials.empty()) {
          EXPECT_EQ(fs_.material, gs.material);
        }
        // Where Blender's cut folds, its area is no measure: the facing is (every cut of an outline
        // faces as much).
        const bool blender_folds = name == "bent_comb";
        // Blender 3.4's own cuts of the cylinders and the pipe lay triangles in their rims (2, 853 and
        // 35 turned from their corners' normals, adding to their area); the FBX's lay none, and so
        // leave Blender's surface around them.
        const bool blender_lays_slivers =
            version == "blender-3.4-files" && (name == "dissolved_cylinder" || name == "dissolved_cylinder_4096" || name == "dissolved_pipe");
        // Blender 3.4 cuts the curved wall and the rippled comb otherwise too (803 of the wall's
        // triangles stand across it, 0.4 % over its area); the FBX's cut of them is the one 4.5 and
        // 5.0 make of the same corners, as large as the GLB's at most and none of it turned away.
        const bool blender_cuts_older = version == "blender-3.4-files" && (name == "curved_wall" || name == "rippled_comb");
        if (blender_folds) {
          EXPECT_EQ(fs_.triangles, gs.triangles);
          EXPECT_LE(fs_.away, gs.away);
          EXPECT_LE(fs_.area, gs.area);
        } else if (blender_lays_slivers) {
          EXPECT_EQ(fs_.off_wall, 0) << "the GLB's: " << gs.off_wall;
          EXPECT_LE(fs_.area, (1 + 1e-3) * gs.area);
        } else if (blender_cuts_older) {
          EXPECT_EQ(fs_.away, 0) << "the GLB's: " << gs.away;
          EXPECT_LE(fs_.area, (1 + 1e-3) * gs.area);
          EXPECT_EQ(fs_.triangles, gs.triangles);
        } else {
          EXPECT_NEAR(fs_.area, gs.area, 1e-3 * gs.area);
          EXPECT_LE(fs_.off_wall, gs.off_wall);
          EXPECT_EQ(off_surface(fs_.cut, gs.cut, 0.01), 0);
        }
        const double facing_tolerance = 1e-3 * (blender_folds ? gs.facing.length() : gs.area);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(fs_.facing[i], gs.facing[i], facing_tolerance) << i;
        EXPECT_TRUE(corners_within(fs_.corners, gs.corners, 1e-3));
        EXPECT_TRUE(corners_within(gs.corners, fs_.corners, 1e-3));
      }
    }
    EXPECT_EQ(fbx.animations.size(), glb.animations.size());
  }
  const unreal::ReadFile rig = unreal::read_mesh_file((data / "blender-4.5-files" / "rig_bend.fbx").string());
  ASSERT_EQ(rig.animations.size(), 1u);
  EXPECT_EQ(rig.animations[0].name, "Rig|Bend");
  EXPECT_NEAR(rig.animations[0].length, 19.0 / 24, 1e-9);  // the stack's span: frames 1-20 at 24 a second
  EXPECT_EQ(rig.animations[0].tracks, 3);                  // the armature and its two bones
}

// The caps are what the reader consults, not a copy: a Blender file of 24 corners (six quads) imports
// at a corner cap of 24 and is refused at 23, and honest deflated arrays one value or one byte past
// the caps are refused by their claims.
TEST_F(ImportTest, AnFbxImportsUpToTheCapsItIsGivenAndNotOneValueMore) {
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-4.5-files" / "two_materials.fbx",
                blender_dir / "two_materials.fbx");
  auto geometry = [](std::string prop) {
    return fbx_bytes(7400, {FbxRec{"Objects", {FbxRec{"Geometry", {FbxRec{"Edges", {}, std::move(prop), 1}}}}}});
  };
  const std::uint64_t all = ~std::uint64_t{0};
  const struct {
    const char* file;
    std::string bytes;
    unreal::FbxCaps caps;
    const char* why;  // nullptr: imports
  } cases[] = {
      {"two_materials.fbx", "", {24, all, all}, nullptr},
      {"two_materials.fbx", "", {23, all, all}, "its polygons have more than 23 corners"},
      {"values.fbx", geometry(fbx_array('i', 1001, corvane_test::deflated_zeros(4 * 1001), 1)), {all, 1000, all},
       "its arrays hold more than 1000 values"},
      {"bytes.fbx", geometry(fbx_array('d', 501, corvane_test::deflated_zeros(8 * 501), 1)), {all, all, 4000},
       "its arrays claim more than 4000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + (c.why ? c.why : ""));
    const LoweredFbxCaps lowered(c.caps);
    const std::string f = (blender_dir / c.file).string();
    if (!c.bytes.empty()) std::ofstream(f, std::ios::binary) << c.bytes;
    try {
      Ref<StaticMesh> sm = _import_file(f, "Capped");
      EXPECT_FALSE(c.why);
      EXPECT_EQ(sm->get_num_triangles(0), 12);
      EXPECT_EQ(sm->static_materials.size(), 2u);
    } catch (const corvane::Error& e) {
      ASSERT_TRUE(c.why) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

TEST_F(ImportTest, AFailedImportNamesBlendersFileAndNotTheCopy) {
  const std::string f = (blender_dir / "Bad1.glb").string();
  std::ofstream(f, std::ios::binary) << triangle_glb("", R"(,"byteOffset":4000)");
  try {
    _import_file(f, "Bad");
    ADD_FAILURE();
  } catch (const corvane::Error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("Bad1.glb"), std::string::npos) << what;
    EXPECT_EQ(what.find("import"), std::string::npos) << what;
  }
}

TEST_F(ImportTest, AGltfTextFileBringsItsBufferAndImagesAndRefusesReferencesOutsideItsFolder) {
  // The quad of the fuzz corpus: a ".gltf" with its ".bin" and a PNG beside it.
  const fs::path corpus = fs::path(CORVANE_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
  fs::create_directories(blender_dir / "quad");
  for (const char* f : {"quad.gltf", "quad.bin", "quad_color.png"}) fs::copy_file(corpus / f, blender_dir / "quad" / f);
  Ref<StaticMesh> sm = _import_file((blender_dir / "quad" / "quad.gltf").string(), "Quad");
  EXPECT_EQ(sm->get_num_triangles(0), 2);
  EXPECT_FALSE(unreal::load_asset("/Game/Tremsel/Quad/Textures/TileColor.TileColor").cast<unreal::Texture2D>().expired());

  // A buffer named outside the file's folder is refused with the reason; so is a missing one. A
  // name that only passes through a folder (none there) names the file the copy takes.
  std::ifstream in(corpus / "quad.gltf");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  fs::copy_file(corpus / "quad.bin", blender_dir / "x.bin");
  const std::pair<const char*, const char*> refs[] = {{"../x.bin", "refused ../x.bin named by escape.gltf"},
                                                      {"gone.bin", "refused gone.bin named by escape.gltf"},
                                                      {"sub/../quad.bin", nullptr}};
  for (const auto& [uri, why] : refs) {
    const std::size_t assets_before = ed.asset_paths().size();
    std::string t = text;
    t.replace(t.find("\"quad.bin\""), 10, std::string("\"") + uri + "\"");
    std::ofstream(blender_dir / "quad" / "escape.gltf") << t;
    try {
      sm = _import_file((blender_dir / "quad" / "escape.gltf").string(), "Escape");
      EXPECT_FALSE(why) << uri;
      EXPECT_EQ(sm->get_num_triangles(0), 2) << uri;
    } catch (const corvane::Error& e) {
      ASSERT_TRUE(why) << uri << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(why, 0), 0u) << e.what();
      EXPECT_EQ(ed.asset_paths().size(), assets_before) << uri;
    }
  }
  // The reader holds a buffer's file to what the buffer declares by itself, whoever hands it the file.
  std::ofstream(blender_dir / "quad" / "declared_less.gltf") << corvane_test::repeated_buffer_gltf(1, "quad.bin", 44);
  try {
    unreal::read_mesh_file((blender_dir / "quad" / "declared_less.gltf").string());
    ADD_FAILURE() << "read";
  } catch (const corvane::Error& e) {
    EXPECT_NE(std::string(e.what()).find("quad.bin holds 142 bytes, not the 44 it declares"), std::string::npos) << e.what();
  }
}

// A wavy grid of n x n quads beside a small box, in one mesh of two primitives and two materials,
// laid out the ways glTF files differ: interleaved positions and normals (a byte stride), tight
// arrays, u32 and u16 indices, normals of any length, and a mesh node below a scaled parent.
std::string wavy_glb(int n) {
  std::string bin;
  auto put = [&](const void* p, std::size_t size) { bin.append(static_cast<const char*>(p), size); };
  std::vector<nlohmann::json> views;
  auto view = [&](std::size_t from, int stride = 0) {
    while (bin.size() % 4) bin += '\0';
    nlohmann::json v = {{"buffer", 0}, {"byteOffset", from}, {"byteLength", bin.size() - from}};
    if (stride) v["byteStride"] = stride;
    views.push_back(v);
  };
  const int w = n + 1;
  std::size_t at = bin.size();
  for (int j = 0; j < w; ++j)
    for (int i = 0; i < w; ++i) {
      const float pn[6] = {i * 0.05f - n * 0.025f, ((i * 7 + j * 13) % 17) * 0.01f, j * 0.05f,
                           ((i % 5) - 2) * 0.1f, 1.0f + (j % 3) * 0.5f, ((j % 7) - 3) * 0.05f};
      put(pn, sizeof pn);
    }
  view(at, 24);
  at = bin.size();
  for (int j = 0; j < w; ++j)
    for (int i = 0; i < w; ++i) {
      const float uv[2] = {float(i) / float(n), float(j) / float(n)};
      put(uv, sizeof uv);
    }
  view(at);
  at = bin.size();
  const auto row = static_cast<std::uint32_t>(w);
  for (std::uint32_t j = 0; j < std::uint32_t(n); ++j)
    for (std::uint32_t i = 0; i < std::uint32_t(n); ++i) {
      const std::uint32_t a = j * row + i, q[6] = {a, a + 1, a + 1 + row, a, a + 1 + row, a + row};
      put(q, sizeof q);
    }
  view(at);
  float box_pos[24], box_nrm[24], box_uv[16];
  for (int c = 0; c < 8; ++c) {
    const float x = c & 1 ? 0.3f : -0.3f, y = c & 2 ? 1.3f : 0.7f, z = c & 4 ? 0.3f : -0.3f;
    const float p[3] = {x, y, z}, nrm[3] = {x * 2, y - 1, z * 3};
    std::memcpy(box_pos + 3 * c, p, sizeof p);
    std::memcpy(box_nrm + 3 * c, nrm, sizeof nrm);
    box_uv[2 * c] = float(c & 1);
    box_uv[2 * c + 1] = float(c >> 1) / 3.0f;
  }
  const std::uint16_t box_idx[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                     2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  for (const auto& [data, size] : {std::pair<const void*, std::size_t>{box_pos, sizeof box_pos}, {box_nrm, sizeof box_nrm},
                                   {box_uv, sizeof box_uv}, {box_idx, sizeof box_idx}}) {
    at = bin.size();
    put(data, size);
    view(at);
  }
  const std::size_t verts = std::size_t(w) * std::size_t(w);
  auto acc = [](int v, int type, std::size_t count, const char* shape, std::size_t offset = 0) {
    return nlohmann::json{{"bufferView", v}, {"byteOffset", offset}, {"componentType", type}, {"count", count}, {"type", shape}};
  };
  const nlohmann::json doc = {
      {"asset", {{"version", "2.0"}}},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {{{"scale", {2.0, 1.0, 0.5}}, {"children", {1}}},
                 {{"translation", {0.5, -0.25, 1.0}}, {"rotation", {0.0, 0.6, 0.0, 0.8}}, {"mesh", 0}}}},
      {"materials", {{{"name", "Ground"}}, {{"name", "Rock"}}}},
      {"meshes", {{{"name", "Wavy"},
                   {"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}}, {"indices", 3}, {"material", 0}},
                                   {{"attributes", {{"POSITION", 4}, {"NORMAL", 5}, {"TEXCOORD_0", 6}}}, {"indices", 7}, {"material", 1}}}}}}},
      {"accessors", {acc(0, 5126, verts, "VEC3"), acc(0, 5126, verts, "VEC3", 12), acc(1, 5126, verts, "VEC2"),
                     acc(2, 5125, std::size_t(n) * std::size_t(n) * 6, "SCALAR"), acc(3, 5126, 8, "VEC3"),
                     acc(4, 5126, 8, "VEC3"), acc(5, 5126, 8, "VEC2"), acc(6, 5123, 36, "SCALAR")}},
      {"bufferViews", views},
      {"buffers", {{{"byteLength", bin.size()}}}},
  };
  return glb_bytes(doc.dump(), bin);
}

// Everything an import leaves in a static mesh (bounds, levels of detail, slots, collision), as one
// digest: two imports agree on it only when they made the same mesh.
std::string mesh_digest(const StaticMesh& sm) {
  std::string b;
  auto put = [&](const void* p, std::size_t size) { b.append(static_cast<const char*>(p), size); };
  auto vec = [&](const unreal::Vector& v) {
    put(&v.x, 8);
    put(&v.y, 8);
    put(&v.z, 8);
  };
  auto count = [&](std::size_t c) { put(&c, sizeof c); };
  vec(sm.bounds.min);
  vec(sm.bounds.max);
  count(sm.lods.size());
  for (const auto& lod : sm.lods) {
    count(lod.positions.size());
    for (const auto& p : lod.positions) vec(p);
    count(lod.normals.size());
    for (const auto& p : lod.normals) vec(p);
    count(lod.uvs.size());
    put(lod.uvs.data(), lod.uvs.size() * sizeof(lod.uvs[0]));
    count(lod.sections.size());
    for (const auto& s : lod.sections) {
      put(&s.material_index, sizeof s.material_index);
      count(s.indices.size());
      put(s.indices.data(), s.indices.size() * 4);
    }
  }
  for (const auto& slot : sm.static_materials)
    b += slot.material_slot_name.to_string() + "=" +
         (slot.material_interface.expired() ? std::string("None") : slot.material_interface->get_path_name()) + ";";
  const auto& g = sm.body_setup->agg_geom;
  b += std::to_string(static_cast<int>(sm.body_setup->collision_trace_flag));
  count(g.box_elems.size());
  for (const auto& e : g.box_elems) {
    vec(e.center);
    vec({e.x, e.y, e.z});
  }
  count(g.sphere_elems.size() + g.sphyl_elems.size());
  count(g.convex_elems.size());
  for (const auto& e : g.convex_elems) {
    count(e.vertices.size());
    for (const auto& p : e.vertices) vec(p);
  }
  return corvane::sha256_hex(b);
}

TEST_F(ImportTest, AGlbImportsToTheSameMeshAsBefore) {
  // Digests of what the import made of these files (since glTF's Y and Z swap places on the way in);
  // a faster reader must leave them alone. The large grid passes the triangle limit of the automatic
  // collision, so it gets one hull where the small one gets fitted pieces.
  const struct {
    int n;
    std::size_t hulls;
    const char* digest;
  } cases[] = {
      {40, 8, "f9f0e2700b87e009c669c1953d3e796723508ef59f137f062c57a84295570d08"},
      {320, 1, "074d14421f1783913374c7f94b2a5be6739e7003ca111e2cc466b01c9d37ab89"},
  };
  for (const auto& c : cases) {
    const std::string f = (blender_dir / ("wavy" + std::to_string(c.n) + ".glb")).string();
    std::ofstream(f, std::ios::binary) << wavy_glb(c.n);
    Ref<StaticMesh> sm = _import_file(f, "Wavy");
    EXPECT_EQ(sm->get_num_triangles(0), 2 * c.n * c.n + 12);
    EXPECT_EQ(sm->lods[0].normals.size(), sm->lods[0].positions.size());
    EXPECT_EQ(sm->lods[0].uvs.size(), sm->lods[0].positions.size());
    EXPECT_EQ(sm->body_setup->agg_geom.convex_elems.size(), c.hulls);
    EXPECT_EQ(mesh_digest(*sm), c.digest) << c.n;
  }
}

TEST_F(ImportTest, ManyNodesShowingOneMeshAreHeldToTheCornerLimitOfTheWholeFile) {
  // A 4 MiB index list shown by 25 nodes expands to more corners than a file may have, although
  // each node alone stays below the limit: the file is refused, not read out 25 times.
  const std::size_t corners = std::size_t{1} << 22;
  std::string bin(12, '\0');
  bin += std::string(corners, '\0');
  nlohmann::json nodes = nlohmann::json::array(), roots = nlohmann::json::array();
  for (int i = 0; i < 25; ++i) {
    nodes.push_back({{"mesh", 0}});
    roots.push_back(i);
  }
  const nlohmann::json doc = {
      {"asset", {{"version", "2.0"}}},
      {"scenes", {{{"nodes", roots}}}},
      {"nodes", nodes},
      {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
      {"accessors", {{{"bufferView", 0}, {"componentType", 5126}, {"count", 1}, {"type", "VEC3"}},
                     {{"bufferView", 1}, {"componentType", 5121}, {"count", corners}, {"type", "SCALAR"}}}},
      {"bufferViews", {{{"buffer", 0}, {"byteLength", 12}}, {{"buffer", 0}, {"byteOffset", 12}, {"byteLength", corners}}}},
      {"buffers", {{{"byteLength", bin.size()}}}},
  };
  const std::string f = (blender_dir / "fan.glb").string();
  std::ofstream(f, std::ios::binary) << glb_bytes(doc.dump(), bin);
  try {
    _import_file(f, "Fan");
    ADD_FAILURE() << "imported";
  } catch (const corvane::Error& e) {
    EXPECT_NE(std::string(e.what()).find("triangle corners"), std::string::npos) << e.what();
  }
}

// A file swapped for something else right after it was opened and checked (a link to a file
// outside, a pipe, a file past every cap) is never what an import reads: Blender's mesh file, and
// the buffer and picture its ".gltf" names, are imported as they were when opened.
TEST_F(ImportTest, AFileSwappedAfterItsOpenIsNeverTheOneImported) {
  const fs::path corpus = fs::path(CORVANE_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
  const fs::path quad = blender_dir / "quad";
  fs::create_directories(quad);
  auto put = [](const fs::path& to, const std::string& bytes) {
    fs::remove(to);
    std::ofstream(to, std::ios::binary) << bytes;
  };
  // Other files outside the exchange folder: a larger mesh, a buffer of zeros, a larger picture.
  put(tmp / "outside.glb", wavy_glb(4));
  put(tmp / "outside.bin", std::string(142, '\0'));
  put(tmp / "outside.png", png_of(3, 3));
  auto fresh = [&] {
    put(blender_dir / "tri.glb", triangle_glb());
    for (const char* f : {"quad.gltf", "quad.bin", "quad_color.png"}) put(quad / f, bytes_of(corpus / f));
  };
  Client& c = link();
  int req = 0;
  // The asset "mesh" answers with, after the swap (if any) that `hook` sets up.
  auto mesh = [&](const fs::path& file) -> Ref<StaticMesh> {
    c.send(Json{{"t", "mesh"}, {"file", file.string()}, {"name", "Swapped"}, {"req", ++req}});
    frame();
    for (const Json& m : c.drain())
      if (m["t"] == "mesh_done") {
        EXPECT_FALSE(m.contains("error")) << m;
        return m.contains("asset") ? unreal::load_asset(m["asset"].get<std::string>()).cast<StaticMesh>() : Ref<StaticMesh>();
      }
    ADD_FAILURE() << "no answer";
    return {};
  };
  auto tile_of = [](const Ref<StaticMesh>& sm) {
    const std::string p = sm->get_path_name();
    return unreal::load_asset(p.substr(0, p.find("/StaticMeshes/")) + "/Textures/TileColor.TileColor").cast<unreal::Texture2D>();
  };
  fresh();
  const Ref<StaticMesh> before = mesh(quad / "quad.gltf");
  ASSERT_FALSE(before.expired());
  const unreal::Box bounds = before->bounds;

  const struct {
    fs::path swapped, sent;
    const char* outside;
  } rows[] = {
      {blender_dir / "tri.glb", blender_dir / "tri.glb", "outside.glb"},
      {quad / "quad.bin", quad / "quad.gltf", "outside.bin"},
      {quad / "quad_color.png", quad / "quad.gltf", "outside.png"},
  };
  for (const auto& row : rows)
    for (const Swap& swap : swaps_to(tmp / row.outside)) {
      SCOPED_TRACE(row.swapped.filename().string() + ", " + swap.what);
      fresh();
      swap_after_open(row.swapped, row.swapped.filename().string(), swap);
      const Ref<StaticMesh> sm = mesh(row.sent);
      EXPECT_TRUE(swapped(row.swapped));
      ASSERT_FALSE(sm.expired());
      if (row.sent.extension() == ".glb") {
        EXPECT_EQ(sm->get_num_triangles(0), 1);
        continue;
      }
      EXPECT_EQ(sm->get_num_triangles(0), 2);
      EXPECT_EQ(sm->bounds.min, bounds.min);
      EXPECT_EQ(sm->bounds.max, bounds.max);
      ASSERT_FALSE(tile_of(sm).expired());
      EXPECT_EQ(tile_of(sm)->width, 2);
    }
}

TEST_F(ImportTest, TheImportCopyIsNeverWrittenThroughALink) {
  // Something in the import copy's place that links elsewhere is removed; what it points at keeps
  // its bytes.
  const std::string f = blender_file("linked.glb");
  const fs::path victim = tmp / "victim.txt";
  std::ofstream(victim) << "keep";
  fs::create_directories(fs::path(cache_dir()) / "import");
  const fs::path copy = fs::path(cache_dir()) / "import" / "Linked.glb";
  fs::create_symlink(victim, copy);
  Ref<StaticMesh> sm = _import_file(f, "Linked");
  EXPECT_GT(sm->get_num_triangles(0), 0);
  EXPECT_FALSE(fs::is_symlink(copy));
  EXPECT_EQ(fs::file_size(copy), fs::file_size(f));
  std::ifstream in(victim);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep");

  // A folder of the copy that links elsewhere: the file a ".gltf" names in it is not written there.
  const fs::path corpus = fs::path(CORVANE_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
  fs::create_directories(blender_dir / "quad" / "tex");
  fs::copy_file(corpus / "quad.bin", blender_dir / "quad" / "quad.bin");
  fs::copy_file(corpus / "quad_color.png", blender_dir / "quad" / "tex" / "quad_color.png");
  std::ifstream g(corpus / "quad.gltf");
  std::string text((std::istreambuf_iterator<char>(g)), {});
  text.replace(text.find("\"quad_color.png\""), 16, "\"tex/quad_color.png\"");
  std::ofstream(blender_dir / "quad" / "quad.gltf") << text;
  const fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, fs::path(cache_dir()) / "import" / "tex");
  try {
    _import_file((blender_dir / "quad" / "quad.gltf").string(), "Quad");
    ADD_FAILURE() << "imported through a linked folder";
  } catch (const corvane::Error& e) {
    EXPECT_NE(std::string(e.what()).find("leads out of the import folder"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // The same folder swapped for that link after the copy opened it: the picture is written into the
  // folder it opened, and nothing lands elsewhere.
  fs::remove(fs::path(cache_dir()) / "import" / "tex");
  exchange_file_hook = [&](ExchangeStep s, const std::string& rel) {
    if (s != ExchangeStep::writing || rel != "tex/quad_color.png") return;
    fs::rename(fs::path(cache_dir()) / "import" / "tex", fs::path(cache_dir()) / "import" / "tex_before");
    fs::create_directory_symlink(elsewhere, fs::path(cache_dir()) / "import" / "tex");
  };
  try {
    _import_file((blender_dir / "quad" / "quad.gltf").string(), "Quad");
  } catch (const corvane::Error&) {
    // the importer, reading the copy by name, may refuse the linked folder: the point is what it wrote
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(bytes_of(fs::path(cache_dir()) / "import" / "tex_before" / "quad_color.png"), bytes_of(corpus / "quad_color.png"));
}

// An import copy is read where it was made: whatever the other side renames into the exchange
// folder once the copy is there ("import" swapped for a link to a folder outside holding a planted
// file or a pipe, or the copy itself replaced by a link or a pipe), each road that imports a mesh
// file imports Blender's own file, or refuses with the reason; nothing outside is read, nothing waits.
TEST_F(ImportTest, AnImportCopyIsReadWhereItWasMadeWhateverIsSwappedIn) {
  const fs::path corpus = fs::path(CORVANE_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
  const fs::path ref = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-3.4-files";
  const fs::path quad = blender_dir / "quad";
  fs::create_directories(quad);
  for (const char* f : {"quad.gltf", "quad.bin", "quad_color.png"}) fs::copy_file(corpus / f, quad / f);
  std::ofstream(blender_dir / "tri.glb", std::ios::binary) << triangle_glb();
  const std::string box_fbx = blender_file("box.fbx");
  // What is planted outside, by the copy's extension: other meshes, a buffer of zeros, another picture.
  auto plant = [&](const std::string& ext) {
    return ext == ".glb"    ? wavy_glb(4)
           : ext == ".fbx"  ? bytes_of(ref / "crate.fbx")
           : ext == ".gltf" ? bytes_of(corpus / "quad.gltf")
           : ext == ".bin"  ? std::string(142, '\0')
           : ext == ".png"  ? png_of(3, 3)
                            : std::string("planted");
  };
  Client& c = link();
  c.send(Json{{"t", "synced"}});
  frame();
  c.drain();
  const Json xf = Json::array({0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0});
  int req = 0;
  // The request's answers, and the mesh it made (none when it failed).
  auto send = [&](const Json& m) -> std::pair<std::vector<Json>, Ref<StaticMesh>> {
    c.send(m);
    frame();
    const std::vector<Json> msgs = c.drain();
    for (const Json& a : msgs) {
      if (a.contains("error") || a["t"] == "error") continue;
      const Json* asset = a.contains("asset") ? &a["asset"] : a.contains("actor") ? &a["actor"]["asset"] : nullptr;
      if (asset && asset->is_string()) return {msgs, unreal::load_asset(asset->get<std::string>()).cast<StaticMesh>()};
    }
    return {msgs, {}};
  };
  const struct Road {
    const char* what;
    std::function<Json()> message;
    const char* main_ext;  // the copy the importer is handed
  } roads[] = {
      {"mesh, a GLB", [&] { return Json{{"t", "mesh"}, {"file", (blender_dir / "tri.glb").string()}, {"name", "Tri"}, {"req", ++req}}; }, ".glb"},
      {"mesh, an FBX", [&] { return Json{{"t", "mesh"}, {"file", box_fbx}, {"name", "Box"}, {"req", ++req}}; }, ".fbx"},
      {"mesh, a .gltf with its buffer and picture",
       [&] { return Json{{"t", "mesh"}, {"file", (quad / "quad.gltf").string()}, {"name", "Quad"}, {"req", ++req}}; }, ".gltf"},
      {"spawn", [&] { return Json{{"t", "spawn"}, {"tmp", ++req}, {"file", (blender_dir / "tri.glb").string()}, {"label", "Tri"}, {"xf", xf}}; }, ".glb"},
      {"inst_src", [&] { return Json{{"t", "inst_src"}, {"file", box_fbx}, {"name", "Box"}, {"req", ++req}}; }, ".fbx"},
  };
  for (const Road& road : roads) {
    // What the road makes of Blender's file when nothing is swapped.
    const auto [plain_msgs, plain] = send(road.message());
    ASSERT_FALSE(plain.expired()) << road.what << ": " << Json(plain_msgs).dump();
    const int triangles = plain->get_num_triangles(0);
    const unreal::Box bounds = plain->bounds;
    for (const CopySwap& swap : COPY_SWAPS) {
      SCOPED_TRACE(std::string(road.what) + ", " + swap.what);
      const auto met = swap_after_copy(tmp / "outside", swap, plant, [&](const std::string& rel) {
        return swap.whole_folder || rel.ends_with(road.main_ext);
      });
      const auto [msgs, sm] = send(road.message());
      unswap_import();
      EXPECT_GE(*met, 1);
      for (const Json& m : msgs) {
        const std::string text = corvane::encode(m);
        EXPECT_EQ(text.find("/proc/"), std::string::npos) << text;
        EXPECT_EQ(text.find(cache_dir() + "/import"), std::string::npos) << text;
      }
      if (swap.whole_folder) {
        ASSERT_FALSE(sm.expired()) << Json(msgs).dump();
        EXPECT_EQ(sm->get_num_triangles(0), triangles);
        EXPECT_EQ(sm->bounds.min, bounds.min);
        EXPECT_EQ(sm->bounds.max, bounds.max);
        continue;
      }
      // The copy replaced: refused, saying why.
      EXPECT_TRUE(sm.expired()) << Json(msgs).dump();
      const std::string text = Json(msgs).dump();
      EXPECT_NE(text.find(swap.pipe ? "not a regular file" : "it is a link"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace link_test
