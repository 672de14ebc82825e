#pragma once
// Positions of names in a caller's list, found through an open-addressing table of four-byte slots
// (a position and eight bits of the name's hash): a probe reads one small array and reads a stored
// name only on a likely match, and the table of a 30,000-node tree still fits a core's cache. The
// names are node ids from Blender, so the hash is keyed (common/keyed_hash.hpp): ids chosen to
// share a run of slots would make every probe walk all of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/keyed_hash.hpp"

namespace corvane_shader {

class NameSlots {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // Positions below this can be stored.
  static constexpr std::size_t MAX_POSITIONS = (std::size_t{1} << 24) - 1;

  // Forgets every name and makes room for `names` of them without growing.
  void reset(std::size_t names) {
    std::size_t capacity = 16;
    while (capacity < names * 2) capacity *= 2;  // at most half full
    slots_.assign(capacity, 0);
    count_ = 0;
  }
  bool empty() const { return count_ == 0; }

  // The position stored for `name`, or npos; `name_at(pos)` gives the name at a stored position.
  template <class NameAt>
  std::size_t find(std::string_view name, NameAt&& name_at) const {
    if (slots_.empty()) return npos;
    std::size_t h = hash(name);
    std::uint32_t t = tag(h);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      std::uint32_t s = slots_[i];
      if (s == 0) return npos;
      if ((s & TAG_MASK) == t && name_at((s & POS_MASK) - 1) == name) return (s & POS_MASK) - 1;
    }
  }

  // Stores `pos` for `name`. A name stored before keeps its slot, which then holds `pos`; the
  // earlier position is returned (npos for a new name).
  template <class NameAt>
  std::size_t insert(std::string_view name, std::size_t pos, NameAt&& name_at) {
    if (pos >= MAX_POSITIONS) throw corvane::Error("more than " + std::to_string(MAX_POSITIONS) + " names in one table");
    if ((count_ + 1) * 2 > slots_.size()) grow(name_at);
    std::size_t h = hash(name);
    std::uint32_t t = tag(h);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      std::uint32_t& s = slots_[i];
      if (s == 0) {
        s = t | static_cast<std::uint32_t>(pos + 1);
        ++count_;
        return npos;
      }
      if ((s & TAG_MASK) == t && name_at((s & POS_MASK) - 1) == name) {
        std::size_t earlier = (s & POS_MASK) - 1;
        s = t | static_cast<std::uint32_t>(pos + 1);
        return earlier;
      }
    }
  }

 private:
  // A slot: position + 1 in the low 24 bits (0 for an empty slot), a tag of the hash above them.
  static constexpr std::uint32_t POS_MASK = 0x00FFFFFFu;
  static constexpr std::uint32_t TAG_MASK = 0xFF000000u;
  std::size_t hash(std::string_view name) const { return hash_(name); }
  // The slot index takes the hash's low bits; the tag its top eight, which the index never uses.
  static std::uint32_t tag(std::size_t h) { return static_cast<std::uint32_t>(h >> (8 * sizeof(std::size_t) - 8)) << 24; }
  // Doubles the table, placing every slot again by its name's hash.
  template <class NameAt>
  void grow(NameAt&& name_at) {
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
    std::size_t mask = slots_.size() - 1;
    for (std::uint32_t s : old) {
      if (s == 0) continue;
      std::size_t i = hash(name_at((s & POS_MASK) - 1)) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<std::uint32_t> slots_;
  std::size_t count_ = 0;
  corvane::TextHash hash_;
};

}  // namespace corvane_shader
