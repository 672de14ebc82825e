/*
 * Keeps one level's actors in order in slots_, sorted by keys from next_key_, while by_name_ maps
 * each name to its actor pointer and key. Spawning and duplicating append under a new key and
 * record the spawn with the editor's transactions. Destroying records a deep clone with the key,
 * then empties the slot. Undo puts actors back through insert_actor under their old key and takes
 * them out through remove_actor. settle() merges returning_ and drops empty slots only when
 * needed, and slots_visited counts every entry each step looks at.
 */
#include "headless/world.hpp"

#include <algorithm>
#include <unordered_set>

#include "headless/editor.hpp"

namespace unreal {

const Class& World::static_class() {
  static const Class c("World", &Object::static_class());
  return c;
}

World::World(std::string package) : package_(std::move(package)) {
  auto slash = package_.rfind('/');
  // Example: "/Game/Maps/Demo" gives the name "Demo". A package with no slash is used whole.
  name_ = package_.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::string World::unique_name(const std::string& base) {
  for (;;) {
    // Counters start at 0 per base and advance even past taken names. If "Cube_0" exists, the next
    // call tries "Cube_1", and a later call never retries "Cube_0".
    std::string n = base + "_" + std::to_string(name_counters_[base]++);
    if (!by_name_.count(n)) return n;
  }
}

Ref<Actor> World::spawn_actor(const Class& cls, const Transform& t, const std::string& name) {
  // Only actor classes with a factory can be spawned.
  if (!cls.is_child_of(Actor::static_class()) || !cls.factory)
    throw EditorError("cannot spawn an actor of class " + cls.get_name());
  auto a = std::static_pointer_cast<Actor>(cls.factory());
  // An empty or already-taken name gets a generated one instead of failing.
  a->set_name(name.empty() || by_name_.count(name) ? unique_name(cls.get_name()) : name);
  // The transform goes to the root component's relative transform; an actor without a root ignores
  // it.
  if (auto root = a->root_component(); !root.is_none()) root->relative = t;
  append_actor(a);
  return Ref<Actor>(a);
}

void World::append_actor(std::shared_ptr<Actor> a) {
  a->world_ = this;
  // Keys only grow, so appending keeps slots_ sorted for slot_of's binary search.
  const std::uint64_t key = next_key_++;
  by_name_[a->get_name()] = {a.get(), key};
  // The reference is taken before a is moved into the slot, which owns the actor from then on.
  Actor& added = *a;
  slots_.push_back({key, std::move(a)});
  // Recording happens after the slot exists, with the same key undo will use.
  if (has_editor()) editor().transactions.record_spawn(*this, added, key);
}

Ref<Actor> World::duplicate_actor(const Actor& src, const Vector& offset) {
  auto a = src.deep_clone();
  // The copy always gets a fresh name built from its class name.
  a->set_name(unique_name(src.get_class().get_name()));
  if (auto root = a->root_component(); !root.is_none()) root->relative.translation = root->relative.translation + offset;
  append_actor(a);
  return Ref<Actor>(a);
}

void World::destroy_actor(const Actor& a) {
  // shared_actor returns null for actors of another world, pending-kill actors and stale ones, and
  // such actors are ignored.
  if (auto p = shared_actor(a)) destroy_actors({Ref<Actor>(p)});
}

std::size_t World::destroy_actors(const std::vector<Ref<Actor>>& actors) {
  // Held until the end, so that an actor named twice is still there to be told apart.
  std::vector<std::shared_ptr<Actor>> gone;
  for (const Ref<Actor>& r : actors) {
    std::shared_ptr<Actor> a = r.lock();
    if (!a) continue;
    auto it = by_name_.find(a->get_name());
    // This skips names not in this level and names now held by another actor. An actor listed
    // twice is skipped the second time, because its name was already removed.
    if (it == by_name_.end() || it->second.actor != a.get()) continue;
    // The clone is taken before take_out marks the actor pending kill.
    if (has_editor()) editor().transactions.record_destroy(*this, a->deep_clone(), it->second.key);
    take_out(a->get_name(), nullptr);
    gone.push_back(std::move(a));
  }
  if (has_editor() && !gone.empty() && !editor().selection.empty()) {
    std::unordered_set<const Actor*> out;
    for (const auto& a : gone) out.insert(a.get());
    // The selection is pruned once for all the actors removed.
    std::erase_if(editor().selection, [&](const Ref<Actor>& s) { return out.count(s.get()) > 0; });
  }
  return gone.size();
}

World::Slot* World::slot_of(std::uint64_t key, const Actor* actor) const {
  // This is a binary search by key, with every comparison counted.
  auto it = std::lower_bound(slots_.begin(), slots_.end(), key, [this](const Slot& s, std::uint64_t k) {
    ++slots_visited;
    return s.key < k;
  });
  // Keys are one per actor; the walk over equal keys only guards against a slot filled twice.
  for (; it != slots_.end() && it->key == key; ++it) {
    ++slots_visited;
    // Passing nullptr as the actor finds the emptied slot under that key.
    if (it->actor.get() == actor) return &*it;
  }
  return nullptr;
}

void World::settle() const {
  if (returning_.empty() && empty_slots_ == 0) return;
  // Sorting returning_ by key lets it merge with the already-sorted slots_ in one pass.
  std::sort(returning_.begin(), returning_.end(), [](const Slot& a, const Slot& b) { return a.key < b.key; });
  std::vector<Slot> merged;
  merged.reserve(slots_.size() - empty_slots_ + returning_.size());
  auto back = returning_.begin();
  for (Slot& s : slots_) {
    if (!s.actor) continue;
    // Returning slots with smaller keys go in ahead of s; empty slots were skipped above and are
    // thereby squeezed out.
    for (; back != returning_.end() && back->key < s.key; ++back) merged.push_back(std::move(*back));
    merged.push_back(std::move(s));
  }
  for (; back != returning_.end(); ++back) merged.push_back(std::move(*back));
  slots_visited += slots_.size() + returning_.size();
  slots_ = std::move(merged);
  returning_.clear();
  empty_slots_ = 0;
}

std::vector<Ref<Actor>> World::get_actors() const {
  // Only pending returns force a settle; empty slots are simply skipped by this walk.
  if (!returning_.empty()) settle();
  std::vector<Ref<Actor>> out;
  out.reserve(by_name_.size());
  for (const Slot& s : slots_)
    if (s.actor) out.emplace_back(s.actor);
  slots_visited += slots_.size();
  return out;
}

Ref<Actor> World::find_actor_by_name(const std::string& name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? Ref<Actor>() : shared_actor(*it->second.actor);
}

void World::insert_actor(std::shared_ptr<Actor> a, std::uint64_t place) {
  a->world_ = this;
  // The name index is updated first and overwrites any entry under that name.
  by_name_[a->get_name()] = {a.get(), place};
  // A key beyond the last slot is appended directly. Example: with slots 0..4, place 7 is pushed
  // to the back.
  if (slots_.empty() || place > slots_.back().key) {
    slots_.push_back({place, std::move(a)});
  } else if (Slot* s = slot_of(place, nullptr)) {
    s->actor = std::move(a);
    --empty_slots_;
  } else {
    // That slot was squeezed out, so the actor waits in returning_ until the next settle.
    returning_.push_back({place, std::move(a)});
  }
}

std::shared_ptr<Actor> World::remove_actor(const std::string& name, std::uint64_t* place) {
  std::shared_ptr<Actor> a = take_out(name, place);
  if (a && has_editor() && !editor().selection.empty())
    std::erase_if(editor().selection, [&](const Ref<Actor>& s) { return s.get() == a.get(); });
  return a;
}

std::shared_ptr<Actor> World::take_out(const std::string& name, std::uint64_t* place) {
  auto named = by_name_.find(name);
  if (named == by_name_.end()) return nullptr;
  const Entry e = named->second;
  // The search uses the actor pointer as well as the key, so it finds that actor's own slot.
  Slot* slot = slot_of(e.key, e.actor);
  if (!slot && !returning_.empty()) {
    settle();  // the actor was put back and is not merged in yet
    slot = slot_of(e.key, e.actor);
  }
  // A name with no slot leaves the name index and the list unchanged.
  if (!slot) return nullptr;
  by_name_.erase(named);
  std::shared_ptr<Actor> a = std::move(slot->actor);
  slot->actor.reset();
  ++empty_slots_;
  if (place) *place = e.key;
  // From here on, shared_actor refuses this actor.
  a->mark_pending_kill();
  // Squeezing costs a walk of the list, so it waits until half the slots are empty: each
  // removal then pays for one slot of it.
  if (empty_slots_ > 64 && empty_slots_ > by_name_.size()) settle();
  return a;
}

std::shared_ptr<Actor> World::shared_actor(const Actor& a) const {
  // Every actor of the level is owned through the level's list, so its own control block gives it.
  if (a.get_world() != this || a.is_pending_kill()) return nullptr;
  auto it = by_name_.find(a.get_name());
  if (it == by_name_.end() || it->second.actor != &a) return nullptr;
  // shared_from_this is called on a non-const actor, and the result shares ownership with the
  // actor's slot.
  return std::static_pointer_cast<Actor>(const_cast<Actor&>(a).shared_from_this());
}

}  // namespace unreal
