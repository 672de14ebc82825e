/*
 * Reads and writes the physics settings of a static mesh component as a six-key record whose
 * defaults are PHYS_DEFAULT. _phys_of reads the body instance and its override physical material,
 * and returns an empty object when every value is near its default. _apply_phys merges a record
 * over the defaults, refuses non-finite numbers and clamps the rest. It then sets mobility,
 * simulation, collision profile, mass, damping and the shared material that _phys_mat finds or
 * creates for the friction and bounce pair. _h_phys wraps _apply_phys in one undo step and stores
 * the read-back record.
 */
#include "editor_link/assets/physics.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/collision.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/actor.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/packages.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::PhysicalMaterial;
using unreal::Ref;

const Json& PHYS_DEFAULT() {
  // Built on the first call and shared after that; _apply_phys merges into its own copy, so this
  // object is never changed.
  static const Json d = [] {
    Json j = Json::object();
    j["sim"] = false;
    j["mass"] = 0.0;
    j["friction"] = 0.7;
    j["bounce"] = 0.3;
    j["ldamp"] = 0.01;
    j["adamp"] = 0.0;
    return j;
  }();
  return d;
}

namespace {

// A value of the record as a number: a boolean counts as 0 or 1.
double as_number(const Json& v) { return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : corvane::to_float(v); }

// The value times 100, rounded half to even, in at least three digits.
std::string hundredths(double v) {
  // "%03.0f" pads to three digits after rounding, for example 0.7 -> 70 -> "070" and 0.125 -> 12.5
  // -> "012" under the default round-to-nearest-even mode.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%03.0f", std::nearbyint(v * 100.0));
  return buf;
}

// A StaticMeshActor gives its own static_mesh_component; any other actor gives whatever
// get_component_by_class finds, which may be expired, and _apply_phys checks for that.
Ref<unreal::StaticMeshComponent> phys_component(const ActorRef& a) {
  if (a->is_a<unreal::StaticMeshActor>())
    return a->get_editor_property<Ref<unreal::StaticMeshComponent>>("static_mesh_component");
  return a->get_component_by_class(unreal::StaticMeshComponent::static_class()).cast<unreal::StaticMeshComponent>();
}

}  // namespace

Json _phys_of(const Ref<unreal::PrimitiveComponent>& c) {
  try {
    const auto bi = c->get_editor_property<unreal::BodyInstance>("body_instance");
    const auto pm = bi.get_editor_property<Ref<PhysicalMaterial>>("phys_material_override");
    const bool has_pm = !pm.expired();
    const bool sim = bi.get_editor_property<bool>("simulate_physics");
    // Without override_mass the mass reads 0.0, the same as the default, which _apply_phys treats
    // as no override.
    const double mass =
        bi.get_editor_property<bool>("override_mass") ? _r(bi.get_editor_property<double>("mass_in_kg_override"), 3) : 0.0;
    // With no override material, friction and bounce report 0.7 and 0.3. That is the pair
    // _phys_mat answers with no material, so a body round-trips to the default.
    const double friction = has_pm ? _r(pm->get_editor_property<double>("friction"), 3) : 0.7;
    const double bounce = has_pm ? _r(pm->get_editor_property<double>("restitution"), 3) : 0.3;
    const double ldamp = _r(bi.get_editor_property<double>("linear_damping"), 4);
    const double adamp = _r(bi.get_editor_property<double>("angular_damping"), 4);
    // Compared before any record is built: nearly every body is at its defaults, and every mesh
    // actor of a snapshot asks.
    static constexpr const char* keys[] = {"sim", "mass", "friction", "bounce", "ldamp", "adamp"};
    // Built once, in the order of keys; "sim" false becomes 0.0 through as_number.
    static const auto defaults = [] {
      std::array<double, std::size(keys)> d{};
      for (std::size_t i = 0; i < std::size(keys); ++i) d[i] = as_number(PHYS_DEFAULT().at(keys[i]));
      return d;
    }();
    // Same order as keys, with sim as 1 or 0, so one loop compares all six.
    const double values[] = {sim ? 1.0 : 0.0, mass, friction, bounce, ldamp, adamp};
    bool at_default = true;
    for (std::size_t i = 0; i < std::size(keys); ++i)
      // NaN fails the comparison, so it never counts as the default.
      at_default = at_default && std::abs(values[i] - defaults[i]) < PHYS_DEFAULT_TOLERANCE;
    // For example, friction read as 0.7004 is within 0.001 of 0.7; if the other five are also
    // within tolerance, no record is sent.
    if (at_default) return Json::object();
    Json r = Json::object();
    // sim stays a boolean and the other five stay numbers, so the record keeps the types of
    // PHYS_DEFAULT.
    r[keys[0]] = sim;
    for (std::size_t i = 1; i < std::size(keys); ++i) r[keys[i]] = values[i];
    return r;
  } catch (const std::exception&) {
    return Json::object();
  }
}

Ref<PhysicalMaterial> _phys_mat(double friction, double bounce) {
  // For example, friction 0.703 and bounce 0.298 are both within 0.005, so no asset is made and an
  // empty reference is returned.
  if (std::abs(friction - 0.7) < PHYS_MAT_TOLERANCE && std::abs(bounce - 0.3) < PHYS_MAT_TOLERANCE) return {};
  // For example, friction 0.5 and bounce 0.1 give "PM_F050_B010". Friction 0.501 and 0.504 both
  // round to "050", so they share one asset.
  const std::string name = "PM_F" + hundredths(friction) + "_B" + hundredths(bounce);
  const std::string path = std::string(PHYS_MATS) + "/" + name;
  // An existing asset is returned as it is; its stored friction and restitution are not rewritten,
  // even if they differ slightly from the values asked for.
  if (unreal::EditorAssetLibrary::does_asset_exist(path)) return unreal::load_asset(path).cast<PhysicalMaterial>();
  auto pm = unreal::AssetToolsHelpers::get_asset_tools()
                .create_asset(name, PHYS_MATS, PhysicalMaterial::static_class())
                .cast<PhysicalMaterial>();
  if (pm.expired()) throw corvane::Error("could not create " + path);
  pm->set_editor_property("friction", friction);
  pm->set_editor_property("restitution", bounce);
  unreal::EditorAssetLibrary::save_loaded_asset(pm, false);
  return pm;
}

void _apply_phys(const ActorRef& a, const Json& p) {
  const auto c = phys_component(a);
  if (c.expired()) return;
  // Only the keys of PHYS_DEFAULT are taken from p, so extra keys are ignored and missing ones
  // keep the default.
  Json merged = PHYS_DEFAULT();
  for (auto it = merged.begin(); it != merged.end(); ++it)
    if (auto given = p.find(it.key()); given != p.end()) *it = *given;
  const bool sim = corvane::truthy(merged["sim"]);
  // A mass that corvane::truthy rejects becomes 0.0, which turns the mass override off below.
  const double mass = corvane::truthy(merged["mass"]) ? corvane::to_float(merged["mass"]) : 0.0;
  double ldamp = corvane::to_float(merged["ldamp"]), adamp = corvane::to_float(merged["adamp"]);
  double friction = corvane::to_float(merged["friction"]), bounce = corvane::to_float(merged["bounce"]);
  // Infinite or undefined numbers would reach the physics engine and name no material: refused
  // before anything changes.
  const std::pair<const char*, double> given[] = {
      {"mass", mass}, {"friction", friction}, {"bounce", bounce}, {"ldamp", ldamp}, {"adamp", adamp}};
  // This check comes before c->modify, so a refused record leaves the component untouched.
  for (const auto& [key, v] : given)
    if (!std::isfinite(v)) throw corvane::Error(std::string("physics value ") + key + " is not a finite number");
  // Damping and friction below zero become 0, and bounce is held to 0..1: 1.4 -> 1.0 and -0.2 ->
  // 0.0. The material name is built from these clamped values.
  ldamp = ldamp > 0 ? ldamp : 0.0;
  adamp = adamp > 0 ? adamp : 0.0;
  friction = friction > 0 ? friction : 0.0;
  bounce = std::min(bounce, 1.0);
  bounce = bounce > 0 ? bounce : 0.0;

  c->modify();
  // Simulation needs a movable component. Mobility is only raised here; turning simulation off
  // leaves it as it is.
  if (sim && c->mobility != unreal::ComponentMobility::MOVABLE) c->set_mobility(unreal::ComponentMobility::MOVABLE);
  c->set_simulate_physics(sim);
  const std::string profile = c->get_collision_profile_name();
  // Only the listed blocking profiles, or none, switch to PhysicsActor; a custom profile is kept.
  // Turning simulation off reverts only PhysicsActor to BlockAll.
  if (sim && (profile == "BlockAll" || profile == "Default" || profile == "BlockAllDynamic" || profile == "None" ||
              profile.empty()))
    c->set_collision_profile_name("PhysicsActor");
  else if (!sim && profile == "PhysicsActor")
    c->set_collision_profile_name("BlockAll");
  // A positive mass sets the override; otherwise the override is switched off.
  if (mass > 0)
    c->set_mass_override_in_kg("None", mass, true);
  else
    c->set_mass_override_in_kg("None", 0.0, false);
  c->set_linear_damping(ldamp);
  c->set_angular_damping(adamp);
  c->set_phys_material_override(_phys_mat(friction, bounce));
  if (sim) {
    const auto mesh = c->get_editor_property<Ref<unreal::StaticMesh>>("static_mesh");
    // This only warns; all the settings above stay applied.
    if (!mesh.expired() && _simple_shapes(mesh) == 0)
      _warn(a->get_actor_label() +
            " simulates physics but its mesh has no simple collision (Mesh / No Collision) - it won't move");
  }
}

void _h_phys(const Json& m) {
  const std::string id = text_or(m, "id");
  const ActorRef a = _find_actor(id);
  const auto phys = m.find("phys");
  // A missing actor, or a "phys" that is not an object, is ignored with no answer.
  if (a.expired() || phys == m.end() || !phys->is_object()) return;
  {
    unreal::ScopedEditorTransaction tr("Ostrel: physics " + a->get_actor_label());
    _apply_phys(a, *phys);
  }
  // Runs after the transaction closes and only for known ids. Actors other than StaticMeshActor
  // store an empty record, even when _apply_phys set a component it found by class.
  if (state().known.count(id))
    _set_known(id, "phys",
               a->is_a<unreal::StaticMeshActor>()
                   ? _phys_of(a->get_editor_property<Ref<unreal::StaticMeshComponent>>("static_mesh_component"))
                   : Json::object());
}

}  // namespace corvane_editor
