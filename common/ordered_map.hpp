#pragma once
// The member list of a Json object: the JSON library's ordered map interface (members in the order
// they were added, looked up by a linear search, a name added twice kept once), over a block of
// plain pairs held by a 16-byte handle. Decoded messages hold millions of small objects: the
// library's own map is a std::vector (24 bytes, a 32-byte block once allocated), which made a
// small object cost a fifth more than its members and its slot.
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corvane {

// Lookups take any type a name compares with (a string view, a literal) without making a name.
template <class K, class Key>
concept ComparableName = requires(const Key& a, const K& b) {
  { a == b } -> std::convertible_to<bool>;
};

template <class Key, class T, class IgnoredLess = void,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class OrderedMap {
  using Traits = std::allocator_traits<Allocator>;
  using Count = std::uint32_t;

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<const Key, T>;
  using allocator_type = Allocator;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;
  using iterator = value_type*;
  using const_iterator = const value_type*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using key_compare = std::equal_to<>;

  OrderedMap() noexcept = default;
  explicit OrderedMap(const Allocator& alloc) noexcept : alloc_(alloc) {}
  // Every element is appended, as the library's map does: no check for names given twice.
  template <std::input_iterator It>
  OrderedMap(It first, It last, const Allocator& alloc = Allocator()) : alloc_(alloc) {
    append(first, last);
  }
  OrderedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : OrderedMap(init.begin(), init.end(), alloc) {}
  OrderedMap(const OrderedMap& o) : alloc_(Traits::select_on_container_copy_construction(o.alloc_)) {
    append(o.begin(), o.end());
  }
  OrderedMap(OrderedMap&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)) {}
  OrderedMap& operator=(const OrderedMap& o) {
    if (this != &o) OrderedMap(o).swap(*this);
    return *this;
  }
  OrderedMap& operator=(OrderedMap&& o) noexcept {
    OrderedMap(std::move(o)).swap(*this);
    return *this;
  }
  ~OrderedMap() { free(); }

  void swap(OrderedMap& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(cap_, o.cap_);
  }
  friend void swap(OrderedMap& a, OrderedMap& b) noexcept { a.swap(b); }
  allocator_type get_allocator() const noexcept { return alloc_; }

  // ------------------------------------------------ the sequence
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  const_iterator cbegin() const noexcept { return data_; }
  const_iterator cend() const noexcept { return data_ + size_; }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  bool empty() const noexcept { return size_ == 0; }
  size_type size() const noexcept { return size_; }
  size_type capacity() const noexcept { return cap_; }
  static constexpr size_type max_size() noexcept { return Count(-1); }
  value_type& front() { return data_[0]; }
  const value_type& front() const { return data_[0]; }
  value_type& back() { return data_[size_ - 1]; }
  const value_type& back() const { return data_[size_ - 1]; }

  void reserve(size_type n) {
    if (n > max_size()) throw std::length_error("OrderedMap::reserve: too many members");
    if (n > cap_) move_to(Count(n));
  }
  void clear() noexcept {
    destroy(data_, data_ + size_);
    size_ = 0;
  }
  // Appends a member without looking for its name: for builders that know it is new.
  template <class... Args>
  value_type& emplace_back(Args&&... args) {
    if (size_ == cap_) {
      grow_with(std::forward<Args>(args)...);
    } else {
      Traits::construct(alloc_, data_ + size_, std::forward<Args>(args)...);
      ++size_;
    }
    return back();
  }
  void push_back(const value_type& m) { emplace_back(m); }
  void push_back(value_type&& m) { emplace_back(std::move(m)); }
  void pop_back() noexcept {
    --size_;
    Traits::destroy(alloc_, data_ + size_);
  }

  // ------------------------------------------------ the map
  template <ComparableName<Key> K>
  iterator find(const K& key) {
    for (iterator it = begin(); it != end(); ++it)
      if (it->first == key) return it;
    return end();
  }
  template <ComparableName<Key> K>
  const_iterator find(const K& key) const {
    return const_cast<OrderedMap*>(this)->find(key);
  }
  template <ComparableName<Key> K>
  size_type count(const K& key) const {
    return find(key) != end() ? 1 : 0;
  }
  template <ComparableName<Key> K>
  bool contains(const K& key) const {
    return find(key) != end();
  }
  template <ComparableName<Key> K>
  T& at(const K& key) {
    iterator it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <ComparableName<Key> K>
  const T& at(const K& key) const {
    return const_cast<OrderedMap*>(this)->at(key);
  }
  // A name already there keeps its member and its value.
  template <ComparableName<Key> K>
  std::pair<iterator, bool> emplace(K&& key, T&& value) {
    if (iterator it = find(key); it != end()) return {it, false};
    emplace_back(std::forward<K>(key), std::move(value));
    return {end() - 1, true};
  }
  template <ComparableName<Key> K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  template <ComparableName<Key> K>
  const T& operator[](const K& key) const {
    return at(key);
  }
  std::pair<iterator, bool> insert(value_type&& m) { return emplace(m.first, std::move(m.second)); }
  std::pair<iterator, bool> insert(const value_type& m) {
    if (iterator it = find(m.first); it != end()) return {it, false};
    emplace_back(m);
    return {end() - 1, true};
  }
  template <std::input_iterator It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  // The members after the erased ones move up, in their order.
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    iterator to = data_ + (first - data_);
    const size_type gone = size_type(last - first);
    if (gone == 0) return to;
    // A member's name is const in place: each one after the gap is made again where it moves to
    // (its value moved, its name copied), as the library's map does.
    for (iterator from = to + gone; from != end(); ++from, ++to) {
      Traits::destroy(alloc_, to);
      Traits::construct(alloc_, to, std::move(*from));
    }
    destroy(to, end());
    size_ = Count(to - data_);
    return data_ + (first - data_);
  }
  template <ComparableName<Key> K>
    requires(!std::is_convertible_v<const K&, const_iterator>)
  size_type erase(const K& key) {
    iterator it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }

  // Equal and ordered as the library's map, a vector of members: member by member, in order.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.size() != b.size()) return false;
    for (size_type i = 0; i < a.size(); ++i)
      if (!(a.data_[i].first == b.data_[i].first) || !(a.data_[i].second == b.data_[i].second)) return false;
    return true;
  }
  friend auto operator<=>(const OrderedMap& a, const OrderedMap& b) {
    using Order = std::common_comparison_category_t<std::compare_three_way_result_t<Key>, std::partial_ordering>;
    for (size_type i = 0; i < a.size() && i < b.size(); ++i) {
      if (Order c = a.data_[i].first <=> b.data_[i].first; c != 0) return c;
      if (Order c = a.data_[i].second <=> b.data_[i].second; c != 0) return c;
    }
    return Order(a.size() <=> b.size());
  }

 private:
  // Fills a map being constructed; what was made is let go if a member's copy throws (the
  // destructor does not run for a constructor that throws).
  template <class It>
  void append(It first, It last) {
    try {
      if constexpr (std::forward_iterator<It>) reserve(size_type(std::distance(first, last)));
      for (; first != last; ++first) emplace_back(*first);
    } catch (...) {
      free();
      throw;
    }
  }
  void destroy(iterator first, iterator last) noexcept {
    for (; first != last; ++first) Traits::destroy(alloc_, first);
  }
  void free() noexcept {
    if (!data_) return;
    destroy(data_, data_ + size_);
    Traits::deallocate(alloc_, data_, cap_);
    data_ = nullptr;
    size_ = cap_ = 0;
  }
  // Builds the members again in `to` (room for at least size_ of them) and lets the old ones go.
  // Names are copied (const in place), values moved: no value is ever copied. Nothing changes when
  // a copy throws.
  void relocate(iterator to) {
    size_type made = 0;
    try {
      for (; made < size_; ++made)
        Traits::construct(alloc_, to + made, std::piecewise_construct, std::forward_as_tuple(data_[made].first),
                          std::forward_as_tuple());
    } catch (...) {
      destroy(to, to + made);
      throw;
    }
    for (size_type i = 0; i < size_; ++i) to[i].second = std::move(data_[i].second);
    destroy(data_, data_ + size_);
  }
  // Takes `room`, whose members were moved in, in place of the block it replaces.
  void adopt(iterator room, Count cap) noexcept {
    if (data_) Traits::deallocate(alloc_, data_, cap_);
    data_ = room;
    cap_ = cap;
  }
  void move_to(Count cap) {
    iterator room = Traits::allocate(alloc_, cap);
    try {
      relocate(room);
    } catch (...) {
      Traits::deallocate(alloc_, room, cap);
      throw;
    }
    adopt(room, cap);
  }
  // The new member is made first: its arguments may name a member of this map.
  template <class... Args>
  void grow_with(Args&&... args) {
    if (size_ == max_size()) throw std::length_error("OrderedMap: too many members");
    const size_type want = size_ ? size_type(size_) * 2 : 1;
    const Count cap = Count(want < max_size() ? want : max_size());
    iterator room = Traits::allocate(alloc_, cap);
    try {
      Traits::construct(alloc_, room + size_, std::forward<Args>(args)...);
      try {
        relocate(room);
      } catch (...) {
        Traits::destroy(alloc_, room + size_);
        throw;
      }
    } catch (...) {
      Traits::deallocate(alloc_, room, cap);
      throw;
    }
    adopt(room, cap);
    ++size_;
  }

  iterator data_ = nullptr;
  Count size_ = 0;
  Count cap_ = 0;
  [[no_unique_address]] Allocator alloc_;
};

}  // namespace corvane
