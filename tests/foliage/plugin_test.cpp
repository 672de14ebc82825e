/*
 * Tests the foliage library's instance functions against a headless editor: the signature of an
 * instance list, the checks of EditFoliageInstances and the order of its refusal reasons, its
 * stale-signature guard, its index handling, world-to-component transforms and undo, the lookup of
 * a component's foliage type, the busy state, and what the editor link sees of the loaded module.
 * The fixture builds on the groups fixture, which supplies the editor, the world, meshes and
 * components. It spawns a foliage actor whose fern component starts with six instances at x 0,
 * 100, … 500. Teardown unloads the module, so each test starts with the link finding no library.
 */
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "CorvaneFoliageLibrary.h"
#include "editor_link/groups_fixture.hpp"
#include "editor_link/scene/instances.hpp"
#include "headless/editor.hpp"
#include "headless/foliage.hpp"
#include "headless/world.hpp"

namespace {

using unreal::InstancedStaticMeshComponent;
using unreal::Quat;
using unreal::Ref;
using unreal::Rotator;
using unreal::Transform;
using unreal::Vector;
using Lib = UCorvaneFoliageLibrary;

struct Plugin : groups_test::Fixture {
  Ref<unreal::InstancedFoliageActor> ifa = w.spawn<unreal::InstancedFoliageActor>();
  Ref<unreal::FoliageType> fern = make_type("/Game/Foliage/FT_Fern");
  Ref<unreal::FoliageInstancedStaticMeshComponent> comp = ifa->add_foliage_type(fern);

  Plugin() {
    // x 0 to 500 in steps of 100, the baseline from which the expected xs lists are built.
    for (int i = 0; i < 6; ++i) comp->instances.push_back(Transform(Vector(100.0 * i, 0, 0), Quat()));
  }
  // Unloading here keeps a module loaded by one test from being found by the next.
  ~Plugin() override { corvane_foliage::unload_module(); }

  Ref<unreal::FoliageType> make_type(const std::string& package) {
    auto t = ed.create_asset<unreal::FoliageType_InstancedStaticMesh>(package);
    t->mesh = mesh(package + "_Mesh");
    return t;
  }
  // Instance x positions in component order, a compact picture of each edit's result.
  std::vector<double> xs() const {
    std::vector<double> out;
    for (const auto& t : comp->instances) out.push_back(t.translation.x);
    return out;
  }
  std::string sig() const { return Lib::GetInstancesSignature(comp); }
  std::string edit(const std::string& expected, std::vector<int> remove, std::vector<int> move,
                   std::vector<Transform> to, std::vector<Transform> add = {}) {
    return Lib::EditFoliageInstances(ifa, fern, expected, remove, move, to, add);
  }
};

Transform at(double x, double y = 0, double z = 0) { return Transform(Vector(x, y, z), Quat()); }

TEST_F(Plugin, SignatureIsCountAndCrcOfTheMatrices) {
  auto ism = add<InstancedStaticMeshComponent>(group(), "Rocks");
  // A component with no instances still gets a signature; a null one gets an empty string.
  EXPECT_EQ(Lib::GetInstancesSignature(ism), "0:00000000");
  EXPECT_EQ(Lib::GetInstancesSignature({}), "");
  // Values from the standard CRC-32 over the 16 little-endian doubles of each matrix.
  ism->instances = {Transform()};
  EXPECT_EQ(Lib::GetInstancesSignature(ism), "1:5ee4f866");
  ism->instances = {Transform(Vector(10, 20, 30), Quat(), Vector(2, 3, 4))};
  EXPECT_EQ(Lib::GetInstancesSignature(ism), "1:8eceab4a");

  ism->instances = {Transform(Vector(1, 2, 3), Rotator(10, 20, 30), Vector(1, 2, 1)), Transform(Vector(-5, 0, 7), Quat())};
  const std::string s = Lib::GetInstancesSignature(ism);
  EXPECT_EQ(s, groups_test::plugin_signature(*ism));
  std::swap(ism->instances[0], ism->instances[1]);  // order matters
  EXPECT_NE(Lib::GetInstancesSignature(ism), s);
}

TEST_F(Plugin, EditReasonsInTheirOrder) {
  // A type never added to the actor, for the missing-instances reason.
  auto other = make_type("/Game/Foliage/FT_Other");
  auto actor_type = ed.create_asset<unreal::FoliageType_Actor>("/Game/Foliage/FT_Actor");
  ifa->add_foliage_type(actor_type);
  ifa->foliage_infos.back().component = {};  // actor foliage draws no instanced mesh
  const std::vector<int> none;
  const std::vector<Transform> one{at(1)};
  struct Case {
    Ref<unreal::InstancedFoliageActor> actor;
    Ref<unreal::FoliageType> type;
    std::string expected;
    std::vector<int> move;
    std::string reason;
  };
  // Each case passes the checks before its reason and fails that one, so the list fixes the order:
  // null arguments, then mismatched move lengths, missing type, non-mesh type, and stale
  // signature.
  const Case cases[] = {
      {{}, fern, "", {0}, "no foliage actor or foliage type"},
      {ifa, {}, "bogus", {0, 1}, "no foliage actor or foliage type"},
      {ifa, other, "bogus", {0, 1}, "MoveIndices and MoveTransforms differ in length"},
      {ifa, other, "bogus", {0}, "the foliage actor has no instances of this foliage type"},
      {ifa, actor_type, "bogus", {0}, "not a static mesh foliage type"},
      {ifa, fern, "6:00000000", {0}, "stale: this foliage changed in Unreal meanwhile"},
  };
  const auto before = xs();
  for (const Case& c : cases)
    EXPECT_EQ(Lib::EditFoliageInstances(c.actor, c.type, c.expected, none, c.move, one, one), c.reason) << c.reason;
  // An entry that is not initialized counts as missing.
  ifa->foliage_infos.front().initialized = false;
  EXPECT_EQ(edit("", {}, {}, {}), "the foliage actor has no instances of this foliage type");
  EXPECT_EQ(xs(), before);
}

TEST_F(Plugin, SignatureGuard) {
  const std::string now = sig();
  std::string upper = now;
  // Upper-cases the hex digits of the current signature.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // If the CRC had no letters, upper-casing would change nothing and the case test would prove
  // nothing.
  ASSERT_NE(upper, now) << "the CRC of this fixture has no letters; pick other positions";
  EXPECT_EQ(edit(upper, {}, {0}, {at(7)}), "");  // letter case does not matter
  EXPECT_EQ(comp->instances[0].translation.x, 7);
  // The old signature is now stale: the edit is refused and changes nothing.
  EXPECT_EQ(edit(now, {1}, {2}, {at(9)}, {at(11)}), "stale: this foliage changed in Unreal meanwhile");
  // Only the earlier move to 7 shows.
  EXPECT_EQ(xs(), (std::vector<double>{7, 100, 200, 300, 400, 500}));
  // An empty signature skips the test.
  EXPECT_EQ(edit("", {1}, {}, {}), "");
  EXPECT_EQ(comp->instances.size(), 5u);
}

TEST_F(Plugin, IndicesAreTakenOnceAndOutOfRangeOnesIgnored) {
  // Move indices pair with transforms by position, so the repeated 3 drops 34, 6 drops 66, and -1
  // drops 77.
  EXPECT_EQ(edit(sig(), {5, 1, 1, 6, -1}, {3, 3, 5, 6, -1}, {at(33), at(34), at(55), at(66), at(77)}), "");
  // 3 moves once to the first transform; 5 is moved, so its removal is ignored; 1 goes once;
  // 6 (the count) and -1 are ignored; the rest keep their order.
  EXPECT_EQ(xs(), (std::vector<double>{0, 200, 33, 400, 55}));
}

TEST_F(Plugin, WorldTransformsLandInComponentSpace) {
  // The actor sits at x 1000, yawed 90 degrees.
  ifa->set_actor_transform(Transform(Vector(1000, 0, 0), Rotator(0, 90, 0)));
  const Transform world(Vector(1000, 500, 20), Rotator(0, 45, 0), Vector(1.1, 1.1, 1.1));
  // Removes 0 to 4, moves 5 to the world transform, and adds one more there, leaving two instances
  // at the same place.
  EXPECT_EQ(edit("", {0, 1, 2, 3, 4}, {5}, {world}, {world}), "");
  ASSERT_EQ(comp->instances.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const auto w_t = *comp->get_instance_transform(i, true);
    EXPECT_NEAR(w_t.translation.x, 1000, 1e-6);
    EXPECT_NEAR(w_t.translation.y, 500, 1e-6);
    EXPECT_NEAR(w_t.translation.z, 20, 1e-6);
    EXPECT_NEAR(w_t.rotator().yaw, 45, 1e-6);
    // Draw scale is kept in single precision.
    EXPECT_EQ(comp->instances[static_cast<std::size_t>(i)].scale3d.x, static_cast<double>(1.1f));
  }
  // The world offset from the actor is (0, 500, 20); undoing the 90-degree yaw gives (500, 0, 20)
  // in component space.
  EXPECT_NEAR(comp->instances[0].translation.x, 500, 1e-6);  // rotated into the actor's frame
}

TEST_F(Plugin, OneUndoStepThroughTheCallersTransaction) {
  const auto before = xs();
  {
    unreal::ScopedEditorTransaction t("Edit foliage");
    // Removes x 0, moves x 100 to -1, and adds 900, all in one step.
    EXPECT_EQ(edit(sig(), {0}, {1}, {at(-1)}, {at(900)}), "");
  }
  EXPECT_EQ(xs(), (std::vector<double>{-1, 200, 300, 400, 500, 900}));
  // The three kinds of change form a single undo entry.
  EXPECT_EQ(ed.transactions.undo_count(), 1u);
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_EQ(xs(), before);
  // No edit at all still succeeds and still records the actor for the caller's transaction.
  {
    unreal::ScopedEditorTransaction t("Edit foliage");
    EXPECT_EQ(edit("", {}, {}, {}), "");
  }
  EXPECT_EQ(ed.transactions.undo_count(), 1u);
}

TEST_F(Plugin, ComponentFoliageType) {
  auto second = make_type("/Game/Foliage/FT_Second");
  auto drawn = ifa->add_foliage_type(second);
  // Each component maps back to the type it was added for.
  EXPECT_EQ(Lib::GetComponentFoliageType(ifa, drawn).get(), second.get());
  EXPECT_EQ(Lib::GetComponentFoliageType(ifa, comp).get(), fern.get());
  auto stray = add<InstancedStaticMeshComponent>(group(), "Stray");
  // A component outside the actor, a null actor, or a null component gives null.
  EXPECT_EQ(Lib::GetComponentFoliageType(ifa, stray).get(), nullptr);
  EXPECT_EQ(Lib::GetComponentFoliageType({}, comp).get(), nullptr);
  EXPECT_EQ(Lib::GetComponentFoliageType(ifa, {}).get(), nullptr);
  ifa->foliage_infos.back().initialized = false;
  EXPECT_EQ(Lib::GetComponentFoliageType(ifa, drawn).get(), nullptr);
}

TEST_F(Plugin, EditorBusy) {
  EXPECT_FALSE(Lib::IsEditorBusy());
  // Pointers to members let one loop set each flag alone.
  bool unreal::Editor::Busy::*flags[] = {&unreal::Editor::Busy::saving_package, &unreal::Editor::Busy::slow_task,
                                         &unreal::Editor::Busy::collecting_garbage,
                                         &unreal::Editor::Busy::modal_window};
  for (auto flag : flags) {
    ed.busy.*flag = true;
    EXPECT_TRUE(Lib::IsEditorBusy());
    // Cleared before the next flag, so each flag is tested by itself.
    ed.busy.*flag = false;
  }
  EXPECT_FALSE(Lib::IsEditorBusy());
}

TEST_F(Plugin, TheLinkFindsTheLoadedModule) {
  // Before loading, the link finds no library, and its signature of the component is only the
  // count.
  EXPECT_EQ(corvane_editor::_kvxf(), nullptr);
  EXPECT_EQ(corvane_editor::_inst_sig(comp), "6");
  corvane_foliage::load_module();
  auto lib = corvane_editor::_kvxf();
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->get_name(), "CorvaneFoliageLibrary");
  EXPECT_EQ(corvane_editor::_inst_sig(comp), sig());
  EXPECT_EQ(corvane_editor::_foliage_type_of(ifa, comp).get(), fern.get());

  using Obj = Ref<unreal::Object>;
  ed.busy.modal_window = true;
  EXPECT_TRUE(std::any_cast<bool>(lib->call("is_editor_busy")));
  ed.busy.modal_window = false;
  EXPECT_FALSE(std::any_cast<bool>(lib->call("is_editor_busy")));

  // An edit through the scripting API, with the signature the link sent.
  const std::string r = std::any_cast<std::string>(
      lib->call("edit_foliage_instances", {Obj(ifa), Obj(fern), corvane_editor::_inst_sig(comp), std::vector<int>{0},
                                           std::vector<int>{}, std::vector<Transform>{}, std::vector<Transform>{}}));
  EXPECT_EQ(r, "");
  EXPECT_EQ(comp->instances.size(), 5u);

  // Empty objects are answered, never raised; wrong types and counts raise like the scripting API.
  EXPECT_EQ(std::any_cast<std::string>(lib->call("get_instances_signature", {Obj()})), "");
  EXPECT_EQ(std::any_cast<Obj>(lib->call("get_component_foliage_type", {Obj(), Obj(comp)})).get(), nullptr);
  // An actor where a component is expected, a missing argument, or a number where an index list is
  // expected each raise EditorError.
  EXPECT_THROW(lib->call("get_instances_signature", {Obj(ifa)}), unreal::EditorError);
  EXPECT_THROW(lib->call("get_instances_signature", {}), unreal::EditorError);
  EXPECT_THROW(lib->call("edit_foliage_instances", {Obj(ifa), Obj(fern), std::string(), 5, std::vector<int>{},
                                                    std::vector<Transform>{}, std::vector<Transform>{}}),
               unreal::EditorError);

  corvane_foliage::unload_module();
  // After unloading, the link finds no library again.
  EXPECT_EQ(corvane_editor::_kvxf(), nullptr);
}

}  // namespace
