/*
 * Parses a scope message into a normalised scope, stores it in the link state and picks the
 * cheapest response to a change. `_scope_core` leaves out the centre, the grass limit and the
 * grass kind, so that two scopes can be compared for whether a new snapshot is needed.
 */
#include "editor_link/scan/scope.hpp"

#include <nlohmann/json.hpp>

#include "common/pyfloat.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scan/snapshot.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {

// Comma-separated folder paths: each entry trimmed of white space, then of slashes at its ends;
// empty entries dropped, order and repeats kept.
Json split(const Json* v, const char* key) {
  Json out = Json::array();
  // An absent or falsy value gives an empty list.
  if (!v || !corvane::truthy(*v)) return out;
  if (!v->is_string())
    throw corvane::Error(std::string("\"") + key + "\" must be a text, not " + corvane::py_type_name(*v));
  const std::string s = v->get<std::string>();
  std::size_t start = 0;
  for (;;) {
    std::size_t end = s.find(',', start);
    std::string_view e = corvane::strip_space(
        std::string_view(s).substr(start, end == std::string::npos ? std::string::npos : end - start));
    // For example, " a/, ,/b/ ,a" gives ["a", "b", "a"].
    std::size_t a = 0, b = e.size();
    while (a < b && e[a] == '/') ++a;
    while (b > a && e[b - 1] == '/') --b;
    if (a < b) out.push_back(std::string(e.substr(a, b - a)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

const Json* member(const Json& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &*it;
}

}  // namespace

Json _parse_scope(const Json& m) {
  Json sc = Json::object();
  const Json* kinds = member(m, "kinds");
  if (kinds && corvane::truthy(*kinds)) {
    // Checked here rather than when an actor is first tested, so a bad scope is never stored.
    if (!kinds->is_object())
      throw corvane::Error(std::string("\"kinds\" must be a map, not ") + corvane::py_type_name(*kinds));
    sc["kinds"] = *kinds;
  } else {
    sc["kinds"] = Json::object();
  }
  sc["folders"] = split(member(m, "folders"), "folders");
  sc["exclude"] = split(member(m, "exclude"), "exclude");
  const Json* r = member(m, "radius_m");
  // Metres become centimetres, so 2.5 gives 250. A missing or falsy radius gives 0.
  sc["radius"] = (r && corvane::truthy(*r) ? corvane::to_float(*r) : 0.0) * 100.0;
  const Json* g = member(m, "grass_max");
  // Only a missing or null limit falls back to GRASS_MAX; 0 is kept as given.
  sc["grass_max"] = g && !g->is_null() ? corvane::to_int(*g) : static_cast<long long>(GRASS_MAX);
  return sc;
}

Json _scope_core(const Json& sc) {
  Json core = Json::object();
  if (!sc.is_object()) return core;
  for (auto& [k, v] : sc.items())
    if (k != "center" && k != "grass_max") core[k] = v;
  Json kinds = Json::object();
  if (auto it = sc.find("kinds"); it != sc.end() && it->is_object()) kinds = *it;
  kinds.erase("grass");
  core["kinds"] = std::move(kinds);
  return core;
}

void _h_scope(const Json& m) {
  S& s = state();
  Json sc = _parse_scope(m);
  Json old = s.scope.is_object() ? s.scope : Json::object();
  // The stored scope may have gained a camera centre from `_scope_center`, which a freshly parsed
  // one never has.
  old.erase("center");
  if (corvane::deep_equal(sc, old)) return;
  s.scope = sc;
  // With no bound level, or while paused, the scope is only stored.
  if (s.world.empty() || s.paused.value_or(false)) return;
  // The cores are equal, so only grass settings changed: each grass entry is marked to be sent
  // again.
  if (corvane::deep_equal(_scope_core(sc), _scope_core(old))) {
    if (s.grass.is_object())
      for (auto& [aid, g] : s.grass.items())
        if (g.is_object()) g["force"] = true;
    return;
  }
  _snapshot();
}

void _h_synced(const Json&) { state().client_ready = true; }

}  // namespace corvane_editor
