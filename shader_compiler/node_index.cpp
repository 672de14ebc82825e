#include "shader_compiler/node_index.hpp"

#include "shader_compiler/errors.hpp"

namespace corvane_shader {

void NodeIndex::reset(std::size_t count) {
  records_.clear();
  ids_.clear();
  text_.clear();
  shared_ids_ = false;
  records_.reserve(count);
  ids_.reserve(count);
  text_.reserve(count * 8);
  slots_.reset(0);  // nothing is found until `index`
}

void NodeIndex::add(const Json& record, std::string_view id) {
  records_.push_back(&record);
  ids_.emplace_back(text_.size(), id.size());
  text_.insert(text_.end(), id.begin(), id.end());
}

void NodeIndex::index() {
  slots_.reset(records_.size());
  shared_ids_ = false;
  auto id_at = [this](std::size_t p) { return id(p); };
  // A later node of the same id takes its place.
  for (std::size_t pos = 0; pos < records_.size(); ++pos)
    if (slots_.insert(id(pos), pos, id_at) != NameSlots::npos) shared_ids_ = true;
}

std::size_t NodeIndex::position(std::string_view id) const {
  return slots_.find(id, [this](std::size_t p) { return this->id(p); });
}

std::size_t NodeIndex::position_of(const Json& record) const {
  if (records_.empty()) return npos;
  // The list's records lie side by side in one array; compared as addresses, since a record from
  // elsewhere is no part of that array.
  auto first = reinterpret_cast<std::uintptr_t>(records_.front());
  auto at = reinterpret_cast<std::uintptr_t>(&record);
  if (at < first || (at - first) % sizeof(Json) != 0) return npos;
  std::size_t pos = (at - first) / sizeof(Json);
  if (pos >= records_.size() || records_[pos] != &record) return npos;
  return shared_ids_ ? position(id(pos)) : pos;
}

const Json* NodeIndex::find(std::string_view id) const {
  std::size_t pos = position(id);
  return pos == npos ? nullptr : records_[pos];
}

const Json* NodeIndex::at(std::string_view id) const {
  const Json* n = find(id);
  if (!n) throw KeyError("the tree has no node '" + std::string(id) + "'");
  return n;
}

}  // namespace corvane_shader
