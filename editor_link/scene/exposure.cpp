/*
 * Finds or makes the level's exposure post-process volume and sets it from Blender's "exposure"
 * message. _h_exposure works out the bias first, then, inside one editor transaction, asks
 * _expo_volume for the tagged volume (made only when switching on), writes manual exposure with
 * that bias, sets "enabled", and redraws the viewports once the transaction has closed. The volume
 * is found again only by its EXPO_TAG tag, so a tagged volume already in the level is reused
 * rather than duplicated.
 */
#include "editor_link/scene/exposure.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/tags.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

// Returns the first tagged PostProcessVolume in the level's actor order. When there is none and
// `make` is false, it returns an empty ref.
ActorRef _expo_volume(bool make) {
  for (const ActorRef& a : _eas().get_all_level_actors()) {
    if (!a->is_a<unreal::PostProcessVolume>()) continue;
    const auto tags = _tags_of(a);
    if (std::find(tags.begin(), tags.end(), EXPO_TAG) != tags.end()) return a;
  }
  if (!make) return {};
  ActorRef v = _eas().spawn_actor_from_class(unreal::PostProcessVolume::static_class(), unreal::Vector(0, 0, 0),
                                             unreal::Rotator(0, 0, 0));
  if (v.expired()) throw corvane::Error("could not add the exposure volume");
  v->set_actor_label("Corvane Exposure (Blender 1:1)");
  // A failure to set the outliner folder is swallowed, because the volume works without one.
  try {
    v->set_folder_path("Corvane");
  } catch (const corvane::Error&) {
  }
  v->set_editor_property("tags", std::vector<unreal::Name>{unreal::Name(EXPO_TAG)});
  // Unbound, so it covers the whole level, and given priority 1000 so it ranks above volumes of
  // lower priority.
  v->set_editor_property("unbound", true);
  v->set_editor_property("priority", 1000.0);
  return v;
}

void _h_exposure(const corvane::Json& m) {
  const bool on = m.is_object() && m.contains("on") && corvane::truthy(m["on"]);
  // The bias is worked out before anything changes, so a bad value changes nothing.
  double bias = -EXPO_OFFSET;
  // Without "comp", the bias stays -EXPO_OFFSET, that is -log2(683), about -9.42 stops.
  if (on && m.contains("comp")) {
    bias = corvane::to_float(m["comp"]);
    if (!std::isfinite(bias)) throw corvane::Error("comp must be a finite number");
  }
  {
    unreal::ScopedEditorTransaction t("Ostrel: exposure");
    ActorRef v = _expo_volume(on);
    // Switching off with no volume in the level changes nothing: the call returns before modify().
    if (v.is_none()) return;
    v->modify();
    if (on) {
      auto s = v->get_editor_property<unreal::PostProcessSettings>("settings");
      s.override_auto_exposure_method = true;
      s.auto_exposure_method = unreal::AutoExposureMethod::AEM_MANUAL;
      s.override_auto_exposure_apply_physical_camera_exposure = true;
      s.auto_exposure_apply_physical_camera_exposure = false;
      s.override_auto_exposure_bias = true;
      s.auto_exposure_bias = bias;
      v->set_editor_property("settings", s);
    }
    // Switching off only clears "enabled"; the settings written earlier stay on the volume.
    v->set_editor_property("enabled", on);
  }
  _invalidate_viewports();
}

}  // namespace corvane_editor
