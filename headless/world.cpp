#include "headless/world.hpp"

#include <algorithm>

#include "headless/editor.hpp"

namespace unreal {

const Class& World::static_class() {
  static const Class c("World", &Object::static_class());
  return c;
}

World::World(std::string package) : package_(std::move(package)) {
  auto slash = package_.rfind('/');
  name_ = package_.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::string World::unique_name(const std::string& base) {
  for (;;) {
    std::string n = base + "_" + std::to_string(name_counters_[base]++);
    if (!by_name_.count(n)) return n;
  }
}

Ref<Actor> World::spawn_actor(const Class& cls, const Transform& t, const std::string& name) {
  if (!cls.is_child_of(Actor::static_class()) || !cls.factory)
    throw EditorError("cannot spawn an actor of class " + cls.get_name());
  auto a = std::static_pointer_cast<Actor>(cls.factory());
  a->set_name(name.empty() || by_name_.count(name) ? unique_name(cls.get_name()) : name);
  if (auto root = a->root_component(); !root.is_none()) root->relative = t;
  append_actor(a);
  return Ref<Actor>(a);
}

void World::append_actor(std::shared_ptr<Actor> a) {
  a->world_ = this;
  by_name_[a->get_name()] = a.get();
  actors_.push_back(a);
  if (has_editor()) editor().transactions.record_spawn(*this, *a, actors_.size() - 1);
}

Ref<Actor> World::duplicate_actor(const Actor& src, const Vector& offset) {
  auto a = src.deep_clone();
  a->set_name(unique_name(src.get_class().get_name()));
  if (auto root = a->root_component(); !root.is_none()) root->relative.translation = root->relative.translation + offset;
  append_actor(a);
  return Ref<Actor>(a);
}

void World::destroy_actor(const Actor& a) {
  auto it = std::find_if(actors_.begin(), actors_.end(), [&](auto& p) { return p.get() == &a; });
  if (it == actors_.end()) return;
  std::size_t index = static_cast<std::size_t>(it - actors_.begin());
  if (has_editor()) editor().transactions.record_destroy(*this, (*it)->deep_clone(), index);
  remove_actor(a.get_name());
}

std::vector<Ref<Actor>> World::get_actors() const {
  std::vector<Ref<Actor>> out;
  out.reserve(actors_.size());
  for (auto& a : actors_) out.emplace_back(a);
  return out;
}

Ref<Actor> World::find_actor_by_name(const std::string& name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? Ref<Actor>() : shared_actor(*it->second);
}

void World::insert_actor(std::shared_ptr<Actor> a, std::size_t index) {
  a->world_ = this;
  by_name_[a->get_name()] = a.get();
  index = std::min(index, actors_.size());
  actors_.insert(actors_.begin() + static_cast<std::ptrdiff_t>(index), std::move(a));
}

std::shared_ptr<Actor> World::remove_actor(const std::string& name, std::size_t* index) {
  auto named = by_name_.find(name);
  if (named == by_name_.end()) return nullptr;
  Actor* target = named->second;
  auto it = std::find_if(actors_.begin(), actors_.end(), [&](auto& p) { return p.get() == target; });
  if (it == actors_.end()) return nullptr;
  by_name_.erase(named);
  auto a = *it;
  if (index) *index = static_cast<std::size_t>(it - actors_.begin());
  actors_.erase(it);
  a->mark_pending_kill();
  if (has_editor()) std::erase_if(editor().selection, [&](const Ref<Actor>& s) { return s.get() == a.get(); });
  return a;
}

std::shared_ptr<Actor> World::shared_actor(const Actor& a) const {
  // Every actor of the level is owned through the level's list, so its own control block gives it.
  if (a.get_world() != this || a.is_pending_kill()) return nullptr;
  auto it = by_name_.find(a.get_name());
  if (it == by_name_.end() || it->second != &a) return nullptr;
  return std::static_pointer_cast<Actor>(const_cast<Actor&>(a).shared_from_this());
}

}  // namespace unreal
