// "mesh" and "set_mesh" from a Blender over loopback (import, in-place overwrite with its backup,
// refusals), and meshes edited or reimported on the editor side announced again.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "assets_fixture.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/edit_detect.hpp"
#include "editor_link/assets/mesh_msgs.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "headless/gltf_export.hpp"
#include "headless/held_files.hpp"
#include "headless/import_task.hpp"
#include "headless/materials.hpp"
#include "headless/png_write.hpp"
#include "headless/textures.hpp"
#include "headless/reimport.hpp"
#include "headless/world.hpp"

namespace link_test {
namespace {

namespace fs = std::filesystem;
using unreal::Ref;
using unreal::StaticMesh;

class MeshMsgTest : public AssetsTest {
 protected:
  // A box of half size `half` as Blender would write it into the exchange folder.
  std::string blender_box(const std::string& file_name, unreal::Vector half) {
    auto src = box_mesh("/Game/Scratch/Src", half, {"Body"});
    const fs::path dir = fs::path(cache_dir()) / "blender";
    fs::create_directories(dir);
    const std::string f = (dir / file_name).string();
    EXPECT_TRUE(unreal::GLTFExporter::export_to_gltf(src, f, unreal::GLTFExportOptions(), {}));
    ed.delete_asset("/Game/Scratch/Src.Src");
    return f;
  }
  // A saved project mesh with two LODs and a material in its one slot.
  Ref<StaticMesh> project_crate() {
    auto sm = box_mesh("/Game/Props/Crate", {50, 50, 50}, {"Body"});
    sm->lods.push_back(unreal::box_lod({0, 0, 25}, {25, 25, 25}));
    sm->static_materials[0].material_interface = ed.create_asset<unreal::Material>("/Game/Props/M_Wood");
    EXPECT_TRUE(unreal::EditorAssetLibrary::save_loaded_asset(sm, false));
    return sm;
  }
  std::vector<Json> of_type(const std::vector<Json>& msgs, const std::string& t) {
    std::vector<Json> out;
    for (const auto& m : msgs)
      if (m["t"] == t) out.push_back(m);
    return out;
  }
  std::size_t count_lines_starting(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& l : infos()) n += l.rfind("[Tremsel] " + prefix, 0) == 0;
    return n;
  }
};

TEST_F(MeshMsgTest, ImportPointsListedActorsAtTheNewMeshInOneUndoStep) {
  Client& c = link();
  const std::string f = blender_box("rock.glb", {30, 30, 30});
  auto other = box_mesh("/Game/Props/Old");
  auto a = _eas().spawn_actor_from_object(other, {0, 0, 0});
  const std::string aid = a->get_path_name();
  _remember(aid, a, Json{{"id", aid}, {"asset", other->get_path_name()}});
  const std::size_t undo_before = ed.transactions.undo_count();

  c.send(Json{{"t", "mesh"}, {"file", f}, {"name", "Rock"}, {"ids", {aid, "/Game/Maps/Yard.Yard:Gone"}}, {"req", 7}});
  frame();
  auto msgs = c.drain();
  const auto assets = of_type(msgs, "assets"), done = of_type(msgs, "mesh_done");
  ASSERT_EQ(assets.size(), 1u);
  ASSERT_EQ(done.size(), 1u);
  const std::string p = "/Game/Tremsel/Rock/StaticMeshes/Rock.Rock";
  EXPECT_EQ(corvane::encode(done[0]),
            corvane::encode(Json{{"t", "mesh_done"}, {"req", 7}, {"asset", p}, {"ids", {aid, "/Game/Maps/Yard.Yard:Gone"}}}));
  EXPECT_EQ(assets[0]["items"][0]["path"], p);
  auto pos = [&](const char* t) { return std::find_if(msgs.begin(), msgs.end(), [&](const Json& m) { return m["t"] == t; }); };
  EXPECT_LT(pos("assets"), pos("mesh_done"));
  EXPECT_EQ(a.cast<unreal::StaticMeshActor>()->static_mesh_component()->static_mesh->get_path_name(), p);
  EXPECT_TRUE(_known_holds(state().known[aid].rec, "asset", p));
  ASSERT_EQ(ed.transactions.undo_count(), undo_before + 1);
  EXPECT_EQ(ed.transactions.undo_descriptions().back(), "Ostrel: mesh Rock");
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_TRUE(a.cast<unreal::StaticMeshActor>()->static_mesh_component()->static_mesh == other);

  // No name: the mesh is called "Mesh" and the undo label has an empty name; `overwrite` without an
  // asset is an import too.
  c.send(Json{{"t", "mesh"}, {"file", f}, {"overwrite", true}, {"asset", ""}, {"ids", Json::array({aid})}});
  auto d2 = await("mesh_done");
  ASSERT_TRUE(d2);
  EXPECT_EQ((*d2)["asset"], "/Game/Tremsel/Mesh/StaticMeshes/Mesh.Mesh");
  EXPECT_FALSE(d2->contains("overwrite"));
  ASSERT_EQ(ed.transactions.undo_count(), undo_before + 1);
  EXPECT_EQ(ed.transactions.undo_descriptions().back(), "Ostrel: mesh ");
}

TEST_F(MeshMsgTest, OverwriteKeepsABackupAndLod1AndIsNoUndoStep) {
  Client& c = link();
  auto crate = project_crate();
  const std::string p = crate->get_path_name();
  const auto wood = crate->static_materials[0].material_interface;
  const Json key_before = _asset_entry(p)["key"];
  const std::size_t undo_before = ed.transactions.undo_count();
  const std::string f = blender_box("crate.glb", {80, 20, 10});

  c.send(Json{{"t", "mesh"}, {"file", f}, {"asset", p}, {"overwrite", true}, {"ids", Json::array({"x"})}, {"req", "r1"}});
  frame();
  auto msgs = c.drain();
  const auto assets = of_type(msgs, "assets"), done = of_type(msgs, "mesh_done");
  ASSERT_EQ(done.size(), 1u) << corvane::encode(Json(msgs));
  EXPECT_EQ(corvane::encode(done[0]), corvane::encode(Json{{"t", "mesh_done"}, {"req", "r1"}, {"asset", p},
                                                            {"ids", Json::array({"x"})}, {"overwrite", true}}));
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_NE(assets[0]["items"][0]["key"], key_before);

  // LOD 0 is Blender's box; LOD 1 and the slot stay; the target is left unsaved; no undo step.
  EXPECT_NEAR(crate->bounds.max.x, 80, 1e-3);
  EXPECT_NEAR(crate->bounds.max.y, 20, 1e-3);
  ASSERT_EQ(crate->get_num_lods(), 2);
  EXPECT_NEAR(crate->lods[1].bounds().max.x, 25, 1e-9);
  ASSERT_EQ(crate->static_materials.size(), 1u);
  EXPECT_TRUE(crate->static_materials[0].material_interface == wood);
  EXPECT_TRUE(crate->dirty);
  EXPECT_EQ(ed.transactions.undo_count(), undo_before);

  // The backup is saved and holds the old geometry and both LODs.
  const auto backups = unreal::EditorAssetLibrary::list_assets(BACKUPS_FOLDER);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].rfind("/Game/Tremsel/_Backups/Crate_", 0), 0u) << backups[0];
  auto bk = unreal::load_asset(backups[0]).cast<StaticMesh>();
  EXPECT_NEAR(bk->bounds.max.x, 50, 1e-9);
  EXPECT_EQ(bk->get_num_lods(), 2);
  EXPECT_FALSE(bk->dirty);
  EXPECT_TRUE(fs::exists(unreal::package_file_of(backups[0])));
  EXPECT_EQ(count_lines_starting("backed up " + p + " -> /Game/Tremsel/_Backups/Crate_"), 1u);
  EXPECT_EQ(infos().back(),
            "[Tremsel] overwrote " + p + " from Blender (unsaved - save it to keep, or reload it to drop the change)");
  const std::string edit = state().edit_tmp.at(p);
  EXPECT_EQ(edit, "/Game/Tremsel/EditTemp_Crate/StaticMeshes/EditTemp_Crate.EditTemp_Crate");

  // A second overwrite reuses the backup and the edit mesh.
  const std::string f2 = blender_box("crate2.glb", {10, 10, 90});
  c.send(Json{{"t", "mesh"}, {"file", f2}, {"asset", p}, {"overwrite", true}});
  ASSERT_TRUE(await("mesh_done"));
  EXPECT_NEAR(crate->bounds.max.z, 180, 1e-3);
  EXPECT_EQ(unreal::EditorAssetLibrary::list_assets(BACKUPS_FOLDER).size(), 1u);
  EXPECT_EQ(count_lines_starting("backed up "), 1u);
  EXPECT_EQ(state().edit_tmp.at(p), edit);
  EXPECT_FALSE(unreal::EditorAssetLibrary::does_directory_exist("/Game/Tremsel/EditTemp_Crate_2"));

  // The backup deleted by the artist: the next overwrite makes a new one.
  ed.delete_asset(backups[0]);
  clk.advance(5);
  c.send(Json{{"t", "mesh"}, {"file", f}, {"asset", p}, {"overwrite", true}});
  ASSERT_TRUE(await("mesh_done"));
  EXPECT_EQ(unreal::EditorAssetLibrary::list_assets(BACKUPS_FOLDER).size(), 1u);
  EXPECT_EQ(count_lines_starting("backed up "), 2u);
}

TEST_F(MeshMsgTest, RefusedOverwritesChangeNothingAndAreAnsweredWithTheirError) {
  Client& c = link();
  const std::string f = blender_box("crate.glb", {80, 20, 10});
  auto engine = box_mesh("/Engine/BasicShapes/Cube");
  ed.create_asset<unreal::Material>("/Game/Props/M_Stone");
  auto crate = project_crate();
  struct Case {
    std::string asset;
    const char* fault;
    std::string error;
    bool disk_full = false;  // the backup's package meets a full disk
    bool saved = false;      // refused after the edit mesh and the backup were saved
  };
  const std::string cp = crate->get_path_name();
  const Case cases[] = {
      {"/Game/Props/M_Stone.M_Stone", nullptr, "not a static mesh: /Game/Props/M_Stone.M_Stone"},
      {"/Engine/BasicShapes/Cube.Cube", nullptr, "not a project asset: /Engine/BasicShapes/Cube.Cube"},
      {cp, "EditorAssetLibrary.duplicate_asset", "could not back up " + cp + " - not overwritten"},
      {cp, nullptr, "could not write /Game/Tremsel/_Backups/Crate_", true},
      {cp, "StaticMeshEditorSubsystem.set_lod_from_static_mesh", "could not replace LOD 0 of " + cp, false, true},
  };
  struct Unfault {
    ~Unfault() { unreal::set_file_fault({}); }
  } unfault;
  const std::string served_before = served_mesh(cp);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.error);
    const Kept before = kept();
    if (k.fault) ed.faults.set(k.fault);
    unreal::set_file_fault([&](std::string_view op, const std::string& path) {
      return k.disk_full && op == "write" && path.find("/_Backups/") != std::string::npos
                 ? std::make_error_code(std::errc::no_space_on_device)
                 : std::error_code();
    });
    c.send(Json{{"t", "mesh"}, {"file", f}, {"asset", k.asset}, {"overwrite", true}, {"req", 3}});
    frame();
    auto msgs = c.drain();
    if (k.fault) ed.faults.set(k.fault, false);
    unreal::set_file_fault({});
    const auto done = of_type(msgs, "mesh_done"), err = of_type(msgs, "error");
    ASSERT_EQ(done.size(), 1u) << k.asset;
    const std::string error = done[0].value("error", "");
    EXPECT_EQ(error.rfind(k.error, 0), 0u) << error;
    if (k.disk_full) {
      EXPECT_TRUE(error.ends_with(": the disk is full")) << error;
    }
    EXPECT_EQ(corvane::encode(done[0]), corvane::encode(Json{{"t", "mesh_done"}, {"req", 3}, {"error", error},
                                                              {"ids", Json::array()}}));
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0]["msg"], "mesh: " + error);
    EXPECT_TRUE(of_type(msgs, "assets").empty());
    // Nothing changed, and the target still counts for the edit detection.
    EXPECT_FALSE(state().ours.count(k.asset)) << k.asset;
    EXPECT_FALSE(state().asset_rev && state().asset_rev->count(k.asset)) << k.asset;
    // Refused before its LOD was replaced, an overwrite leaves neither an edit mesh nor a backup,
    // in memory or on disk, and Blender is served the target as before.
    if (!k.saved) {
      expect_kept(before);
      EXPECT_FALSE(state().backed_up.count(cp));
      EXPECT_FALSE(state().edit_tmp.count(cp));
      EXPECT_EQ(served_mesh(cp), served_before);
    }
  }
  EXPECT_NEAR(engine->bounds.max.x, 50, 1e-9);
  EXPECT_NEAR(crate->bounds.max.x, 50, 1e-9);
  EXPECT_FALSE(crate->dirty);
  // Only the failed replacement got as far as keeping its edit mesh (the link's own, the target
  // untouched) and its backup, which stays recorded.
  EXPECT_EQ(count_lines_starting("imported "), 1u);
  EXPECT_TRUE(state().backed_up.count(cp));
}

// Files Blender writes that make no mesh (an export of the wrong selection: only an empty, a camera
// or a light; a mesh whose polygons cover nothing; a rigged mesh) are refused with the first
// import's error whichever way they come: a first import, a re-import over one of the link's meshes
// (by "mesh", "inst_src"), a spawn, an in-place overwrite, and one after an earlier overwrite whose
// edit mesh still holds that overwrite's geometry. The meshes, the backups and the packages stay as
// they were: a rigged FBX over one of the link's FBX meshes, whose skeletal mesh took that mesh's
// place, gives it back.
TEST_F(MeshMsgTest, AFileThatMakesNoMeshIsRefusedEveryWayAndChangesNothing) {
  Client& c = link();
  c.send(Json{{"t", "synced"}});  // spawns wait for it
  frame();
  c.drain();
  const fs::path data = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-4.5-files";
  const fs::path dir = fs::path(cache_dir()) / "blender";
  fs::create_directories(dir);
  auto blender_file = [&](const std::string& name) {
    fs::copy_file(data / name, dir / name, fs::copy_options::overwrite_existing);
    return (dir / name).string();
  };
  // The link's own meshes, one from each road, that re-imports follow.
  std::map<std::string, std::string> own;  // extension -> mesh
  for (const std::string ext : {".fbx", ".glb"}) {
    c.send(Json{{"t", "mesh"}, {"file", blender_file("two_materials" + ext)}, {"name", "Box" + ext.substr(1)}});
    const auto done = await("mesh_done");
    ASSERT_TRUE(done && done->contains("asset")) << (done ? done->dump() : "no answer");
    own[ext] = (*done)["asset"];
  }
  // Two project meshes: one never overwritten, one overwritten by a tall box and then reloaded (its
  // edit mesh holds the tall box still).
  auto crate = project_crate();
  auto barrel = box_mesh("/Game/Props/Barrel", {100, 100, 100}, {"Body"});
  ASSERT_TRUE(unreal::EditorAssetLibrary::save_loaded_asset(barrel, false));
  const auto barrel_lods = barrel->lods;
  const unreal::Box barrel_bounds = barrel->bounds;
  c.send(Json{{"t", "mesh"}, {"file", blender_box("tall.glb", {100, 100, 300})}, {"asset", barrel->get_path_name()}, {"overwrite", true}});
  ASSERT_TRUE(await("mesh_done"));
  ASSERT_NEAR(barrel->bounds.max.z, 600, 1e-3);
  barrel->lods = barrel_lods;
  barrel->bounds = barrel_bounds;
  barrel->dirty = false;

  std::vector<Ref<StaticMesh>> meshes{crate, barrel};
  for (const auto& [ext, p] : own) meshes.push_back(unreal::load_asset(p).cast<StaticMesh>());
  auto geometry = [&] {
    std::vector<std::pair<std::vector<unreal::Vector>, std::vector<std::uint32_t>>> out;
    for (const auto& sm : meshes)
      for (const auto& lod : sm->lods) {
        std::vector<std::uint32_t> indices;
        for (const auto& sec : lod.sections) indices.insert(indices.end(), sec.indices.begin(), sec.indices.end());
        out.emplace_back(lod.positions, indices);
      }
    return out;
  };

  const Json xf = Json::array({0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0});
  for (const char* file : {"only_empty.fbx", "only_empty.glb", "only_camera.fbx", "only_camera.glb", "only_light.fbx",
                           "only_light.glb", "no_triangles.fbx", "rig_bend.fbx"}) {
    const std::string f = blender_file(file), ext = fs::path(f).extension().string();
    // What the file made, which it names: nothing, or the rig's assets.
    const std::string made = std::string(file) == "rig_bend.fbx" ? "['" : "[]";
    const struct {
      const char* way;
      Json msg;
      const char* answer;  // its type, and the member that holds the error
      const char* member;
    } ways[] = {
        {"first import", {{"t", "mesh"}, {"file", f}, {"name", "Nothing"}, {"ids", Json::array()}}, "mesh_done", "error"},
        {"re-import", {{"t", "mesh"}, {"file", f}, {"asset", own[ext]}, {"ids", Json::array()}}, "mesh_done", "error"},
        {"instance source re-import", {{"t", "inst_src"}, {"file", f}, {"asset", own[ext]}}, "inst_src_done", "error"},
        {"spawn", {{"t", "spawn"}, {"tmp", 1}, {"file", f}, {"label", "Nothing"}, {"xf", xf}}, "spawn_failed", "msg"},
        {"overwrite", {{"t", "mesh"}, {"file", f}, {"asset", crate->get_path_name()}, {"overwrite", true}}, "mesh_done", "error"},
        {"overwrite after an overwrite", {{"t", "mesh"}, {"file", f}, {"asset", barrel->get_path_name()}, {"overwrite", true}},
         "mesh_done", "error"},
    };
    for (const auto& w : ways) {
      SCOPED_TRACE(std::string(file) + ", " + w.way);
      const auto shapes = geometry();
      const Kept before = kept();
      const auto backed_up = state().backed_up;
      const auto edit_tmp = state().edit_tmp;
      const std::size_t actors = ed.editor_world()->actor_count();
      const auto assets = ed.asset_paths();
      c.send(w.msg);
      const auto got = await(w.answer);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->value(w.member, "").rfind("import produced no static mesh (" + made, 0), 0u) << got->dump();
      EXPECT_EQ(ed.asset_paths(), assets);
      EXPECT_FALSE(got->contains("asset")) << got->dump();
      EXPECT_TRUE(geometry() == shapes);
      expect_kept(before);
      EXPECT_EQ(state().backed_up, backed_up);
      EXPECT_EQ(state().edit_tmp, edit_tmp);
      EXPECT_EQ(ed.editor_world()->actor_count(), actors);
      EXPECT_FALSE(crate->dirty || barrel->dirty);
    }
  }
  EXPECT_TRUE(unreal::EditorAssetLibrary::list_assets(BACKUPS_FOLDER).size() == 1);  // the barrel's
}

// A GLB of a material "Skin" and, when `picture`, its base colour a `side` x `side` picture "skin" of
// grey `grey`; with a mesh of the material drawn as triangles (`mode` 4), as lines (1), or none (-1).
std::string skin_glb(bool picture, std::uint32_t side, std::uint8_t grey, int mode) {
  std::string bin(44, '\0');
  const float pos[9] = {0, 0, 0, 100, 0, 0, 0, 100, 0};
  const std::uint16_t idx[3] = {0, 1, 2};
  std::memcpy(bin.data(), pos, 36);
  std::memcpy(bin.data() + 36, idx, 6);
  const std::vector<std::uint8_t> px(std::size_t{side} * side * 4, grey);
  const std::vector<std::uint8_t> png = unreal::encode_png(side, side, 4, 8, px.data());
  bin.append(png.begin(), png.end());
  Json doc{{"asset", {{"version", "2.0"}}},
           {"materials", Json::array({Json{{"name", "Skin"}}})},
           {"accessors", Json::array({Json{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
                                      Json{{"bufferView", 1}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}})},
           {"bufferViews", Json::array({Json{{"buffer", 0}, {"byteLength", 36}}, Json{{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 6}},
                                        Json{{"buffer", 0}, {"byteOffset", 44}, {"byteLength", png.size()}}})},
           {"buffers", Json::array({Json{{"byteLength", bin.size()}}})}};
  if (picture) {
    doc["materials"][0]["pbrMetallicRoughness"] = {{"baseColorTexture", {{"index", 0}}}};
    doc["textures"] = Json::array({Json{{"source", 0}}});
    doc["images"] = Json::array({Json{{"name", "skin"}, {"bufferView", 2}, {"mimeType", "image/png"}}});
  }
  if (mode >= 0) {
    doc["scenes"] = Json::array({Json{{"nodes", {0}}}});
    doc["nodes"] = Json::array({Json{{"mesh", 0}}});
    doc["meshes"] = Json::array(
        {Json{{"name", "Skin"}, {"primitives", Json::array({Json{{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"material", 0}, {"mode", mode}}})}}});
  }
  std::string json = corvane::encode(doc);
  while (json.size() % 4) json += ' ';
  while (bin.size() % 4) bin += '\0';
  auto u32 = [](std::size_t v) {
    const auto w = static_cast<std::uint32_t>(v);
    return std::string(reinterpret_cast<const char*>(&w), 4);
  };
  return "glTF" + u32(2) + u32(28 + json.size() + bin.size()) + u32(json.size()) + "JSON" + json + u32(bin.size()) +
         std::string("BIN\0", 4) + bin;
}

// Files refused once the importer has begun, that bring the material and picture of an earlier
// mesh's names (with a picture, without one, with a mesh of lines only), and a good file sent with
// fields that are refused, leave that material and picture as they were: in memory, on disk and as
// the editor hands them to Blender. So does a good file whose packages cannot all be saved (a write,
// or a package put in its place, failing part-way): none is new beside the old ones, and the answer
// names the package and why. A file that brings a mesh then writes each of its packages once.
TEST_F(MeshMsgTest, ARefusedFileLeavesTheMaterialAndPictureOfTheEarlierMeshAsTheyWere) {
  unreal::add_interchange_gltf_content();
  Client& c = link();
  const fs::path dir = fs::path(cache_dir()) / "blender";
  fs::create_directories(dir);
  const std::string f = (dir / "skin.glb").string();
  std::ofstream(f, std::ios::binary) << skin_glb(true, 4, 90, 4);
  const auto writes_before = ed.package_writes;
  c.send(Json{{"t", "mesh"}, {"file", f}, {"name", "Skin"}});
  const auto done = await("mesh_done");
  ASSERT_TRUE(done && done->contains("asset")) << (done ? done->dump() : "no answer");
  const std::string mesh = (*done)["asset"];
  const std::string folder = "/Game/Tremsel/Skin";
  auto tex = unreal::load_asset(folder + "/Textures/skin.skin").cast<unreal::Texture2D>();
  auto mi = unreal::load_asset(folder + "/Materials/Skin.Skin").cast<unreal::MaterialInstanceConstant>();
  ASSERT_FALSE(tex.expired() || mi.expired());
  ASSERT_EQ(mi->texture_parameter_values.size(), 1u);
  // Each package of the import written once, the texture and the material before the mesh.
  std::map<std::string, int> written;
  for (const auto& [package, n] : ed.package_writes)
    if (n != (writes_before.count(package) ? writes_before.at(package) : 0)) written[package] = n;
  EXPECT_EQ(written, (std::map<std::string, int>{{folder + "/Textures/skin", 1},
                                                  {folder + "/Materials/Skin", 1},
                                                  {folder + "/StaticMeshes/Skin", 1}}));
  for (const char* p : {"/Textures/skin.skin", "/Materials/Skin.Skin", "/StaticMeshes/Skin.Skin"})
    EXPECT_TRUE(fs::exists(unreal::package_file_of(folder + p))) << p;

  const std::string first_served = served_mat(mi->get_path_name());
  const Ref<StaticMesh> sm = unreal::load_asset(mesh).cast<StaticMesh>();
  ASSERT_FALSE(sm.expired());
  const auto lods = sm->lods;
  const auto slots = sm->static_materials;
  const auto metadata = sm->metadata;
  const std::size_t boxes = sm->body_setup->agg_geom.box_elems.size();
  const auto pixels = tex->rgba;
  const auto values = mi->texture_parameter_values;
  const auto parent = mi->parent;
  const Kept before = kept();
  c.send(Json{{"t", "synced"}});  // spawns wait for it
  const Json xf = Json::array({0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0});
  const std::string lamp = ed.editor_world()->spawn<unreal::PointLight>()->get_path_name();

  const std::string no_mesh = "import produced no static mesh (";
  const struct {
    const char* name;
    std::string bytes;
    Json slot_mats;
    std::string error;  // how the answer's error starts
    // A save failing: the step ("write", "rename") that fails on the part file of `package`.
    const char* fault = nullptr;
    std::string package = {};
    Json ids = Json::array();
    Json mesh_name = "Skin";
    // Members of a spawn of the file under the name, sent in place of the re-send: the spawn's
    // import makes a folder of its own, which a refusal must leave free.
    Json spawn = nullptr;
  } refused[] = {
      {"no mesh, a picture", skin_glb(true, 2, 200, -1), nullptr, no_mesh},
      {"no mesh, no picture", skin_glb(false, 2, 200, -1), nullptr, no_mesh},
      {"a mesh of lines only", skin_glb(true, 2, 200, 1), nullptr, no_mesh},
      // A mesh, refused for what came with it.
      {"slot materials that are no map", skin_glb(true, 2, 200, 4), Json::array({1}), "'list' object has no attribute"},
      {"ids that are no list", skin_glb(true, 2, 200, 4), nullptr, "\"ids\" must be a list", nullptr, "", 5},
      {"an id that is a list", skin_glb(true, 2, 200, 4), nullptr, "an actor id must be a text, not array", nullptr, "",
       Json::array({Json::array({"a"})})},
      {"an id that is a map", skin_glb(true, 2, 200, 4), nullptr, "an actor id must be a text, not object", nullptr, "",
       Json::array({Json{{"id", "a"}}})},
      {"an id naming an actor without a mesh component", skin_glb(true, 2, 200, 4), nullptr,
       "Failed to find property 'static_mesh_component' for attribute", nullptr, "", Json::array({lamp})},
      {"a name that is no text", skin_glb(true, 2, 200, 4), nullptr, "\"name\" must be a text", nullptr, "",
       Json::array(), 5},
      {"a spawn whose xf is a text", skin_glb(true, 2, 200, 4), nullptr, "xf must be a list of 15 numbers", nullptr, "",
       Json::array(), "Skin", Json{{"xf", "here"}}},
      {"a spawn whose tags are a number", skin_glb(true, 2, 200, 4), nullptr, "tags must be a list", nullptr, "",
       Json::array(), "Skin", Json{{"xf", xf}, {"tags", 5}}},
      // A good mesh whose saves fail after the picture's package: the disk full at the material's
      // write, the mesh's package refused its place after the picture's and the material's took theirs.
      {"a save failing at a write", skin_glb(true, 2, 200, 4), nullptr,
       "could not write " + folder + "/Materials/Skin: the disk is full", "write", folder + "/Materials/Skin.Skin"},
      {"a save failing at a swap", skin_glb(true, 2, 200, 4), nullptr,
       "could not write " + folder + "/StaticMeshes/Skin: read-only", "rename", folder + "/StaticMeshes/Skin.Skin"},
  };
  struct Unfault {
    ~Unfault() { unreal::set_file_fault({}); }
  } unfault;
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    std::ofstream(f, std::ios::binary | std::ios::trunc) << r.bytes;
    const std::string part = r.fault ? unreal::package_file_of(r.package).string() + ".part" : std::string();
    unreal::set_file_fault([&](std::string_view op, const std::string& path) {
      if (!r.fault || op != r.fault || path != part) return std::error_code();
      return std::make_error_code(op == "write" ? std::errc::no_space_on_device : std::errc::read_only_file_system);
    });
    // A collision of its own, which the import gives the new mesh before it is saved.
    const std::size_t undo_steps = ed.transactions.undo_count();
    Json msg{{"t", "mesh"}, {"file", f}, {"name", r.mesh_name}, {"asset", mesh}, {"slot_mats", r.slot_mats},
             {"coll", {{"shape", "sphere"}}}, {"ids", r.ids}};
    if (!r.spawn.is_null()) {
      msg = Json{{"t", "spawn"}, {"tmp", 1}, {"file", f}, {"name", r.mesh_name}, {"coll", {{"shape", "sphere"}}}};
      msg.update(r.spawn);
    }
    c.send(msg);
    const auto got = await(r.spawn.is_null() ? "mesh_done" : "spawn_failed");
    unreal::set_file_fault({});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(r.spawn.is_null() ? "error" : "msg", "").rfind(r.error, 0), 0u) << got->dump();
    EXPECT_EQ(ed.transactions.undo_count(), undo_steps);
    EXPECT_EQ(tex->width, 4);
    EXPECT_EQ(tex->height, 4);
    EXPECT_TRUE(tex->rgba == pixels);
    EXPECT_EQ(tex->imports, 1);
    EXPECT_FALSE(tex->dirty || mi->dirty);
    EXPECT_TRUE(mi->parent == parent);
    ASSERT_EQ(mi->texture_parameter_values.size(), values.size());
    EXPECT_TRUE(mi->texture_parameter_values[0].parameter_value == values[0].parameter_value);
    ASSERT_EQ(sm->lods.size(), lods.size());
    EXPECT_EQ(sm->lods[0].positions, lods[0].positions);
    EXPECT_EQ(sm->lods[0].num_triangles(), lods[0].num_triangles());
    ASSERT_EQ(sm->static_materials.size(), slots.size());
    EXPECT_TRUE(sm->static_materials[0].material_interface == slots[0].material_interface);
    EXPECT_EQ(sm->body_setup->agg_geom.box_elems.size(), boxes);
    EXPECT_TRUE(sm->body_setup->agg_geom.sphere_elems.empty());
    EXPECT_EQ(sm->metadata, metadata);
    EXPECT_FALSE(sm->dirty);
    expect_kept(before);
    EXPECT_EQ(served_mat(mi->get_path_name()), first_served);
  }
  // The refused spawns left the name's next folder free: a good spawn lands in it.
  std::ofstream(f, std::ios::binary | std::ios::trunc) << skin_glb(true, 2, 200, 4);
  c.send(Json{{"t", "spawn"}, {"tmp", 2}, {"file", f}, {"name", "Skin"}, {"xf", xf}});
  const auto spawned = await("spawned");
  ASSERT_TRUE(spawned);
  EXPECT_EQ((*spawned)["actor"].value("asset", "").rfind("/Game/Tremsel/Skin_2/", 0), 0u) << spawned->dump();
}

TEST_F(MeshMsgTest, AProjectMeshThatWasNeverSavedIsOverwrittenAllTheSame) {
  Client& c = link();
  const std::string f = blender_box("crate.glb", {80, 20, 10});
  auto unsaved = box_mesh("/Game/Props/Unsaved");
  const std::string p = unsaved->get_path_name();
  ASSERT_FALSE(fs::exists(*_package_file(p)));
  c.send(Json{{"t", "mesh"}, {"file", f}, {"asset", p}, {"overwrite", true}, {"req", 1}});
  frame();
  const auto done = of_type(c.drain(), "mesh_done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_FALSE(done[0].contains("error")) << corvane::encode(done[0]);
  EXPECT_EQ(done[0]["overwrite"], true);
  EXPECT_NEAR(unsaved->bounds.max.x, 80, 1e-3);
  EXPECT_TRUE(state().ours.count(p));
}

TEST_F(MeshMsgTest, SetMeshSetsOrClearsInOneUndoStepAndIgnoresWhatItCannotUse) {
  Client& c = link();
  auto old = box_mesh("/Game/Props/Old");
  auto next = box_mesh("/Game/Props/Next");
  ed.create_asset<unreal::Material>("/Game/Props/M_Stone");
  auto a = _eas().spawn_actor_from_object(old, {0, 0, 0});
  const std::string aid = a->get_path_name();
  _remember(aid, a, Json{{"id", aid}, {"asset", old->get_path_name()}});
  const auto comp = a.cast<unreal::StaticMeshActor>()->static_mesh_component();

  const std::size_t n0 = ed.transactions.undo_count();
  for (const Json& ignored : {Json{{"t", "set_mesh"}, {"id", "/Game/Maps/Yard.Yard:Nobody"}, {"asset", next->get_path_name()}},
                              Json{{"t", "set_mesh"}, {"id", aid}, {"asset", "/Game/Props/M_Stone.M_Stone"}},
                              Json{{"t", "set_mesh"}, {"id", aid}, {"asset", "/Game/Props/Gone.Gone"}}})
    c.send(ignored);
  frame();
  for (const auto& m : c.drain()) EXPECT_EQ(m["t"], "busy") << m;
  EXPECT_TRUE(comp->static_mesh == old);
  EXPECT_EQ(ed.transactions.undo_count(), n0);

  // An asset that is not text is refused with an error, never taken for "no asset".
  for (const Json& bad : {Json(5), Json(false), Json::array()}) {
    c.send(Json{{"t", "set_mesh"}, {"id", aid}, {"asset", bad}});
    frame();
    std::vector<std::string> errors;
    for (const auto& m : c.drain())
      if (m["t"] == "error") errors.push_back(m["msg"]);
    EXPECT_EQ(errors, std::vector<std::string>{"set_mesh: \"asset\" of a \"set_mesh\" message must be a text"}) << bad;
    EXPECT_TRUE(comp->static_mesh == old) << bad;
  }
  EXPECT_EQ(ed.transactions.undo_count(), n0);

  c.send(Json{{"t", "set_mesh"}, {"id", aid}, {"asset", next->get_path_name()}});
  frame();
  EXPECT_TRUE(comp->static_mesh == next);
  EXPECT_TRUE(_known_holds(state().known[aid].rec, "asset", next->get_path_name()));
  c.send(Json{{"t", "set_mesh"}, {"id", aid}});
  frame();
  EXPECT_TRUE(comp->static_mesh.is_none());
  EXPECT_TRUE(_known_holds(state().known[aid].rec, "asset", ""));
  EXPECT_EQ(ed.transactions.undo_descriptions().back(), "Ostrel: set mesh");
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_TRUE(comp->static_mesh == next);
  for (const auto& m : c.drain()) EXPECT_EQ(m["t"], "busy") << m;
}

TEST_F(MeshMsgTest, EditsInTheEditorAreAnnouncedOnceWithANewKey) {
  Client& c = link();
  auto crate = project_crate();
  auto own = box_mesh("/Game/Tremsel/Rock/Rock");
  auto overwritten = box_mesh("/Game/Props/Over");
  for (const auto& m : {own, overwritten}) unreal::EditorAssetLibrary::save_loaded_asset(m, false);
  const std::string p = crate->get_path_name();
  state().ours.insert(overwritten->get_path_name());
  S& s = state();
  Json key0;
  for (const auto& m : {crate, own, overwritten}) {
    s.sent_assets.insert(m->get_path_name());
    if (m == crate) key0 = _asset_entry(p)["key"];
  }
  auto assets_over = [&](int frames) {
    std::vector<Json> got;
    for (int i = 0; i < frames; ++i) {
      frame();
      for (auto& m : c.drain(0.01))
        if (m["t"] == "assets") got.push_back(m);
    }
    return got;
  };
  EXPECT_TRUE(assets_over(10).empty());  // nothing dirty

  // A material swap: reported once, however long the package stays dirty with the same shape.
  for (const auto& m : {crate, own, overwritten}) m->set_material(0, ed.create_asset<unreal::Material>("/Game/Props/M_New"));
  auto got = assets_over(10);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0]["items"].size(), 1u);
  EXPECT_EQ(got[0]["items"][0]["path"], p);
  const Json key1 = got[0]["items"][0]["key"];
  EXPECT_NE(key1, key0);
  EXPECT_EQ(infos().back(), "[Tremsel] edited in Unreal: Crate - sent to Blender again");
  EXPECT_TRUE(assets_over(10).empty());

  // The shape changes while the package stays dirty: reported again. A change below the rounding is not.
  crate->lods[0].positions[0].x += 0.001;
  crate->set_lod0(crate->lods[0]);
  EXPECT_TRUE(assets_over(10).empty());
  crate->set_lod0(unreal::box_lod({0, 0, 60}, {60, 60, 60}));
  got = assets_over(10);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0]["items"][0]["key"], key1);

  // Saved, found clean, edited again: new again.
  unreal::EditorAssetLibrary::save_loaded_asset(crate, false);
  EXPECT_TRUE(assets_over(10).empty());
  crate->set_material(0, {});
  EXPECT_EQ(assets_over(10).size(), 1u);
}

TEST_F(MeshMsgTest, ChecksAreSpacedAndNeedAssetsAndListingFailuresAreQuiet) {
  auto crate = project_crate();
  const std::string p = crate->get_path_name();
  S& s = state();
  _dirty_meshes_tick(10.0);  // Blender has no assets: no check at all
  EXPECT_EQ(s.dirty_t, 0.0);
  s.sent_assets.insert(p);
  crate->mark_package_dirty();
  ed.faults.set("EditorLoadingAndSavingUtils.get_dirty_content_packages");
  _dirty_meshes_tick(10.0);
  EXPECT_EQ(s.dirty_t, 10.0);
  EXPECT_TRUE(s.dirty_pk.empty());
  ed.faults.clear();
  _dirty_meshes_tick(11.9);  // too soon
  EXPECT_FALSE(s.asset_rev && s.asset_rev->count(p));
  _dirty_meshes_tick(12.0);
  EXPECT_EQ((*s.asset_rev)[p], 1);
  EXPECT_EQ(infos().back(), "[Tremsel] edited in Unreal: Crate - sent to Blender again");
}

// Blender 4.5's cube with slots "Red", "Green", "Blue" whose first face is "Blue", sent by "mesh" as
// FBX and as GLB: both meshes have the slots in Blender's order and each face the material Blender
// shows. The artist overrides the "Red" slot in the editor, gives the first face "Red" in Blender and
// sends the file again over the mesh: the slots keep their order and the override stays on the
// faces that are red. The cube with "Red" in two slots brings each face its material too.
TEST_F(MeshMsgTest, BlendersSlotsArriveInTheirOrderEachFaceWithItsMaterialOnBothRoads) {
  Client& c = link();
  const fs::path data = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-4.5-files";
  const fs::path dir = fs::path(cache_dir()) / "blender";
  fs::create_directories(dir);
  // Each face's outward axis (the sum of its triangles' crosses, rounded) with its slot's name.
  auto faces = [](const Ref<StaticMesh>& sm, bool by_material) {
    std::map<std::array<long, 3>, std::string> out;
    const unreal::MeshLod& lod = sm->lods.at(0);
    for (const auto& sec : lod.sections) {
      const auto& slot = sm->static_materials.at(static_cast<std::size_t>(sec.material_index));
      const std::string name = by_material ? slot.material_interface->get_name() : slot.material_slot_name.to_string();
      for (std::size_t k = 0; k < sec.indices.size(); k += 3) {
        const unreal::Vector a = lod.positions[sec.indices[k]], n = (lod.positions[sec.indices[k + 1]] - a).cross(lod.positions[sec.indices[k + 2]] - a);
        out[{std::lround(n.x / n.length()), std::lround(n.y / n.length()), std::lround(n.z / n.length())}] = name;
      }
    }
    return out;
  };
  auto slots = [](const Ref<StaticMesh>& sm) {
    std::vector<std::string> out;
    for (const auto& slot : sm->static_materials) out.push_back(slot.material_slot_name.to_string());
    return out;
  };
  auto send = [&](Json msg) -> Ref<StaticMesh> {
    c.send(msg);
    frame();
    for (const Json& m : c.drain())
      if (m["t"] == "mesh_done") {
        EXPECT_FALSE(m.contains("error")) << corvane::encode(m);
        return unreal::load_asset(m.value("asset", "")).cast<StaticMesh>();
      }
    ADD_FAILURE() << "no answer";
    return {};
  };
  std::map<std::array<long, 3>, std::string> blender_first, blender_again, blender_shared;  // as the GLB road shows them
  for (const std::string ext : {".glb", ".fbx"}) {
    SCOPED_TRACE(ext);
    const std::string f = (dir / ("order" + ext)).string(), name = ext == ".fbx" ? "OrderF" : "OrderG";
    fs::copy_file(data / ("slot_order" + ext), f, fs::copy_options::overwrite_existing);
    const Ref<StaticMesh> sm = send(Json{{"t", "mesh"}, {"file", f}, {"name", name}, {"req", 1}});
    ASSERT_FALSE(sm.expired());
    const std::vector<std::string> first_slots = slots(sm);
    EXPECT_EQ(first_slots, (std::vector<std::string>{"Red", "Green", "Blue"}));
    const auto first = faces(sm, false);
    EXPECT_EQ(first.size(), 6u);
    if (ext == ".glb") blender_first = first;
    EXPECT_EQ(first, blender_first);

    const auto red_slot = std::find(first_slots.begin(), first_slots.end(), "Red") - first_slots.begin();
    sm->set_material(static_cast<int>(red_slot), ed.create_asset<unreal::Material>("/Game/Mat/M_Override"));
    fs::copy_file(data / ("slot_order_red_first" + ext), f, fs::copy_options::overwrite_existing);
    const Ref<StaticMesh> again =
        send(Json{{"t", "mesh"}, {"file", f}, {"name", name}, {"asset", sm->get_path_name()}, {"overwrite", true}, {"req", 2}});
    ASSERT_TRUE(again == sm);
    EXPECT_EQ(slots(sm), (std::vector<std::string>{"Red", "Green", "Blue"}));
    const auto now = faces(sm, false), shown = faces(sm, true);
    if (ext == ".glb") blender_again = now;
    EXPECT_EQ(now, blender_again);
    std::size_t red = 0;
    for (const auto& [axis, slot] : now) {
      EXPECT_EQ(shown.at(axis) == "M_Override", slot == "Red") << slot;
      red += slot == "Red";
    }
    EXPECT_EQ(red, 3u);

    const std::string g = (dir / ("shared" + ext)).string();
    fs::copy_file(data / ("shared_slot" + ext), g, fs::copy_options::overwrite_existing);
    const Ref<StaticMesh> shared = send(Json{{"t", "mesh"}, {"file", g}, {"name", name + "Shared"}, {"req", 3}});
    ASSERT_FALSE(shared.expired());
    std::map<std::string, int> count;
    const auto materials = faces(shared, true);
    for (const auto& [axis, m] : materials) ++count[m];
    EXPECT_EQ(count, (std::map<std::string, int>{{"Red", 4}, {"Blue", 2}}));
    if (ext == ".glb") blender_shared = materials;
    EXPECT_EQ(materials, blender_shared);
  }
}

// A mesh changed again at once, the package files' times held still between its two states, is
// fetched as it is the second time; fetched again unchanged, it comes from the same file, and
// exported afresh it is that file byte for byte. The slots "assign" sets on a skeletal mesh have no
// row: Blender is served no file of a skeletal mesh ("need_mesh" answers one with an error).
TEST_F(MeshMsgTest, AMeshChangedAgainAtOnceIsFetchedAsChanged) {
  link();
  const fs::path data = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-4.5-files";
  const fs::path dir = fs::path(cache_dir()) / "blender";
  fs::create_directories(dir);
  const auto held = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Blender's file sent as the mesh `name` (into `asset` when given); the path of the mesh made.
  auto send = [&](const std::string& file, const std::string& name, const std::string& asset) {
    const std::string f = (dir / file).string();
    fs::copy_file(data / file, f, fs::copy_options::overwrite_existing);
    Json m = {{"t", "mesh"}, {"file", f}, {"name", name}, {"req", 1}};
    if (!asset.empty()) m["asset"] = asset;
    blender->send(m);
    const auto done = await("mesh_done");
    hold_package_times(held);
    EXPECT_TRUE(done && done->contains("asset")) << (done ? done->dump() : "no answer");
    return done && done->contains("asset") ? (*done)["asset"].get<std::string>() : std::string();
  };
  // Two materials the link did not bring, saved before.
  const std::string wood = ed.create_asset<unreal::Material>("/Game/Props/M_ChairWood")->get_path_name();
  const std::string metal = ed.create_asset<unreal::Material>("/Game/Props/M_ChairMetal")->get_path_name();
  for (const std::string& m : {wood, metal}) ASSERT_TRUE(unreal::EditorAssetLibrary::save_asset(m));
  // "assign" of `first` and `second` to slots 0 and 1 of what `target` names.
  auto assign = [&](Json target, const std::string& first, const std::string& second) {
    target["t"] = "assign";
    target["slots"] = {{0, "", first}, {1, "", second}};
    blender->send(target);
    frame();
    hold_package_times(held);
  };
  Json actor;  // an actor's form of "assign", once its row has placed the actor
  struct Row {
    const char* what;
    std::function<std::string()> first;          // the mesh's first state; its path
    std::function<void(const std::string&)> then;  // its second
  };
  const Row rows[] = {
      {"\"assign\" swaps two slots",
       [&] {
         const std::string p = send("two_materials.glb", "K2", "");
         assign({{"asset", p}}, wood, metal);
         return p;
       },
       [&](const std::string& p) { assign({{"asset", p}}, metal, wood); }},
      {"\"assign\" on an actor swaps two slots of its mesh (asset_level)",
       [&] {
         const std::string p = send("two_materials.glb", "K2Placed", "");
         const auto a = _eas().spawn_actor_from_object(unreal::load_asset(p), {0, 0, 0});
         actor = {{"id", a->get_path_name()}, {"asset_level", true}};
         assign(actor, wood, metal);
         return p;
       },
       [&](const std::string&) { assign(actor, metal, wood); }},
      {"sent again after a restart", [&] { return send("slot_order.glb", "Order", ""); },
       [&](const std::string& p) {
         restart();
         EXPECT_EQ(send("slot_order_red_first.glb", "Order", p), p);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string path = r.first();
    ASSERT_FALSE(path.empty());
    const std::string first = served_mesh(path);
    r.then(path);
    const std::string second = served_mesh(path);
    EXPECT_NE(second, first);
    EXPECT_EQ(served_mesh(path), second);
    fs::remove_all(cache_root() / "ue");
    EXPECT_EQ(served_mesh(path), second);
  }
}

TEST_F(MeshMsgTest, AReimportedMeshGetsANewKeyAndBlenderHearsOfItOnlyWhenItHasIt) {
  Client& c = link();
  state().dirty_t = 1e9;  // the periodic check stays out of the way: only the event reports here
  const std::string f = blender_box("statue.glb", {20, 20, 20});
  auto task = std::make_shared<unreal::AssetImportTask>();
  task->filename = f;
  task->destination_path = "/Game/Props";
  task->replace_existing = task->automated = task->save = true;
  unreal::AssetToolsHelpers::get_asset_tools().import_asset_tasks({task});
  const std::string p = "/Game/Props/statue/StaticMeshes/statue.statue";
  auto sm = unreal::load_asset(p).cast<StaticMesh>();
  ASSERT_FALSE(sm.expired());

  // Blender does not have it: a new revision, nothing sent.
  ASSERT_TRUE(unreal::ReimportManager::reimport(sm));
  EXPECT_EQ((*state().asset_rev)[p], 1);
  frame();
  EXPECT_TRUE(of_type(c.drain(), "assets").empty());

  state().sent_assets.insert(p);
  const Json key = _asset_entry(p)["key"];
  blender_box("statue.glb", {40, 40, 40});
  ASSERT_TRUE(unreal::ReimportManager::reimport(sm));
  EXPECT_NEAR(sm->bounds.max.x, 40, 1e-3);
  auto got = await("assets");
  ASSERT_TRUE(got);
  EXPECT_NE((*got)["items"][0]["key"], key);
  EXPECT_EQ((*state().asset_rev)[p], 2);

  // Other assets are no concern of the link.
  ed.create_asset<unreal::Material>("/Game/Props/M_Stone");
  _on_reimport("/Game/Props/M_Stone.M_Stone");
  EXPECT_FALSE(state().asset_rev->count("/Game/Props/M_Stone.M_Stone"));
}

}  // namespace
}  // namespace link_test
