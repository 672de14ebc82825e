#include <nlohmann/json.hpp>

#include "editor_link/scene/overrides.hpp"
#include "groups_fixture.hpp"

namespace {

using corvane::Json;
using corvane_editor::_override_list;
using corvane_editor::_overrides;
using corvane_editor::_slot_mats;
using groups_test::Ref;
using unreal::MaterialInterface;
using unreal::StaticMeshComponent;

struct Overrides : groups_test::Fixture {
  Ref<MaterialInterface> wood = material("/Game/Mat/Wood"), stone = material("/Game/Mat/Stone");
  Ref<StaticMeshComponent> comp(const Ref<unreal::StaticMesh>& m, std::vector<Ref<MaterialInterface>> ov) {
    auto a = group();
    auto c = add<StaticMeshComponent>(a, "Mesh", m);
    c->override_materials = std::move(ov);
    return c;
  }
};

TEST_F(Overrides, NothingToReportLeavesTheMeshUnread) {
  auto m = mesh("/Game/Props/Chair", 2);
  ed.faults.set("StaticMeshComponent.static_mesh");  // reading the mesh would fail
  EXPECT_EQ(_overrides(comp(m, {})), Json::array());
  EXPECT_EQ(_overrides(comp(m, {nullptr, nullptr})), Json::array());
  // With a real override the unreadable mesh counts as no mesh.
  EXPECT_EQ(_overrides(comp(m, {wood})), Json::array());
  ed.faults.clear();
  EXPECT_EQ(_overrides(comp(m, {wood})), Json::parse(R"([[0,"Slot0","","/Game/Mat/Wood.Wood"]])"));
  EXPECT_EQ(_overrides(comp({}, {wood})), Json::array());
}

TEST_F(Overrides, UnreadableOverridesGiveNothing) {
  auto c = comp(mesh("/Game/Props/Chair", 1), {wood});
  ed.faults.set("StaticMeshComponent.override_materials");
  EXPECT_EQ(_overrides(c), Json::array());
}

TEST_F(Overrides, SlotsPositionsAndOwnership) {
  struct Case {
    const char* package;
    std::vector<Ref<MaterialInterface>> ov;
    const char* want;
  };
  // Slot 0 has no material, slot 1 has wood, slot 2 stone.
  auto setup = [&](const char* package) {
    auto m = mesh(package, 3);
    m->static_materials[1].material_interface = wood;
    m->static_materials[2].material_interface = stone;
    return m;
  };
  const Case cases[] = {
      // Outside the link's root an override that repeats the slot's material is not reported.
      {"/Game/Props/Table", {nullptr, wood, wood}, R"([[2,"Slot2","Stone","/Game/Mat/Wood.Wood"]])"},
      {"/Game/Tremsel/Table", {nullptr, wood}, R"([[1,"Slot1","Wood","/Game/Mat/Wood.Wood"]])"},
      // A sibling folder that merely begins with the root's name is not the link's.
      {"/Game/TremselOld/Table", {nullptr, wood}, "[]"},
      // A gap keeps the later indices; entries past the last slot are ignored.
      {"/Game/Props/Bench", {stone, nullptr, wood, stone, wood},
       R"([[0,"Slot0","","/Game/Mat/Stone.Stone"],[2,"Slot2","Stone","/Game/Mat/Wood.Wood"]])"},
  };
  for (const Case& c : cases) {
    auto m = setup(c.package);
    EXPECT_EQ(_override_list(c.ov, m), Json::parse(c.want)) << c.package;
    EXPECT_EQ(_overrides(comp(m, c.ov)), Json::parse(c.want)) << c.package;
  }
  EXPECT_EQ(_override_list({wood}, nullptr), Json::array());
}

TEST_F(Overrides, OverrideListLetsMeshErrorsThrough) {
  auto m = mesh("/Game/Props/Chair", 1);
  ed.faults.set("StaticMesh.static_materials");
  EXPECT_THROW(_override_list({wood}, m), corvane::Error);
}

TEST_F(Overrides, SlotMaterials) {
  EXPECT_EQ(_slot_mats(nullptr), Json::array());
  auto m = mesh("/Game/Props/Chair", 3);
  m->static_materials[0].material_interface = wood;
  m->static_materials[2].material_interface = stone;
  m->static_materials[2].material_slot_name = unreal::Name();
  EXPECT_EQ(_slot_mats(m), Json::parse(R"([["Slot0","Wood","/Game/Mat/Wood.Wood"],["Slot1","",""],
                                            ["None","Stone","/Game/Mat/Stone.Stone"]])"));
  ed.faults.set("StaticMesh.static_materials");
  EXPECT_EQ(_slot_mats(m), Json::array());
}

}  // namespace
