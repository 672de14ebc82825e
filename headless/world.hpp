#pragma once
// A world with its persistent level: the ordered actors of one map.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/keyed_hash.hpp"
#include "headless/actor.hpp"
#include "headless/map_package.hpp"

namespace unreal {

class World : public Object {
  UNREAL_OBJECT(World, Object)
 public:
  // `package` is the map's content path, e.g. "/Game/Maps/Demo"; the world is named after it.
  explicit World(std::string package = "/Game/Maps/Untitled");
  std::string get_path_name() const override { return package_ + "." + name_; }
  const std::string& package_name() const { return package_; }
  // The map package, named after package_name() (headless/map_package.cpp).
  Ref<Package> get_package() const;

  // Spawns an actor of a concrete actor class; inside an open transaction undo removes it again.
  Ref<Actor> spawn_actor(const Class& cls, const Transform& t = {}, const std::string& name = {});
  template <class T>
  Ref<T> spawn(const Transform& t = {}, const std::string& name = {}) {
    return spawn_actor(T::static_class(), t, name).template cast<T>();
  }
  // A copy of `a` (components included) under a fresh name, moved by `offset`; recorded like a spawn.
  Ref<Actor> duplicate_actor(const Actor& a, const Vector& offset = {});
  // Removes an actor from the level; inside an open transaction undo brings it back.
  void destroy_actor(const Actor& a);
  // The same for each live actor of this level in `actors`, in order, leaving the selection once
  // for all; returns how many it removed.
  std::size_t destroy_actors(const std::vector<Ref<Actor>>& actors);

  std::vector<Ref<Actor>> get_actors() const;
  Ref<Actor> find_actor_by_name(const std::string& name) const;
  std::size_t actor_count() const { return by_name_.size(); }
  // Entries of the actor list looked at so far (searches, walks, squeezes): the work that spawning,
  // destroying and undo cost the list, for tests.
  mutable std::uint64_t slots_visited = 0;

  // World Partition: whether the level is partitioned, and the object names of its actors that the
  // editor has not loaded (they exist in the level's data, not in memory).
  bool partitioned = false;
  std::vector<std::string> unloaded_actors;

  // Used by undo: put an actor back at its place in the order / take it out without recording
  // anything. A place is the key an actor's slot had (`place` gives it on the way out); an actor
  // put back under its old key stands where it stood, whatever came and went meanwhile.
  void insert_actor(std::shared_ptr<Actor> a, std::uint64_t place);
  std::shared_ptr<Actor> remove_actor(const std::string& name, std::uint64_t* place = nullptr);
  std::shared_ptr<Actor> shared_actor(const Actor& a) const;

 private:
  std::string unique_name(const std::string& base);
  std::string package_;
  mutable std::shared_ptr<Package> package_object_;
  // Adds `a` at the end under its name and records it for undo.
  void append_actor(std::shared_ptr<Actor> a);

  // The actors in level order: slots sorted by a key that only grows as actors are added. Taking
  // an actor out empties its slot (nothing shifts), and undo fills it again; empty slots are
  // squeezed out once they outnumber the actors. An actor put back whose slot was squeezed out
  // waits in `returning_` until the next walk of the list merges all of them in one pass.
  struct Slot {
    std::uint64_t key;
    std::shared_ptr<Actor> actor;  // empty once the actor is taken out
  };
  struct Entry {
    Actor* actor;
    std::uint64_t key;
  };
  // The slot under `key` in `slots_` that holds `actor` (nullptr: the empty slot), or nullptr.
  Slot* slot_of(std::uint64_t key, const Actor* actor) const;
  // Takes an actor out of the list and the name index, leaving the selection alone.
  std::shared_ptr<Actor> take_out(const std::string& name, std::uint64_t* place);
  // Merges `returning_` into `slots_` and squeezes out the empty slots.
  void settle() const;
  mutable std::vector<Slot> slots_;
  mutable std::vector<Slot> returning_;
  mutable std::size_t empty_slots_ = 0;
  std::uint64_t next_key_ = 0;
  // Object name -> actor and its key, so that look-ups by name, and finding an actor's slot, do
  // not walk the level. Keyed: actors take the names the link is given.
  corvane::TextMap<Entry> by_name_;
  std::map<std::string, int> name_counters_;
};

}  // namespace unreal
