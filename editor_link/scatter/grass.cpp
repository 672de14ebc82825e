/*
 * Watches the landscapes that Blender asked grass for and sends their grass once it is ready.
 * _h_need_grass adds a per-landscape entry to state().grass, keyed by actor id, and marks it
 * forced. _grass_tick runs at most once per GRASS_CHECK seconds: it reads each live landscape's
 * grass signature from the helper plugin and builds a change key from it. It sends only after that
 * key has stayed the same for a settle time. _grass_send has the plugin export the grass into a
 * rotating file and announces it with a "grass" message. Each entry keeps "seen", "seen_t",
 * "sent", "force", "rev" and "capped" between ticks.
 */
#include "editor_link/scatter/grass.hpp"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/digests.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/integration/cam_state.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/scene/whole_file.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/instances.hpp"
#include "editor_link/scene/overrides.hpp"
#include "editor_link/scene/scope.hpp"
#include "editor_link/scene/xf.hpp"
#include "headless/grass.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::Object;
using unreal::Ref;

namespace {

// The scope as the grass code reads it: an empty one when it is absent or empty.
Json scope_or_empty() {
  // A copy is returned, so later changes to the state's scope do not reach callers; a non-object
  // or empty scope gives an empty object.
  const Json& sc = state().scope;
  return sc.is_object() && !sc.empty() ? sc : Json::object();
}

// A key that is present with a null value gives that null, not `fallback`; the fallback is used
// only when `d` is not an object or lacks the key.
Json get_or(const Json& d, const char* key, Json fallback) {
  if (d.is_object())
    if (auto it = d.find(key); it != d.end()) return *it;
  return fallback;
}

// A field of a grass group, of the type the reflected structure gives it.
template <class T>
T field(const unreal::ScriptStruct& g, const char* name) {
  // std::any_cast needs the exact stored type, so an int stored where a long long is asked for
  // counts as a mismatch and throws an EditorError naming the field.
  const std::any& v = g.get(name);
  if (const T* p = std::any_cast<T>(&v)) return *p;
  throw unreal::EditorError(std::string("CorvaneGrassGroup.") + name + " has an unexpected type");
}

// Accepts either integer width the reflection may store; any other type throws rather than being
// converted.
long long whole(const unreal::ScriptStruct& g, const char* name) {
  const std::any& v = g.get(name);
  if (auto* i = std::any_cast<int>(&v)) return *i;
  if (auto* l = std::any_cast<long long>(&v)) return *l;
  throw unreal::EditorError(std::string("CorvaneGrassGroup.") + name + " is not a whole number");
}

// Index of the GRASS_CELL-sized cell holding `v`; for example 2500 gives floor(2.5) = 2 and -1
// gives -1. A NaN or infinite result throws instead of being cast to an integer.
long long floor_cell(double v) {
  const double f = std::floor(v / GRASS_CELL);
  if (!std::isfinite(f)) throw corvane::Error("cannot convert float " + std::string(std::isnan(f) ? "NaN" : "infinity") +
                                              " to integer");
  return static_cast<long long>(f);
}

// "None" stands in for a landscape that no longer resolves, so warnings can still name it.
std::string label_of(const ActorRef& land) {
  const unreal::Actor* a = land.get();
  return a ? a->get_actor_label() : std::string("None");
}

// With no hook registered the user counts as not working in Unreal, so sends are not held back.
bool user_working_in_unreal() {
  auto f = neighbours().user_in_unreal;
  return f && f();
}

}  // namespace

// An absent or falsy id is ignored quietly; a truthy id that is not text throws. The map and the
// entry are created when missing or malformed. "force" lets the next settled key be sent even if
// it equals the last one sent, or while the user works in Unreal.
void _h_need_grass(const Json& m) {
  const Json id = get_or(m, "id", nullptr);
  if (!corvane::truthy(id)) return;
  if (!id.is_string()) throw corvane::Error("need_grass: the id is not text");
  S& s = state();
  if (!s.grass.is_object()) s.grass = Json::object();
  Json& st = s.grass[id.get<std::string>()];
  if (!st.is_object()) st = Json::object();
  st["force"] = true;
}

bool _grass_on() {
  // An absent client version counts as 1, so grass stays off until the add-on reports protocol 3
  // or later.
  if (state().client_ver.value_or(1) < 3) return false;
  const Json kinds = get_or(scope_or_empty(), "kinds", Json::object());
  // An absent "grass" switch counts as on.
  return corvane::truthy(get_or(kinds, "grass", true));
}

std::shared_ptr<const unreal::ScriptClass> _grass_helper() {
  auto h = _kvxf();
  // The library is usable only when it has "export_landscape_grass"; an older plugin without it
  // counts as missing.
  return h && h->has("export_landscape_grass") ? h : nullptr;
}

std::vector<double> _grass_center(const ActorRef& land) {
  // The synced camera wins when it gives at least three values; otherwise the landscape's own
  // location is the centre.
  const Json cam = _cam_state();
  if (cam.is_array() && cam.size() >= 3)
    return {corvane::to_float(cam[0]), corvane::to_float(cam[1]), corvane::to_float(cam[2])};
  const unreal::Vector p = land->get_actor_location();
  return {p.x, p.y, p.z};
}

std::string _grass_dir() { return link_folder("grass").path(); }

void _grass_missing(const std::string& aid, const ActorRef& land) {
  S& s = state();
  // insert() reports false for an id already noted, so the note goes out at most once until
  // grass_noted is reset.
  if (!s.grass_noted.insert(aid).second) return;
  bool has = false;
  try {
    // The note is worth sending only if some part of the landscape already carries editor-grown
    // grass components; a failure while looking counts as having none.
    for (const ActorRef& part : _land_parts(land))
      for (const auto& c : part->get_components<unreal::HierarchicalInstancedStaticMeshComponent>())
        has = has || c->get_class().get_name() == "GrassInstancedStaticMeshComponent";
  } catch (const corvane::Error&) {
    has = false;
  }
  // A landscape without grass components stays in grass_noted, so it is not looked at again before
  // a reset.
  if (!has) return;
  _send(Json{{"t", "grass"},
             {"id", aid},
             {"comps", Json::array()},
             {"note", "landscape grass of " + land->get_actor_label() +
                          " needs the Foliage Helper plugin 1.8 or newer in the project's Plugins folder (restart "
                          "Unreal after installing it)"}});
}

void _grass_tick() {
  S& s = state();
  // Nothing is watched, or grass is switched off for this add-on or scope.
  if (!s.grass.is_object() || s.grass.empty() || !_grass_on()) return;
  const double now = corvane::clock::now();
  // grass_t is updated only when a check actually runs, which spaces checks at least GRASS_CHECK
  // seconds apart.
  if (now - s.grass_t < GRASS_CHECK) return;
  s.grass_t = now;
  const auto h = _grass_helper();
  const Json sc = scope_or_empty();

  const Json entries = s.grass;  // a copy: a send may change the map
  for (const auto& [aid, copy] : entries.items()) {
    (void)copy;
    // An entry whose actor is unknown, dead or not a landscape is skipped but stays watched, so it
    // resumes if the actor returns.
    auto kit = s.known.find(aid);
    const ActorRef land = kit == s.known.end() ? ActorRef() : kit->second.actor;
    if (land.is_none() || !_is_alive(land) || !land->is_a<unreal::Landscape>()) continue;
    if (!h) {
      _grass_missing(aid, land);
      continue;
    }
    std::string sig;
    try {
      // An empty answer becomes the text "None", so it is still a non-empty signature and goes
      // through the normal settle time.
      const std::any r = h->call("get_landscape_grass_signature", {std::any(Ref<Object>(land))});
      sig = r.has_value() ? std::any_cast<std::string>(r) : std::string("None");
    } catch (const corvane::Error& e) {
      _warn("grass of " + label_of(land) + ": " + e.what());
      continue;
    } catch (const std::bad_any_cast&) {
      _warn("grass of " + label_of(land) + ": the grass signature is not text");
      continue;
    }
    // Three fields whose middle one is not "0": grass still building.
    if (std::count(sig.begin(), sig.end(), ':') == 2) {
      const auto a = sig.find(':'), b = sig.find(':', a + 1);
      if (sig.substr(a + 1, b - a - 1) != "0") continue;
    }
    // The entry is looked up again because an earlier send in this loop may have changed or
    // removed it.
    if (!s.grass.contains(aid) || !s.grass[aid].is_object()) continue;
    Json& st = s.grass[aid];
    std::string key = sig;
    // The camera cell enters the key only with a scope radius or after a capped export, so moving
    // to another 10 m cell re-exports. For example, a camera at (2500, -1, 0) adds "|2,-1,0".
    if (!sig.empty() && (corvane::to_float(get_or(sc, "radius", 0.0)) > 0.0 || corvane::truthy(get_or(st, "capped", nullptr)))) {
      const auto c = _grass_center(land);
      key += "|" + std::to_string(floor_cell(c[0])) + "," + std::to_string(floor_cell(c[1])) + "," +
             std::to_string(floor_cell(c[2]));
    }
    // A new key only records itself and restarts the settle clock; a key is never sent on the
    // check that first sees it.
    if (get_or(st, "seen", nullptr) != Json(key)) {
      st["seen"] = key;
      st["seen_t"] = now;
      continue;
    }
    const Json sent = get_or(st, "sent", nullptr);
    // The long wait applies only to an empty signature after a non-empty send, so a briefly empty
    // signature does not wipe grass Blender already shows.
    const double wait = !sig.empty() || sent == Json("") ? GRASS_SETTLE : GRASS_SETTLE_EMPTY;
    if (now - corvane::to_float(get_or(st, "seen_t", 0.0)) < wait) continue;
    // Without "force", a key equal to the last one sent is skipped, and so is any send while the
    // user is working in Unreal; that entry retries on the next check.
    if (!corvane::truthy(get_or(st, "force", nullptr))) {
      if (sent == Json(key)) continue;
      if (user_working_in_unreal()) continue;
    }
    // "force" is cleared and "sent" is set before exporting, so a failing export is not retried on
    // every tick with the same key.
    st.erase("force");
    st["sent"] = key;
    // Whatever fails under the send, Blender gets the error form: it asks only once.
    if (const auto err = guarded([&, &aid = aid] { _grass_send(aid, land, h, st); })) {
      _warn("grass of " + label_of(land) + ": " + *err);
      _send(Json{{"t", "grass"}, {"id", aid}, {"error", *err}});
    }
  }
}

// Uses the scope radius only when the scope also has a centre, which must then be three numbers.
// Otherwise the radius is 0 and the centre comes from _grass_center.
void _grass_send(const std::string& aid, const ActorRef& land, const std::shared_ptr<const unreal::ScriptClass>& h,
                 Json& st) {
  const Json sc = scope_or_empty();
  const unreal::Transform lt = land->get_actor_transform();
  // The export frame keeps the landscape's translation and rotation but not its scale; rel below
  // relates it to the full landscape transform.
  const unreal::Transform frame(lt.translation, lt.rotation);

  const Json center = get_or(sc, "center", nullptr);
  const double radius = !center.is_null() ? corvane::to_float(get_or(sc, "radius", 0.0)) : 0.0;
  std::vector<double> centre;
  if (radius > 0.0) {
    if (!center.is_array() || center.size() < 3) throw corvane::Error("the scope's center is not three numbers");
    centre = {corvane::to_float(center[0]), corvane::to_float(center[1]), corvane::to_float(center[2])};
  } else {
    centre = _grass_center(land);
  }
  // The scope's "grass_max" overrides GRASS_MAX.
  const long long mx = corvane::to_int(get_or(sc, "grass_max", static_cast<long long>(GRASS_MAX)));

  // The file name cycles over three slots per landscape: revs 1, 2, 3, 4 give _1, _2, _0, _1. A
  // new export never overwrites the file just announced.
  const long long rev = corvane::to_int(get_or(st, "rev", 0)) + 1;
  st["rev"] = rev;
  const Folder grass = link_folder("grass");
  const std::string name = corvane::md5_hex(aid).substr(0, 8) + "_" + std::to_string(rev % 3) + ".bin";
  const std::string path = grass.child(name);

  const double t0 = corvane::clock::now();
  std::any result;
  // Blender reads the file under its final name only once it is whole; no rows write no file.
  write_whole(grass, name, [&](const std::string& tmp) {
    result = h->call("export_landscape_grass", {std::any(Ref<Object>(land)), std::any(tmp), std::any(frame),
                                                std::any(unreal::Vector(centre[0], centre[1], centre[2])),
                                                std::any(radius), std::any(mx)});
    return true;
  });
  // Only a list of reflected grass groups is accepted; anything else throws an EditorError.
  const auto* groups = std::any_cast<std::vector<unreal::ScriptStruct>>(&result);
  if (!groups) throw unreal::EditorError("export_landscape_grass answered something that is not a list of groups");
  const Json rel = _xf_of_transform(frame.get_relative_transform(lt));

  Json comps = Json::array();
  std::set<std::string> names;
  std::vector<std::string> assets;
  long long grown = 0, sent = 0;
  // "generated" counts for every group, including those skipped, so "grown" can exceed "sent".
  for (const unreal::ScriptStruct& g : *groups) {
    const auto gt = field<Ref<Object>>(g, "grass_type").cast<unreal::LandscapeGrassType>();
    const auto mesh = field<Ref<Object>>(g, "mesh").cast<unreal::StaticMesh>();
    const long long n = whole(g, "count");
    grown += whole(g, "generated");
    // Groups whose grass type or mesh has expired, or with no instances, are left out of the
    // message.
    if (gt.expired() || mesh.expired() || n <= 0) continue;
    const long long variety = whole(g, "variety");
    std::string name = "Grass " + gt->get_name();
    // The variety number is added only when the type has several varieties, for example "Grass
    // Meadow 1". A name that is still taken gets four hex digits of the type path's hash.
    if (gt->get_editor_property<std::vector<unreal::GrassVariety>>("grass_varieties").size() > 1)
      name += " " + std::to_string(variety);
    if (names.count(name)) name += " " + corvane::md5_hex(gt->get_path_name()).substr(0, 4);
    names.insert(name);
    std::vector<Ref<unreal::MaterialInterface>> overrides;
    for (const Ref<Object>& m : field<std::vector<Ref<Object>>>(g, "override_materials"))
      overrides.push_back(m.cast<unreal::MaterialInterface>());
    Json comp = {{"asset", mesh->get_path_name()},
                 {"rel", rel},
                 {"name", name},
                 {"grass", true},
                 {"edit", ""},
                 {"first", whole(g, "first")},
                 {"n", n},
                 {"sig", field<std::string>(g, "signature")},
                 {"type", gt->get_path_name()},
                 {"variety", variety}};
    Json mats = _override_list(overrides, mesh);
    if (mats.is_array() && !mats.empty()) comp["mats"] = std::move(mats);
    assets.push_back(mesh->get_path_name());
    comps.push_back(std::move(comp));
    sent += n;
  }
  // Capped when the cap was reached; the next ticks then put the camera cell into the change key.
  st["capped"] = mx > 0 && sent >= mx;
  _send_assets(assets);
  const std::size_t kinds = comps.size();
  _send(Json{{"t", "grass"},
             {"id", aid},
             {"file", sent != 0 ? path : std::string()},
             {"comps", std::move(comps)},
             {"grown", grown},
             {"sent", sent},
             {"max", mx},
             {"radius", radius}});
  char ms[48];
  // Elapsed export time in whole milliseconds, for the log only.
  std::snprintf(ms, sizeof ms, "%.0f", (corvane::clock::now() - t0) * 1000.0);
  _log("grass " + land->get_actor_label() + ": " + std::to_string(kinds) + " varieties, " + std::to_string(sent) +
       " of " + std::to_string(grown) + " instances (" + ms + " ms)");
}

}  // namespace corvane_editor
