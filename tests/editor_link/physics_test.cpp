// Physics settings of static mesh actors: applying records, the shared physical materials, what
// reads back, and "phys" from a Blender over loopback.
#include <cmath>

#include "assets_fixture.hpp"
#include "editor_link/assets/collision.hpp"
#include "editor_link/assets/physics.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/info.hpp"
#include "headless/mesh_editor.hpp"

namespace link_test {
namespace {

using unreal::ComponentMobility;
using unreal::Ref;

// Fixture for crate actors that all place one mesh. crate_actor spawns them, and comp and pm_name
// read back their mesh component and its physical material override.
class PhysTest : public AssetsTest {
 protected:
  // Builds the box mesh with one simple box collision only when mesh is expired, so the actors of
  // a test share it and a collision change made through mesh reaches all of them.
  ActorRef crate_actor(const std::string& label = "Crate") {
    if (mesh.expired()) {
      mesh = box_mesh("/Game/Props/Crate");
      unreal::get_editor_subsystem<unreal::StaticMeshEditorSubsystem>().add_simple_collisions(
          mesh, unreal::ScriptCollisionShapeType::BOX);
    }
    auto a = _eas().spawn_actor_from_object(mesh, {0, 0, 0});
    a->set_actor_label(label);
    // Starting static lets the tests see simulation switch it to movable and an undo switch it
    // back.
    comp(a)->mobility = ComponentMobility::STATIC;  // as a placed prop
    return a;
  }
  static Ref<unreal::StaticMeshComponent> comp(const ActorRef& a) {
    return a.cast<unreal::StaticMeshActor>()->static_mesh_component();
  }
  static std::string pm_name(const ActorRef& a) {
    const auto& pm = comp(a)->body_instance.phys_material_override;
    // An empty name stands for no override, which is what a case's "" material means.
    return pm.expired() ? std::string() : pm->get_name();
  }
  // Crate mesh shared by the actors of one test; empty until crate_actor first needs it.
  Ref<unreal::StaticMesh> mesh;
};

TEST_F(PhysTest, RecordsApplyWithDefaultsForMissingKeysAndReadBack) {
  struct Case {
    Json given;
    const char* material;  // "" for no override
    Json read;             // what _phys_of gives afterwards
  };
  const Json full_sim{{"sim", true}, {"mass", 0.0}, {"friction", 0.7}, {"bounce", 0.3}, {"ldamp", 0.01}, {"adamp", 0.0}};
  // Friction and bounce are clamped, -1 to 0 and 1.5 to 1, and the material is named by their
  // hundredths, so 0.135 gives F014. A pair that rounds to the defaults 70 and 30 gets no material
  // and reads back as an empty object. Mass keeps three decimals, negatives become zero, and
  // unknown keys are ignored.
  const Case cases[] = {
      {{{"sim", true}}, "", full_sim},
      {{{"friction", -1}, {"bounce", 1.5}},
       "PM_F000_B100",
       {{"sim", false}, {"mass", 0.0}, {"friction", 0.0}, {"bounce", 1.0}, {"ldamp", 0.01}, {"adamp", 0.0}}},
      {{{"friction", 0.704}, {"bounce", 0.296}}, "", Json::object()},
      {{{"friction", 0.7}, {"bounce", 0.31}},
       "PM_F070_B031",
       {{"sim", false}, {"mass", 0.0}, {"friction", 0.7}, {"bounce", 0.31}, {"ldamp", 0.01}, {"adamp", 0.0}}},
      {{{"friction", 12.5}, {"mass", 12.34567}, {"ldamp", -3}, {"adamp", 0.25}, {"extra", 1}},
       "PM_F1250_B030",
       {{"sim", false}, {"mass", 12.346}, {"friction", 12.5}, {"bounce", 0.3}, {"ldamp", 0.0}, {"adamp", 0.25}}},
      {{{"mass", -4}, {"friction", 0.125}}, "PM_F012_B030",  // halves go to the even neighbour
       {{"sim", false}, {"mass", 0.0}, {"friction", 0.125}, {"bounce", 0.3}, {"ldamp", 0.01}, {"adamp", 0.0}}},
      {{{"friction", 0.135}}, "PM_F014_B030",
       {{"sim", false}, {"mass", 0.0}, {"friction", 0.135}, {"bounce", 0.3}, {"ldamp", 0.01}, {"adamp", 0.0}}},
  };
  for (const auto& c : cases) {
    ActorRef a = crate_actor();
    // Moves mass, friction and linear damping off their defaults first, so each case shows that
    // the keys it omits are reset.
    _apply_phys(a, {{"mass", 99}, {"friction", 0.2}, {"ldamp", 5}});  // something to reset
    _apply_phys(a, c.given);
    EXPECT_EQ(pm_name(a), c.material) << c.given;
    EXPECT_EQ(corvane::encode(_phys_of(comp(a))), corvane::encode(c.read)) << c.given;
  }
  // A record holding only `sim` turned simulation on and everything else back to the defaults.
  ActorRef a = crate_actor();
  _apply_phys(a, {{"mass", 99}, {"friction", 0.2}});
  _apply_phys(a, {{"sim", true}});
  const auto& bi = comp(a)->body_instance;
  EXPECT_TRUE(bi.simulate_physics);
  EXPECT_FALSE(bi.override_mass);
  EXPECT_TRUE(bi.phys_material_override.is_none());
  EXPECT_EQ(bi.linear_damping, 0.01);
}

// Friction 0.123 and 0.118 both round to 12 hundredths, so B reuses the material A created. That
// material keeps A's exact 0.123 and is saved under the link's PhysMats folder.
TEST_F(PhysTest, SameFrictionAndBounceShareOneSavedMaterialThatKeepsItsFirstValues) {
  ActorRef a = crate_actor("A"), b = crate_actor("B");
  _apply_phys(a, {{"friction", 0.123}});
  _apply_phys(b, {{"friction", 0.118}});
  ASSERT_EQ(pm_name(a), "PM_F012_B030");
  EXPECT_TRUE(comp(a)->body_instance.phys_material_override == comp(b)->body_instance.phys_material_override);
  auto pm = comp(b)->body_instance.phys_material_override;
  EXPECT_EQ(pm->get_path_name(), "/Game/Tremsel/PhysMats/PM_F012_B030.PM_F012_B030");
  EXPECT_EQ(pm->friction, 0.123);
  EXPECT_EQ(pm->restitution, 0.3);
  EXPECT_FALSE(pm->dirty);
  EXPECT_TRUE(std::filesystem::exists(unreal::package_file_of(pm->get_path_name())));
  EXPECT_EQ(_phys_of(comp(b))["friction"], 0.123);  // read from the shared material
}

// Only the stock profile is swapped, BlockAll to PhysicsActor and back, while a custom profile
// such as Pawn stays. Turning simulation off leaves the component movable.
TEST_F(PhysTest, SimulationSetsMobilityAndSwapsOnlyTheStockProfiles) {
  ActorRef a = crate_actor(), custom = crate_actor("Custom");
  comp(custom)->set_collision_profile_name("Pawn");
  _apply_phys(a, {{"sim", true}});
  _apply_phys(custom, {{"sim", true}});
  EXPECT_EQ(comp(a)->mobility, ComponentMobility::MOVABLE);
  EXPECT_TRUE(comp(a)->body_instance.simulate_physics);
  EXPECT_EQ(comp(a)->get_collision_profile_name(), "PhysicsActor");
  EXPECT_EQ(comp(custom)->get_collision_profile_name(), "Pawn");
  _apply_phys(a, {{"sim", false}});
  _apply_phys(custom, {{"sim", false}});
  EXPECT_EQ(comp(a)->mobility, ComponentMobility::MOVABLE);
  EXPECT_FALSE(comp(a)->body_instance.simulate_physics);
  EXPECT_EQ(comp(a)->get_collision_profile_name(), "BlockAll");
  EXPECT_EQ(comp(custom)->get_collision_profile_name(), "Pawn");
  EXPECT_TRUE(warnings().empty());

  // A mesh without simple collision still simulates, with a warning naming the actor.
  _apply_collision(mesh, {{"shape", "MESH"}});
  _apply_phys(a, {{"sim", true}});
  EXPECT_TRUE(comp(a)->body_instance.simulate_physics);
  ASSERT_FALSE(warnings().empty());
  EXPECT_EQ(warnings().back(),
            "[Tremsel] Crate simulates physics but its mesh has no simple collision (Mesh / No Collision) - it won't move");
}

// Defaults are compared with a tolerance, so linear damping 0.0105 still reads as default, but a
// NaN matches no default and brings out all six keys.
TEST_F(PhysTest, ReadingCountsNearDefaultsAsDefaultButNeverNaN) {
  ActorRef a = crate_actor();
  EXPECT_EQ(_phys_of(comp(a)), Json::object());
  comp(a)->body_instance.linear_damping = 0.0105;
  EXPECT_EQ(_phys_of(comp(a)), Json::object());
  comp(a)->body_instance.linear_damping = std::nan("");
  EXPECT_EQ(_phys_of(comp(a)).size(), 6u);
  comp(a)->body_instance.linear_damping = 0.01;
  comp(a)->body_instance.simulate_physics = true;
  EXPECT_EQ(_phys_of(comp(a))["sim"], true);
  EXPECT_EQ(_phys_of(Ref<unreal::PrimitiveComponent>()), Json::object());  // unreadable: empty
}

// Two phys messages in one frame, one for an actor the link remembers and one for an unlinked
// actor, each become their own undo step, and the remembered record is updated.
TEST_F(PhysTest, PhysFromBlenderIsOneUndoStepAndUpdatesTheKnownRecord) {
  Client& c = link();
  ActorRef a = crate_actor(), stranger = crate_actor("Stranger");
  const std::string aid = a->get_path_name();
  // Registers the crate as known so the message also updates its stored record, which holds no
  // phys key before that.
  _remember(aid, a, _info(a, aid));
  EXPECT_FALSE(_kept(state().known[aid].rec, "phys"));
  const std::size_t n0 = ed.transactions.undo_count();

  c.send(Json{{"t", "phys"}, {"id", aid}, {"phys", {{"sim", true}, {"mass", 20}, {"friction", 0.9}}}});
  c.send(Json{{"t", "phys"}, {"id", stranger->get_path_name()}, {"phys", {{"ldamp", 2}}}});
  frame();
  for (const auto& m : c.drain()) EXPECT_NE(m["t"], "error") << m;
  const Json want{{"sim", true}, {"mass", 20.0}, {"friction", 0.9}, {"bounce", 0.3}, {"ldamp", 0.01}, {"adamp", 0.0}};
  EXPECT_TRUE(_known_holds(state().known[aid].rec, "phys", want));
  EXPECT_EQ(corvane::encode(_info(a, aid)["phys"]), corvane::encode(want));
  EXPECT_EQ(comp(stranger)->body_instance.linear_damping, 2.0);  // not linked: applied all the same
  // The first step is named after the crate's label.
  ASSERT_EQ(ed.transactions.undo_count(), n0 + 2);
  EXPECT_EQ(ed.transactions.undo_descriptions()[n0], "Ostrel: physics Crate");
  // Undoing both steps restores static mobility and default physics on the crate.
  ed.transactions.undo();
  ed.transactions.undo();
  EXPECT_FALSE(comp(a)->body_instance.simulate_physics);
  EXPECT_EQ(comp(a)->mobility, ComponentMobility::STATIC);
  EXPECT_EQ(_phys_of(comp(a)), Json::object());

  // Non-finite numbers are refused before anything changes; unknown actors and non-object records
  // are dropped without a word.
  c.send_raw("{\"t\":\"phys\",\"id\":\"" + aid + "\",\"phys\":{\"sim\":true,\"friction\":Infinity}}\n");
  // The raw line carries Infinity, which the link reads and rejects with an error; simulation and
  // mobility show that nothing was applied.
  auto err = await("error");
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)["msg"], "phys: physics value friction is not a finite number");
  EXPECT_FALSE(comp(a)->body_instance.simulate_physics);
  EXPECT_EQ(comp(a)->mobility, ComponentMobility::STATIC);
  c.send(Json{{"t", "phys"}, {"id", "/Game/Maps/Yard.Yard:Nobody"}, {"phys", {{"sim", true}}}});
  c.send(Json{{"t", "phys"}, {"id", aid}, {"phys", "sim"}});
  frame();
  for (const auto& m : c.drain()) EXPECT_NE(m["t"], "error") << m;
  // The crate still does not simulate, so the string record changed nothing.
  EXPECT_FALSE(comp(a)->body_instance.simulate_physics);
}

}  // namespace
}  // namespace link_test
