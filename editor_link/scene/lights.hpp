#pragma once
// Lights in physical units: linear colour, candela (lux for the sun), and the conversions from
// each light's own intensity unit.
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/components.hpp"

namespace corvane_editor {

using LightCompRef = unreal::Ref<unreal::LightComponent>;

// Light type -> actor class name, in this order.
extern const std::vector<std::pair<std::string, std::string>> LIGHT_CLASSES;

double _srgb_to_lin(double c);
int _lin_to_srgb8(double v);
std::string _light_type(const ActorRef& actor);
double _lm_per_cd(const std::string& lt, const LightCompRef& lc);
double _nits_area_m2(const std::string& lt, const LightCompRef& lc);
double _to_candela(const std::string& lt, const LightCompRef& lc, double value, unreal::LightUnits units);
double _from_candela(const std::string& lt, const LightCompRef& lc, double cd, unreal::LightUnits units);

corvane::Json _light_props(const ActorRef& actor);
// Applies the keys present in `p`; raises before writing anything when a value is not usable.
void _apply_light(const ActorRef& actor, const corvane::Json& p);

}  // namespace corvane_editor
