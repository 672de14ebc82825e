// The delayed clean-up of replaced material assets: timelines on the manual clock, what keeps an
// asset in use, and dropping a material over the link.
#include <filesystem>

#include "edits_fixture.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "editor_link/materials/trash.hpp"
#include "headless/asset_query.hpp"
#include "headless/decal.hpp"
#include "headless/textures.hpp"

namespace link_test {
namespace {

using unreal::Ref;

class TrashTest : public EditLinkTest {
 protected:
  // A link-made instance in MAT_ROOT/<folder> whose base colour is the texture T_<folder>.
  Ref<unreal::MaterialInstanceConstant> instance(const std::string& root, const std::string& folder) {
    auto tex = ed.create_asset<unreal::Texture2D>(root + "/" + folder + "/T_" + folder);
    auto mi = ed.create_asset<unreal::MaterialInstanceConstant>(root + "/" + folder + "/MI_" + folder);
    unreal::MaterialEditingLibrary::set_material_instance_texture_parameter_value(mi, "BaseColorTexture", tex);
    return mi;
  }
  Ref<unreal::StaticMeshActor> showing(const Ref<unreal::MaterialInterface>& m) {
    auto a = world->spawn<unreal::StaticMeshActor>();
    auto sm = ed.create_asset<unreal::StaticMesh>("/Game/Props/Crate");
    sm->static_materials = {{unreal::Name("A"), nullptr}};
    a->static_mesh_component()->static_mesh = sm;
    a->static_mesh_component()->override_materials = {m};
    return a;
  }
  std::vector<std::string> trashed() const {
    std::vector<std::string> out;
    for (const auto& [p, t] : state().trash.items()) out.push_back(p);
    return out;
  }
  // Moves the wall clock on and runs one pass.
  void pass_after(double seconds, bool auto_delete = false) {
    clk.advance(seconds);
    trash_pass(auto_delete);
  }
  const std::string rock = MAT_ROOT + "/Rock";
  const std::string mi_rock = rock + "/MI_Rock", t_rock = rock + "/T_Rock";
};

TEST_F(TrashTest, OnlyPathsBelowTheMaterialRootAreQueuedWithTheirFirstTime) {
  _trash_add({MAT_ROOT, MAT_ROOT + "Extra/X", "/Game/Props/Crate", mi_rock});
  clk.advance(1.0);
  _trash_add({mi_rock, t_rock});
  EXPECT_EQ(trashed(), (std::vector<std::string>{mi_rock, t_rock}));
  EXPECT_EQ(state().trash[mi_rock].get<double>() + 1.0, state().trash[t_rock].get<double>());
}

TEST_F(TrashTest, TimelineDroppedStillShownReleasedReportedOnce) {
  auto mi = instance(MAT_ROOT, "Rock");
  auto crate = showing(mi);
  // Trash order, not path order, is the order of examination and of the report.
  _trash_add({t_rock, mi_rock});
  pass_after(2.9);
  EXPECT_EQ(trashed().size(), 2u);
  pass_after(0.1);  // exactly 3.0 s: examined, but the level still shows the instance and its texture
  EXPECT_EQ(trashed().size(), 2u);
  EXPECT_TRUE(infos().empty());

  world->destroy_actor(*crate);
  pass_after(2.0);
  EXPECT_TRUE(trashed().empty());
  EXPECT_EQ(infos(), std::vector<std::string>{"[Tremsel] 2 material asset(s) no longer used - NOT deleted (AUTO_DELETE "
                                              "is off), delete them by hand if you like: " + t_rock + ", " + mi_rock});
  EXPECT_TRUE(unreal::EditorAssetLibrary::does_asset_exist(mi_rock));
  EXPECT_EQ(state().unused, (std::set<std::string>{mi_rock, t_rock}));

  // Trashed again later: out of the trash, but not reported twice.
  _trash_add({mi_rock});
  pass_after(3.0);
  EXPECT_TRUE(trashed().empty());
  EXPECT_EQ(infos().size(), 1u);
}

TEST_F(TrashTest, WhatAnythingOutsideTheTrashUsesStays) {
  // A material that only a decal shows.
  auto decal_mi = instance(MAT_ROOT, "Decal");
  world->spawn<unreal::DecalActor>()->decal()->set_decal_material(decal_mi);
  // A texture that an instance outside the trash (elsewhere in the project) uses.
  instance(MAT_ROOT, "Shared");
  auto keeper = ed.create_asset<unreal::MaterialInstanceConstant>("/Game/Other/MI_Keep");
  unreal::MaterialEditingLibrary::set_material_instance_texture_parameter_value(
      keeper, "BaseColorTexture", ed.find_asset(MAT_ROOT + "/Shared/T_Shared.T_Shared"));
  // An unused instance and its texture; a mesh that only the level's actor uses; a texture that
  // only a temporary package uses.
  instance(MAT_ROOT, "Old");
  auto mesh = ed.create_asset<unreal::StaticMesh>(MAT_ROOT + "/Old/SM_Old");
  world->spawn<unreal::StaticMeshActor>()->static_mesh_component()->static_mesh = mesh;
  instance("/Temp", "Scratch");
  ed.find_asset("/Temp/Scratch/MI_Scratch.MI_Scratch").cast<unreal::MaterialInstanceConstant>()->texture_parameter_values[0]
      .parameter_value = ed.create_asset<unreal::Texture2D>(MAT_ROOT + "/Old/T_Temp");

  _trash_add(_assets_under(MAT_ROOT));
  _trash_add({MAT_ROOT + "/Gone/T_Gone"});  // its asset no longer exists
  pass_after(3.0);
  EXPECT_EQ(trashed(), (std::vector<std::string>{MAT_ROOT + "/Decal/MI_Decal", MAT_ROOT + "/Decal/T_Decal",
                                                 MAT_ROOT + "/Shared/T_Shared"}));
  EXPECT_EQ(state().unused, (std::set<std::string>{MAT_ROOT + "/Old/MI_Old", MAT_ROOT + "/Old/SM_Old", MAT_ROOT + "/Old/T_Old",
                                                   MAT_ROOT + "/Old/T_Temp", MAT_ROOT + "/Shared/MI_Shared"}));
}

TEST_F(TrashTest, OldEntriesAreForgottenAndUnusedOnesDeletedWhenAsked) {
  instance(MAT_ROOT, "Rock");
  instance(MAT_ROOT, "Old");
  const double now = clk.wall;
  state().trash = Json{{mi_rock, now - 120.0}, {t_rock, now - 120.0}, {MAT_ROOT + "/Old/MI_Old", now - 120.5}};
  trash_pass(true);
  EXPECT_TRUE(trashed().empty());
  EXPECT_EQ(infos(), std::vector<std::string>{"[Tremsel] removed 2 replaced material asset(s)"});
  EXPECT_FALSE(unreal::EditorAssetLibrary::does_asset_exist(mi_rock));
  EXPECT_TRUE(unreal::EditorAssetLibrary::does_asset_exist(MAT_ROOT + "/Old/MI_Old"));  // given up, left alone
  EXPECT_TRUE(state().unused.empty());

  ed.faults.set("EditorAssetSubsystem.delete:" + MAT_ROOT + "/Old/T_Old");
  _trash_add({MAT_ROOT + "/Old/MI_Old", MAT_ROOT + "/Old/T_Old"});
  pass_after(3.0, true);
  EXPECT_EQ(infos().back(), "[Tremsel] removed 2 replaced material asset(s) (some could not be deleted)");
  EXPECT_TRUE(trashed().empty());
}

TEST_F(TrashTest, DroppedMaterialIsReportedByTheLinkStep) {
  instance(MAT_ROOT, "Old_Wood");
  connect();
  EXPECT_TRUE(roundtrip(Json{{"t", "mat_drop"}, {"name", ""}}).empty());
  EXPECT_TRUE(roundtrip(Json{{"t", "mat_drop"}, {"name", "Never Built"}}).empty());
  EXPECT_TRUE(trashed().empty());
  EXPECT_TRUE(roundtrip(Json{{"t", "mat_drop"}, {"name", "Old Wood"}}).empty());
  EXPECT_EQ(trashed(), (std::vector<std::string>{MAT_ROOT + "/Old_Wood/MI_Old_Wood", MAT_ROOT + "/Old_Wood/T_Old_Wood"}));
  for (int i = 0; i < 24; ++i) frame(0.25);  // passes at most every 2 s; entries wait 3 s
  EXPECT_TRUE(trashed().empty());
  ASSERT_FALSE(infos().empty());
  EXPECT_EQ(infos().back().rfind("[Tremsel] 2 material asset(s) no longer used", 0), 0u) << infos().back();
}

}  // namespace
}  // namespace link_test
