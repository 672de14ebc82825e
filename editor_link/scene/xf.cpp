/*
 * Turns an actor's transform into a flat JSON list of 15 numbers and back. The list holds
 * location, the rotation's X, Y and Z axes, then scale, passed through _r with 3, 6 and 5. Reading
 * checks every element before anything is built.
 */
#include "editor_link/scene/xf.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "editor_link/scene/names.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

corvane::Json _xf_of_transform(const unreal::Transform& t) {
  const unreal::Vector l = t.translation, s = t.scale3d;
  const unreal::Vector X = t.rotation.get_axis_x(), Y = t.rotation.get_axis_y(), Z = t.rotation.get_axis_z();
  // The positions are 0-2 location, 3-5 X axis, 6-8 Y axis, 9-11 Z axis and 12-14 scale;
  // _transform_from_xf reads the same positions.
  return corvane::Json::array({_r(l.x, 3), _r(l.y, 3), _r(l.z, 3), _r(X.x, 6), _r(X.y, 6), _r(X.z, 6),
                               _r(Y.x, 6), _r(Y.y, 6), _r(Y.z, 6), _r(Z.x, 6), _r(Z.y, 6), _r(Z.z, 6),
                               _r(s.x, 5), _r(s.y, 5), _r(s.z, 5)});
}

corvane::Json _xf_of(const ActorRef& actor) { return _xf_of_transform(actor->get_actor_transform()); }

unreal::Transform _transform_from_xf(const corvane::Json& xf) {
  // A malformed value must never reach an actor: check all of it before building anything.
  if (!xf.is_array() || xf.size() != 15) throw corvane::Error("xf must be a list of 15 numbers");
  double v[15];
  for (int i = 0; i < 15; ++i) {
    const auto& e = xf[static_cast<std::size_t>(i)];
    if (!e.is_number()) throw corvane::Error("xf must be a list of 15 numbers");
    v[i] = e.get<double>();
    // Stops at the first NaN or infinity, so no partial transform is ever returned.
    if (!std::isfinite(v[i])) throw corvane::Error("xf holds a number that is not finite");
  }
  const unreal::Vector loc(v[0], v[1], v[2]);
  const unreal::Rotator rot =
      unreal::MathLibrary::make_rot_from_xz(unreal::Vector(v[3], v[4], v[5]), unreal::Vector(v[9], v[10], v[11]));
  const unreal::Vector scale(v[12], v[13], v[14]);
  return unreal::Transform(loc, rot, scale);
}

}  // namespace corvane_editor
