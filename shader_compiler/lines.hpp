#pragma once
// The statements of a body, kept as one block of text in which each line follows a "\n": a large
// body is then neither thousands of small allocations nor copied into its program line by line.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_shader {

class Lines {
 public:
  using value_type = std::string_view;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator() = default;
    const_iterator(const Lines* lines, std::size_t i) : lines_(lines), i_(i) {}
    std::string_view operator*() const { return (*lines_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++i_;
      return was;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const Lines* lines_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;

  // Appends one line made of `pieces`, one after another.
  void push_back(std::initializer_list<std::string_view> pieces) {
    starts_.push_back(text_.size());
    text_ += '\n';
    for (auto p : pieces) text_ += p;
  }
  void push_back(std::string_view line) { push_back({line}); }

  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::string_view operator[](std::size_t i) const {
    std::size_t from = starts_[i] + 1;
    std::size_t to = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(from, to - from);
  }
  std::string_view back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Every line with a "\n" in front of it: the text a program appends after its head.
  const std::string& text() const { return text_; }
  // The lines as separate texts.
  std::vector<std::string> list() const { return {begin(), end()}; }

 private:
  std::string text_;
  std::vector<std::size_t> starts_;  // where each line's "\n" is in `text_`
};

}  // namespace corvane_shader
