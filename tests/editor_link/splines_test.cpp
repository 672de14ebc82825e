/*
 * Exercises the spline export. _pt_index maps a point-type name to its index by the longest
 * matching name. _spline_of writes each point of a component as location, two tangents and the
 * type index, rounded to three decimals and with negative zeros cleared. _spline_comps lists an
 * actor's spline components with name, relative transform, spline and edit kind, leaving out
 * components that fail.
 */
#include <nlohmann/json.hpp>

#include "editor_link/scene/splines.hpp"
#include "groups_fixture.hpp"

namespace {

using corvane::Json;
using corvane_editor::_pt_index;
using corvane_editor::_spline_comps;
using corvane_editor::_spline_of;
using corvane_editor::state;
using groups_test::Ref;
using unreal::SplinePointType;
using unreal::Transform;
using unreal::Vector;

using Splines = groups_test::Fixture;

// "curve" is contained in the longer names, so the longest match is taken. Lower-case text also
// matches, while unknown and empty text give 0.
TEST(PointTypes, LongestNameWins) {
  struct Case {
    std::string text;
    int want;
  } cases[] = {
      {unreal::to_string(SplinePointType::CURVE), 0},
      {unreal::to_string(SplinePointType::CURVE_CLAMPED), 1},
      {unreal::to_string(SplinePointType::CURVE_CUSTOM_TANGENT), 2},
      {unreal::to_string(SplinePointType::LINEAR), 3},
      {unreal::to_string(SplinePointType::CONSTANT), 4},
      {"splinepointtype.curve_clamped", 1},
      {unreal::to_string(static_cast<SplinePointType>(9)), 0},
      {"", 0},
  };
  for (auto& c : cases) EXPECT_EQ(_pt_index(c.text), c.want) << c.text;
}

TEST_F(Splines, PointsInLocalSpace) {
  auto a = group(Transform(Vector(1000, 0, 0), unreal::Rotator(0, 45, 0)));
  auto s = a->add_component<unreal::SplineComponent>("Path", "DefaultSceneRoot");
  // An empty component gives no points and is not closed.
  EXPECT_EQ(_spline_of(s), Json::parse(R"({"pts":[],"closed":false})"));
  s->closed_loop = true;
  s->points = {
      {Vector(1.0004, -0.0004, 2), Vector(-0.0004, 10, 0), Vector(0, 10.12345, 0), {}, {1, 1, 1},
       static_cast<int>(SplinePointType::CURVE_CLAMPED)},
      {Vector(50, 0, 0), {}, {}, {}, {1, 1, 1}, static_cast<int>(SplinePointType::CURVE_CUSTOM_TANGENT)},
      {Vector(60, 0, 0), {}, {}, {}, {1, 1, 1}, static_cast<int>(SplinePointType::LINEAR)},
  };
  const Json d = _spline_of(s);
  // Points are written as stored, unaffected by the actor's offset and rotation. 1.0004 becomes
  // 1.0, -0.0004 becomes 0.0, and 10.12345 becomes 10.123; the fourth field and the scale are not
  // written.
  EXPECT_EQ(d.dump(), R"({"pts":[[1.0,0.0,2.0,0.0,10.0,0.0,0.0,10.123,0.0,1],)"
                      R"([50.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,2],[60.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,3]],)"
                      R"("closed":true})");
  EXPECT_FALSE(std::signbit(d["pts"][0][1].get<double>()));
  EXPECT_FALSE(std::signbit(d["pts"][0][3].get<double>()));
}

TEST_F(Splines, EntriesPerComponent) {
  state().client_ver = 4;
  auto a = group(Transform(Vector(10, 20, 30), unreal::Rotator(0, 30, 0)));
  auto made = a->add_component<unreal::SplineComponent>("Made", "DefaultSceneRoot");
  made->creation_method = unreal::ComponentCreationMethod::USER_CONSTRUCTION_SCRIPT;
  auto broken = a->add_component<unreal::SplineComponent>("Broken", "DefaultSceneRoot");
  auto edited = a->add_component<unreal::SplineComponent>("Edited", "DefaultSceneRoot");
  edited->relative = Transform(Vector(0, 0, 5), unreal::Quat());
  ed.faults.set("Broken.get_number_of_spline_points");

  // Broken is left out because reading its point count fails. Made, from the construction script,
  // has an empty edit, and Edited has the edit "spline".
  const Json list = _spline_comps(a, a->get_actor_transform());
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[0].dump(), R"({"name":"Made","rel":[0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,1.0,1.0,1.0],)"
                            R"("spline":{"pts":[],"closed":false},"edit":""})");
  EXPECT_EQ(list[1]["name"], "Edited");
  EXPECT_EQ(list[1]["edit"], "spline");
  // rel[2] is the z of Edited's relative translation (0, 0, 5).
  EXPECT_EQ(list[1]["rel"][2], 5.0);

  state().client_ver = 3;
  ed.faults.set("Actor.get_components_by_class");  // not even listed
  // With client_ver 3 and the component query failing, the answer is an empty list.
  EXPECT_EQ(_spline_comps(a, {}), Json::array());
}

}  // namespace
