/*
 * Answers the link's questions about instanced mesh components. Where reflection finds the helper
 * plugin's library class, it is asked first, and the editor's own data is the fallback. _kvxf
 * finds that class under either of two names. _inst_sig and _foliage_type_of call into it and
 * swallow its errors. _inst_edit_kind combines grass detection, the foliage type lookup and the
 * component's creation method into the edit kind that a group record carries.
 */
#include "editor_link/scene/instances.hpp"

#include <any>
#include <vector>

#include "headless/blueprint.hpp"
#include "headless/editor.hpp"

namespace corvane_editor {

using unreal::Actor;
using unreal::ActorComponent;
using unreal::ComponentCreationMethod;
using unreal::FoliageType;
using unreal::Object;
using unreal::Ref;

std::shared_ptr<const unreal::ScriptClass> _kvxf() {
  const unreal::Reflection& r = unreal::editor().reflection;
  // When both names exist the first is used; when neither does, every caller skips the plugin
  // path.
  if (auto c = r.find_class("CorvaneFoliageLibrary")) return c;
  return r.find_class("HalbrynFoliageLibrary");
}

namespace {
// str() of what a library function answered.
std::string text_of(const std::any& v) {
  // An empty answer gives "None" and integers give their decimal digits; any other type raises,
  // which _inst_sig catches and turns into the count fallback.
  if (!v.has_value()) return "None";
  if (auto* s = std::any_cast<std::string>(&v)) return *s;
  if (auto* s = std::any_cast<const char*>(&v)) return *s;
  if (auto* i = std::any_cast<int>(&v)) return std::to_string(*i);
  if (auto* i = std::any_cast<long long>(&v)) return std::to_string(*i);
  throw unreal::EditorError("the library answered a value that is not text");
}

bool is_foliage_actor(const Ref<Actor>& actor) { return actor->is_a<unreal::InstancedFoliageActor>(); }
}  // namespace

std::string _inst_sig(const Ref<unreal::InstancedStaticMeshComponent>& c) {
  if (auto h = _kvxf()) {
    try {
      return text_of(h->call("get_instances_signature", {std::any(Ref<Object>(c))}));
    } catch (const corvane::Error&) {
      // Fall back to the count: it has no colon, so it never equals a signature of the plugin.
    }
  }
  // Without the plugin a component with 12 instances signs as "12".
  return std::to_string(c->get_instance_count());
}

Ref<FoliageType> _foliage_type_of(const Ref<Actor>& actor, const Ref<ActorComponent>& c) {
  if (!is_foliage_actor(actor)) return {};
  if (auto h = _kvxf()) {
    try {
      // The answer may come back as a plain object reference, which is cast to a foliage type, or
      // already typed; any other type raises and falls through to the editor's data.
      std::any r = h->call("get_component_foliage_type", {std::any(Ref<Object>(actor)), std::any(Ref<Object>(c))});
      if (!r.has_value()) return {};
      if (auto* o = std::any_cast<Ref<Object>>(&r)) return o->cast<FoliageType>();
      if (auto* t = std::any_cast<Ref<FoliageType>>(&r)) return *t;
      throw unreal::EditorError("get_component_foliage_type answered a value that is not an object");
    } catch (const corvane::Error&) {
      // Try the editor's own data below.
    }
  }
  // The editor's data is searched for the first used foliage type whose mesh is the component's
  // mesh. When two types share a mesh, the earlier one is returned, and any read error gives no
  // type.
  try {
    const auto m = c->get_editor_property<Ref<unreal::StaticMesh>>("static_mesh");
    const auto ifa = actor.cast<unreal::InstancedFoliageActor>();
    for (const Ref<FoliageType>& t : ifa->get_used_foliage_types()) {
      auto ism = t.cast<unreal::FoliageType_InstancedStaticMesh>();
      if (ism.get() && ism->get_editor_property<Ref<unreal::StaticMesh>>("mesh").get() == m.get()) return t;
    }
  } catch (const corvane::Error&) {
  }
  return {};
}

bool _is_grass(const Ref<Actor>& actor, const Ref<ActorComponent>& c) {
  // Every component of a landscape actor counts as grass, whatever its class.
  if (actor->is_a<unreal::LandscapeProxy>()) return true;
  try {
    return c->get_class().get_name() == "GrassInstancedStaticMeshComponent";
  } catch (const corvane::Error&) {
    return false;
  }
}

std::string _inst_edit_kind(const Ref<Actor>& actor, const Ref<ActorComponent>& c) {
  // The order matters: grass is read-only even when a foliage type would match, and a foliage
  // actor's component with no foliage type is read-only rather than "ism".
  if (_is_grass(actor, c)) return "";
  if (_foliage_type_of(actor, c).get()) return "foliage";
  if (is_foliage_actor(actor)) return "";
  try {
    // User construction script components, and simple construction script ones on a
    // blueprint-generated class, give "". A creation method that cannot be read falls through to
    // "ism".
    const auto m = c->get_editor_property<ComponentCreationMethod>("creation_method");
    if (m == ComponentCreationMethod::USER_CONSTRUCTION_SCRIPT) return "";
    if (m == ComponentCreationMethod::SIMPLE_CONSTRUCTION_SCRIPT && unreal::is_blueprint_generated(actor->get_class()))
      return "";
  } catch (const corvane::Error&) {
  }
  return "ism";
}

}  // namespace corvane_editor
