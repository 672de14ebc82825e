#pragma once
// Undo history: transactions record the state of modified objects and the actors spawned or
// destroyed while they were open; undo and redo swap that state back in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "headless/object.hpp"

namespace unreal {

class Actor;
class World;

class TransactionHistory {
 public:
  TransactionHistory();
  ~TransactionHistory();
  TransactionHistory(const TransactionHistory&) = delete;
  TransactionHistory& operator=(const TransactionHistory&) = delete;

  // Nested transactions join the outermost one.
  void begin(const std::string& description);
  void end();
  bool is_active() const { return depth_ > 0; }

  bool record_modify(Object& o);
  // `place` is the actor's key in its level's order (World::insert_actor).
  void record_spawn(World& w, const Actor& a, std::uint64_t place);
  void record_destroy(World& w, std::shared_ptr<Actor> copy, std::uint64_t place);

  bool undo();
  bool redo();
  // True while undo or redo is being applied.
  bool is_applying() const { return applying_; }
  // Descriptions of the transactions that undo would revert, oldest first.
  std::vector<std::string> undo_descriptions() const;
  std::size_t undo_count() const;
  std::size_t redo_count() const;
  void clear();

  struct Record;
  struct Transaction;

 private:
  std::vector<std::unique_ptr<Transaction>> done_, undone_;
  std::unique_ptr<Transaction> open_;
  int depth_ = 0;
  bool applying_ = false;
};

// The scripting layer's `with unreal.ScopedEditorTransaction(description):`.
class ScopedEditorTransaction {
 public:
  explicit ScopedEditorTransaction(const std::string& description);
  ~ScopedEditorTransaction();
  ScopedEditorTransaction(const ScopedEditorTransaction&) = delete;
  ScopedEditorTransaction& operator=(const ScopedEditorTransaction&) = delete;

 private:
  TransactionHistory* history_;
};

}  // namespace unreal
