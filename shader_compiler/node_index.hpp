#pragma once
// The tree's nodes by id, and tables keyed by (node, output) that keep their entries with the node.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "common/keyed_hash.hpp"
#include "shader_compiler/name_slots.hpp"

namespace corvane_shader {

using corvane::Json;

// The tree's nodes by id: their positions in the tree's node list. The ids are copied side by side
// into one block, so a search reads compact memory rather than the tree's scattered strings. Of
// several nodes with one id, the last is found. The tree must outlive the index.
class NodeIndex {
 public:

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // Empties the index, with room for `count` nodes.
  void reset(std::size_t count);
  // Adds the next record of the node list, whose id is `id`.
  void add(const Json& record, std::string_view id);
  // Makes the ids added so far searchable. (Done apart from `add`: a pass over a large tree streams
  // the tree through the caches, and the hash table's scattered reads would miss every time.)
  void index();
  // Position in the node list of the node with this id, or npos.
  std::size_t position(std::string_view id) const;
  // Position of the node that a record's id names, when the record is one of the list's own; npos
  // for a record from elsewhere. (Translators hold the list's records: this spares them a search.)
  std::size_t position_of(const Json& record) const;
  // The record at a position (below size()), and its id.
  const Json& record(std::size_t pos) const { return *records_[pos]; }
  std::string_view id(std::size_t pos) const { return {text_.data() + ids_[pos].first, ids_[pos].second}; }
  std::size_t size() const { return records_.size(); }
  // The record of an id: nullptr when absent / KeyError when absent.
  const Json* find(std::string_view id) const;
  const Json* at(std::string_view id) const;

 private:
  std::vector<const Json*> records_;
  std::vector<std::pair<std::size_t, std::size_t>> ids_;  // offset and length in `text_`
  std::vector<char> text_;                               // every id, one after another
  NameSlots slots_;
  bool shared_ids_ = false;  // some id names more than one node
};

// (node id, output identifier).
struct OutKey {
  std::string node;
  std::string out;
  bool operator==(const OutKey&) const = default;
};
// Keyed: both are Blender's to choose.
struct OutKeyHash {
  corvane::TextHash text;
  std::size_t operator()(const OutKey& k) const {
    std::size_t h = text(k.node);
    return h ^ (text(k.out) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

// Values keyed by (node id, output identifier), each kept in a short chain of its node, which is
// found by its position in a NodeIndex. A lookup in a large tree then reads one small array and the
// entry itself, not a hash table as large as the tree. Keys of ids the tree lacks (a link from a
// node that is not there) are kept apart. The index must outlive the table.
template <class V>
class OutTable {
 public:
  explicit OutTable(const NodeIndex& nodes) : nodes_(&nodes) {}

  // Empties the table and fits it to the index as it now stands, with room for `entries` entries.
  void reset(std::size_t entries) {
    heads_.assign(nodes_->size(), 0);
    entries_.clear();
    entries_.reserve(entries);
    others_.clear();
  }

  // The value of output `out` of the node at `pos`, or nullptr. Valid until the next `put`.
  const V* find(std::size_t pos, std::string_view out) const {
    std::uint32_t i = entry(pos, out);
    return i ? &entries_[i - 1].value : nullptr;
  }
  const V* find(std::string_view node, std::string_view out) const {
    std::size_t pos = nodes_->position(node);
    if (pos != NodeIndex::npos) return find(pos, out);
    auto it = others_.find(OutKey{std::string(node), std::string(out)});
    return it == others_.end() ? nullptr : &it->second;
  }
  bool count(std::string_view node, std::string_view out) const { return find(node, out) != nullptr; }
  // std::out_of_range when absent.
  const V& at(std::string_view node, std::string_view out) const {
    const V* v = find(node, out);
    if (!v) throw std::out_of_range("no entry for output '" + std::string(out) + "' of '" + std::string(node) + "'");
    return *v;
  }

  // The value of the key, value-initialised when the key is new.
  V& put(std::size_t pos, std::string_view out) {
    if (std::uint32_t i = entry(pos, out)) return entries_[i - 1].value;
    entries_.push_back(Entry{heads_[pos], std::string(out), V{}});
    heads_[pos] = static_cast<std::uint32_t>(entries_.size());
    return entries_.back().value;
  }
  V& put(std::string_view node, std::string_view out) {
    std::size_t pos = nodes_->position(node);
    if (pos != NodeIndex::npos) return put(pos, out);
    return others_[OutKey{std::string(node), std::string(out)}];
  }

  // Forgets every value of the node at `pos`.
  void erase(std::size_t pos) { heads_[pos] = 0; }

  // f(node id, output, value) for every entry: the tree's nodes in list order, then the others.
  template <class F>
  void each(F&& f) const {
    for (std::size_t pos = 0; pos < heads_.size(); ++pos)
      for (std::uint32_t i = heads_[pos]; i; i = entries_[i - 1].next)
        f(nodes_->id(pos), std::string_view(entries_[i - 1].out), entries_[i - 1].value);
    for (const auto& [key, v] : others_) f(std::string_view(key.node), std::string_view(key.out), v);
  }

 private:
  // The entry of output `out` of the node at `pos` + 1; 0 when there is none.
  std::uint32_t entry(std::size_t pos, std::string_view out) const {
    for (std::uint32_t i = heads_[pos]; i; i = entries_[i - 1].next)
      if (entries_[i - 1].out == out) return i;
    return 0;
  }
  struct Entry {
    std::uint32_t next;  // the node's previous entry + 1; 0 ends the chain
    std::string out;
    V value;
  };
  const NodeIndex* nodes_;
  std::vector<std::uint32_t> heads_;  // per position: the node's newest entry + 1; 0 for none
  std::vector<Entry> entries_;        // in the order they were made; an erased node's stay unreached
  std::unordered_map<OutKey, V, OutKeyHash> others_;
};

}  // namespace corvane_shader
