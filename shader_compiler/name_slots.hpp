#pragma once
// Positions of names in a caller's list, found through an open-addressing table that holds only
// (hash, position) pairs: a probe compares hashes in one small array and reads a stored name only
// on a likely match, so a lookup in a large table costs about one cache miss.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace corvane_shader {

class NameSlots {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Forgets every name and makes room for `names` of them without growing.
  void reset(std::size_t names) {
    std::size_t capacity = 16;
    while (capacity < names * 2) capacity *= 2;  // at most half full
    slots_.assign(capacity, Slot{});
    count_ = 0;
  }
  bool empty() const { return count_ == 0; }

  // The position stored for `name`, or npos; `name_at(pos)` gives the name at a stored position.
  template <class NameAt>
  std::size_t find(std::string_view name, NameAt&& name_at) const {
    if (slots_.empty()) return npos;
    std::uint32_t h = hash(name);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.pos == 0) return npos;
      if (s.hash == h && name_at(s.pos - 1) == name) return s.pos - 1;
    }
  }

  // Stores `pos` for `name`. A name stored before keeps its slot, which then holds `pos`; the
  // earlier position is returned (npos for a new name).
  template <class NameAt>
  std::size_t insert(std::string_view name, std::size_t pos, NameAt&& name_at) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::uint32_t h = hash(name);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.pos == 0) {
        s = Slot{h, static_cast<std::uint32_t>(pos + 1)};
        ++count_;
        return npos;
      }
      if (s.hash == h && name_at(s.pos - 1) == name) {
        std::size_t earlier = s.pos - 1;
        s.pos = static_cast<std::uint32_t>(pos + 1);
        return earlier;
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t pos = 0;  // position + 1; 0 for an empty slot
  };
  static std::uint32_t hash(std::string_view name) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
  }
  // Doubles the table; the stored hashes place every slot again without reading a name.
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.pos == 0) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].pos != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace corvane_shader
