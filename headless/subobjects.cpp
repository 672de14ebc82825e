/*
 * Adds, renames and deletes the components of a placed actor through handles that wrap an object
 * reference. owner_of maps a handle to its actor: the actor itself or a component's owner. It
 * gives null for an empty, expired or pending-kill object, and every editing call fails through it
 * on such a handle. Failures come back as an empty handle with a reason, false or a count of zero.
 * Gathering and deleting also call faults.check, which throws when a test switched them off.
 */
#include "headless/subobjects.hpp"

#include "headless/editor.hpp"

namespace unreal {

namespace {
Actor* owner_of(const SubobjectDataHandle& h) {
  Object* o = h.object.get();
  if (!o || o->is_pending_kill()) return nullptr;
  if (auto* a = dynamic_cast<Actor*>(o)) return a;
  if (auto* c = dynamic_cast<ActorComponent*>(o)) return c->get_owner();
  return nullptr;
}
}  // namespace

template <>
SubobjectDataSubsystem get_engine_subsystem<SubobjectDataSubsystem>() {
  editor().faults.check(SubobjectDataSubsystem::kName);
  return {};
}

std::vector<SubobjectDataHandle> SubobjectDataSubsystem::k2_gather_subobject_data_for_instance(
    const Ref<Actor>& actor) const {
  editor().faults.check("SubobjectDataSubsystem.k2_gather_subobject_data_for_instance");
  std::vector<SubobjectDataHandle> out;
  Actor* a = actor.get();
  if (!a || a->is_pending_kill()) return out;
  out.push_back({Ref<Object>(a->shared_from_this())});
  for (const auto& c : a->get_components_by_class(ActorComponent::static_class())) out.push_back({Ref<Object>(c)});
  return out;
}

std::pair<SubobjectDataHandle, std::string> SubobjectDataSubsystem::add_new_subobject(
    const AddNewSubobjectParams& p) const {
  if (editor().faults.is_failing("SubobjectDataSubsystem.add_new_subobject"))
    return {{}, "the editor refused to add the component"};
  Actor* a = owner_of(p.parent_handle);
  if (!a) return {{}, "invalid parent handle"};
  if (!p.new_class) return {{}, "no class given"};
  if (!p.blueprint_context.is_none()) return {{}, "adding to a Blueprint is not supported here"};
  // The new component goes under the handle's scene component when the handle is one, otherwise
  // under the actor's root; with neither, parent stays empty.
  std::string parent;
  if (auto* s = dynamic_cast<SceneComponent*>(p.parent_handle.object.get()))
    parent = s->get_name();
  else if (auto root = a->root_component(); !root.is_none())
    parent = root->get_name();
  const std::string base = p.new_class->get_name();
  std::string name;
  // The first free suffix from 0 upward wins: with X_0 and X_1 already on the actor, a class named
  // X gives X_2.
  for (int n = 0;; ++n) {
    name = base + "_" + std::to_string(n);
    if (a->find_component<ActorComponent>(name).is_none()) break;
  }
  a->modify();
  auto c = a->add_instance_component(*p.new_class, name, parent);
  if (c.is_none()) return {{}, p.new_class->get_name() + " is not a component class"};
  return {{Ref<Object>(c)}, {}};
}

bool SubobjectDataSubsystem::rename_subobject(const SubobjectDataHandle& h, const std::string& new_name) const {
  auto* c = dynamic_cast<ActorComponent*>(h.object.get());
  Actor* a = owner_of(h);
  if (!c || !a || new_name.empty()) return false;
  // The unchanged name succeeds before the look-up, which would otherwise find this very component
  // and report the name as taken.
  if (c->get_name() == new_name) return true;
  if (!a->find_component<ActorComponent>(new_name).is_none()) return false;
  c->set_name(new_name);
  return true;
}

int SubobjectDataSubsystem::k2_delete_subobjects_from_instance(const SubobjectDataHandle& context,
                                                                const std::vector<SubobjectDataHandle>& handles) const {
  editor().faults.check("SubobjectDataSubsystem.k2_delete_subobjects_from_instance");
  Actor* a = owner_of(context);
  if (!a) return 0;
  int n = 0;
  for (const auto& h : handles) {
    auto* c = dynamic_cast<ActorComponent*>(h.object.get());
    // Entries that are not components, that belong to another actor, or that are already pending
    // kill are skipped and left out of the count.
    if (!c || c->get_owner() != a || c->is_pending_kill()) continue;
    a->modify();
    c->modify();
    a->remove_component(*c);
    ++n;
  }
  return n;
}

SubobjectData SubobjectDataBlueprintFunctionLibrary::get_data(const SubobjectDataHandle& h) {
  // root stays false unless the handle is a scene component that has an owner and is that owner's
  // root component.
  SubobjectData d{h.object, false};
  if (auto* c = dynamic_cast<SceneComponent*>(h.object.get()); c && c->get_owner()) {
    auto root = c->get_owner()->root_component();
    d.root = root.get() == c;
  }
  return d;
}

}  // namespace unreal
