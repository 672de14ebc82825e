/*
 * Checks the rotator axis conventions and their round trip through a quaternion, building a
 * rotation from an X and a Z direction, composing a child transform under a parent and recovering
 * it, and how an actor's bounds follow its mesh component's bounds and scale.
 */
#include <gtest/gtest.h>

#include "headless/editor.hpp"
#include "headless/transform.hpp"
#include "headless/world.hpp"

using namespace unreal;

namespace {
// Compares each axis against the same absolute tolerance, so a failure names the axis that
// differs.
void expect_near(const Vector& a, const Vector& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(Transform, RotatorConventions) {
  // Yaw turns X towards Y; positive pitch raises X towards Z; positive roll lowers Y towards -Z.
  expect_near(MathLibrary::get_forward_vector({0, 90, 0}), {0, 1, 0});
  expect_near(MathLibrary::get_forward_vector({90, 0, 0}), {0, 0, 1});
  expect_near(MathLibrary::get_right_vector({0, 0, 90}), {0, 0, -1});
  expect_near(MathLibrary::get_up_vector({0, 0, 0}), {0, 0, 1});
  // None of these rotators has a pitch of ±90, where yaw and roll could not be told apart, so the
  // trip through a quaternion must give back each angle.
  for (Rotator r : {Rotator(10, 20, 30), Rotator(-45, 170, -100), Rotator(0, -90, 0)}) {
    Rotator back = Quat::from_rotator(r).rotator();
    EXPECT_NEAR(back.pitch, r.pitch, 1e-9);
    EXPECT_NEAR(back.yaw, r.yaw, 1e-9);
    EXPECT_NEAR(back.roll, r.roll, 1e-9);
  }
}

TEST(Transform, MakeRotFromXZ) {
  // X is kept as given, only normalised. Z (0.2, 0, 1) is already at right angles to X (0, 3, 0),
  // so it is only normalised. Y then follows as Z × X, which is (-z, 0, x).
  const Quat q = Quat::from_rotator(MathLibrary::make_rot_from_xz({0, 3, 0}, {0.2, 0, 1}));
  expect_near(q.get_axis_x(), {0, 1, 0});
  expect_near(q.get_axis_z(), Vector(0.2, 0, 1).normal(), 1e-9);
  expect_near(q.get_axis_y(), {-Vector(0.2, 0, 1).normal().z, 0, Vector(0.2, 0, 1).normal().x});
}

TEST(Transform, ComposeAndRelative) {
  const Transform parent({100, 0, 0}, Rotator(0, 90, 0), {2, 2, 2});
  const Transform child({10, 0, 0}, Rotator(0, 0, 0));
  // child * parent applies the child first. Its offset (10, 0, 0) is scaled by 2 to 20, turned by
  // the 90° yaw onto Y, then moved by (100, 0, 0), giving (100, 20, 0).
  const Transform world = child * parent;
  expect_near(world.translation, {100, 20, 0});
  expect_near(world.rotation.get_axis_x(), {0, 1, 0});
  const Transform rel = world.get_relative_transform(parent);
  expect_near(rel.translation, child.translation);
  expect_near(rel.scale3d, {1, 1, 1});
}

TEST(Transform, ActorBoundsFollowComponents) {
  Editor ed;
  World& w = ed.open_level("/Game/Maps/T");
  auto mesh = ed.create_asset<StaticMesh>("/Game/M/Box");
  mesh->bounds = {{-10, -10, 0}, {10, 10, 20}};
  auto a = w.spawn<StaticMeshActor>(Transform({100, 0, 0}, Rotator(), {2, 1, 1}));
  a->static_mesh_component()->static_mesh = mesh;
  // The mesh box has its centre at (0, 0, 10) and half-extents of 10. The scale (2, 1, 1) doubles
  // X, so the half-extents become (20, 10, 10), and the centre moves with the actor to (100, 0,
  // 10).
  auto [o, e] = a->get_actor_bounds(false);
  expect_near(o, {100, 0, 10});
  expect_near(e, {20, 10, 10});
}
