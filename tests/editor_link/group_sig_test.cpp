/*
 * Checks the signature string that _group_sig builds for a group actor. The string is the number
 * of mesh components (hidden ones included, splines not), then the total instance count, then the
 * first eight hex digits of an MD5 over the part texts joined with "|", unless that joined text is
 * empty. Each test builds components on the fixture's actor and reads the signature. It then
 * changes one property, or injects an editor fault through ed.faults, and reads it again, showing
 * which inputs move the signature and which parts are dropped.
 */
#include "common/digests.hpp"
#include "editor_link/scene/group_sig.hpp"
#include "groups_fixture.hpp"

namespace {

using corvane_editor::_group_sig;
using groups_test::FakeLibrary;
using groups_test::Ref;
using unreal::InstancedStaticMeshComponent;
using unreal::StaticMeshComponent;
using unreal::Transform;
using unreal::Vector;

// Expected values are written as readable part text and then put through the same truncated digest
// the signature uses.
std::string digest8(const std::string& text) { return corvane::md5_hex(text).substr(0, 8); }

struct GroupSig : groups_test::Fixture {
  Ref<unreal::StaticMesh> chair = mesh("/Game/Props/Chair");
  // The actor is moved and turned so the tests show that placement text is relative to the actor:
  // a component at its origin still reads 0.0,0.0,0.0.
  Ref<unreal::Actor> a = group(Transform(Vector(300, 0, 0), unreal::Rotator(0, 20, 0)));
};

TEST_F(GroupSig, OneComponentDigestsItsPlacementText) {
  add<StaticMeshComponent>(a, "Seat", chair);
  // Placement text is the mesh path as package.name, then translation to one decimal, rotation to
  // two and scale to three, then 1 for visible. An actor with no components gives just "0/0".
  EXPECT_EQ(_group_sig(a),
            "1/0/" + digest8("/Game/Props/Chair.Chair|0.0,0.0,0.0|0.00,0.00,0.00|1.000,1.000,1.000|1"));
  EXPECT_EQ(_group_sig(group()), "0/0");
}

TEST_F(GroupSig, PlacementTextIsRoundedAndSigned) {
  auto c = add<StaticMeshComponent>(a, "Seat");  // no mesh: the part starts with "|"
  c->relative = Transform(Vector(-0.04, 12.25, 7.96), unreal::Rotator(0, 0, 0), Vector(1, 0.5, 2.0005));
  c->visible = false;
  // Rounding traced: -0.04 keeps its sign as -0.0, 12.25 becomes 12.2, 7.96 becomes 8.0 and 2.0005
  // becomes 2.001. The hidden component ends the text with 0.
  EXPECT_EQ(_group_sig(a), "1/0/" + digest8("|-0.0,12.2,8.0|0.00,0.00,0.00|1.000,0.500,2.001|0"));
}

TEST_F(GroupSig, WhatChangesTheSignature) {
  auto c = add<StaticMeshComponent>(a, "Seat", chair);
  const std::string base = _group_sig(a);
  c->relative.translation.x += 0.01;
  // A 0.01 shift rounds away at one decimal, so the signature is unchanged.
  EXPECT_EQ(_group_sig(a), base);
  c->visible = false;
  EXPECT_NE(_group_sig(a), base);
  c->visible = true;
  c->relative.translation.x = 0;
  c->override_materials = {material("/Game/Mat/Wood")};
  EXPECT_NE(_group_sig(a), base);
}

TEST_F(GroupSig, OverridePartsAndFailedPlacement) {
  auto c = add<StaticMeshComponent>(a, "Seat", chair);
  auto wood = material("/Game/Mat/Wood");
  c->override_materials = {nullptr, wood, nullptr};
  const std::string place = "/Game/Props/Chair.Chair|0.0,0.0,0.0|0.00,0.00,0.00|1.000,1.000,1.000|1";
  // Override materials form a second part, comma-separated, with empty text for each null entry.
  EXPECT_EQ(_group_sig(a), "1/0/" + digest8(place + "|,/Game/Mat/Wood.Wood,"));
  // The placement failing drops only its part; the component still counts.
  ed.faults.set("SceneComponent.relative_location");
  EXPECT_EQ(_group_sig(a), "1/0/" + digest8(",/Game/Mat/Wood.Wood,"));
  c->override_materials = {nullptr, nullptr};
  EXPECT_EQ(_group_sig(a), "1/0/" + digest8(","));
  // A lone empty part gives no digest.
  c->override_materials = {nullptr};
  EXPECT_EQ(_group_sig(a), "1/0");
  ed.faults.set("StaticMeshComponent.override_materials");
  // With override materials unreadable there is no part text either way, so only the counts
  // remain.
  EXPECT_EQ(_group_sig(a), "1/0");
}

TEST_F(GroupSig, InstancedComponents) {
  auto c = add<InstancedStaticMeshComponent>(a, "Rocks", chair);
  for (int i = 0; i < 25; ++i) c->instances.push_back(Transform(Vector(i * 100.0, 0, 0), unreal::Quat()));
  add<unreal::SplineMeshComponent>(a, "Segment", chair)->visible = false;  // counted, hidden or not
  const std::string seg = "/Game/Props/Chair.Chair|0.0,0.0,0.0|0.00,0.00,0.00|1.000,1.000,1.000|0";
  const std::string without = _group_sig(a);
  // Both mesh components are counted and the 25 instances summed. Without the plugin, the
  // instanced component's part is only its name.
  EXPECT_EQ(without, "2/25/" + digest8("Rocks|" + seg));
  // Without the plugin moving an instance is not seen; with it, it is.
  c->instances[3].translation.z = 10;
  EXPECT_EQ(_group_sig(a), without);
  FakeLibrary lib;
  lib.load();
  const std::string with = _group_sig(a);
  // With the library registered, the plugin's count-and-CRC text follows the name as its own part,
  // so moving one instance now changes the digest.
  EXPECT_EQ(with, "2/25/" + digest8("Rocks|" + groups_test::plugin_signature(*c) + "|" + seg));
  c->instances[3].translation.z = 0;
  EXPECT_NE(_group_sig(a), with);
}

TEST_F(GroupSig, SplineLengthCountAndLoop) {
  auto s = a->add_component<unreal::SplineComponent>("Path", "DefaultSceneRoot");
  const int linear = static_cast<int>(unreal::SplinePointType::LINEAR);
  s->points = {{Vector(0, 0, 0), {}, {}, {}, {1, 1, 1}, linear}, {Vector(100.004, 0, 0), {}, {}, {}, {1, 1, 1}, linear}};
  const std::string before = _group_sig(a);
  // A spline adds "s<points>:<length to two decimals>:<loop>" but raises neither count; 100.004
  // rounds to 100.00.
  EXPECT_EQ(before, "0/0/" + digest8("s2:100.00:0"));
  s->points[1].position.x = 100.006;
  EXPECT_EQ(_group_sig(a), "0/0/" + digest8("s2:100.01:0"));
  s->points.push_back({Vector(100.006, 50, 0), {}, {}, {}, {1, 1, 1}, linear});
  s->closed_loop = true;
  // Three linear points in a closed loop: 100.006 + 50 + about 111.81 back to the start gives
  // 261.81 at two decimals, with 3 points and loop flag 1.
  EXPECT_EQ(_group_sig(a), "0/0/" + digest8("s3:" + std::string("261.81") + ":1"));
  // A spline that cannot be read drops its part.
  ed.faults.set("Path.get_spline_length");
  EXPECT_EQ(_group_sig(a), "0/0");
}

}  // namespace
