/*
 * Converts lights between the editor's component properties and the physical record sent to
 * Blender. _light_props reads a light component into linear colour, candela or lux, and shape
 * values; _apply_light writes such a record back. Intensities pass through candela as the common
 * unit, using each type's solid angle for lumens and its emitting area for nits. Colour moves
 * between 8-bit sRGB and linear through the sRGB transfer curve. _apply_light reads the current
 * record first so that colour and temperature are written only when they change.
 */
#include "editor_link/scene/lights.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"
#include "editor_link/scene/names.hpp"
#include "editor_link/scene/records.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

using unreal::LightUnits;
constexpr double PI = std::numbers::pi;

const std::vector<std::pair<std::string, std::string>> LIGHT_CLASSES = {
    {"point", "PointLight"}, {"spot", "SpotLight"}, {"rect", "RectLight"}, {"sun", "DirectionalLight"}};

double _srgb_to_lin(double c) {
  const double x = c / 255.0;
  // A 0 to 255 channel decodes to linear: 255 gives 1.0, and 128 gives about 0.2159.
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

int _lin_to_srgb8(double v) {
  v = v < 1.0 ? v : 1.0;  // NaN does not compare below 1.0 either
  v = std::max(0.0, v);
  // At the first clamp NaN becomes 1.0, and negatives then become 0. For example 0.5 encodes to
  // about 0.7354, which times 255 is about 187.5 and rounds to 188.
  const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<int>(std::nearbyint(s * 255));  // ties to even
}

std::string _light_type(const ActorRef& actor) {
  // Directional is tested first; anything that is not directional, spot or rect is "point".
  if (actor->is_a<unreal::DirectionalLight>()) return "sun";
  if (actor->is_a<unreal::SpotLight>()) return "spot";
  if (actor->is_a<unreal::RectLight>()) return "rect";
  return "point";
}

namespace {
double prop(const LightCompRef& lc, const char* name) { return lc->get_editor_property<double>(name); }

LightCompRef light_comp(const ActorRef& actor) {
  auto lc = actor->get_component_by_class(unreal::LightComponent::static_class()).cast<unreal::LightComponent>();
  if (lc.is_none()) throw corvane::Error("the actor has no light component");
  return lc;
}
}  // namespace

double _lm_per_cd(const std::string& lt, const LightCompRef& lc) {
  // Lumens per candela is the solid angle the light covers: pi for rect, 2pi(1 - cos theta) for a
  // spot whose outer angle theta is in degrees, and 4pi otherwise. A 45 degree spot gives about
  // 1.840.
  if (lt == "rect") return PI;
  if (lt == "spot") return 2 * PI * (1 - std::cos(prop(lc, "outer_cone_angle") * PI / 180.0));
  return 4 * PI;
}

double _nits_area_m2(const std::string& lt, const LightCompRef& lc) {
  // Sizes are in centimetres, hence the division by 10000 into square metres; a 100 by 50 rect
  // gives 0.5.
  if (lt == "rect") return prop(lc, "source_width") * prop(lc, "source_height") / 10000.0;
  const double r = prop(lc, "source_radius");
  // A light with no source length reads as length 0, so a point of radius 10 gives
  // 4pi*10*10/10000, about 0.1257.
  double len = 0.0;
  try {
    len = prop(lc, "source_length");
  } catch (const corvane::Error&) {
  }
  return 4 * PI * r * (r + 0.5 * len) / 10000.0;
}

double _to_candela(const std::string& lt, const LightCompRef& lc, double value, LightUnits units) {
  switch (units) {
    case LightUnits::CANDELAS: return value;
    // The divisor is floored at 1e-9 so a zero cone does not divide by zero. EV is clamped to plus
    // or minus 60 before 2^EV, so EV 3 gives 8 candela. Any other unit divides by 625, which the
    // default in _from_candela undoes.
    case LightUnits::LUMENS: return value / std::max(_lm_per_cd(lt, lc), 1e-9);
    case LightUnits::EV: return std::pow(2.0, std::clamp(value, -60.0, 60.0));
    case LightUnits::NITS: return value * _nits_area_m2(lt, lc);
    default: return value / 625.0;
  }
}

double _from_candela(const std::string& lt, const LightCompRef& lc, double cd, LightUnits units) {
  switch (units) {
    case LightUnits::CANDELAS: return cd;
    case LightUnits::LUMENS: return cd * _lm_per_cd(lt, lc);
    // The candela is floored at 1e-9 so zero or negative values give a finite EV.
    case LightUnits::EV: return std::log2(std::max(cd, 1e-9));
    case LightUnits::NITS: return cd / std::max(_nits_area_m2(lt, lc), 1e-9);
    default: return cd * 625.0;
  }
}

corvane::Json _light_props(const ActorRef& actor) {
  // light_comp throws when the actor has no light component, so no partial record is made.
  const LightCompRef lc = light_comp(actor);
  const std::string lt = _light_type(actor);
  const auto c = lc->get_editor_property<unreal::Color>("light_color");
  corvane::Json p = corvane::Json::object();
  p["type"] = lt;
  p["color"] = {_r(_srgb_to_lin(c.r), 4), _r(_srgb_to_lin(c.g), 4), _r(_srgb_to_lin(c.b), 4)};
  p["shadows"] = lc->get_editor_property<bool>("cast_shadows");
  // A temperature of 0 stands for temperature off, and _apply_light reads a value of 0 or less
  // back the same way.
  p["temp"] = lc->get_editor_property<bool>("use_temperature") ? _r(prop(lc, "temperature"), 1) : 0.0;
  // Directional lights keep their intensity as lux with no unit conversion, and carry no radius or
  // shape.
  if (lt == "sun") {
    p["lux"] = _r(prop(lc, "intensity"), 4);
    p["angle"] = _r(prop(lc, "light_source_angle"), 4);
    return p;
  }
  const auto units = lc->get_editor_property<LightUnits>("intensity_units");
  p["cd"] = _r(_to_candela(lt, lc, prop(lc, "intensity"), units), 4);
  p["radius"] = _r(prop(lc, "attenuation_radius"), 2);
  if (lt == "point" || lt == "spot") p["src"] = _r(prop(lc, "source_radius"), 3);
  if (lt == "spot") {
    p["inner"] = _r(prop(lc, "inner_cone_angle"), 3);
    p["outer"] = _r(prop(lc, "outer_cone_angle"), 3);
  }
  if (lt == "rect") {
    p["w"] = _r(prop(lc, "source_width"), 3);
    p["h"] = _r(prop(lc, "source_height"), 3);
  }
  return p;
}

void _apply_light(const ActorRef& actor, const corvane::Json& p) {
  // Every numeric key and the colour are checked before modify() or any write, so a bad value
  // raises with the light unchanged.
  require_finite(p, {"temp", "lux", "angle", "cd", "radius", "src", "inner", "outer", "w", "h"});
  double col[3] = {0, 0, 0};
  if (has(p, "color")) {
    const auto& c = p["color"];
    if (!c.is_array() || c.size() < 3) throw corvane::Error("color must hold three channels");
    for (std::size_t i = 0; i < 3; ++i) {
      if (!c[i].is_number() || !std::isfinite(c[i].get<double>()))
        throw corvane::Error("color channels must be finite numbers");
      col[i] = c[i].get<double>();
    }
  }

  const LightCompRef lc = light_comp(actor);
  const std::string lt = _light_type(actor);
  // The current record is read before anything is written, so colour and temperature can be
  // compared against what the editor already holds.
  const corvane::Json cur = _light_props(actor);
  lc->modify();

  double k = 1.0;
  if (has(p, "color")) {
    bool changed = false;
    for (std::size_t i = 0; i < 3; ++i)
      changed = changed || std::abs(col[i] - cur["color"][i].get<double>()) > 0.002;
    if (changed) {
      // When the brightest linear channel m is above 1 or below 0.02, the colour is divided by m
      // and later lux or candela writes are multiplied by m. Colour (2, 1, 0) therefore stores (1,
      // 0.5, 0) and doubles the intensity written below.
      const double m = std::max({col[0], col[1], col[2]});
      double div = 1.0;
      // Only a positive brightness moves into the intensity: a colour of nothing but zeros or
      // negatives would otherwise flip or zero the intensity.
      if (m > 0 && (m > 1.0 || m < 0.02)) {
        k = m;
        div = m;
      }
      lc->set_editor_property("light_color", unreal::Color(_lin_to_srgb8(col[0] / div), _lin_to_srgb8(col[1] / div),
                                                           _lin_to_srgb8(col[2] / div), 255));
    }
  }
  if (has(p, "temp")) {
    const double t = p["temp"].get<double>();
    // Changes under half a degree are ignored. A positive value turns temperature on and sets it;
    // zero or less only turns it off.
    if (std::abs(t - cur["temp"].get<double>()) > 0.5) {
      lc->set_editor_property("use_temperature", t > 0);
      if (t > 0) lc->set_editor_property("temperature", t);
    }
  }
  if (lt == "sun") {
    if (has(p, "lux")) lc->set_editor_property("intensity", p["lux"].get<double>() * k);
    if (has(p, "angle")) lc->set_editor_property("light_source_angle", p["angle"].get<double>());
  } else {
    if (lt == "spot") {
      if (has(p, "outer")) lc->set_editor_property("outer_cone_angle", p["outer"].get<double>());
      if (has(p, "inner")) {
        // The inner cone is capped by this record's outer angle, or by 90 when the record has
        // none.
        const double outer = has(p, "outer") ? p["outer"].get<double>() : 90.0;
        lc->set_editor_property("inner_cone_angle", std::min(p["inner"].get<double>(), outer));
      }
    }
    if (lt == "rect") {
      if (has(p, "w")) lc->set_editor_property("source_width", p["w"].get<double>());
      if (has(p, "h")) lc->set_editor_property("source_height", p["h"].get<double>());
    }
    if (has(p, "cd")) {
      // The cone and rect sizes are set above, before this line, so lumens and nits convert with
      // the new shape into whatever unit the component currently uses.
      const auto units = lc->get_editor_property<LightUnits>("intensity_units");
      lc->set_editor_property("intensity", _from_candela(lt, lc, p["cd"].get<double>() * k, units));
    }
    if (has(p, "radius")) lc->set_editor_property("attenuation_radius", p["radius"].get<double>());
    if (has(p, "src") && (lt == "point" || lt == "spot"))
      lc->set_editor_property("source_radius", p["src"].get<double>());
  }
  if (has(p, "shadows")) lc->set_editor_property("cast_shadows", corvane::truthy(p["shadows"]));
}

}  // namespace corvane_editor
