#pragma once
// Vector maths in the editor's conventions: centimetres, left-handed, Z up; rotators in degrees
// (pitch about Y, yaw about Z, roll about X); X is forward.
#include <array>
#include <cmath>

namespace unreal {

struct Vector {
  double x = 0, y = 0, z = 0;
  Vector() = default;
  Vector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector operator*(double s) const { return {x * s, y * s, z * s}; }
  Vector operator*(const Vector& o) const { return {x * o.x, y * o.y, z * o.z}; }
  bool operator==(const Vector&) const = default;
  double dot(const Vector& o) const { return x * o.x + y * o.y + z * o.z; }
  Vector cross(const Vector& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  double length() const { return std::sqrt(dot(*this)); }
  // The unit vector, or zero when the length is (nearly) zero.
  // Inline: mesh imports call it once per vertex.
  Vector normal() const {
    const double l = length();
    if (!(l > 1e-8)) return {};
    return *this * (1.0 / l);
  }
};

struct Rotator {
  double pitch = 0, yaw = 0, roll = 0;  // degrees
  Rotator() = default;
  Rotator(double p, double y, double r) : pitch(p), yaw(y), roll(r) {}
  bool operator==(const Rotator&) const = default;
};

struct Quat {
  double x = 0, y = 0, z = 0, w = 1;
  Quat() = default;
  Quat(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
  static Quat from_rotator(const Rotator& r);
  // From the images of the unit X, Y and Z axes (an orthonormal basis).
  static Quat from_axes(const Vector& ax, const Vector& ay, const Vector& az);
  Quat operator*(const Quat& o) const;  // (a * b) rotates by b first, then by a
  Quat inverse() const { return {-x, -y, -z, w}; }
  Vector rotate_vector(const Vector& v) const;
  Vector unrotate_vector(const Vector& v) const { return inverse().rotate_vector(v); }
  Vector get_axis_x() const { return rotate_vector({1, 0, 0}); }
  Vector get_axis_y() const { return rotate_vector({0, 1, 0}); }
  Vector get_axis_z() const { return rotate_vector({0, 0, 1}); }
  Rotator rotator() const;
  Quat normalized() const;
};

struct Transform {
  Vector translation;
  Quat rotation;
  Vector scale3d{1, 1, 1};
  Transform() = default;
  Transform(const Vector& loc, const Quat& rot, const Vector& scale = {1, 1, 1})
      : translation(loc), rotation(rot), scale3d(scale) {}
  Transform(const Vector& loc, const Rotator& rot, const Vector& scale = {1, 1, 1})
      : translation(loc), rotation(Quat::from_rotator(rot)), scale3d(scale) {}
  // This transform (relative to `parent`) expressed in the parent's frame.
  Transform operator*(const Transform& parent) const;
  Vector transform_position(const Vector& p) const { return rotation.rotate_vector(p * scale3d) + translation; }
  // The scripting layer's name for transform_position, and the way back (a zero scale axis gives 0).
  Vector transform_location(const Vector& p) const { return transform_position(p); }
  Vector inverse_transform_location(const Vector& p) const;
  // The transform that, composed with `parent`, gives this one.
  Transform get_relative_transform(const Transform& parent) const;
  Rotator rotator() const { return rotation.rotator(); }
};

// The editor's MathLibrary calls the link uses.
struct MathLibrary {
  // A rotation whose X axis is `x` (normalised) and whose Z axis is `z` made perpendicular to it.
  static Rotator make_rot_from_xz(const Vector& x, const Vector& z);
  static Vector get_forward_vector(const Rotator& r) { return Quat::from_rotator(r).get_axis_x(); }
  static Vector get_right_vector(const Rotator& r) { return Quat::from_rotator(r).get_axis_y(); }
  static Vector get_up_vector(const Rotator& r) { return Quat::from_rotator(r).get_axis_z(); }
};

// Axis-aligned box.
struct Box {
  Vector min{INFINITY, INFINITY, INFINITY};
  Vector max{-INFINITY, -INFINITY, -INFINITY};
  bool is_valid() const { return min.x <= max.x; }
  void add(const Vector& p);
  void add(const Box& b);
  Box transformed(const Transform& t) const;
  Vector center() const { return (min + max) * 0.5; }
  Vector extent() const { return (max - min) * 0.5; }
};

}  // namespace unreal
