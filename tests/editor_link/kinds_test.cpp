/*
 * Tests for kind rules and scene reads. _kind_of maps an actor to "mesh", "skel", "light",
 * "camera", "text", "terrain", "group" or nothing, and _kind caches that answer per link id in
 * state().kinds. The tests also cover the mesh, skeletal mesh and folder readers, reading and
 * writing tags, and _info_assets, which collects asset paths from info records. SceneFixture
 * supplies the world w and the editor ed, and ed.faults makes chosen reflected calls fail.
 */
#include <gtest/gtest.h>

#include <functional>

#include "editor_link/scene/kinds.hpp"
#include "editor_link/scene/tags.hpp"
#include "scene_fixture.hpp"

using namespace corvane_editor;
using namespace unreal;

TEST_F(SceneFixture, KindRules) {
  auto linked_skel = ed.create_asset<SkeletalMesh>("/Game/Tremsel/Rigs/Hero");
  auto other_skel = ed.create_asset<SkeletalMesh>("/Game/Characters/Hero");
  auto near_skel = ed.create_asset<SkeletalMesh>("/Game/TremselOld/Hero");
  auto mesh = ed.create_asset<StaticMesh>("/Game/Props/Rock");
  struct Case {
    const char* what;
    std::function<Ref<Actor>()> make;
    ActorKind kind;
  };
  // From the table: a static mesh actor is "mesh" even without a mesh. A skeletal mesh is "skel"
  // only when its asset is inside /Game/Tremsel, and a folder merely starting with that text does
  // not count. Other skeletal actors get nothing, even with a static mesh component. A sky light
  // gets nothing unless it has a static mesh component, and then it is "group".
  const Case cases[] = {
      {"static mesh actor without a mesh", [&] { return Ref<Actor>(w.spawn<StaticMeshActor>()); }, "mesh"},
      {"skeletal mesh under the link root",
       [&] {
         auto a = w.spawn<SkeletalMeshActor>();
         a->skeletal_mesh_component()->skeletal_mesh_asset = linked_skel;
         return Ref<Actor>(a);
       },
       "skel"},
      {"skeletal mesh elsewhere, with a static mesh component too",
       [&] {
         auto a = w.spawn<SkeletalMeshActor>();
         a->skeletal_mesh_component()->skeletal_mesh_asset = other_skel;
         a->add_component<StaticMeshComponent>("Extra")->static_mesh = mesh;
         return Ref<Actor>(a);
       },
       std::nullopt},
      {"skeletal mesh in a folder that only starts like the link root",
       [&] {
         auto a = w.spawn<SkeletalMeshActor>();
         a->skeletal_mesh_component()->skeletal_mesh_asset = near_skel;
         return Ref<Actor>(a);
       },
       std::nullopt},
      {"skeletal mesh actor without a mesh", [&] { return Ref<Actor>(w.spawn<SkeletalMeshActor>()); }, std::nullopt},
      {"point light", [&] { return Ref<Actor>(w.spawn<PointLight>()); }, "light"},
      {"directional light", [&] { return Ref<Actor>(w.spawn<DirectionalLight>()); }, "light"},
      {"sky light", [&] { return Ref<Actor>(w.spawn<SkyLight>()); }, std::nullopt},
      {"sky light with a static mesh component",
       [&] {
         auto a = w.spawn<SkyLight>();
         a->add_component<StaticMeshComponent>("Dome");
         return Ref<Actor>(a);
       },
       "group"},
      {"cine camera", [&] { return Ref<Actor>(w.spawn<CineCameraActor>()); }, "camera"},
      {"text render actor", [&] { return Ref<Actor>(w.spawn<TextRenderActor>()); }, "text"},
      {"landscape", [&] { return Ref<Actor>(w.spawn<Landscape>()); }, "terrain"},
      {"landscape streaming proxy", [&] { return Ref<Actor>(w.spawn<LandscapeStreamingProxy>()); }, std::nullopt},
      {"HLOD actor with static mesh components",
       [&] {
         auto a = w.spawn<WorldPartitionHLOD>();
         a->add_component<StaticMeshComponent>("Merged", "DefaultSceneRoot");
         return Ref<Actor>(a);
       },
       std::nullopt},
      {"plain actor with static mesh components",
       [&] {
         auto a = w.spawn<Actor>();
         a->add_component<SceneComponent>("Root");
         a->add_component<StaticMeshComponent>("Seat", "Root");
         return a;
       },
       "group"},
      {"actor with only a spline",
       [&] {
         auto a = w.spawn<Actor>();
         a->add_component<SplineComponent>("Path");
         return a;
       },
       "group"},
      {"foliage actor",
       [&] {
         auto a = w.spawn<InstancedFoliageActor>();
         a->add_component<HierarchicalInstancedStaticMeshComponent>("Grass", "RootComponent0");
         return Ref<Actor>(a);
       },
       "group"},
      {"actor with only a scene root",
       [&] {
         auto a = w.spawn<Actor>();
         a->add_component<SceneComponent>("Root");
         return a;
       },
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(_kind_of(c.make()), c.kind) << c.what;
}

TEST_F(SceneFixture, HlodRuleNeedsTheClassAndComponentErrorsGiveNothing) {
  auto hlod = w.spawn<WorldPartitionHLOD>();
  hlod->add_component<StaticMeshComponent>("Merged", "DefaultSceneRoot");
  // Without the HLOD class the generated list is empty, so the HLOD exclusion cannot apply and the
  // actor falls to "group".
  ed.faults.set("WorldPartitionHLOD");  // an editor without that class
  reload_generated();
  EXPECT_TRUE(GENERATED().empty());
  EXPECT_EQ(_kind_of(hlod), "group");
  // When listing components fails, the rules that need components give nothing. A static mesh
  // actor is still "mesh" because its rule comes first.
  ed.faults.set("Actor.get_components_by_class");
  EXPECT_EQ(_kind_of(hlod), std::nullopt);
  EXPECT_EQ(_kind_of(w.spawn<StaticMeshActor>()), "mesh");  // earlier rules do not ask for components
}

TEST_F(SceneFixture, KindIsCachedPerLinkIdNothingIncluded) {
  auto a = w.spawn<Actor>();
  a->add_component<SceneComponent>("Root");
  const std::string aid = a->get_path_name();
  EXPECT_EQ(_kind(aid, a), std::nullopt);
  a->add_component<StaticMeshComponent>("Later", "Root");
  EXPECT_EQ(_kind(aid, a), std::nullopt);  // the cached nothing stands
  // Erasing the cached entry makes the next call classify the actor again, which now sees the
  // static mesh component.
  state().kinds.erase(aid);
  EXPECT_EQ(_kind(aid, a), "group");
}

TEST_F(SceneFixture, MeshSkelAndFolderReads) {
  auto mesh = ed.create_asset<StaticMesh>("/Game/Props/Rock");
  auto sm = w.spawn<StaticMeshActor>();
  EXPECT_TRUE(_mesh_of(sm).is_none());
  sm->static_mesh_component()->static_mesh = mesh;
  EXPECT_EQ(_mesh_of(sm).get(), mesh.get());
  EXPECT_TRUE(_mesh_of(w.spawn<PointLight>()).is_none());  // no such component

  auto skel = ed.create_asset<SkeletalMesh>("/Game/Tremsel/Rigs/Hero");
  auto sk = w.spawn<SkeletalMeshActor>();
  sk->skeletal_mesh_component()->skeletal_mesh_asset = skel;
  EXPECT_EQ(_skel_of(sk).get(), skel.get());
  ed.faults.set("SkeletalMeshComponent.skeletal_mesh_asset");  // an editor with the older name only
  EXPECT_EQ(_skel_of(sk).get(), skel.get());
  ed.faults.set("SkeletalMeshComponent.skeletal_mesh");
  // With both property names failing, the reader gives none instead of throwing.
  EXPECT_TRUE(_skel_of(sk).is_none());

  EXPECT_EQ(_folder_of(sm), "");
  sm->set_folder_path("Props/Chairs");
  EXPECT_EQ(_folder_of(sm), "Props/Chairs");
  w.destroy_actor(*sm);
  // A destroyed actor reads as having no folder.
  EXPECT_EQ(_folder_of(sm), "");
}

TEST_F(SceneFixture, Tags) {
  auto a = w.spawn<StaticMeshActor>();
  EXPECT_TRUE(_tags_of(a).empty());
  // When tags are read, an empty Name and the text "None" are skipped, so A, empty, B, None give A
  // and B.
  a->tags = {"A", Name(), "B", "None"};
  EXPECT_EQ(_tags_of(a), (std::vector<std::string>{"A", "B"}));
  // null leaves the tags untouched, all four of them. An array replaces them all, with empty
  // strings dropped and duplicates kept. A non-string element throws corvane::Error.
  _set_tags(a, nullptr);
  EXPECT_EQ(a->tags.size(), 4u);
  _set_tags(a, corvane::Json{"A", "", "A"});
  EXPECT_EQ(_tags_of(a), (std::vector<std::string>{"A", "A"}));
  _set_tags(a, corvane::Json::array());
  EXPECT_TRUE(a->tags.empty());
  EXPECT_THROW(_set_tags(a, corvane::Json{"A", 5}), corvane::Error);
  w.destroy_actor(*a);
  // A destroyed actor reads as having no tags.
  EXPECT_TRUE(_tags_of(a).empty());
}

TEST(InfoAssets, SkipsSkeletalAssetsButKeepsComponentsAndRepeats) {
  // A skel record's own asset is skipped, but its components' assets are kept. Empty assets are
  // skipped, and repeats stay in record order. A record that is not an object throws
  // corvane::Error.
  const corvane::Json infos = {
      {{"id", "a"}, {"kind", "mesh"}, {"asset", "/Game/Props/Rock.Rock"}},
      {{"id", "b"}, {"kind", "skel"}, {"asset", "/Game/Tremsel/Hero.Hero"}, {"comps", {{{"asset", "/Game/P/X.X"}}}}},
      {{"id", "c"},
       {"kind", "group"},
       {"comps", {{{"asset", "/Game/P/Seat.Seat"}}, {{"asset", ""}}, {{"asset", "/Game/P/Seat.Seat"}}}}},
      {{"id", "d"}, {"kind", "mesh"}, {"asset", ""}},
  };
  EXPECT_EQ(_info_assets(infos), (std::vector<std::string>{"/Game/Props/Rock.Rock", "/Game/P/X.X",
                                                           "/Game/P/Seat.Seat", "/Game/P/Seat.Seat"}));
  EXPECT_THROW(_info_assets(corvane::Json{1}), corvane::Error);
}
