/*
 * Holds the single scene state that the link's scene code shares through scene_state(), and
 * flattens a transform into a fifteen-number list for records.
 */
#include "editor_link/scene/pending_neighbours.hpp"

#include <nlohmann/json.hpp>

#include "editor_link/scene/names.hpp"

namespace corvane_editor {

namespace {
SceneState g_state;
}
SceneState& scene_state() { return g_state; }
// Replaces the state with a default one, so kinds is emptied and client_ver becomes unset.
void reset_scene_state() { g_state = SceneState{}; }

corvane::Json _xf_of_transform(const unreal::Transform& t) {
  const unreal::Vector l = t.translation, s = t.scale3d;
  const unreal::Vector X = t.rotation.get_axis_x(), Y = t.rotation.get_axis_y(), Z = t.rotation.get_axis_z();
  // The order is location, then the rotation's X, Y and Z axes, then scale, passed through _r with
  // 3, 6 and 5 places in turn.
  return corvane::Json::array({_r(l.x, 3), _r(l.y, 3), _r(l.z, 3), _r(X.x, 6), _r(X.y, 6), _r(X.z, 6),
                               _r(Y.x, 6), _r(Y.y, 6), _r(Y.z, 6), _r(Z.x, 6), _r(Z.y, 6), _r(Z.z, 6),
                               _r(s.x, 5), _r(s.y, 5), _r(s.z, 5)});
}

}  // namespace corvane_editor
