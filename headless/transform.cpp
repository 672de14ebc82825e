/*
 * Implements the vector, quaternion, transform and box maths declared in the header, taking
 * degrees at the interface and working in radians inside through kDeg. A rotator becomes a
 * quaternion by building the three rotated unit axes and converting that basis with from_axes. A
 * quaternion goes back to a rotator by reading the angles off its rotated axes. A transform
 * applies scale, then rotation, then translation; get_relative_transform and
 * inverse_transform_location undo those steps in reverse order and give 0 on a zero scale axis. A
 * box grows point by point, and transformed() bounds its eight transformed corners.
 */
#include "headless/transform.hpp"

#include <algorithm>
#include <numbers>

namespace unreal {
namespace {
// Multiplying degrees by this gives radians; dividing radians by it gives degrees.
constexpr double kDeg = std::numbers::pi / 180.0;
}

Quat Quat::from_rotator(const Rotator& r) {
  const double sp = std::sin(r.pitch * kDeg), cp = std::cos(r.pitch * kDeg);
  const double sy = std::sin(r.yaw * kDeg), cy = std::cos(r.yaw * kDeg);
  const double sr = std::sin(r.roll * kDeg), cr = std::cos(r.roll * kDeg);
  // Images of the unit axes: yaw about Z, pitch raising X towards Z, roll about X.
  Vector ax(cp * cy, cp * sy, sp);
  // Worked case: a zero rotator gives the unit axes X, Y and Z. A yaw of 90 gives ax = (0,1,0) and
  // ay = (-1,0,0) with Z unchanged, so forward turns onto +Y.
  Vector ay(sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp);
  Vector az(-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp);
  return from_axes(ax, ay, az);
}

Quat Quat::from_axes(const Vector& ax, const Vector& ay, const Vector& az) {
  // Columns of the rotation matrix are the axis images: m[row][col].
  const double m00 = ax.x, m10 = ax.y, m20 = ax.z;
  const double m01 = ay.x, m11 = ay.y, m21 = ay.z;
  const double m02 = az.x, m12 = az.y, m22 = az.z;
  const double tr = m00 + m11 + m22;
  Quat q;
  // The branch divides by the largest of w, x, y or z, so s never comes near zero. Identity case:
  // tr = 3, so s = sqrt(4) * 2 = 4, which gives w = 0.25 * 4 = 1 and x, y, z = 0.
  if (tr > 0) {
    double s = std::sqrt(tr + 1.0) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s};
  } else if (m00 > m11 && m00 > m22) {
    double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
    q = {0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s};
  }
  // Normalising removes the rounding drift in the result.
  return q.normalized();
}

Quat Quat::normalized() const {
  double l = std::sqrt(x * x + y * y + z * z + w * w);
  // The negated test also catches a NaN length. A zero or NaN length gives the identity {0,0,0,1}.
  if (!(l > 0)) return {};
  return {x / l, y / l, z / l, w / l};
}

Quat Quat::operator*(const Quat& o) const {
  // Hamilton product with w as the scalar part; the header states the order in which the two
  // rotations apply.
  return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
          w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector Quat::rotate_vector(const Vector& v) const {
  const Vector q(x, y, z);
  // Uses v' = v + w*t + q x t, with t = 2 (q x v). This equals the rotation only for a unit
  // quaternion.
  const Vector t = q.cross(v) * 2.0;
  return v + t * w + q.cross(t);
}

Rotator Quat::rotator() const {
  const Vector ax = get_axis_x(), ay = get_axis_y(), az = get_axis_z();
  Rotator r;
  // Pitch is the elevation of the forward axis. The second atan2 argument is never negative, so
  // pitch stays within -90..90 while yaw spans -180..180.
  r.pitch = std::atan2(ax.z, std::sqrt(ax.x * ax.x + ax.y * ax.y)) / kDeg;
  r.yaw = std::atan2(ax.y, ax.x) / kDeg;
  // sy is the Y axis for the same pitch and yaw with roll 0. Tracing from_rotator gives ay·sy =
  // cos(roll) and az·sy = sin(roll), so the atan2 below gives the roll back.
  const Vector sy = from_rotator({r.pitch, r.yaw, 0}).get_axis_y();
  r.roll = std::atan2(az.dot(sy), ay.dot(sy)) / kDeg;
  return r;
}

Transform Transform::operator*(const Transform& parent) const {
  Transform t;
  // The child's rotation applies first, then the parent's.
  t.rotation = (parent.rotation * rotation).normalized();
  // Scale is multiplied per axis.
  t.scale3d = scale3d * parent.scale3d;
  // The child's translation goes through the parent's full scale, rotation and translation.
  t.translation = parent.transform_position(translation);
  return t;
}

Transform Transform::get_relative_transform(const Transform& parent) const {
  Transform t;
  // The conjugate is the inverse only for a unit quaternion.
  const Quat inv = parent.rotation.inverse();
  t.rotation = (inv * rotation).normalized();
  // Dividing by a zero parent scale gives 0 instead of an infinity or NaN.
  auto safe_div = [](double a, double b) { return b == 0 ? 0.0 : a / b; };
  t.scale3d = {safe_div(scale3d.x, parent.scale3d.x), safe_div(scale3d.y, parent.scale3d.y),
               safe_div(scale3d.z, parent.scale3d.z)};
  // This undoes transform_position in reverse order: subtract the translation, unrotate, then
  // divide by the scale.
  const Vector local = inv.rotate_vector(translation - parent.translation);
  t.translation = {safe_div(local.x, parent.scale3d.x), safe_div(local.y, parent.scale3d.y),
                   safe_div(local.z, parent.scale3d.z)};
  return t;
}

Rotator MathLibrary::make_rot_from_xz(const Vector& x, const Vector& z) {
  const Vector nx = x.normal();
  Vector nz = z.normal();
  // A Z parallel to X cannot fix the roll: fall back to the world axis furthest from X.
  if (std::abs(nx.dot(nz)) > 1.0 - 1e-8) nz = std::abs(nx.z) < 0.99 ? Vector(0, 0, 1) : Vector(1, 0, 0);
  // Y comes from z x x; Z is then rebuilt as x x y, so the basis is orthonormal even when z was
  // not perpendicular to x.
  const Vector ny = nz.cross(nx).normal();
  const Vector rz = nx.cross(ny);
  // A zero x normalises to zero and yields the zero rotator.
  if (nx == Vector()) return {};
  return Quat::from_axes(nx, ny, rz).rotator();
}

void Box::add(const Vector& p) {
  // The box starts at +inf/-inf, so its first point sets both min and max.
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

void Box::add(const Box& b) {
  // An empty box is skipped so that its infinities never reach this one.
  if (!b.is_valid()) return;
  add(b.min);
  add(b.max);
}

Box Box::transformed(const Transform& t) const {
  Box out;
  // An empty box transforms to an empty box.
  if (!is_valid()) return out;
  // Each bit of i picks min or max for one axis. For example, i = 5 (binary 101) gives the corner
  // (max.x, min.y, max.z).
  for (int i = 0; i < 8; ++i)
    out.add(t.transform_position({i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z}));
  return out;
}

}  // namespace unreal

namespace unreal {
// This is the inverse of transform_position: subtract the translation, unrotate, then divide per
// axis, with a zero scale axis giving 0.
Vector Transform::inverse_transform_location(const Vector& p) const {
  const Vector v = rotation.unrotate_vector(p - translation);
  auto div = [](double a, double s) { return s == 0.0 ? 0.0 : a / s; };
  return {div(v.x, scale3d.x), div(v.y, scale3d.y), div(v.z, scale3d.z)};
}
}  // namespace unreal
