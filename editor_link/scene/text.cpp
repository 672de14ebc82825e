/*
 * Reads a text render actor's component into a record and writes a record back to it. _text_props
 * turns the engine's alignment members into record keys through _enum_key and the HALIGN and
 * VALIGN fragment tables. _apply_text checks every value before its first write.
 */
#include "editor_link/scene/text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"
#include "editor_link/scene/names.hpp"
#include "editor_link/scene/records.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

using unreal::HorizTextAligment;
using unreal::VerticalTextAligment;

// The first pair of each table is the default for text that matches no entry.
const AlignTable HALIGN = {{"left", "LEFT"}, {"center", "CENTER"}, {"right", "RIGHT"}};
const AlignTable VALIGN = {
    {"top", "TEXT_TOP"}, {"center", "TEXT_CENTER"}, {"bottom", "TEXT_BOTTOM"}, {"quad_top", "QUAD_TOP"}};

unreal::Ref<unreal::TextRenderComponent> _text_comp(const ActorRef& actor) {
  try {
    // The component is taken from the "text_render" property first; if reading that raises, the
    // first component of the class is used.
    return actor->get_editor_property<unreal::Ref<unreal::TextRenderComponent>>("text_render");
  } catch (const corvane::Error&) {
  }
  // The result can be none; each caller checks is_none.
  return actor->get_component_by_class(unreal::TextRenderComponent::static_class())
      .cast<unreal::TextRenderComponent>();
}

std::string _enum_key(const std::string& v, const AlignTable& keys) {
  std::string t = v;
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const auto& [key, frag] : keys)
    if (t.find(frag) != std::string::npos) return key;
  // Unmatched text gives "left" or "top".
  return keys.front().first;
}

corvane::Json _text_props(const ActorRef& actor) {
  auto tc = _text_comp(actor);
  // An actor without a text component yields an empty record.
  if (tc.is_none()) return corvane::Json::object();
  const auto color = tc->get_editor_property<unreal::Color>("text_render_color");
  corvane::Json p = corvane::Json::object();
  p["body"] = tc->get_editor_property<std::string>("text");
  p["size"] = _r(tc->get_editor_property<double>("world_size"), 3);
  p["halign"] = _enum_key(unreal::to_string(tc->get_editor_property<HorizTextAligment>("horizontal_alignment")), HALIGN);
  p["valign"] = _enum_key(unreal::to_string(tc->get_editor_property<VerticalTextAligment>("vertical_alignment")), VALIGN);
  // Colour as four channels: r, g, b, a.
  p["color"] = {color.r, color.g, color.b, color.a};
  return p;
}

namespace {
HorizTextAligment h_member(const corvane::Json& v) {
  const std::string s = v.is_string() ? v.get<std::string>() : std::string();
  if (s == "center") return HorizTextAligment::EHTA_CENTER;
  if (s == "right") return HorizTextAligment::EHTA_RIGHT;
  // A non-text value or any unknown key maps to LEFT, the same as "left".
  return HorizTextAligment::EHTA_LEFT;
}
VerticalTextAligment v_member(const corvane::Json& v) {
  const std::string s = v.is_string() ? v.get<std::string>() : std::string();
  if (s == "center") return VerticalTextAligment::EVRTA_TEXT_CENTER;
  if (s == "bottom") return VerticalTextAligment::EVRTA_TEXT_BOTTOM;
  if (s == "quad_top") return VerticalTextAligment::EVRTA_QUAD_TOP;
  // Anything else, including "top", maps to TEXT_TOP.
  return VerticalTextAligment::EVRTA_TEXT_TOP;
}
}  // namespace

void _apply_text(const ActorRef& actor, const corvane::Json& p) {
  if (!p.is_object()) throw corvane::Error("the text record must be a map");
  auto tc = _text_comp(actor);
  // With no component nothing is written, and the value checks below never run.
  if (tc.is_none()) return;
  // Everything is read and checked first, so a bad value leaves the text as it was.
  if (has(p, "body") && !p["body"].is_string()) throw corvane::Error("body must be a text");
  double size = 0;
  if (has(p, "size")) {
    // corvane::to_float converts the value; its result must still be finite.
    size = corvane::to_float(p["size"]);
    if (!std::isfinite(size)) throw corvane::Error("size must be a finite number");
  }
  // A falsy alignment such as null or "" leaves the current one; a truthy unknown text sets the
  // default.
  const bool set_h = has(p, "halign") && corvane::truthy(p["halign"]);
  const bool set_v = has(p, "valign") && corvane::truthy(p["valign"]);
  std::optional<unreal::Color> color;
  if (has(p, "color") && corvane::truthy(p["color"])) {
    const auto& c = p["color"];
    if (!c.is_array() || c.size() < 3) throw corvane::Error("color must hold three or four channels");
    // Alpha defaults to 255 for three channels; entries past the fourth are ignored.
    const long long a = c.size() > 3 ? corvane::to_int(c[3]) : 255;
    color = unreal::Color(corvane::to_int(c[0]), corvane::to_int(c[1]), corvane::to_int(c[2]), a);
  }

  // modify() comes before the first write, so the editor records the component's earlier state.
  tc->modify();
  // body was already checked to be text above, so get<std::string> does not raise here.
  if (has(p, "body")) tc->set_text(p["body"].get<std::string>());
  if (has(p, "size")) tc->set_world_size(size);
  if (set_h) tc->set_horizontal_alignment(h_member(p["halign"]));
  if (set_v) tc->set_vertical_alignment(v_member(p["valign"]));
  if (color) tc->set_text_render_color(*color);
}

}  // namespace corvane_editor
