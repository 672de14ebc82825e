// Material messages end to end over a real loopback link: texture reimport, the material-known
// query, live parameter edits, slot assignment and dropping a material; plus the slot look-up.
#include <stb/stb_image_write.h>

#include <filesystem>
#include <fstream>

#include "edits_fixture.hpp"
#include "editor_link/graphmat/disp_master.hpp"
#include "editor_link/graphmat/displacement.hpp"
#include "editor_link/graphmat/height.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/materials/assign.hpp"
#include "editor_link/materials/params.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/overrides.hpp"
#include "headless/asset_query.hpp"
#include "headless/packages.hpp"
#include "headless/subsystems.hpp"
#include "headless/textures.hpp"
#include "png_damage.hpp"

namespace link_test {
namespace {

using unreal::MaterialInterface;
using unreal::Ref;

// Builds on EditLinkTest's connected link and world; its helpers make assets and actors in the
// headless editor for the material messages to act on.
class MatLinkTest : public EditLinkTest {
 protected:
  // Creates a Material asset at `package` and hands it back as a MaterialInterface, the type the
  // slots and overrides hold.
  Ref<MaterialInterface> mat(const std::string& package) {
    return ed.create_asset<unreal::Material>(package).cast<MaterialInterface>();
  }
  // The object path the link sends: package, a dot, then the last path segment, e.g.
  // "/Game/M/M_Oak" gives "/Game/M/M_Oak.M_Oak".
  static std::string obj(const std::string& package) {
    return package + "." + package.substr(package.rfind('/') + 1);
  }
  // Creates a static mesh whose slots are `slots` in order, so a slot's index is its position in
  // the list.
  Ref<unreal::StaticMesh> mesh(const std::string& package, std::vector<std::pair<std::string, Ref<MaterialInterface>>> slots) {
    auto sm = ed.create_asset<unreal::StaticMesh>(package);
    for (auto& [name, m] : slots) sm->static_materials.push_back({unreal::Name(name), m});
    sm->dirty = false;  // as loaded, no unsaved edits
    return sm;
  }
  // Spawns an actor into the fixture's world with the given label, showing `sm`.
  Ref<unreal::StaticMeshActor> placed(const std::string& label, const Ref<unreal::StaticMesh>& sm) {
    auto a = world->spawn<unreal::StaticMeshActor>();
    a->set_actor_label(label);
    a->static_mesh_component()->static_mesh = sm;
    return a;
  }
  // The component's overrides as raw pointers, with null for a slot that has no override, for
  // comparing against lists like {red.get(), nullptr}.
  static std::vector<MaterialInterface*> overrides(const Ref<unreal::StaticMeshActor>& a) {
    std::vector<MaterialInterface*> out;
    for (auto& m : a->static_mesh_component()->override_materials) out.push_back(m.get());
    return out;
  }
  // Whether the asset's package file exists on disk; tells asset writes, which are saved, from
  // edits that stay in memory.
  bool saved(const std::string& package) const { return std::filesystem::exists(unreal::package_file_of(obj(package))); }

  // Member initialisers run after the base fixture is built, so `ed` exists when these four
  // materials are created for each test.
  Ref<MaterialInterface> oak = mat("/Game/M/M_Oak"), steel = mat("/Game/M/M_Steel"), red = mat("/Game/M/M_Red"),
                         blue = mat("/Game/M/M_Blue");
};

// --- slot look-up ----------------------------------------------------------------------------------

TEST_F(MatLinkTest, SlotIndexMatchesByNameThenByIndex) {
  // Two slots, Wood at 0 and Metal at 1, plus a mesh with none.
  auto sm = mesh("/Game/Props/Two", {{"Wood", oak}, {"Metal", steel}});
  auto bare = mesh("/Game/Props/Bare", {});
  struct Case {
    Ref<unreal::StaticMesh> sm;
    std::string name;
    long long index;
    std::optional<int> want;
  };
  // A match on the slot name (ignoring case and a numbered suffix such as ".001" or "_002") or on
  // the slot's material name wins over the index; otherwise the index is used if it is in range;
  // without a mesh only index 0 is valid.
  const std::vector<Case> cases = {
      {sm, "wood.001", 1, 0},      // slot name, case and suffix ignored, index ignored
      {sm, "METAL_002", 0, 1},
      {sm, "M_Steel", 0, 1},       // the slot's material name
      {sm, "Unknown", 1, 1},       // no match: the index
      {sm, "", 2, std::nullopt},   // beyond the slots
      {sm, "", -1, std::nullopt},  // negative: no slot
      {nullptr, "", 0, 0},         // no mesh: slot 0 only
      {nullptr, "wood", 1, std::nullopt},
      {bare, "", 0, 0},
      {bare, "", 1, std::nullopt},
  };
  // _slot_index gives an optional slot; streaming name and index identifies the failing case.
  for (const Case& c : cases) EXPECT_EQ(_slot_index(c.sm, c.name, c.index), c.want) << c.name << " " << c.index;
}

// --- assign ----------------------------------------------------------------------------------------

TEST_F(MatLinkTest, AssignSetsOverridesInOneUndoStepAndIsNotEchoed) {
  // The crate starts with no override on slot 0 and blue on slot 1.
  auto sm = mesh("/Game/Props/Crate", {{"Wood", oak}, {"Metal", steel}});
  auto crate = placed("Crate", sm);
  crate->static_mesh_component()->override_materials = {nullptr, blue};
  connect();
  const std::string id = crate->get_path_name();

  // Each slot entry is [index, name, material object]. Red differs from slot 0's own oak, so it
  // becomes an override. Steel is slot 1's own material, so its override is cleared. M_Nope does
  // not load, so that entry is skipped instead of undoing the red.
  auto w = roundtrip(Json{{"t", "assign"},
                          {"id", id},
                          {"slots", {{0, "Wood", obj("/Game/M/M_Red")},        // another material: override
                                     {1, "Metal", obj("/Game/M/M_Steel")},     // the mesh's own: cleared
                                     {0, "Wood", obj("/Game/M/M_Nope")}}}});    // does not load: skipped
  // A successful assign sends nothing back.
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(overrides(crate), (std::vector<MaterialInterface*>{red.get(), nullptr}));
  // Both slot changes go into a single undo step named after the actor's label.
  EXPECT_EQ(ed.transactions.undo_descriptions(), std::vector<std::string>{"Ostrel: materials Crate"});
  // The actor's known record now holds the new overrides, which is why the scans below find
  // nothing to send back to Blender.
  EXPECT_TRUE(_known_holds(state().known.at(id).rec, "mats", _overrides(crate->static_mesh_component())));
  // Two frames give the scans a chance to run; the client must then receive nothing.
  frame(0.5);
  frame(0.5);
  EXPECT_TRUE(client->drain().empty());  // the scans see no change to report

  // Nothing differs now: no new undo step.
  roundtrip(Json{{"t", "assign"}, {"id", id}, {"slots", {{0, "", obj("/Game/M/M_Red")}}}});
  EXPECT_EQ(ed.transactions.undo_count(), 1u);

  // One undo brings back both slots as they were before the first assign.
  ed.transactions.undo();
  EXPECT_EQ(overrides(crate), (std::vector<MaterialInterface*>{nullptr, blue.get()}));
}

TEST_F(MatLinkTest, AssetLevelWritesProjectMeshesAndKeepsEngineMeshesPerActor) {
  // A mesh in the link's own folder, overridden blue on both slots, and an engine mesh beside it.
  auto own = mesh("/Game/Tremsel/Meshes/Box/Box", {{"A", oak}, {"B", steel}});
  auto box = placed("Box", own);
  box->static_mesh_component()->override_materials = {blue, blue};
  auto cube = mesh("/Engine/BasicShapes/Cube", {{"A", oak}});
  auto engine = placed("Cube", cube);
  connect();

  // With asset_level the materials go into the mesh asset; slots listed in ov_slots stay as
  // overrides. Here slot 0's red is written to the asset and its override cleared, while slot 1
  // keeps steel as an override.
  roundtrip(Json{{"t", "assign"},
                 {"id", box->get_path_name()},
                 {"asset_level", true},
                 {"ov_slots", {1}},
                 {"slots", {{0, "A", obj("/Game/M/M_Red")}, {1, "B", obj("/Game/M/M_Steel")}}}});
  EXPECT_EQ(own->get_material(0).get(), red.get());
  EXPECT_EQ(own->get_material(1).get(), steel.get());
  // Slot 0 now comes from the asset; slot 1 keeps exactly the sent material as its override.
  EXPECT_EQ(overrides(box), (std::vector<MaterialInterface*>{nullptr, steel.get()}));
  // The asset write is saved to disk.
  EXPECT_TRUE(saved("/Game/Tremsel/Meshes/Box/Box"));
  // The asset change and the override change share one undo step, and undoing it restores both.
  EXPECT_EQ(ed.transactions.undo_count(), 1u);
  ed.transactions.undo();
  EXPECT_EQ(own->get_material(0).get(), oak.get());
  EXPECT_EQ(overrides(box), (std::vector<MaterialInterface*>{blue.get(), blue.get()}));

  // An /Engine mesh is never written; the red goes onto the actor as an override instead.
  roundtrip(Json{{"t", "assign"}, {"id", engine->get_path_name()}, {"asset_level", true}, {"slots", {{0, "", obj("/Game/M/M_Red")}}}});
  EXPECT_EQ(cube->get_material(0).get(), oak.get());
  EXPECT_EQ(overrides(engine), std::vector<MaterialInterface*>{red.get()});
}

// Meshes in the link's own folders may be changed through the asset form or a skeletal actor;
// meshes elsewhere must not be.
TEST_F(MatLinkTest, AssetAndSkeletalFormsChangeOnlyLinkOwnedAssets) {
  auto own = mesh("/Game/Tremsel/Meshes/Box/Box", {{"A", oak}, {"B", steel}});
  auto other = mesh("/Game/Props/Crate", {{"A", oak}});
  auto skm = ed.create_asset<unreal::SkeletalMesh>("/Game/Tremsel/Rigs/Hero/Hero");
  skm->materials = {{unreal::Name("Body"), unreal::Name("body_mat"), oak}, {unreal::Name("Head"), unreal::Name("head"), steel}};
  auto foreign = ed.create_asset<unreal::SkeletalMesh>("/Game/Chars/Npc");
  foreign->materials = {{unreal::Name("Body"), unreal::Name("Body"), oak}};
  auto hero = world->spawn<unreal::SkeletalMeshActor>();
  hero->skeletal_mesh_component()->skeletal_mesh_asset = skm;
  auto npc = world->spawn<unreal::SkeletalMeshActor>();
  npc->skeletal_mesh_component()->skeletal_mesh_asset = foreign;
  connect();

  // Shared slots: red for slot 0, blue for the out-of-range index -1, and an empty path for slot
  // 1.
  const Json slots = {{0, "", obj("/Game/M/M_Red")}, {-1, "", obj("/Game/M/M_Blue")}, {1, "", ""}};
  // The asset form names the mesh directly, with no actor id.
  roundtrip(Json{{"t", "assign"}, {"asset", obj("/Game/Tremsel/Meshes/Box/Box")}, {"slots", slots}});
  EXPECT_EQ(own->get_material(0).get(), red.get());
  EXPECT_EQ(own->get_material(1).get(), steel.get());  // an empty path never clears an asset slot
  EXPECT_TRUE(saved("/Game/Tremsel/Meshes/Box/Box"));
  // A mesh under /Game/Props is not the link's: it keeps oak.
  roundtrip(Json{{"t", "assign"}, {"asset", obj("/Game/Props/Crate")}, {"slots", slots}});
  EXPECT_EQ(other->get_material(0).get(), oak.get());

  // BODY_MAT.001 matches slot 0's imported name body_mat, despite case and suffix, so red goes to
  // slot 0 and not to index 1. The empty name falls back to index 1 for blue, and the empty path
  // leaves slot 0 red.
  roundtrip(Json{{"t", "assign"},
                 {"id", hero->get_path_name()},
                 {"slots", {{1, "BODY_MAT.001", obj("/Game/M/M_Red")}, {1, "", obj("/Game/M/M_Blue")}, {0, "", ""}}}});
  EXPECT_EQ(skm->materials[0].material_interface.get(), red.get());  // by imported slot name
  EXPECT_EQ(skm->materials[1].material_interface.get(), blue.get());
  EXPECT_TRUE(saved("/Game/Tremsel/Rigs/Hero/Hero"));
  // The NPC's mesh lies outside the link's folders, so it is left unchanged.
  roundtrip(Json{{"t", "assign"}, {"id", npc->get_path_name()}, {"slots", {{0, "", obj("/Game/M/M_Red")}}}});
  EXPECT_EQ(foreign->materials[0].material_interface.get(), oak.get());
  EXPECT_EQ(ed.transactions.undo_count(), 0u);  // asset writes are saved, not undone
}

// A slot entry with two elements, or with a string index, makes the whole message an error.
TEST_F(MatLinkTest, MalformedAssignChangesNothing) {
  auto crate = placed("Crate", mesh("/Game/Props/Crate", {{"Wood", oak}}));
  connect();
  for (const Json& slots : {Json{{0, "", obj("/Game/M/M_Red")}, {0, ""}}, Json{{0, "", obj("/Game/M/M_Red")}, {"x", "", ""}}}) {
    auto w = roundtrip(Json{{"t", "assign"}, {"id", crate->get_path_name()}, {"slots", slots}});
    EXPECT_EQ(types(w), std::vector<std::string>{"error"});
  }
  // The valid first entry was not applied either: no overrides and no undo step.
  EXPECT_TRUE(overrides(crate).empty());
  EXPECT_EQ(ed.transactions.undo_count(), 0u);
}

// --- tex and mat_known -----------------------------------------------------------------------------

TEST_F(MatLinkTest, TexReimportRestoresSettingsAndForgetsTheDigest) {
  // A texture in the link's folder, with settings that differ from the defaults, to check that the
  // reimport keeps them.
  const std::string pkg = "/Game/Tremsel/Materials/Rock/T_Rock";
  auto tex = ed.create_asset<unreal::Texture2D>(pkg);
  tex->srgb = false;
  tex->compression_settings = unreal::TextureCompressionSettings::TC_NORMALMAP;
  tex->flip_green_channel = true;
  tex->filter = unreal::TextureFilter::TF_NEAREST;
  tex->address_x = unreal::TextureAddress::TA_CLAMP;
  tex->address_y = unreal::TextureAddress::TA_MIRROR;
  // Digests are stored per package; the reimport must drop only T_Rock's.
  state().tex_md5[pkg] = "0123";
  state().tex_md5["/Game/Tremsel/Materials/Rock/T_Other"] = "4567";
  connect();
  // The source picture lies in the exchange folder's "blender" subfolder.
  const std::string file = (std::filesystem::path(cache_dir()) / "blender" / "rock.png").string();
  _png_gray8(file, 3, 2, 80);

  // The answer is tex_done carrying the path exactly as sent.
  auto w = roundtrip(Json{{"t", "tex"}, {"path", obj(pkg)}, {"file", file}});
  EXPECT_EQ(w, std::vector<Json>{Json({{"t", "tex_done"}, {"path", obj(pkg)}})});
  // Imported once, taking its width from the file.
  EXPECT_EQ(tex->imports, 1);
  EXPECT_EQ(tex->width, 3);
  EXPECT_FALSE(tex->srgb);
  EXPECT_EQ(tex->compression_settings, unreal::TextureCompressionSettings::TC_NORMALMAP);
  EXPECT_TRUE(tex->flip_green_channel);
  EXPECT_EQ(tex->filter, unreal::TextureFilter::TF_NEAREST);
  EXPECT_EQ(tex->address_x, unreal::TextureAddress::TA_CLAMP);
  EXPECT_EQ(tex->address_y, unreal::TextureAddress::TA_MIRROR);
  // Every setting survives the reimport, and compression is deferred.
  EXPECT_TRUE(tex->defer_compression);
  EXPECT_EQ(state().tex_md5, (std::map<std::string, std::string>{{"/Game/Tremsel/Materials/Rock/T_Other", "4567"}}));
  EXPECT_FALSE(saved(pkg));  // the reimport is not saved
}

TEST_F(MatLinkTest, TexAlwaysAnswersAndRefusesWhatItMayNotReplace) {
  auto engine_tex = ed.create_asset<unreal::Texture2D>("/Game/Props/T_Crate");
  auto own_tex = ed.create_asset<unreal::Texture2D>("/Game/Tremsel/Materials/Rock/T_Rock");
  connect();
  const std::string good = (std::filesystem::path(cache_dir()) / "blender" / "rock.png").string();
  _png_gray8(good, 2, 2, 1);
  const std::string outside = (tmp / "outside.png").string();
  _png_gray8(outside, 2, 2, 1);
  struct Case {
    Json path;
    std::string file;
    std::vector<std::string> answer;
  };
  // Each message that names a path gets tex_done, followed by error when the texture is refused.
  // With no path there is nothing for tex_done to carry, so the only answer is error.
  const std::vector<Case> cases = {
      {obj("/Game/Props/T_Crate"), good, {"tex_done", "error"}},                 // not the link's texture
      {obj("/Game/Tremsel/Materials/Rock/T_Rock"), outside, {"tex_done", "error"}},  // outside the exchange folder
      {obj("/Game/M/M_Oak"), good, {"tex_done"}},                                 // no texture: nothing to do
      {nullptr, good, {"error"}},                                                 // no path: no answer
  };
  for (const Case& c : cases) {
    Json m{{"t", "tex"}, {"file", c.file}};
    if (!c.path.is_null()) m["path"] = c.path;
    auto w = roundtrip(m);
    EXPECT_EQ(types(w), c.answer) << c.path;
    // tex_done echoes the path exactly as it came.
    if (!w.empty() && w[0]["t"] == "tex_done") {
      EXPECT_EQ(w[0]["path"], c.path);
    }
  }
  // Neither texture was reimported by any case.
  EXPECT_EQ(engine_tex->imports, 0);
  EXPECT_EQ(own_tex->imports, 0);
}

TEST_F(MatLinkTest, TexRefreshesFromPngOrJpegAndReportsAFailedImport) {
  const std::string pkg = "/Game/Tremsel/Materials/Rock/T_Rock";
  auto tex = ed.create_asset<unreal::Texture2D>(pkg);
  // Width 7 marks the state from before any import, since every file here has another width.
  tex->width = 7;
  connect();
  const std::filesystem::path dir = std::filesystem::path(cache_dir()) / "blender";
  const std::string png = (dir / "rock.png").string();
  _png_gray8(png, 4, 4, 80);
  // The first half of a valid PNG, which the importer cannot finish reading.
  std::filesystem::copy_file(png, dir / "cut.png");
  std::filesystem::resize_file(dir / "cut.png", std::filesystem::file_size(png) / 2);
  std::ofstream(dir / "text.png") << "neither a PNG nor a JPEG";
  {
    std::ifstream in(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The damage helpers give a PNG without its IEND chunk and one whose IDAT chunk has a wrong
    // CRC.
    std::ofstream(dir / "no_iend.png", std::ios::binary) << corvane_test::png_without_iend(bytes);
    std::ofstream(dir / "bad_crc.png", std::ios::binary) << corvane_test::png_with_bad_crc(bytes, "IDAT");
  }
  // A 5 by 3 RGB picture: 45 bytes, all 200, written as a JPEG at quality 90.
  const std::vector<unsigned char> px(5 * 3 * 3, 200);
  ASSERT_TRUE(stbi_write_jpg((dir / "stripe2.jpg").c_str(), 5, 3, 3, px.data(), 90));

  struct Case {
    std::string file;
    std::vector<std::string> answer;
    int width;  // the texture's width afterwards: 7 while it keeps its old state
  };
  const Case cases[] = {
      {"cut.png", {"tex_done", "error"}, 7},   // the importer cannot read it
      {"no_iend.png", {"tex_done", "error"}, 7},
      {"bad_crc.png", {"tex_done", "error"}, 7},
      {"text.png", {"tex_done", "error"}, 7},  // neither format: refused before the import
      {"stripe2.jpg", {"tex_done"}, 5},
  };
  for (const Case& c : cases) {
    // srgb is reset before each case, to show it is kept whether the import runs or fails.
    tex->srgb = false;
    auto w = roundtrip(Json{{"t", "tex"}, {"path", obj(pkg)}, {"file", (dir / c.file).string()}});
    EXPECT_EQ(types(w), c.answer) << c.file;
    EXPECT_EQ(tex->width, c.width) << c.file;
    EXPECT_FALSE(tex->srgb) << c.file;  // kept whether or not the import ran
    // When the import fails, the error names the file.
    if (w.size() == 2) {
      EXPECT_NE(w[1]["msg"].get<std::string>().find(c.file), std::string::npos) << w[1];
    }
  }
  // The picture swapped for another thing right after its open: the picture opened is imported.
  _png_gray8((tmp / "outside.png").string(), 6, 6, 1);
  // For each swap, a fresh 4 by 4 picture is replaced right after it is opened. The import still
  // reads what was opened: width 4 and first byte 80, not the 6 by 6 outside picture.
  for (const Swap& swap : swaps_to(tmp / "outside.png")) {
    std::filesystem::remove(png);
    _png_gray8(png, 4, 4, 80);
    tex->width = 7;
    swap_after_open(png, "rock.png", swap);
    auto w = roundtrip(Json{{"t", "tex"}, {"path", obj(pkg)}, {"file", png}});
    EXPECT_EQ(types(w), std::vector<std::string>{"tex_done"}) << swap.what;
    // Confirms the swap really happened, so the expectations above are not met by default.
    EXPECT_TRUE(swapped(png)) << swap.what;
    EXPECT_EQ(tex->width, 4) << swap.what;
    EXPECT_EQ(tex->rgba[0], 80) << swap.what;
  }
}

// Each item is a [key, path] pair, and the answer lists the keys whose path names an existing
// material. "b" has the package path without its object part and still counts. The empty, null and
// missing paths are left out. With no items the list is empty, and an item of three elements gives
// an error.
TEST_F(MatLinkTest, MatKnownListsMaterialsThatExist) {
  connect();
  auto w = roundtrip(Json{{"t", "mat_known"},
                          {"items", Json::array({Json::array({"a", obj("/Game/M/M_Oak")}), Json::array({"b", "/Game/M/M_Steel"}),
                                                 Json::array({"c", ""}), Json::array({"d", nullptr}),
                                                 Json::array({"e", obj("/Game/M/M_Gone")})})}});
  EXPECT_EQ(w, std::vector<Json>{Json({{"t", "mat_known"}, {"ok", {"a", "b"}}})});
  EXPECT_EQ(roundtrip(Json{{"t", "mat_known"}}), std::vector<Json>{Json({{"t", "mat_known"}, {"ok", Json::array()}})});
  EXPECT_EQ(types(roundtrip(Json{{"t", "mat_known"}, {"items", Json::array({Json::array({"a", "b", "c"})})}})), std::vector<std::string>{"error"});
}

// --- mat_params ------------------------------------------------------------------------------------

TEST_F(MatLinkTest, ParamBurstIsMergedIntoOneLiveEdit) {
  using MEL = unreal::MaterialEditingLibrary;
  // A parent material with a scalar parameter Roughness and a vector parameter Tint.
  auto parent = ed.create_asset<unreal::Material>("/Game/M/M_Base");
  for (const char* cls : {"MaterialExpressionScalarParameter", "MaterialExpressionVectorParameter"}) {
    auto e = MEL::create_material_expression(parent, unreal::material_expression_class(cls), 0, 0);
    e->set_editor_property("parameter_name", std::string(std::string_view(cls).ends_with("ScalarParameter") ? "Roughness" : "Tint"));
  }
  auto mi = ed.create_asset<unreal::MaterialInstanceConstant>("/Game/Tremsel/Materials/Rock/MI_Rock");
  MEL::set_material_instance_parent(mi, parent);
  // Saved so the instance has a file whose write time can later show that live edits do not save.
  unreal::EditorAssetLibrary::save_loaded_asset(mi, false);
  const auto before = std::filesystem::last_write_time(unreal::package_file_of(mi->get_path_name()));
  connect();
  const std::string path = mi->get_path_name();
  auto colour = [&] { return mi->vector_parameter_values.at(0).parameter_value; };

  // Two messages sent in one write are handled in the same frame and merged on params: a single
  // update, Tint from the first, and Roughness 0.7 from the second (sent as a string).
  client->send_raw(Json{{"t", "mat_params"}, {"path", path}, {"params", {{"Tint", {0.5, 0.25, 0.125}}, {"Roughness", 0.2}}}}.dump() +
                   "\n" + Json{{"t", "mat_params"}, {"path", path}, {"params", {{"Roughness", "0.7"}}}}.dump() + "\n");
  frame();
  // Live edits are not answered.
  EXPECT_TRUE(client->drain().empty());
  EXPECT_EQ(mi->updates, 1);
  EXPECT_EQ(colour(), (unreal::LinearColor{0.5, 0.25, 0.125, 1.0}));
  ASSERT_EQ(mi->scalar_parameter_values.size(), 1u);
  EXPECT_EQ(mi->scalar_parameter_values[0].parameter_value, 0.7);

  struct Case {
    Json tint;
    unreal::LinearColor want;
  };
  // A colour with too few components is filled with 1s, and one with too many keeps its first
  // four. A plain number is ignored, leaving the previous case's {0.1, 0.2, 0.3, 0.4}. Each case
  // builds on the value left by the one before.
  for (const Case& c : std::vector<Case>{{{0.5, 0.25}, {0.5, 0.25, 1, 1}},
                                         {Json::array(), {1, 1, 1, 1}},
                                         {{0.1, 0.2, 0.3, 0.4, 0.5}, {0.1, 0.2, 0.3, 0.4}},
                                         {0.9, {0.1, 0.2, 0.3, 0.4}}}) {  // a number for a colour: ignored
    // A list given for the scalar and an unknown parameter are ignored without an error.
    roundtrip(Json{{"t", "mat_params"}, {"path", path}, {"params", {{"Tint", c.tint}, {"Roughness", {1, 2}}, {"Nope", 1}}}});
    EXPECT_EQ(colour(), c.want) << c.tint;
  }
  EXPECT_EQ(mi->scalar_parameter_values[0].parameter_value, 0.7);  // a list for a scalar: ignored
  // One update per message: 1 for the merged burst plus 4 cases.
  EXPECT_EQ(mi->updates, 5);
  EXPECT_EQ(ed.transactions.undo_count(), 0u);
  // Live edits make no undo step and leave the saved file untouched.
  EXPECT_EQ(std::filesystem::last_write_time(unreal::package_file_of(path)), before);
  // A null value makes the message an error.
  EXPECT_EQ(types(roundtrip(Json{{"t", "mat_params"}, {"path", path}, {"params", {{"Roughness", nullptr}}}})),
            std::vector<std::string>{"error"});
}

TEST_F(MatLinkTest, DisplacementScaleOnTheDisplacementParentSetsMidlevelAndRange) {
  unreal::add_interchange_gltf_content();
  auto mi = ed.create_asset<unreal::MaterialInstanceConstant>("/Game/Tremsel/Materials/Rock/MI_Rock");
  unreal::MaterialEditingLibrary::set_material_instance_parent(mi, _disp_master());
  // Calls the handler directly, with no link. On an instance of the displacement parent, setting
  // DisplacementScale to 20 also sets a midlevel of 0.5 and the range disp_range gives for 20 and
  // 0.5, in one update.
  _h_mat_params(Json{{"t", "mat_params"}, {"path", mi->get_path_name()}, {"params", {{"DisplacementScale", 20}}}});
  std::map<std::string, double> got;
  // Keyed by name, so the order of the scalar values does not matter.
  for (const auto& v : mi->scalar_parameter_values) got[v.parameter_info.name] = v.parameter_value;
  EXPECT_EQ(got["DisplacementScale"], 20.0);
  EXPECT_EQ(got["DisplacementMidlevel"], 0.5);
  EXPECT_EQ(got["DisplacementRange"], disp_range(20.0, 0.5));
  EXPECT_EQ(mi->updates, 1);
}

// --- instance texture helpers ----------------------------------------------------------------------

TEST_F(MatLinkTest, UsedTexturesAndRevertTouchOnlyTheInstancesOwnOverrides) {
  using MEL = unreal::MaterialEditingLibrary;
  // A new instance overrides nothing, so it uses no textures.
  auto mi = ed.create_asset<unreal::MaterialInstanceConstant>("/Game/Tremsel/Materials/Rock/MI_Rock");
  EXPECT_TRUE(_used_textures(mi).empty());
  auto t1 = ed.create_asset<unreal::Texture2D>("/Game/Tremsel/Materials/Rock/T_A");
  MEL::set_material_instance_texture_parameter_value(mi, "BaseColorTexture", t1);
  // A null texture and a scalar override are not counted as used textures.
  MEL::set_material_instance_texture_parameter_value(mi, "NormalTexture", nullptr);
  MEL::set_material_instance_scalar_parameter_value(mi, "Metal", 1.0);
  EXPECT_EQ(_used_textures(mi), std::set<std::string>{"/Game/Tremsel/Materials/Rock/T_A"});

  // Cleared so that any write-back by a revert would show.
  mi->dirty = false;
  // With no names, or only unknown names, the revert changes nothing.
  _revert_params(mi);
  _revert_params(mi, {"Nope"}, {"Nope"});
  EXPECT_FALSE(mi->dirty);  // nothing matched: nothing written back
  // Removes only the named overrides, BaseColorTexture and Metal; the null NormalTexture entry
  // stays, which leaves one texture entry and no used textures.
  _revert_params(mi, {"BaseColorTexture"}, {"Metal"});
  EXPECT_EQ(mi->texture_parameter_values.size(), 1u);
  EXPECT_TRUE(mi->scalar_parameter_values.empty());
  EXPECT_TRUE(_used_textures(mi).empty());
}

}  // namespace
}  // namespace link_test
