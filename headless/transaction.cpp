#include "headless/transaction.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <variant>

#include "common/keyed_hash.hpp"
#include "headless/components.hpp"
#include "headless/editor.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

namespace unreal {

struct TransactionHistory::Record {
  // Dropped: a record taken back within its transaction; undo and redo pass over it.
  enum Kind { Modify, Spawn, Destroy, Dropped } kind;
  Ref<Object> target;           // Modify: the object as it was when recorded
  std::string path;             // its path name, to find it again once it has been re-created
  std::shared_ptr<Object> state;  // Modify: the other state; Spawn/Destroy: a copy of the actor
  World* world = nullptr;
  std::string actor_name;
  std::uint64_t place = 0;      // Spawn/Destroy: the actor's key in its level's order
};

struct TransactionHistory::Transaction {
  std::string description;
  std::vector<Record> records;
  std::size_t live = 0;  // records not dropped
  std::set<const Object*> modified;
  // What an actor destroyed in the transaction must find without walking the records: the spawn
  // record of each actor spawned in it, and the Modify records of each actor and its components,
  // by the actor's path.
  std::map<std::pair<const World*, std::string>, std::size_t> spawns;
  corvane::TextMap<std::vector<std::size_t>> modifies;  // keyed: actor paths carry the link's names

  void add(Record r) {
    records.push_back(std::move(r));
    ++live;
  }
  void drop(Record& r) {
    r = Record{Record::Dropped, {}, {}, nullptr, nullptr, {}, 0};
    --live;
  }
};

namespace {
// The path of the actor whose undo state `o` is part of: its own, or a component's owner's; ""
// for objects outside actors.
std::string actor_path_of(const Object& o) {
  if (auto* c = dynamic_cast<const ActorComponent*>(&o)) return c->get_owner() ? c->get_owner()->get_path_name() : "";
  if (auto* a = dynamic_cast<const Actor*>(&o)) return a->get_path_name();
  return "";
}
}  // namespace

TransactionHistory::TransactionHistory() = default;
TransactionHistory::~TransactionHistory() = default;

void TransactionHistory::begin(const std::string& description) {
  if (depth_++ == 0) {
    open_ = std::make_unique<Transaction>();
    open_->description = description;
  }
}

void TransactionHistory::end() {
  if (depth_ == 0) return;
  if (--depth_ > 0) return;
  // A transaction that changed nothing leaves no undo step.
  if (open_->live > 0) {
    done_.push_back(std::move(open_));
    undone_.clear();
  }
  open_.reset();
}

bool TransactionHistory::record_modify(Object& o) {
  if (!open_ || applying_) return false;
  if (!open_->modified.insert(&o).second) return true;
  if (std::string owner = actor_path_of(o); !owner.empty())
    open_->modifies[owner].push_back(open_->records.size());
  open_->add(Record{Record::Modify, Ref<Object>(o.shared_from_this()), o.get_path_name(), o.clone(), nullptr, {}, 0});
  return true;
}

void TransactionHistory::record_spawn(World& w, const Actor& a, std::uint64_t place) {
  if (!open_ || applying_) return;
  open_->spawns[{&w, a.get_name()}] = open_->records.size();
  open_->add(Record{Record::Spawn, {}, a.get_path_name(), nullptr, &w, a.get_name(), place});
}

void TransactionHistory::record_destroy(World& w, std::shared_ptr<Actor> copy, std::uint64_t place) {
  if (!open_ || applying_) return;
  std::string name = copy->get_name(), path = copy->get_path_name();
  // An actor spawned and destroyed inside the same transaction leaves nothing to undo: its spawn
  // and every record of it or its components go, and an otherwise empty transaction leaves no step.
  Transaction& t = *open_;
  if (auto spawned = t.spawns.find({&w, name}); spawned != t.spawns.end()) {
    t.drop(t.records[spawned->second]);
    t.spawns.erase(spawned);
    if (auto mods = t.modifies.find(path); mods != t.modifies.end()) {
      for (std::size_t i : mods->second) {
        Record& r = t.records[i];
        if (r.kind != Record::Modify) continue;
        t.modified.erase(r.target.get());
        t.drop(r);
      }
      t.modifies.erase(mods);
    }
    return;
  }
  t.add(Record{Record::Destroy, {}, path, std::move(copy), &w, name, place});
}

namespace {

Object* resolve(const TransactionHistory::Record& r) {
  if (Object* o = r.target.get(); o && !o->is_pending_kill()) return o;
  return find_object(nullptr, r.path).get();
}

// Applies one record backwards (undo) or forwards (redo). Modify records swap states, so the
// same code serves both directions.
void apply(TransactionHistory::Record& r, bool undo) {
  using R = TransactionHistory::Record;
  switch (r.kind) {
    case R::Modify:
      if (Object* o = resolve(r)) {
        auto current = o->clone();
        o->restore(*r.state);
        o->fix_identity_after_restore();
        o->after_undo_swap(*current);
        r.state = std::move(current);
      }
      break;
    case R::Spawn:
    case R::Destroy: {
      const bool take_out = (r.kind == R::Spawn) == undo;
      if (take_out) {
        std::uint64_t place = r.place;
        if (auto a = r.world->remove_actor(r.actor_name, &place)) {
          r.state = a->deep_clone();
          r.place = place;
        }
      } else if (r.state) {
        r.world->insert_actor(std::static_pointer_cast<Actor>(r.state)->deep_clone(), r.place);
      }
      break;
    }
    case R::Dropped:
      break;
  }
}

}  // namespace

bool TransactionHistory::undo() {
  if (done_.empty() || open_) return false;
  auto t = std::move(done_.back());
  done_.pop_back();
  applying_ = true;
  for (auto it = t->records.rbegin(); it != t->records.rend(); ++it) apply(*it, true);
  applying_ = false;
  undone_.push_back(std::move(t));
  return true;
}

bool TransactionHistory::redo() {
  if (undone_.empty() || open_) return false;
  auto t = std::move(undone_.back());
  undone_.pop_back();
  applying_ = true;
  for (auto& r : t->records) apply(r, false);
  applying_ = false;
  done_.push_back(std::move(t));
  return true;
}

std::vector<std::string> TransactionHistory::undo_descriptions() const {
  std::vector<std::string> out;
  for (auto& t : done_) out.push_back(t->description);
  return out;
}
std::size_t TransactionHistory::undo_count() const { return done_.size(); }
std::size_t TransactionHistory::redo_count() const { return undone_.size(); }

void TransactionHistory::clear() {
  done_.clear();
  undone_.clear();
}

ScopedEditorTransaction::ScopedEditorTransaction(const std::string& description)
    : history_(&editor().transactions) {
  history_->begin(description);
}
ScopedEditorTransaction::~ScopedEditorTransaction() { history_->end(); }

}  // namespace unreal
