/*
 * Tests for the instance helpers. These are _kvxf, which finds the foliage library class under
 * either of two names, _inst_sig for the instance signature of an instanced static mesh component,
 * _foliage_type_of for the foliage type a component draws, _is_grass for grass, and
 * _inst_edit_kind for the edit kind offered for a component. FakeLibrary registers a scripted
 * library class through load(), and the tests unregister that class by name to go back to the
 * plain path. Each helper is checked with the library, without it, and with a reflected call made
 * to fail through ed.faults.
 */
#include <cctype>

#include "editor_link/scene/instances.hpp"
#include "groups_fixture.hpp"
#include "headless/blueprint.hpp"

namespace {

using corvane_editor::_foliage_type_of;
using corvane_editor::_inst_edit_kind;
using corvane_editor::_inst_sig;
using corvane_editor::_is_grass;
using corvane_editor::_kvxf;
using groups_test::FakeLibrary;
using groups_test::Ref;
using unreal::ComponentCreationMethod;
using unreal::InstancedStaticMeshComponent;
using unreal::Transform;
using unreal::Vector;

using Instances = groups_test::Fixture;

TEST_F(Instances, LibraryByCurrentOrFormerName) {
  // With no library class registered the result is null. When both names are registered,
  // CorvaneFoliageLibrary is chosen over HalbrynFoliageLibrary.
  EXPECT_EQ(_kvxf(), nullptr);
  FakeLibrary former("HalbrynFoliageLibrary");
  former.load();
  EXPECT_EQ(_kvxf()->get_name(), "HalbrynFoliageLibrary");
  FakeLibrary current;
  current.load();
  EXPECT_EQ(_kvxf()->get_name(), "CorvaneFoliageLibrary");
  ed.reflection.unregister_class("CorvaneFoliageLibrary");
  ed.reflection.unregister_class("HalbrynFoliageLibrary");
  EXPECT_EQ(_kvxf(), nullptr);
}

TEST_F(Instances, SignatureWithAndWithoutThePlugin) {
  auto a = group();
  auto c = add<InstancedStaticMeshComponent>(a, "Rocks", mesh("/Game/Props/Rock"));
  // Without the library the signature is only the instance count as decimal text, so no instances
  // give "0" and three give "3".
  EXPECT_EQ(_inst_sig(c), "0");
  c->instances = {Transform(Vector(1, 2, 3), unreal::Quat()), Transform(Vector(4, 5, 6), unreal::Quat()),
                  Transform(Vector(7, 8, 9), unreal::Quat())};
  const std::string plain = _inst_sig(c);
  EXPECT_EQ(plain, "3");

  FakeLibrary lib;
  lib.load();
  const std::string with = _inst_sig(c);
  // With the library the signature is the count, a colon and eight lowercase hex digits, so three
  // instances give "3:" plus eight digits, 10 characters in all.
  ASSERT_EQ(with.size(), 10u) << with;
  EXPECT_EQ(with.substr(0, 2), "3:");
  for (char ch : with.substr(2)) EXPECT_TRUE(std::isdigit(ch) || (ch >= 'a' && ch <= 'f')) << with;
  // Moving one instance by half a unit changes the library signature, so transform edits are
  // noticed while the library is present.
  c->instances[1].translation.x += 0.5;
  EXPECT_NE(_inst_sig(c), with);
  // The plugin failing falls back to the count, which never equals a plugin signature.
  lib.sig_fails = true;
  EXPECT_EQ(_inst_sig(c), "3");
  lib.sig_fails = false;
  c->instances.clear();
  // With the library, an empty component still gets the hex form "0:00000000", which differs from
  // the plain "0".
  EXPECT_EQ(_inst_sig(c), "0:00000000");

  // Without the plugin, moving an instance is not seen.
  ed.reflection.unregister_class("CorvaneFoliageLibrary");
  c->instances = {Transform()};
  const std::string before = _inst_sig(c);
  c->instances[0].translation.z = 40;
  EXPECT_EQ(_inst_sig(c), before);
}

// Each Foliage test gets a fern mesh and a spawned InstancedFoliageActor. type() creates an
// instanced static mesh foliage type asset at the given package and sets its mesh.
struct Foliage : groups_test::Fixture {
  Ref<unreal::StaticMesh> fern = mesh("/Game/Foliage/Fern");
  Ref<unreal::InstancedFoliageActor> ifa = w.spawn<unreal::InstancedFoliageActor>();
  Ref<unreal::FoliageType> type(const std::string& package, const Ref<unreal::StaticMesh>& m) {
    auto t = ed.create_asset<unreal::FoliageType_InstancedStaticMesh>(package);
    t->mesh = m;
    return t;
  }
};

TEST_F(Foliage, FoliageTypeFromThePluginOrByMesh) {
  auto actor_type = ed.create_asset<unreal::FoliageType_Actor>("/Game/Foliage/FT_Actor");
  ifa->add_foliage_type(actor_type);
  auto first = type("/Game/Foliage/FT_Fern", fern);
  auto second = type("/Game/Foliage/FT_Fern2", fern);
  ifa->add_foliage_type(first);
  // add_foliage_type returns the component that draws the added type. The actor-based type added
  // first has no mesh, so it never matches in the fallback.
  auto drawn = ifa->add_foliage_type(second);  // this component draws the second type

  // Without the plugin the first used type of the mesh kind with the component's mesh wins.
  EXPECT_EQ(_foliage_type_of(ifa, drawn).get(), first.get());

  // With the library loaded, its answer is taken, which is the second type that the component
  // really draws.
  FakeLibrary lib;
  lib.load();
  EXPECT_EQ(_foliage_type_of(ifa, drawn).get(), second.get());
  // The plugin's nothing is final, even though a type uses the same mesh.
  auto stray = add<InstancedStaticMeshComponent>(ifa, "Stray", fern);
  // Attached under the foliage actor's root so it sits like a foliage component. The library still
  // answers with nothing, and that null is returned even though the first type uses the same fern
  // mesh.
  stray->attach_parent = "RootComponent0";
  EXPECT_EQ(_foliage_type_of(ifa, stray).get(), nullptr);

  // Any other actor is answered without asking the plugin.
  const int calls = lib.type_calls;
  auto g = group();
  EXPECT_EQ(_foliage_type_of(g, add<InstancedStaticMeshComponent>(g, "I", fern)).get(), nullptr);
  EXPECT_EQ(lib.type_calls, calls);

  // A failing fallback gives nothing.
  ed.reflection.unregister_class("CorvaneFoliageLibrary");
  // With no library and a failing list of used types, the lookup returns null instead of throwing.
  ed.faults.set("InstancedFoliageActor.get_used_foliage_types");
  EXPECT_EQ(_foliage_type_of(ifa, drawn).get(), nullptr);
}

TEST_F(Foliage, GrassAndEditKinds) {
  auto land = w.spawn<unreal::Landscape>();
  auto proxy = w.spawn<unreal::LandscapeStreamingProxy>();
  auto land_grass = land->add_component<unreal::GrassInstancedStaticMeshComponent>("Grass0", "RootComponent0");
  auto proxy_any = proxy->add_component<InstancedStaticMeshComponent>("Any", "RootComponent0");
  auto g = group();
  auto grass_elsewhere = add<unreal::GrassInstancedStaticMeshComponent>(g, "Grass");
  auto hism = add<unreal::HierarchicalInstancedStaticMeshComponent>(g, "Hism", fern);
  auto ucs = add<InstancedStaticMeshComponent>(g, "Ucs", fern);
  ucs->creation_method = ComponentCreationMethod::USER_CONSTRUCTION_SCRIPT;
  auto scs_native = add<InstancedStaticMeshComponent>(g, "ScsOnNative", fern);
  scs_native->creation_method = ComponentCreationMethod::SIMPLE_CONSTRUCTION_SCRIPT;
  auto added = add<InstancedStaticMeshComponent>(g, "Added", fern);
  added->creation_method = ComponentCreationMethod::INSTANCE;

  // spawn_actor runs this construction, so Tree comes from the blueprint class with the simple
  // construction script method. on_bp_added is added to the spawned actor afterwards as an
  // instance component.
  unreal::BlueprintGeneratedClass bp("BP_Hedge_C", [](unreal::Actor& a) {
    a.add_component<unreal::SceneComponent>("DefaultSceneRoot");
    a.add_component<InstancedStaticMeshComponent>("Tree", "DefaultSceneRoot")->creation_method =
        ComponentCreationMethod::SIMPLE_CONSTRUCTION_SCRIPT;
  });
  auto hedge = w.spawn_actor(bp);
  auto tree = hedge->find_component<InstancedStaticMeshComponent>("Tree");
  auto on_bp_added = hedge->add_component<InstancedStaticMeshComponent>("Added", "DefaultSceneRoot");
  on_bp_added->creation_method = ComponentCreationMethod::INSTANCE;

  auto foliage_comp = ifa->add_foliage_type(type("/Game/Foliage/FT_Fern", fern));
  auto other_on_ifa = add<InstancedStaticMeshComponent>(ifa, "Other", mesh("/Game/Foliage/Rock"));

  // Any GrassInstancedStaticMeshComponent is grass wherever it sits, and so is any instanced
  // component on a landscape streaming proxy. A hierarchical component on a plain actor is not
  // grass.
  EXPECT_TRUE(_is_grass(land, land_grass));
  EXPECT_TRUE(_is_grass(proxy, proxy_any));
  EXPECT_TRUE(_is_grass(g, grass_elsewhere));
  EXPECT_FALSE(_is_grass(g, hism));

  // Expected kinds: grass gets "". The component drawing a foliage type gets "foliage", while any
  // other component on the foliage actor gets "". Components made by the user construction script,
  // or by a blueprint's simple construction script, get "". The simple construction script method
  // on a plain actor, instance additions and hierarchical components all get "ism".
  struct Case {
    Ref<unreal::Actor> actor;
    Ref<unreal::ActorComponent> comp;
    const char* want;
  } cases[] = {
      {land, land_grass, ""},       {g, grass_elsewhere, ""},      {ifa, foliage_comp, "foliage"},
      {ifa, other_on_ifa, ""},      {g, ucs, ""},                  {hedge, tree, ""},
      {g, scs_native, "ism"},       {g, added, "ism"},             {hedge, on_bp_added, "ism"},
      {g, hism, "ism"},
  };
  for (auto& c : cases) EXPECT_EQ(_inst_edit_kind(c.actor, c.comp), c.want) << c.comp->get_name();

  // With the plugin the foliage component is still found.
  FakeLibrary lib;
  lib.load();
  EXPECT_EQ(_inst_edit_kind(ifa, foliage_comp), "foliage");
  // An unreadable creation method counts as editable.
  ed.faults.set("ActorComponent.creation_method");
  // ucs would give "" from its creation method. With that read failing, it falls through to "ism".
  EXPECT_EQ(_inst_edit_kind(g, ucs), "ism");
}

}  // namespace
