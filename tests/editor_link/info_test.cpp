/*
 * Tests for _info, which builds one JSON record for an actor. They cover the key order for each
 * kind, the id that also keys the kind cache in state(), the terrain summary, group signatures
 * with and without the foliage library, and errors passed on to the caller. Each test runs in the
 * Info fixture. The fixture empties info_neighbours, so hooks such as phys_of and land_layout are
 * set only where a test needs them, and it resets them when the test ends.
 */
#include <nlohmann/json.hpp>

#include "common/digests.hpp"
#include "editor_link/scene/info.hpp"
#include "groups_fixture.hpp"

namespace {

using corvane::Json;
using corvane_editor::_info;
using corvane_editor::info_neighbours;
using corvane_editor::state;
using groups_test::FakeLibrary;
using groups_test::Ref;
using unreal::Transform;
using unreal::Vector;

// Collects an object's keys in iteration order. The expected lists below are not alphabetical, so
// these comparisons rely on Json keeping insertion order.
std::vector<std::string> keys_of(const Json& r) {
  std::vector<std::string> k;
  for (auto& [key, v] : r.items()) k.push_back(key);
  return k;
}
using Keys = std::vector<std::string>;

struct Info : groups_test::Fixture {
  // Starts each test with no hooks set. The destructor calls reset_info_neighbours, so one test's
  // lambdas never reach the next test.
  Info() { info_neighbours() = {}; }
  ~Info() override { corvane_editor::reset_info_neighbours(); }
};

TEST_F(Info, KeyOrderPerKind) {
  state().client_ver = 16;
  // mesh, with overrides and a physics record
  auto chair = mesh("/Game/Props/Chair", 1);
  auto sm = w.spawn<unreal::StaticMeshActor>({}, "Chair");
  sm->static_mesh_component()->static_mesh = chair;
  sm->static_mesh_component()->override_materials = {material("/Game/Mat/Wood")};
  sm->tags = {unreal::Name("keep")};
  // The phys_of hook supplies the physics record. A non-empty object here is what puts "phys" into
  // the full mesh record.
  info_neighbours().phys_of = [](const Ref<unreal::StaticMeshComponent>&) { return Json{{"sim", true}}; };
  // skeletal mesh owned by the link
  auto skel = w.spawn<unreal::SkeletalMeshActor>({}, "Rig");
  skel->skeletal_mesh_component()->skeletal_mesh_asset = ed.create_asset<unreal::SkeletalMesh>("/Game/Tremsel/Rig");
  auto light = w.spawn<unreal::PointLight>({}, "Lamp");
  auto cam = w.spawn<unreal::CineCameraActor>({}, "Cam");
  auto text = w.spawn<unreal::TextRenderActor>({}, "Sign");
  auto land = w.spawn<unreal::Landscape>({}, "Land");
  auto g = group({}, "Fence");
  add<unreal::StaticMeshComponent>(g, "Post", chair);
  auto sky = w.spawn<unreal::SkyLight>({}, "Sky");

  // Every record starts with these five keys in this order, and each case appends its kind's own
  // keys. For example, the full mesh case expects id, kind, label, folder, xf, tags, asset, mats,
  // phys.
  const Keys base = {"id", "kind", "label", "folder", "xf"};
  auto with = [&](Keys extra) {
    Keys k = base;
    k.insert(k.end(), extra.begin(), extra.end());
    return k;
  };
  struct Case {
    Ref<unreal::Actor> actor;
    // full and props go straight to _info's third and fourth arguments. From the table: clearing
    // full drops phys, ter and comps, and clearing props drops light, cam and text. A group keeps
    // sig and cls either way, and the sky light has no kind, so it gets only the base keys.
    bool full, props;
    Keys want;
  } cases[] = {
      {sm, true, true, with({"tags", "asset", "mats", "phys"})},
      {sm, false, true, with({"tags", "asset", "mats"})},
      {skel, true, true, with({"asset"})},
      {light, true, true, with({"light"})},
      {light, true, false, base},
      {cam, true, true, with({"cam"})},
      {cam, true, false, base},
      {text, true, true, with({"text"})},
      {text, false, false, base},
      {land, true, true, with({"ter"})},
      {land, false, true, base},
      {g, true, true, with({"sig", "cls", "comps"})},
      {g, false, false, with({"sig", "cls"})},
      {sky, true, true, base},
  };
  for (auto& c : cases) {
    const Json r = _info(c.actor, {}, c.full, c.props);
    EXPECT_EQ(keys_of(r), c.want) << r.dump();
  }
  // The default arguments give the full record. The asset is the object path, which is the package
  // plus "." plus the asset name, as in /Game/Props/Chair.Chair.
  const Json r = _info(sm);
  EXPECT_EQ(r["id"], sm->get_path_name());
  EXPECT_EQ(r["kind"], "mesh");
  EXPECT_EQ(r["label"], "Chair");
  EXPECT_EQ(r["folder"], "");
  EXPECT_EQ(r["tags"], Json::parse(R"(["keep"])"));
  EXPECT_EQ(r["asset"], "/Game/Props/Chair.Chair");
  EXPECT_EQ(r["phys"], Json::parse(R"({"sim":true})"));
  // A kindless actor still gets a "kind" key, holding null rather than being left out.
  EXPECT_EQ(_info(sky)["kind"], nullptr);
  EXPECT_EQ(_info(skel)["asset"], "/Game/Tremsel/Rig.Rig");
  EXPECT_EQ(_info(g)["cls"], "Actor");
}

// An empty id falls back to the actor's path name. Whichever id is used becomes the key of the
// kind entry cached in state().kinds.
TEST_F(Info, EmptyIdIsThePathAndKeysTheKindCache) {
  auto g = group({}, "Fence");
  add<unreal::StaticMeshComponent>(g, "Post", mesh("/Game/Props/Post"));
  const Json r = _info(g, "");
  EXPECT_EQ(r["id"], g->get_path_name());
  EXPECT_EQ(state().kinds.count(g->get_path_name()), 1u);
  // A given id is used as is and keys the cache.
  EXPECT_EQ(_info(g, "custom-id")["id"], "custom-id");
  EXPECT_EQ(state().kinds.count("custom-id"), 1u);
}

// A mesh actor with no static mesh still gets "asset" as an empty string. Material overrides are
// not reported while there is no mesh, and an empty physics object counts as none, so "mats" and
// "phys" stay out.
TEST_F(Info, MeshWithoutMeshOrOverridesOrPhysics) {
  auto sm = w.spawn<unreal::StaticMeshActor>({}, "Empty");
  info_neighbours().phys_of = [](const Ref<unreal::StaticMeshComponent>&) { return Json::object(); };
  EXPECT_EQ(keys_of(_info(sm)), (Keys{"id", "kind", "label", "folder", "xf", "asset"}));
  EXPECT_EQ(_info(sm)["asset"], "");
  sm->static_mesh_component()->override_materials = {material("/Game/Mat/Wood")};
  EXPECT_EQ(keys_of(_info(sm)), (Keys{"id", "kind", "label", "folder", "xf", "asset"}));
}

TEST_F(Info, TerrainLayout) {
  auto land = w.spawn<unreal::Landscape>({}, "Land");
  // With no layout, "ter" is an empty object, both when the default hook is used and when the hook
  // returns nullopt. With a layout, ext and cs pass through and "bases" is replaced by its count,
  // so three bases give n 3.
  EXPECT_EQ(_info(land)["ter"], Json::object());
  info_neighbours().land_layout = [](const corvane_editor::ActorRef&) -> std::optional<Json> {
    return Json::parse(R"({"ext":[0,0,63,63],"cs":63,"bases":[[0,0],[63,0],[0,63]]})");
  };
  EXPECT_EQ(_info(land)["ter"], Json::parse(R"({"ext":[0,0,63,63],"cs":63,"n":3})"));
  info_neighbours().land_layout = [](const corvane_editor::ActorRef&) -> std::optional<Json> { return std::nullopt; };
  EXPECT_EQ(_info(land)["ter"], Json::object());
}

// The group signature keeps its "1/2/" prefix either way, and only the last part changes. Without
// the library that part is the first eight hex characters of the MD5 of the component name alone.
// With the library it is the same digest of "name|instance signature", and the component's own sig
// changes from the count "2" to the library signature.
TEST_F(Info, GroupWithAndWithoutThePlugin) {
  state().client_ver = 16;
  auto g = group(Transform(Vector(100, 0, 0), unreal::Quat()), "Rocks");
  auto ism = add<unreal::InstancedStaticMeshComponent>(g, "Stones", mesh("/Game/Props/Stone"));
  ism->instances = {Transform(), Transform(Vector(10, 0, 0), unreal::Quat())};
  const std::string name_digest = corvane::md5_hex("Stones").substr(0, 8);

  Json r = _info(g);
  EXPECT_EQ(r["sig"], "1/2/" + name_digest);
  EXPECT_EQ(r["comps"][0]["sig"], "2");

  FakeLibrary lib;
  lib.load();
  r = _info(g);
  const std::string inst = groups_test::plugin_signature(*ism);
  EXPECT_EQ(r["sig"], "1/2/" + corvane::md5_hex("Stones|" + inst).substr(0, 8));
  EXPECT_EQ(r["comps"][0]["sig"], inst);
  EXPECT_EQ(keys_of(r), (Keys{"id", "kind", "label", "folder", "xf", "sig", "cls", "comps"}));

  // The former library name works the same.
  ed.reflection.unregister_class("CorvaneFoliageLibrary");
  FakeLibrary former("HalbrynFoliageLibrary");
  former.load();
  EXPECT_EQ(_info(g)["comps"][0]["sig"], inst);
}

TEST_F(Info, ErrorsReachTheCaller) {
  auto g = group({}, "Fence");
  auto ism = add<unreal::InstancedStaticMeshComponent>(g, "Stones", mesh("/Game/Props/Stone"));
  ism->instances = {Transform()};
  // This first call caches the kind, so the calls after it reach the instance reads without
  // classifying the actor again.
  _info(g);  // the kind is cached now
  ed.faults.set("InstancedStaticMeshComponent.get_instance_transform");
  // A fault while reading instance transforms reaches the caller as corvane::Error. With full set
  // to false, the record skips those reads and the same call succeeds.
  EXPECT_THROW(_info(g), corvane::Error);
  EXPECT_NO_THROW(_info(g, {}, false));  // the cheap record reads no instance transforms
}

}  // namespace
