/*
 * Describes an actor's spline components as records for a client at protocol 4 or later.
 * _spline_comps walks the components and gives each its placement relative to the root transform
 * and the points from _spline_of. Each point's type is sent as an index into PT, which _pt_index
 * finds by substring.
 */
#include "editor_link/scene/splines.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "editor_link/scene/groups.hpp"
#include "editor_link/scene/names.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "editor_link/scene/xf.hpp"

namespace corvane_editor {

using unreal::Ref;
using unreal::SplineComponent;
using unreal::SplineCoordinateSpace;

int _pt_index(const std::string& type_text) {
  std::string t = type_text;
  // Upper-cased first, so the case of the incoming text does not matter.
  for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Longest names first, so that "CURVE" does not claim the two longer curve types.
  std::array<int, PT.size()> order{};
  for (std::size_t i = 0; i < PT.size(); ++i) order[i] = static_cast<int>(i);
  // stable_sort keeps PT's own order among names of equal length. For a text containing
  // "CURVE_CLAMPED", CURVE_CUSTOM_TANGENT is tried first and misses, then CURVE_CLAMPED matches,
  // giving 1 before the shorter "CURVE" is reached.
  std::stable_sort(order.begin(), order.end(),
                   [](int a, int b) { return std::char_traits<char>::length(PT[a]) > std::char_traits<char>::length(PT[b]); });
  for (int i : order)
    if (t.find(PT[static_cast<std::size_t>(i)]) != std::string::npos) return i;
  // Text matching no name maps to 0, the index of CURVE.
  return 0;
}

corvane::Json _spline_of(const Ref<SplineComponent>& c) {
  // Points and tangents are read in the component's local space, so they pair with "rel" for
  // placement.
  const auto local = SplineCoordinateSpace::LOCAL;
  corvane::Json pts = corvane::Json::array();
  const int n = c->get_number_of_spline_points();
  for (int i = 0; i < n; ++i) {
    const unreal::Vector p = c->get_location_at_spline_point(i, local);
    const unreal::Vector a = c->get_arrive_tangent_at_spline_point(i, local);
    const unreal::Vector l = c->get_leave_tangent_at_spline_point(i, local);
    const int type = _pt_index(unreal::to_string(c->get_spline_point_type(i)));
    // Ten entries per point; the type index is added as an integer, without _r.
    pts.push_back(corvane::Json::array({_r(p.x, 3), _r(p.y, 3), _r(p.z, 3), _r(a.x, 3), _r(a.y, 3), _r(a.z, 3),
                                        _r(l.x, 3), _r(l.y, 3), _r(l.z, 3), type}));
  }
  corvane::Json out = corvane::Json::object();
  out["pts"] = std::move(pts);
  out["closed"] = c->is_closed_loop();
  return out;
}

corvane::Json _spline_comps(const Ref<unreal::Actor>& actor, const unreal::Transform& root) {
  corvane::Json out = corvane::Json::array();
  // A missing client version counts as 1, so older or unknown clients get an empty list.
  if (state().client_ver.value_or(1) < 4) return out;
  for (const auto& comp : actor->get_components_by_class(SplineComponent::static_class())) {
    try {
      const auto c = comp.cast<SplineComponent>();
      corvane::Json e = corvane::Json::object();
      e["name"] = c->get_name();
      // Placement relative to `root`, in the fifteen-number form of _xf_of_transform.
      e["rel"] = _xf_of_transform(c->get_world_transform().get_relative_transform(root));
      e["spline"] = _spline_of(c);
      // "edit" is empty when _ucs reports true for the component, and "spline" otherwise.
      e["edit"] = _ucs(comp) ? "" : "spline";
      out.push_back(std::move(e));
    } catch (const corvane::Error&) {
      // This component cannot be described; the others still can.
    }
  }
  return out;
}

}  // namespace corvane_editor
