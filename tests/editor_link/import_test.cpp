// Mesh files from Blender imported as the link's own meshes: folders, the import copy, the choice
// of the mesh, materials, collision, revisions; refused and broken files; Blender's own files.
#include <sys/stat.h>

#include <fstream>

#include "assets_fixture.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/import.hpp"
#include "headless/fbx_export.hpp"
#include "headless/gltf_export.hpp"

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

TEST_F(ImportTest, BlendersOwnFilesImport) {
  const fs::path crate = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-3.4-files";
  fs::copy_file(crate / "crate.fbx", blender_dir / "crate.fbx");
  Ref<StaticMesh> sm = _import_file((blender_dir / "crate.fbx").string(), "Crate");
  EXPECT_EQ(sm->get_path_name(), "/Game/Tremsel/Crate/Crate.Crate");
  const unreal::Vector size = sm->bounds.max - sm->bounds.min;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(size[i], 200.0, 1e-3) << i;  // a 2 m cube, in centimetres
  ASSERT_EQ(sm->static_materials.size(), 1u);
  EXPECT_EQ(sm->static_materials[0].material_interface->get_name(), "Crate_Mat");

  // A rigged file holds no static mesh: its skinned body becomes a skeletal mesh (rig tests).
  fs::copy_file(crate / "bot_two_anims.glb", blender_dir / "bot.glb");
  EXPECT_THROW(_import_file((blender_dir / "bot.glb").string(), "Bot"), corvane::Error);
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
  try {
    _import_file(empty, "Empty");
    ADD_FAILURE();
  } catch (const corvane::Error& e) {
    EXPECT_STREQ(e.what(), "import produced no static mesh (['/Game/Tremsel/Empty/Materials/Body.Body'])");
  }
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

}  // namespace
}  // namespace link_test
