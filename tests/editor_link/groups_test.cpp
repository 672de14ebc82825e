/*
 * Checks the JSON list that _group_comps sends for a group actor's components, and the _ucs test
 * of how a component was created. Each entry holds the mesh path, a 15-number relative placement
 * and the name. Instanced components add instance data, a signature, an edit kind and material
 * slots, and splines come after every mesh entry. The shared state's client_ver decides whether
 * splines are sent. Injected editor faults show which failures skip a component and which abort
 * the whole call.
 */
#include <nlohmann/json.hpp>

#include "editor_link/scene/groups.hpp"
#include "editor_link/scene/instances.hpp"
#include "groups_fixture.hpp"

namespace {

using corvane::Json;
using corvane_editor::_group_comps;
using corvane_editor::_ucs;
using corvane_editor::state;
using groups_test::Ref;
using unreal::ComponentCreationMethod;
using unreal::InstancedStaticMeshComponent;
using unreal::Quat;
using unreal::Rotator;
using unreal::StaticMeshComponent;
using unreal::Transform;
using unreal::Vector;

// A component at its parent's origin: translation, then the X, Y and Z axis vectors, then scale.
const Json kIdentity = Json::parse("[0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,1.0,1.0,1.0]");

struct Groups : groups_test::Fixture {
  Ref<unreal::StaticMesh> chair = mesh("/Game/Props/Chair", 1);
  // The actor is moved, turned and doubled in size, so identity rel values prove that placement is
  // taken relative to the actor.
  Ref<unreal::Actor> a = group(Transform(Vector(500, -200, 30), Rotator(0, 90, 0), Vector(2, 2, 2)));
  Ref<unreal::SplineComponent> spline() {
    auto s = a->add_component<unreal::SplineComponent>("Path", "DefaultSceneRoot");
    s->points = {{Vector(0, 0, 0), {}, {}, {}, {1, 1, 1}, 0}, {Vector(100, 0, 0), {}, {}, {}, {1, 1, 1}, 0}};
    return s;
  }
};

TEST_F(Groups, ComponentsInEditorOrderSplinesLast) {
  state().client_ver = 16;
  auto path = spline();  // listed first on the actor, sent after every mesh entry
  auto plain = add<StaticMeshComponent>(a, "Seat", chair);
  auto hidden = add<StaticMeshComponent>(a, "Hidden", chair);
  hidden->visible = false;
  add<StaticMeshComponent>(a, "NoMesh");
  add<unreal::SplineMeshComponent>(a, "Segment", chair);
  auto ism = add<InstancedStaticMeshComponent>(a, "Legs", chair);
  ism->instances = {Transform(Vector(100.123, 0, -0.001), Quat()),
                    Transform(Vector(1, 2, 3), Rotator(0, 90, 0), Vector(1.5, 1.5, 1.5))};
  auto wood = material("/Game/Mat/Wood");
  ism->override_materials = {wood};

  // Of the seven components, only Seat, Legs and Path are listed. Hidden is invisible, NoMesh has
  // no mesh, and the spline mesh Segment is left out.
  const Json comps = _group_comps(a);
  ASSERT_EQ(comps.size(), 3u) << comps.dump();
  EXPECT_EQ(comps[0]["name"], "Seat");
  // A plain component: exactly these keys, in this order.
  std::vector<std::string> keys;
  for (auto& [k, v] : comps[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"asset", "rel", "name"}));
  EXPECT_EQ(comps[0]["asset"], "/Game/Props/Chair.Chair");
  EXPECT_EQ(comps[0]["rel"], kIdentity);  // at the actor's origin, wherever the actor stands

  const Json& legs = comps[1];
  keys.clear();
  for (auto& [k, v] : legs.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"asset", "rel", "name", "inst", "sig", "edit", "mats"}));
  ASSERT_EQ(legs["inst"].size(), 20u);
  // Each instance takes ten numbers: translation, rotation quaternion with w last, then scale.
  // Here 100.123 rounds to 100.12 and -0.001 to 0.0.
  EXPECT_EQ(Json(std::vector<Json>(legs["inst"].begin(), legs["inst"].begin() + 10)),
            Json::parse("[100.12,0.0,0.0,0.0,0.0,0.0,1.0,1.0,1.0,1.0]"));
  // Rounding a small negative value yields positive zero, not -0.0.
  EXPECT_FALSE(std::signbit(legs["inst"][2].get<double>()));
  // Yaw 90 gives quaternion z and w of 0.70711, to five decimals.
  EXPECT_EQ(Json(std::vector<Json>(legs["inst"].begin() + 10, legs["inst"].end())),
            Json::parse("[1.0,2.0,3.0,0.0,0.0,0.70711,0.70711,1.5,1.5,1.5]"));
  // Without the plugin loaded, the signature is just the instance count.
  EXPECT_EQ(legs["sig"], "2");
  EXPECT_EQ(legs["edit"], "ism");
  // One row per mesh slot: index, slot name, the slot's own material path (empty when it has none)
  // and the override.
  EXPECT_EQ(legs["mats"], Json::parse(R"([[0,"Slot0","","/Game/Mat/Wood.Wood"]])"));

  EXPECT_EQ(comps[2]["name"], "Path");
  EXPECT_EQ(comps[2]["edit"], "spline");
  EXPECT_EQ(comps[2]["rel"], kIdentity);

  // An add-on older than protocol 4 gets no spline entries.
  state().client_ver = 3;
  EXPECT_EQ(_group_comps(a).size(), 2u);
  state().client_ver.reset();
  // An unknown client version is treated like an old one, so splines stay out.
  EXPECT_EQ(_group_comps(a).size(), 2u);
}

TEST_F(Groups, RelativePlacementAndEmptyInstances) {
  auto c = add<StaticMeshComponent>(a, "Back", chair);
  c->relative = Transform(Vector(0, 0, 50), Quat());
  auto empty = add<InstancedStaticMeshComponent>(a, "None", chair);
  const Json comps = _group_comps(a);
  ASSERT_EQ(comps.size(), 2u);
  EXPECT_EQ(comps[0]["rel"], Json::parse("[0.0,0.0,50.0,1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,1.0,1.0,1.0]"));
  // An instanced component with no instances is still sent, with an empty list and signature "0".
  EXPECT_EQ(comps[1]["inst"], Json::array());
  EXPECT_EQ(comps[1]["sig"], "0");
  EXPECT_EQ(comps[1]["edit"], "ism");
}

TEST_F(Groups, UnreadableVisibilitySkipsOthersFail) {
  add<StaticMeshComponent>(a, "Seat", chair);
  ed.faults.set("Seat.is_visible");
  // An unreadable visibility drops just that component, leaving an empty list rather than an
  // error.
  EXPECT_EQ(_group_comps(a), Json::array());
  ed.faults.clear();
  // An instance transform that cannot be read is not a component-level failure: it ends the call.
  add<InstancedStaticMeshComponent>(a, "Legs", chair)->instances = {Transform()};
  ed.faults.set("InstancedStaticMeshComponent.get_instance_transform");
  EXPECT_THROW(_group_comps(a), corvane::Error);
}

TEST_F(Groups, ConstructionScriptTest) {
  auto c = add<StaticMeshComponent>(a, "Seat", chair);
  EXPECT_FALSE(_ucs(c));
  c->creation_method = ComponentCreationMethod::SIMPLE_CONSTRUCTION_SCRIPT;
  EXPECT_FALSE(_ucs(c));
  c->creation_method = ComponentCreationMethod::USER_CONSTRUCTION_SCRIPT;
  EXPECT_TRUE(_ucs(c));
  ed.faults.set("ActorComponent.creation_method");
  // Only the user construction script counts. The default method, the simple construction script
  // and an unreadable creation method all give false.
  EXPECT_FALSE(_ucs(c));
}

}  // namespace
