#include "editor_link/landscape/brush.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/state.hpp"
#include "headless/subsystems.hpp"

namespace corvane_editor {
namespace {

using corvane::Json;

enum class Conv { Float, Truth };

struct BrushProp {
  const char* key;   // on the wire
  const char* prop;  // of the UI-settings object
  Conv conv;
};

constexpr BrushProp BRUSH_PROPS[] = {
    {"strength", "PaintToolStrength", Conv::Float},
    {"size", "PaintBrushRadius", Conv::Float},
    {"falloff", "PaintBrushFalloff", Conv::Float},
    {"use_target", "bUseWeightTargetValue", Conv::Truth},
    {"target", "WeightTargetValue", Conv::Float},
    {"without_moving", "bApplyWithoutMovingPaint", Conv::Truth},
};

const char* UI_SETTINGS_PATH = "/Engine/Transient.UISettings";

// A property value as it goes on the wire. A value that is not a number, or a number that is not
// finite (it would never compare equal, so the watch would push it on every read), raises.
Json from_editor(const std::any& v, Conv c) {
  double d;
  if (auto* b = std::any_cast<bool>(&v)) d = *b;
  else if (auto* x = std::any_cast<double>(&v)) d = *x;
  else if (auto* f = std::any_cast<float>(&v)) d = *f;
  else if (auto* i = std::any_cast<int>(&v)) d = *i;
  else throw corvane::Error("not a number");
  if (c == Conv::Truth) return Json(d != 0.0);
  if (!std::isfinite(d)) throw corvane::Error("not a finite number");
  return Json(d);
}

// A value from Blender as the property takes it; raises for what float() refuses and for values
// that are not finite.
std::any to_editor(const Json& v, Conv c) {
  if (c == Conv::Truth) return std::any(corvane::truthy(v));
  const double d = corvane::to_float(v);
  if (!std::isfinite(d)) throw corvane::Error("not a finite number");
  return std::any(d);
}

void send_brush(bool ok, const std::optional<Json>& b) {
  Json m = {{"t", "brush"}, {"ok", ok}};
  if (b)
    for (const auto& [k, v] : b->items()) m[k] = v;
  _send(m);
}

}  // namespace

unreal::Ref<unreal::Object> _landscape_ui() {
  try {
    return unreal::find_object(nullptr, UI_SETTINGS_PATH);
  } catch (const corvane::Error&) {
    return {};
  }
}

std::optional<Json> _brush_read() {
  auto ui = _landscape_ui();
  if (ui.is_none() || !ui.get()) return std::nullopt;
  Json b = Json::object();
  for (const BrushProp& p : BRUSH_PROPS) {
    try {
      b[p.key] = from_editor(ui->get_editor_property_any(p.prop), p.conv);
    } catch (const corvane::Error&) {
    }
  }
  if (b.empty()) return std::nullopt;
  return b;
}

void _h_brush_get(const Json&) {
  auto b = _brush_read();
  state().brush_seen = b ? *b : Json();
  send_brush(b.has_value(), b);
}

void _h_brush_set(const Json& m) {
  auto ui = _landscape_ui();
  if (ui.is_none() || !ui.get()) return;
  if (m.is_object())
    for (const BrushProp& p : BRUSH_PROPS) {
      auto it = m.find(p.key);
      if (it == m.end()) continue;
      try {
        ui->set_editor_property_any(p.prop, to_editor(*it, p.conv));
      } catch (const corvane::Error&) {
      }
    }
  auto b = _brush_read();
  state().brush_seen = b ? *b : Json();
}

void _brush_watch() {
  S& s = state();
  const double now = corvane::clock::time();
  if (!s.conn || now - s.brush_t < BRUSH_WATCH_INTERVAL_S || s.client_ver.value_or(1) < BRUSH_PUSH_MIN_VERSION)
    return;
  s.brush_t = now;
  auto b = _brush_read();
  if (!b || (s.brush_seen && corvane::deep_equal(*b, *s.brush_seen))) return;
  s.brush_seen = *b;
  send_brush(true, b);
}

}  // namespace corvane_editor
