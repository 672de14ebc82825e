/*
 * Tests the conversion between a Transform and a list of 15 numbers: translation, then the X, Y
 * and Z axes, then scale, as the identity case shows. _xf_of_transform rounds translation to 3
 * decimals and scale to 5, and never writes -0.0. _transform_from_xf checks all 15 values first,
 * then builds the rotation from the X and Z axes only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "editor_link/scene/xf.hpp"
#include "scene_fixture.hpp"

using namespace corvane_editor;
using corvane::Json;
using unreal::Quat;
using unreal::Rotator;
using unreal::Transform;
using unreal::Vector;

TEST(Xf, IdentityAndYaw90HaveNoNegativeZero) {
  EXPECT_EQ(_xf_of_transform(Transform()).dump(),
            "[0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,1.0,1.0,1.0]");
  const Json yaw = _xf_of_transform(Transform(Vector(), Rotator(0, 90, 0)));
  EXPECT_EQ(yaw.dump(), "[0.0,0.0,0.0,0.0,1.0,0.0,-1.0,0.0,0.0,0.0,0.0,1.0,1.0,1.0,1.0]");
  for (double roll : {0.0, 90.0, 180.0, -90.0}) {
    const Json x = _xf_of_transform(Transform(Vector(-0.0, 0, 0), Rotator(-90, 180, roll)));
    EXPECT_EQ(x.dump().find("-0.0,"), std::string::npos) << x.dump();
  }
}

TEST(Xf, RoundsEachGroup) {
  const Json x = _xf_of_transform(Transform(Vector(1.23456, -0.0001, 250), Quat(), Vector(1, 1, -1)));
  EXPECT_EQ(x[0], 1.235);
  // -0.0001 rounds to zero, and that zero is written positive.
  EXPECT_EQ(x[1], 0.0);
  EXPECT_FALSE(std::signbit(x[1].get<double>()));
  EXPECT_EQ(x[2], 250.0);
  EXPECT_EQ(x[14], -1.0);
  const Json s = _xf_of_transform(Transform(Vector(), Quat(), Vector(1.234567, 1, 1)));
  // Scale keeps five decimals: 1.234567 becomes 1.23457.
  EXPECT_EQ(s[12], 1.23457);
}

TEST(Xf, BackReadsXAndZOnly) {
  // The X axis is (0, 1, 0) and the Z axis is (0, 0, 1); the 5, 5, 5 between them is never read.
  Json a = {1, 2, 3, 0, 1, 0, 5, 5, 5, 0, 0, 1, 1, 2, 3};
  Json b = a;
  b[6] = -7.5;
  b[7] = 0;
  b[8] = "x";  // not read, but a value that is not 15 numbers is refused whole
  EXPECT_THROW(_transform_from_xf(b), corvane::Error);
  b[8] = 99;
  const Transform ta = _transform_from_xf(a), tb = _transform_from_xf(b);
  EXPECT_EQ(_xf_of_transform(ta), _xf_of_transform(tb));
  EXPECT_EQ(_xf_of_transform(ta)[4], 1.0);  // X axis is +Y: a yaw of 90
  EXPECT_EQ(ta.scale3d, Vector(1, 2, 3));

  // The forward axis wins; the up axis only decides the roll.
  const Transform t = _transform_from_xf(Json{0, 0, 0, 2, 0, 0, 0, 0, 0, 0.1, 0, 1, 1, 1, 1});
  // The input X axis was (2, 0, 0) and its up axis leaned 0.1 toward X, yet X stays +X and Z is
  // made upright.
  const Vector fx = t.rotation.get_axis_x(), uz = t.rotation.get_axis_z();
  EXPECT_NEAR(fx.x, 1, 1e-12);
  EXPECT_NEAR(fx.y, 0, 1e-12);
  EXPECT_NEAR(fx.z, 0, 1e-12);
  EXPECT_NEAR(uz.z, 1, 1e-12);
  EXPECT_NEAR(uz.x, 0, 1e-12);
}

TEST(Xf, MalformedValuesRaiseBeforeAnythingIsBuilt) {
  const Json good = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
  Json short14 = good;
  short14.erase(14);
  Json long16 = good;
  long16.push_back(1);
  Json nan = good;
  nan[0] = NAN;
  Json inf = good;
  inf[13] = -INFINITY;
  Json text = good;
  text[3] = "1";
  for (const Json& bad : {short14, long16, nan, inf, text, Json(nullptr), Json::object()})
    EXPECT_THROW(_transform_from_xf(bad), corvane::Error) << bad.dump();
  EXPECT_NO_THROW(_transform_from_xf(good));
}

TEST(Xf, RoundTripWithinTheRounding) {
  const Transform cases[] = {
      {Vector(12.3456789, -987.65, 0.0004), Rotator(10, 20, 30), Vector(1, 2, 0.5)},
      {Vector(-1e5, 3, 7), Rotator(-89, -170, 179), Vector(-1, 1, 1)},
      {Vector(0, 0, 0), Rotator(45, 45, 45), Vector(0.00001, 3, 3)},
  };
  for (const Transform& t : cases) {
    const Json x = _xf_of_transform(t);
    const Transform back = _transform_from_xf(x);
    for (int i = 0; i < 3; ++i) {
      // 0.0005 is half a step of three-decimal rounding and 0.000005 half a step of five, the most
      // the rounding can move a value.
      EXPECT_NEAR(back.translation[i], t.translation[i], 0.0005);
      EXPECT_NEAR(back.scale3d[i], t.scale3d[i], 0.000005);
      EXPECT_NEAR(back.rotation.get_axis_x()[i], t.rotation.get_axis_x()[i], 2e-6);
      EXPECT_NEAR(back.rotation.get_axis_z()[i], t.rotation.get_axis_z()[i], 2e-6);
    }
  }
}

TEST_F(SceneFixture, XfOfAnActorIsItsWorldTransform) {
  auto a = w.spawn<unreal::StaticMeshActor>(Transform(Vector(100, 0, 5), Rotator(0, 90, 0)));
  // The actor's list equals that of its world transform; once the actor is destroyed, _xf_of
  // throws instead.
  EXPECT_EQ(_xf_of(a), _xf_of_transform(a->get_actor_transform()));
  w.destroy_actor(*a);
  EXPECT_THROW(_xf_of(a), corvane::Error);
}
