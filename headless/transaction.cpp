#include "headless/transaction.hpp"

#include <algorithm>
#include <set>
#include <variant>

#include "headless/editor.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

namespace unreal {

struct TransactionHistory::Record {
  enum Kind { Modify, Spawn, Destroy } kind;
  Ref<Object> target;           // Modify: the object as it was when recorded
  std::string path;             // its path name, to find it again once it has been re-created
  std::shared_ptr<Object> state;  // Modify: the other state; Spawn/Destroy: a copy of the actor
  World* world = nullptr;
  std::string actor_name;
  std::size_t index = 0;
};

struct TransactionHistory::Transaction {
  std::string description;
  std::vector<Record> records;
  std::set<const Object*> modified;
};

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
  if (!open_->records.empty()) {
    done_.push_back(std::move(open_));
    undone_.clear();
  }
  open_.reset();
}

bool TransactionHistory::record_modify(Object& o) {
  if (!open_ || applying_) return false;
  if (!open_->modified.insert(&o).second) return true;
  Record r{Record::Modify, Ref<Object>(o.shared_from_this()), o.get_path_name(), o.clone(), nullptr, {}, 0};
  open_->records.push_back(std::move(r));
  return true;
}

void TransactionHistory::record_spawn(World& w, const Actor& a, std::size_t index) {
  if (!open_ || applying_) return;
  Record r{Record::Spawn, {}, a.get_path_name(), nullptr, &w, a.get_name(), index};
  open_->records.push_back(std::move(r));
}

void TransactionHistory::record_destroy(World& w, std::shared_ptr<Actor> copy, std::size_t index) {
  if (!open_ || applying_) return;
  std::string name = copy->get_name(), path = copy->get_path_name();
  // An actor spawned and destroyed inside the same transaction leaves nothing to undo: its spawn
  // and every record of it or its components go, and an otherwise empty transaction leaves no step.
  auto& recs = open_->records;
  auto spawned = std::find_if(recs.begin(), recs.end(), [&](const Record& r) {
    return r.kind == Record::Spawn && r.world == &w && r.actor_name == name;
  });
  if (spawned != recs.end()) {
    recs.erase(spawned);
    std::erase_if(recs, [&](const Record& r) {
      if (r.kind != Record::Modify || (r.path != path && r.path.rfind(path + ".", 0) != 0)) return false;
      open_->modified.erase(r.target.get());
      return true;
    });
    return;
  }
  Record r{Record::Destroy, {}, path, std::move(copy), &w, name, index};
  open_->records.push_back(std::move(r));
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
        std::size_t idx = r.index;
        if (auto a = r.world->remove_actor(r.actor_name, &idx)) {
          r.state = a->deep_clone();
          r.index = idx;
        }
      } else if (r.state) {
        r.world->insert_actor(std::static_pointer_cast<Actor>(r.state)->deep_clone(), r.index);
      }
      break;
    }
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
