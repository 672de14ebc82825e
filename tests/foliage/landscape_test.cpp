// The plugin's landscape functions: foliage snapping, base traces of foliage edits, moves across
// World Partition cells, paint layers, the grass output node and the editor-state functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvaneFoliageLibrary.h"
#include "headless/blueprint.hpp"
#include "headless/editor.hpp"
#include "headless/landscape_collision.hpp"
#include "headless/map_package.hpp"
#include "headless/world.hpp"

namespace {

using unreal::Box;
using unreal::FoliageInstance;
using unreal::InstancedFoliageActor;
using unreal::Landscape;
using unreal::LandscapeStreamingProxy;
using unreal::Ref;
using unreal::Transform;
using unreal::Vector;
using Lib = UCorvaneFoliageLibrary;

// Every test position gets an identity rotation, so only its location matters.
Transform placed(double x, double y, double z) { return Transform(Vector(x, y, z), unreal::Quat()); }

// Members initialize in declaration order, so the editor exists before the level opens, and the
// level exists before anything is spawned in it.
struct LandscapeFns : ::testing::Test {
  unreal::Editor ed;
  unreal::World& w = ed.open_level("/Game/Maps/Hills");
  Ref<Landscape> land = w.spawn<Landscape>({}, "Landscape");
  Ref<InstancedFoliageActor> ifa = w.spawn<InstancedFoliageActor>({}, "Foliage");
  Ref<unreal::FoliageType_InstancedStaticMesh> fern = ed.create_asset<unreal::FoliageType_InstancedStaticMesh>("/Game/FT_Fern");

  LandscapeFns() {
    fern->mesh = ed.create_asset<unreal::StaticMesh>("/Game/SM_Fern");
    fern->mesh->bounds = Box{{-10, -10, 0}, {10, 10, 40}};
    // The landscape spans 0 to 1000 in x and y, with its top at z 100.
    land->add_landscape_component(Box{{0, 0, -100}, {1000, 1000, 100}});
    ifa->add_foliage_type(fern);
  }
  // The per-instance records (location, base) that the actor keeps for the fern, compared below
  // with the drawn component.
  const std::vector<FoliageInstance>& records(const Ref<InstancedFoliageActor>& a) {
    return unreal::foliage_info(*a, fern.get())->instances;
  }
  // Raises the landscape's surface by `dz` (a height edit), as the heights import would.
  void raise(double dz) {
    for (auto& c : land->get_components<unreal::LandscapeComponent>()) c->box.max.z += dz;
  }
};

TEST_F(LandscapeFns, AddedInstancesStandOnTheLandscapeNotOnOtherFoliage) {
  // A rock mesh beside the landscape and a foliage instance above it.
  auto rock = w.spawn<unreal::StaticMeshActor>(placed(2000, 0, 0), "Rock");
  rock->static_mesh_component()->static_mesh = ed.create_asset<unreal::StaticMesh>("/Game/SM_Rock");
  // Arguments: foliage actor, type, expected signature (empty skips the check), indices to remove,
  // indices to move, their new transforms, and transforms to add.
  ASSERT_EQ(Lib::EditFoliageInstances(ifa, fern, "", {}, {}, {}, {placed(500, 500, 150)}), "");
  ASSERT_EQ(Lib::EditFoliageInstances(ifa, fern, "", {}, {}, {}, {placed(500, 500, 120), placed(2000, 0, 30),
                                                                   placed(9000, 0, 0)}),
            "");
  const auto& r = records(ifa);
  ASSERT_EQ(r.size(), 4u);
  // The recorded base is the landscape's heightfield collision component, not the landscape
  // component.
  const auto collision = land->get_components<unreal::LandscapeHeightfieldCollisionComponent>().at(0);
  EXPECT_EQ(r[0].base_component.get(), collision.get());
  EXPECT_EQ(r[1].base_component.get(), collision.get());  // the fern above is a foliage actor's: ignored
  EXPECT_EQ(r[2].base_component.get(), rock->static_mesh_component().get());
  EXPECT_EQ(r[3].base_id, InstancedFoliageActor::INVALID_BASE_ID);  // nothing under it
  // Three of the four records have a base; an empty type counts none.
  EXPECT_EQ(Lib::CountAttachedInstances(ifa, fern), 3);
  EXPECT_EQ(Lib::CountAttachedInstances(ifa, {}), 0);
  // A move re-attaches: off the landscape, onto nothing.
  ASSERT_EQ(Lib::EditFoliageInstances(ifa, fern, "", {}, {0}, {placed(-5000, 0, 0)}, {}), "");
  // Record 0 at x -5000 is off the landscape, so the count drops from 3 to 2.
  EXPECT_EQ(Lib::CountAttachedInstances(ifa, fern), 2);
}

TEST_F(LandscapeFns, AMoveAcrossACellBorderGoesToThatCellsFoliageActor) {
  w.partitioned = true;
  ASSERT_EQ(Lib::EditFoliageInstances(ifa, fern, "", {}, {}, {}, {placed(100, 100, 100), placed(200, 200, 100)}), "");
  // Adding 500 to the grid size puts the target past the first cell, so the move crosses a cell
  // border.
  const double far = unreal::FOLIAGE_GRID_CM + 500;
  ASSERT_EQ(Lib::EditFoliageInstances(ifa, fern, Lib::GetInstancesSignature(unreal::foliage_info(*ifa, fern.get())->component),
                                      {}, {0}, {placed(far, 100, 100)}, {}),
            "");
  auto other = unreal::foliage_actor_at(w, Vector(far, 100, 0), false);
  ASSERT_FALSE(other.expired());
  ASSERT_NE(other.get(), ifa.get());
  ASSERT_EQ(records(ifa).size(), 1u);
  // Record 0 left, so the only one remaining is the second instance at x 200.
  EXPECT_EQ(records(ifa)[0].location.x, 200);
  ASSERT_EQ(records(other).size(), 1u);
  EXPECT_EQ(records(other)[0].location.x, far);
  EXPECT_EQ(records(other)[0].base_id, InstancedFoliageActor::INVALID_BASE_ID);  // no landscape out there
  // The destination's drawn component holds the instance too, keeping records and drawn instances
  // in step.
  EXPECT_EQ(unreal::foliage_info(*other, fern.get())->component->get_instance_count(), 1);
}

TEST_F(LandscapeFns, SnappingFollowsTheModeAndVisitsEveryLoadedPart) {
  for (int i = 0; i < 3; ++i) {
    auto p = w.spawn<LandscapeStreamingProxy>({}, "Part" + std::to_string(i));
    p->set_landscape_actor(land);
    for (int k = 0; k < 16; ++k) p->add_landscape_component(Box{{1000.0 + k, 0, 0}, {1001.0 + k, 1, 0}});
  }
  // Brings the landscape to 16 components, counting the fixture's one.
  for (int k = 1; k < 16; ++k) land->add_landscape_component(Box{{0, 0, 0}, {1, 1, 0}});
  // An unrelated landscape whose component must not be visited.
  auto stranger = w.spawn<Landscape>({}, "Other");
  stranger->add_landscape_component(Box{{0, 0, 0}, {1, 1, 0}});
  ASSERT_EQ(Lib::EditFoliageInstances(ifa, fern, "", {}, {}, {}, {placed(500, 500, 100), placed(900, 900, 100)}), "");
  records(ifa);  // the landscape's top is at 100: both attached
  ed.landscape_settings.foliage_snapping_mode = 0;
  EXPECT_EQ(Lib::GetFoliageSnappingMode(), "DontSnap");
  // The fixture's component now tops out at 150.
  raise(50);
  // A box whose corners are given the wrong way round in z is passed on as it is.
  EXPECT_EQ(Lib::SnapFoliageToLandscape(land, Vector(0, 0, 1000), Vector(1000, 1000, -1000)), -1);
  // Under DontSnap the height edit moved nothing.
  EXPECT_EQ(records(ifa)[0].location.z, 100);
  // Marks the square up to (600, 600), which holds the instance at (500, 500) but not the one at
  // (900, 900). The 64 is the landscape's 16 components plus 3 × 16 of its parts; the other
  // landscape's component is not counted.
  EXPECT_EQ(Lib::MarkFoliageSnapArea(land, Vector(0, 0, 1000), Vector(600, 600, -1000)), 64);

  ed.landscape_settings.foliage_snapping_mode = 1;
  EXPECT_EQ(Lib::GetFoliageSnappingMode(), "SnapUnderBrushOnly");
  // The rebuild after the height edit snaps the marked area: the first instance only.
  for (auto& c : land->get_components<unreal::LandscapeHeightfieldCollisionComponent>()) c->rebuild_collision();
  // Only the marked instance rose to the new top of 150.
  EXPECT_EQ(records(ifa)[0].location.z, 150);
  EXPECT_EQ(records(ifa)[1].location.z, 100);
  // An explicit snap over the whole square reaches the second instance, again visiting 64
  // components.
  EXPECT_EQ(Lib::SnapFoliageToLandscape(land, Vector(0, 0, 0), Vector(1000, 1000, 0)), 64);
  EXPECT_EQ(records(ifa)[1].location.z, 150);
  // The drawn instance moved too, read here in world space.
  EXPECT_NEAR(unreal::foliage_info(*ifa, fern.get())->component->get_instance_transform(1, true)->translation.z, 150,
              1e-9);
  ed.landscape_settings.foliage_snapping_mode = 2;
  EXPECT_EQ(Lib::GetFoliageSnappingMode(), "SnapEverywhere");
  // An empty landscape snaps nothing and returns 0.
  EXPECT_EQ(Lib::SnapFoliageToLandscape({}, Vector(), Vector()), 0);
}

TEST_F(LandscapeFns, TargetLayersAndLayerInfos) {
  // With the flag true, the info uses final-weight blending and is marked dirty.
  auto info = Lib::CreateLandscapeLayerInfo("Grass", "/Game/Layers/LI_Grass", true);
  ASSERT_FALSE(info.expired());
  // The object path is the package path, a dot, and the asset name.
  EXPECT_EQ(info->get_path_name(), "/Game/Layers/LI_Grass.LI_Grass");
  EXPECT_EQ(info->layer_name.to_string(), "Grass");
  EXPECT_EQ(info->blend_method, unreal::LandscapeTargetLayerBlendMethod::FINAL_WEIGHT_BLENDING);
  EXPECT_TRUE(info->dirty);
  // An empty name, an empty path, or a path with a parent-folder step yields no info.
  EXPECT_TRUE(Lib::CreateLandscapeLayerInfo("", "/Game/Layers/LI_X", false).expired());
  EXPECT_TRUE(Lib::CreateLandscapeLayerInfo("Rock", "", false).expired());
  EXPECT_TRUE(Lib::CreateLandscapeLayerInfo("Rock", "/Game/../Escape", false).expired());

  EXPECT_TRUE(Lib::AddLandscapeTargetLayer(land, "Grass", info));
  // A second add of a name updates its entry: one entry remains, and its layer info is now none.
  EXPECT_TRUE(Lib::AddLandscapeTargetLayer(land, "Grass", {}));  // an update
  ASSERT_EQ(land->target_layers.size(), 1u);
  EXPECT_TRUE(land->target_layers[0].second.layer_info_obj.is_none());
  EXPECT_FALSE(Lib::AddLandscapeTargetLayer({}, "Grass", info));
  // A missing landscape or the name None is refused.
  EXPECT_FALSE(Lib::AddLandscapeTargetLayer(land, "None", info));
  // The caller's transaction records the change.
  {
    unreal::ScopedEditorTransaction t("Add layer");
    EXPECT_TRUE(Lib::AddLandscapeTargetLayer(land, "Rock", info));
  }
  // Undo drops Rock and leaves Grass alone.
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_EQ(land->get_target_layer_names(), std::vector<unreal::Name>{"Grass"});
}

TEST_F(LandscapeFns, GrassOutputNodeEntries) {
  auto m = ed.create_asset<unreal::Material>("/Game/M_Land");
  const auto& constant = unreal::material_expression_class("MaterialExpressionConstant");
  // The weight source, a constant at editor position (40, 70).
  auto weight = unreal::MaterialEditingLibrary::create_material_expression(m, constant, 40, 70);
  auto gt = ed.create_asset<unreal::LandscapeGrassType>("/Game/GT_A");
  auto gt2 = ed.create_asset<unreal::LandscapeGrassType>("/Game/GT_B");
  EXPECT_FALSE(Lib::SetLandscapeGrassOutput({}, "A", gt, weight));
  EXPECT_FALSE(Lib::SetLandscapeGrassOutput(m, "", gt, weight));
  ASSERT_TRUE(Lib::SetLandscapeGrassOutput(m, "A", gt, weight));
  ASSERT_TRUE(Lib::SetLandscapeGrassOutput(m, "B", gt, {}));
  // Setting A again swaps its type to GT_B rather than adding an entry.
  ASSERT_TRUE(Lib::SetLandscapeGrassOutput(m, "A", gt2, weight));
  // The constant plus one grass output node shared by every entry.
  ASSERT_EQ(m->expressions.size(), 2u);
  const unreal::MaterialExpression* node = unreal::grass_output_of(*m);
  ASSERT_NE(node, nullptr);
  // The node sits 300 to the right of the weight node, at the same height: 40 + 300 = 340, y 70.
  EXPECT_EQ(node->material_expression_editor_x, 340);
  EXPECT_EQ(node->material_expression_editor_y, 70);
  EXPECT_EQ(node->input_names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_NE(node->connection("A"), nullptr);
  EXPECT_EQ(node->connection("B"), nullptr);  // no weight: grows nowhere
  // Only the connected entry grows, with the grass type it was given last.
  auto proxy = w.spawn<Landscape>({}, "Grown");
  proxy->landscape_material = m;
  const auto types = unreal::landscape_grass_types(*proxy);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].get(), gt2.get());
  // The material has been compiled at least once by now.
  EXPECT_GT(m->compile_count, 0);
}

TEST_F(LandscapeFns, PackageDirtyFlagsAndConstructionScripts) {
  // A newly spawned landscape's package starts clean, and a null actor reads as not dirty.
  EXPECT_FALSE(Lib::IsPackageDirty(land));
  EXPECT_FALSE(Lib::IsPackageDirty({}));
  land->set_actor_label("Hills");  // a property edit
  EXPECT_TRUE(Lib::IsPackageDirty(land));
  Lib::SetPackageDirty(land, false);
  EXPECT_FALSE(Lib::IsPackageDirty(land));
  Lib::SetPackageDirty({}, true);
  // In a partitioned level an actor has its own package.
  ifa->external_package = std::make_shared<unreal::Package>();
  // Modifying the foliage actor dirties only its external package, so the landscape's package
  // stays clean.
  ifa->modify();
  EXPECT_TRUE(Lib::IsPackageDirty(ifa));
  EXPECT_FALSE(Lib::IsPackageDirty(land));

  int runs = 0;
  // The class's fixed setup makes Root, which each scripted post attaches to.
  unreal::BlueprintGeneratedClass bp("BP_Fence_C", [](unreal::Actor& a) {
    a.add_component<unreal::SceneComponent>("Root");
  });
  // Each run adds a post named after the run count, tagged as made by the user construction
  // script.
  bp.construction_script = [&](unreal::Actor& a) {
    ++runs;
    a.add_component<unreal::StaticMeshComponent>("Post" + std::to_string(runs), "Root")->creation_method =
        unreal::ComponentCreationMethod::USER_CONSTRUCTION_SCRIPT;
  };
  auto fence = w.spawn_actor(bp);
  // Spawning ran the script once and this rerun a second time; the null rerun adds nothing.
  Lib::RerunConstructionScripts(fence);
  Lib::RerunConstructionScripts({});
  EXPECT_EQ(runs, 2);
  const auto meshes = fence->get_components<unreal::StaticMeshComponent>();
  ASSERT_EQ(meshes.size(), 1u);  // the first run's post went
  EXPECT_EQ(meshes[0]->get_name(), "Post2");
}

}  // namespace
