#include "common/codec.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <new>
#include <utility>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <vector>

#include <fmt/format.h>
#include <locale.h>
#include <sys/mman.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "common/clock.hpp"
#include "common/keyed_hash.hpp"
#include "common/pyfloat.hpp"
#include "common/utf8.hpp"

namespace corvane {
namespace {

// ---------------------------------------------------------------- writing

constexpr char kHex[] = "0123456789abcdef";

// Bytes written as they are inside a string: printable ASCII except the quote and backslash.
struct PlainTable {
  bool plain[256] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

// Room for texts: one block per thread that keeps its size between calls. Fresh memory for every
// large message costs more in page faults than the writing itself, and the allocator maps every
// block over 32 MiB afresh, so a large text takes this block with it and the block comes back
// (give_back) once the text is done with.
constexpr size_t kLargeText = size_t(1) << 20;
constexpr size_t kKeepRoom = size_t(256) << 20;  // no more than the longest line the link takes

std::string& scratch() {
  thread_local std::string s;
  return s;
}

// The writer emits many pieces of a few bytes each straight into the per-thread block; the result
// is one copy of the finished text, or for a large text the block itself.
class Out {
 public:
  Out() : buf_(scratch()) {
    if (buf_.size() < 4096) buf_.resize(4096);
  }
  ~Out() {
    if (buf_.size() > kKeepRoom) std::string().swap(buf_);
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  char* need(size_t n) {
    if (len_ + n > buf_.size()) {
      // A block given back may hold more room than its size: that room is used before a new block.
      const size_t want = std::max(buf_.size() * 2, len_ + n);
      buf_.resize(len_ + n <= buf_.capacity() ? std::min(want, buf_.capacity()) : want);
    }
    return buf_.data() + len_;
  }
  void commit(char* end) { len_ = size_t(end - buf_.data()); }
  void put(char c) { *need(1) = c, ++len_; }
  void put(std::string_view s) {
    std::memcpy(need(s.size()), s.data(), s.size());
    len_ += s.size();
  }
  // With room for the line feed the connection adds.
  std::string take() {
    std::string s;
    if (len_ >= kLargeText) {
      need(1);
      s.swap(buf_);
      s.resize(len_);
      return s;
    }
    s.reserve(len_ + 1);
    s.assign(buf_.data(), len_);
    return s;
  }
  void append_to(std::string& dst) const { dst.append(buf_.data(), len_); }

 private:
  std::string& buf_;
  size_t len_ = 0;
};

void write_whole(Out& out, double d) {
  char* o = out.need(24);
  if (d == 0 && std::signbit(d)) *o++ = '-';
  o = std::to_chars(o, o + 20, static_cast<long long>(d)).ptr;
  *o++ = '.';
  *o++ = '0';
  out.commit(o);
}

char* put_u16(char* o, unsigned u) {
  o[0] = '\\';
  o[1] = 'u';
  o[2] = kHex[(u >> 12) & 15];
  o[3] = kHex[(u >> 8) & 15];
  o[4] = kHex[(u >> 4) & 15];
  o[5] = kHex[u & 15];
  return o + 6;
}

void write_string(Out& out, std::string_view s) {
  out.put('"');
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    size_t run = i;
    while (run < n && kPlain.plain[static_cast<unsigned char>(s[run])]) ++run;
    out.put(s.substr(i, run - i));
    i = run;
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    char* o = out.need(12);
    if (c < 0x80) {
      ++i;
      const char* esc = nullptr;
      switch (c) {
        case '"': esc = "\\\""; break;
        case '\\': esc = "\\\\"; break;
        case '\n': esc = "\\n"; break;
        case '\r': esc = "\\r"; break;
        case '\t': esc = "\\t"; break;
        case '\b': esc = "\\b"; break;
        case '\f': esc = "\\f"; break;
        default: break;
      }
      if (esc) {
        o[0] = esc[0];
        o[1] = esc[1];
        o += 2;
      } else {
        o = put_u16(o, c);
      }
    } else {
      unsigned cp = utf8::next_cp(s, i);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        o = put_u16(o, 0xd800 + (cp >> 10));
        o = put_u16(o, 0xdc00 + (cp & 0x3ff));
      } else {
        o = put_u16(o, cp);
      }
    }
    out.commit(o);
  }
  out.put('"');
}

void write_value(Out& out, const Json& v) {
  using VT = Json::value_t;
  switch (v.type()) {
    case VT::null:
      out.put("null");
      return;
    case VT::boolean:
      out.put(v.get<bool>() ? "true" : "false");
      return;
    case VT::number_integer: {
      char* o = out.need(24);
      out.commit(std::to_chars(o, o + 24, v.get<std::int64_t>()).ptr);
      return;
    }
    case VT::number_unsigned: {
      char* o = out.need(24);
      out.commit(std::to_chars(o, o + 24, v.get<std::uint64_t>()).ptr);
      return;
    }
    case VT::number_float: {
      double d = v.get<double>();
      if (std::isnan(d))
        out.put("NaN");
      else if (std::isinf(d))
        out.put(d < 0 ? "-Infinity" : "Infinity");
      else if (std::abs(d) < 0x1p53 && d == std::trunc(d))
        write_whole(out, d);  // positions, scales, counts: the most common doubles by far
      else
        out.commit(write_float_repr(out.need(32), d));
      return;
    }
    case VT::string:
      write_string(out, v.get_ref<const std::string&>());
      return;
    case VT::array: {
      out.put('[');
      bool first = true;
      for (const Json& e : v.get_ref<const Json::array_t&>()) {
        if (!first) out.put(',');
        first = false;
        write_value(out, e);
      }
      out.put(']');
      return;
    }
    case VT::object: {
      out.put('{');
      bool first = true;
      for (const auto& [k, e] : v.get_ref<const Json::object_t&>()) {
        if (!first) out.put(',');
        first = false;
        write_string(out, k);
        out.put(':');
        write_value(out, e);
      }
      out.put('}');
      return;
    }
    case VT::binary:
      throw Error("encode: binary values have no JSON form");
    case VT::discarded:
      throw Error("encode: discarded value");
  }
}

// ---------------------------------------------------------------- reading

constexpr size_t kMaxDepth = 512;
constexpr size_t kIndexFrom = 16;  // members before an object gets a hash index of its names

// A number as errors quote it, from `head` (at least its first kQuoteAtMost characters) and its
// size: a long one by its head and its length, so that a refused line of millions of digits does not
// end up in the log.
constexpr size_t kQuoteAtMost = 40;
std::string quoted_number(std::string_view head, size_t size) {
  if (size <= kQuoteAtMost) return std::string(head.substr(0, size));
  return fmt::format("{}... ({} characters)", head.substr(0, kQuoteAtMost), size);
}
std::string quoted_number(std::string_view t) { return quoted_number(t, t.size()); }

double strtod_c(const char* s) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(s, nullptr, c_locale);
}

// Members of an object being built: plain pairs, which move without copying when their vector
// grows (the object's own element has a const name, so its vector copies every value instead).
using MemberList = std::vector<std::pair<std::string, Json>>;

// A small object decoded costs its slot, this handle and its members' block: a larger handle would
// be a block of a larger size class for every object of a message.
static_assert(sizeof(Json::object_t) == 16);

// Builds an object from its members, each moved once into room sized for all of them.
Json object_from(MemberList::iterator first, MemberList::iterator last) {
  Json node(Json::value_t::object);
  auto& m = node.get_ref<Json::object_t&>();
  m.reserve(std::size_t(last - first));
  for (auto it = first; it != last; ++it) m.emplace_back(std::move(it->first), std::move(it->second));
  return node;
}

// Finds where a member name already stands among an object's members: a linear look while they are
// few, a hash index of their names past kIndexFrom, keyed (common/keyed_hash.hpp) since the names
// are the peer's to choose.
class NameIndex {
 public:
  std::optional<std::size_t> find(const MemberList& m, std::size_t start, std::string_view key) const {
    if (map_) {
      auto it = map_->find(key);
      if (it != map_->end()) return it->second;
      return std::nullopt;
    }
    for (std::size_t k = start; k < m.size(); ++k)
      if (m[k].first == key) return k;
    return std::nullopt;
  }
  // After a new member was appended at m.back().
  void added(const MemberList& m, std::size_t start) {
    if (map_) {
      map_->emplace(m.back().first, m.size() - 1);
    } else if (m.size() - start >= kIndexFrom) {
      map_ = std::make_unique<TextMap<std::size_t>>();
      for (std::size_t k = start; k < m.size(); ++k) map_->emplace(m[k].first, k);
    }
  }

 private:
  std::unique_ptr<TextMap<std::size_t>> map_;
};

// Builds the value straight from the parser's events. Elements of open arrays and members of open
// objects wait on two shared stacks and move into their container, sized once, when it closes:
// growing each container in place would move (for objects: copy) every element again and again.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  Builder(std::vector<Json>& vals, MemberList& mems) : vals_(vals), mems_(mems) {
    vals_.clear();
    mems_.clear();
  }

  Json root;
  std::string error;  // set when a handler stops the parse
  // When set, the members of an outermost object are moved here instead of into an object.
  MemberList* root_members = nullptr;

  bool Null() { return put(nullptr); }
  bool Bool(bool b) { return put(b); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return put(std::string(s, n)); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copied) {
    const char* end = s + n;
    const bool neg = n > 0 && s[0] == '-';
    const char first = n > size_t(neg) ? s[neg] : 0;
    if (first == 'N' || first == 'I') {
      std::string_view t(s, n);
      if (t == "NaN") return put(std::nan(""));
      if (t == "Infinity") return put(HUGE_VAL);
      if (t == "-Infinity") return put(-HUGE_VAL);
      return fail(fmt::format("invalid number {}", quoted_number(t)));
    }
    bool is_float = false;
    for (const char* p = s; p < end; ++p)
      if (*p == '.' || *p == 'e' || *p == 'E') {
        is_float = true;
        break;
      }
    if (!is_float) {
      std::int64_t i;
      auto r = std::from_chars(s, end, i);
      if (r.ec == std::errc() && r.ptr == end) return put(i);
      std::uint64_t u;
      if (!neg) {
        auto ru = std::from_chars(s, end, u);
        if (ru.ec == std::errc() && ru.ptr == end) return put(u);
      }
      return fail(fmt::format("integer {} out of the 64-bit range", quoted_number({s, n})));
    }
    double d;
    auto r = std::from_chars(s, end, d);
    if (r.ec == std::errc() && r.ptr == end) return put(d);
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow to infinity or underflow to zero, as the peer reads it.
      if (copied) return put(strtod_c(s));
      return put(strtod_c(std::string(s, n).c_str()));
    }
    return fail(fmt::format("invalid number {}", quoted_number({s, n})));
  }
  bool StartObject() {
    if (stack_.size() >= kMaxDepth) return fail(fmt::format("nesting deeper than {} levels", kMaxDepth));
    Frame& f = stack_.emplace_back();
    f.start = mems_.size();
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    Frame& f = stack_.back();
    std::string_view key(s, n);
    if (auto at = f.names.find(mems_, f.start, key)) {
      // A repeated name keeps its first position and takes the new value.
      mems_[*at].second = nullptr;
      f.pending = *at;
      return true;
    }
    mems_.emplace_back(std::piecewise_construct, std::forward_as_tuple(s, n), std::forward_as_tuple());
    f.pending = mems_.size() - 1;
    f.names.added(mems_, f.start);
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    const size_t start = stack_.back().start;
    stack_.pop_back();
    if (stack_.empty() && root_members) {
      std::move(mems_.begin(), mems_.end(), std::back_inserter(*root_members));
      mems_.clear();
      return true;
    }
    Json node = object_from(mems_.begin() + std::ptrdiff_t(start), mems_.end());
    mems_.resize(start);
    return put(std::move(node));
  }
  bool StartArray() {
    if (stack_.size() >= kMaxDepth) return fail(fmt::format("nesting deeper than {} levels", kMaxDepth));
    Frame& f = stack_.emplace_back();
    f.is_array = true;
    f.start = vals_.size();
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    const size_t start = stack_.back().start;
    stack_.pop_back();
    Json node(Json::value_t::array);
    auto& a = node.get_ref<Json::array_t&>();
    if (start == 0 && vals_.size() >= 4096) {
      a.swap(vals_);  // a large outermost array takes the stack itself rather than a copy
    } else {
      a.reserve(vals_.size() - start);
      std::move(vals_.begin() + std::ptrdiff_t(start), vals_.end(), std::back_inserter(a));
      vals_.resize(start);
    }
    return put(std::move(node));
  }

 private:
  struct Frame {
    bool is_array = false;
    size_t start = 0;    // where its elements (or members) begin on the shared stack
    size_t pending = 0;  // object: the member that the next value goes to
    NameIndex names;     // object
  };
  std::vector<Frame> stack_;
  std::vector<Json>& vals_;
  MemberList& mems_;

  template <class T>
  bool put(T&& v) {
    if (stack_.empty()) {
      root = Json(std::forward<T>(v));
    } else if (Frame& f = stack_.back(); f.is_array) {
      vals_.emplace_back(std::forward<T>(v));
    } else {
      mems_[f.pending].second = Json(std::forward<T>(v));
    }
    return true;
  }
  bool fail(std::string msg) {
    error = std::move(msg);
    return false;
  }
};

// Room for elements kept per thread between decodes: the element stack's own, and the largest
// array that release() gave back. Bounded, so that one huge message does not hold memory for good.
constexpr size_t kKeepElements = size_t(1) << 16;        // the stack between lines: 1 MiB
constexpr size_t kPoolElements = size_t(1) << 22;        // an array given back: 64 MiB
std::vector<Json>& pooled() {
  thread_local std::vector<Json> v;
  return v;
}

// The element stack, kept per thread so that its room is reused from line to line.
class Scratch {
 public:
  Scratch() : v_(get()) {
    // A warm array given back by release() serves as the stack when it is the larger.
    std::vector<Json>& p = pooled();
    if (p.capacity() > v_.capacity()) v_.swap(p);
  }
  ~Scratch() {
    m_.clear();
    if (m_.capacity() > kKeepElements) MemberList().swap(m_);
    v_.clear();
    if (v_.capacity() <= kKeepElements) return;
    std::vector<Json>& p = pooled();  // warm room that no array took goes back to the pool
    if (v_.capacity() <= kPoolElements && v_.capacity() > p.capacity()) v_.swap(p);
    if (v_.capacity() > kKeepElements) std::vector<Json>().swap(v_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::vector<Json>& vals() { return v_; }
  MemberList& members() { return m_; }

 private:
  static std::vector<Json>& get() {
    thread_local std::vector<Json> v;
    return v;
  }
  static MemberList& get_members() {
    thread_local MemberList m;
    return m;
  }
  std::vector<Json>& v_;
  MemberList& m_ = get_members();
};

constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNanAndInfFlag |
                            rapidjson::kParseNumbersAsStringsFlag;

bool is_hex4(std::string_view t, size_t at, unsigned& v) {
  if (at + 4 > t.size()) return false;
  v = 0;
  for (size_t k = at; k < at + 4; ++k) {
    char c = t[k];
    unsigned d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 16;
    if (d == 16) return false;
    v = v * 16 + d;
  }
  return true;
}

// The parser refuses a "\uD800"-"\uDBFF" escape without a low surrogate after it; the peer
// keeps it as a lone surrogate. Rewrites each such escape into the raw three-byte form, which
// the parser passes through as it is (the text was validated before).
std::string raw_lone_high_surrogates(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  bool in_string = false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
    } else if (c == '\\' && i + 1 < t.size()) {
      unsigned v, lo;
      if (t[i + 1] == 'u' && is_hex4(t, i + 2, v) && v >= 0xd800 && v <= 0xdbff &&
          !(i + 7 < t.size() && t[i + 6] == '\\' && t[i + 7] == 'u' && is_hex4(t, i + 8, lo) && lo >= 0xdc00 &&
            lo <= 0xdfff)) {
        utf8::append(out, v);
        i += 5;
      } else {
        out += c;
        out += t[i + 1];
        ++i;
      }
    } else {
      out += c;
    }
  }
  return out;
}

[[noreturn]] void parse_failed(const rapidjson::ParseResult& r, const Builder& b) {
  if (r.Code() == rapidjson::kParseErrorTermination && !b.error.empty())
    throw DecodeError(fmt::format("{} (at offset {})", b.error, r.Offset()));
  throw DecodeError(fmt::format("{} (at offset {})", rapidjson::GetParseError_En(r.Code()), r.Offset()));
}

}  // namespace

std::size_t footprint(const Json& value) {
  std::size_t bytes = sizeof(Json);
  std::vector<const Json*> todo{&value};  // containers only: an array of a million numbers is one
  auto count = [&](const Json& c) {
    bytes += sizeof(Json);
    if (c.is_string())
      bytes += c.get_ref<const std::string&>().size();
    else if (c.is_structured())
      todo.push_back(&c);
  };
  if (value.is_string()) bytes += value.get_ref<const std::string&>().size();
  if (!value.is_structured()) return bytes;
  while (!todo.empty()) {
    const Json* j = todo.back();
    todo.pop_back();
    if (j->is_array()) {
      for (const Json& c : j->get_ref<const Json::array_t&>()) count(c);
    } else {
      for (const auto& [k, c] : j->get_ref<const Json::object_t&>()) {
        bytes += sizeof(std::string) + k.size();
        count(c);
      }
    }
  }
  return bytes;
}

void release(Json&& value) {
  // Every container, parents before children; emptied in the reverse order, so each one's
  // elements are plain values (or empty containers) by the time it is cleared.
  thread_local std::vector<Json*> order, todo;  // their room is reused from call to call
  order.assign(1, &value);
  todo.assign(1, &value);
  while (!todo.empty()) {
    Json* j = todo.back();
    todo.pop_back();
    auto visit = [&](Json& c) {
      if (c.is_structured() && !c.empty()) {
        order.push_back(&c);
        todo.push_back(&c);
      }
    };
    if (j->is_array())
      for (Json& c : j->get_ref<Json::array_t&>()) visit(c);
    else if (j->is_object())
      for (auto& [k, c] : j->get_ref<Json::object_t&>()) visit(c);
  }
  std::vector<Json>& pool = pooled();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Json& j = **it;
    if (j.is_object()) {
      j.get_ref<Json::object_t&>().clear();
      continue;
    }
    if (!j.is_array()) continue;  // the value itself may be no container at all
    auto& a = j.get_ref<Json::array_t&>();
    a.clear();
    if (a.capacity() > pool.capacity() && a.capacity() <= kPoolElements) a.swap(pool);
  }
  order.clear();
  if (order.capacity() > kKeepElements) std::vector<Json*>().swap(order);  // after a huge message
  if (todo.capacity() > kKeepElements) std::vector<Json*>().swap(todo);
  value = nullptr;
}

std::string encode(const Json& value) {
  Out out;  // one per thread at a time: the writer never calls encode() again
  write_value(out, value);
  return out.take();
}

void encode_to(std::string& dst, const Json& value) {
  Out out;
  write_value(out, value);
  out.append_to(dst);
}

void encode_text_to(std::string& dst, std::string_view text) {
  Out out;
  write_string(out, text);
  out.append_to(dst);
}

std::string take_room(size_t bytes) {
  std::string s;
  if (bytes >= kLargeText) s.swap(scratch());
  s.clear();
  s.reserve(bytes);
  return s;
}

void give_back(std::string&& text) {
  std::string& room = scratch();
  // The size written is warm; room past it may never have been touched.
  if (text.size() <= room.size() || text.size() > kKeepRoom) return;
  room.swap(text);
  std::string().swap(text);
}

// ---------------------------------------------------------------- freeing in pieces

namespace {
// Values waiting to be freed, oldest first, and the containers of the one being taken apart,
// innermost last.
// Set once this thread's queue is destroyed: a value let go of later (a connection freed as the
// process ends) is freed at once. Trivially destructible, so it outlives the queue.
thread_local bool g_disposal_gone = false;
struct Disposal {
  std::deque<Json> queue;
  std::vector<Json> open;
  ~Disposal() { g_disposal_gone = true; }
};
Disposal& disposal() {
  thread_local Disposal d;
  return d;
}
constexpr std::size_t kDisposeClockEvery = 4096;  // nodes freed between two looks at the clock

// Memory of a large block that is no longer used, [from, to) bytes of it, goes back to the system at
// once, a whole page at a time, so that letting go of the block later costs little in any one frame.
void give_back_pages(const void* block, std::size_t from, std::size_t to) {
  constexpr std::uintptr_t kPage = 4096;
  const auto base = reinterpret_cast<std::uintptr_t>(block);
  const auto lo = (base + from + kPage - 1) & ~(kPage - 1);
  const auto hi = (base + to) & ~(kPage - 1);
  if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
}

constexpr std::size_t kLargeRoom = std::size_t(8) << 20;  // smaller rooms are freed whole cheaply

// The pages of a large array that its freed elements no longer use go back as the array shrinks
// (from `before` elements to its size now).
void give_back_room(std::vector<Json>& a, std::size_t before) {
  if (a.capacity() * sizeof(Json) < kLargeRoom) return;
  give_back_pages(a.data(), a.size() * sizeof(Json), before * sizeof(Json));
}

// A long text is freed from its end a page per node, so that a text of hundreds of megabytes takes
// many frames' shares like a list of as many values.
constexpr std::size_t kTextPage = 4096;
bool is_long_text(const Json& v) {
  return v.is_string() && v.get_ref<const std::string&>().capacity() >= kLargeRoom;
}
// Whether a value is freed over steps rather than at once.
bool freed_in_pieces(const Json& v) { return (v.is_structured() && !v.empty()) || is_long_text(v); }
}  // namespace

void dispose(Json&& value) {
  if (!freed_in_pieces(value) || g_disposal_gone) {
    value = nullptr;  // at once: nothing worth splitting, or no queue any more
    return;
  }
  disposal().queue.push_back(std::move(value));
}

bool disposing() {
  if (g_disposal_gone) return false;
  const Disposal& d = disposal();
  return !d.queue.empty() || !d.open.empty();
}

std::size_t dispose_some(std::size_t nodes, double seconds) {
  if (g_disposal_gone) return 0;
  Disposal& d = disposal();
  const double deadline = clock::now() + seconds;
  std::size_t done = 0, look_at = kDisposeClockEvery;
  while (done < nodes) {
    if (done >= look_at) {
      if (clock::now() >= deadline) break;
      look_at = done + kDisposeClockEvery;
    }
    if (d.open.empty()) {
      if (d.queue.empty()) break;
      d.open.push_back(std::move(d.queue.front()));
      d.queue.pop_front();
    }
    // Elements leave their container from the back; a non-empty container among them is taken
    // apart in turn before its parent goes on, so no step frees more than its share.
    const std::size_t stop = std::min(nodes, look_at);
    Json child;
    Json& top = d.open.back();
    auto take_apart = [&](auto& elems, auto value_of) {
      while (!elems.empty() && done < stop) {
        Json& e = value_of(elems.back());
        ++done;
        if (freed_in_pieces(e)) {
          child = std::move(e);
          elems.pop_back();
          return;
        }
        elems.pop_back();
      }
    };
    if (top.is_array()) {
      auto& a = top.get_ref<Json::array_t&>();
      const std::size_t before = a.size();
      take_apart(a, [](Json& e) -> Json& { return e; });
      give_back_room(a, before);
      if (a.empty() && child.is_null()) {
        // The room of a large array serves the next decode on this thread (see release()).
        std::vector<Json>& pool = pooled();
        if (a.capacity() > pool.capacity() && a.capacity() <= kPoolElements) a.swap(pool);
      }
    } else if (top.is_object()) {
      auto& m = top.get_ref<Json::object_t&>();
      take_apart(m, [](auto& p) -> Json& { return p.second; });
    } else if (top.is_string()) {
      auto& t = top.get_ref<std::string&>();
      const std::size_t before = t.size();
      const std::size_t pages = std::min(stop - done, (before + kTextPage - 1) / kTextPage);
      t.resize(before - std::min(before, pages * kTextPage));
      give_back_pages(t.data(), t.size() + 1, before);  // its terminating zero stays
      done += pages;
    }
    if (!child.is_null()) {
      d.open.push_back(std::move(child));
    } else if (top.is_string() ? top.get_ref<std::string&>().empty() : top.empty() || !top.is_structured()) {
      d.open.pop_back();
      ++done;
    }
  }
  if (!disposing()) {
    std::deque<Json>().swap(d.queue);
    if (d.open.capacity() > kKeepElements) std::vector<Json>().swap(d.open);
  }
  return done;
}

// ---------------------------------------------------------------- decoding in slices

namespace {
constexpr size_t kSlice = 64u << 10;  // a container up to this long is decoded in one piece
constexpr size_t kRun = 16u << 10;    // small elements are decoded together, about this much at a time
constexpr size_t kKeepRunBytes = 1u << 20;  // the room for runs kept between decodes
// A long text is decoded in chunks of the caller's share (what is left of it after a count), at most
// this much, which stays in the cache.
constexpr size_t kTextChunkMax = 256u << 10;
// A double is decided by at most 767 significant digits of its decimal form, and whether any digit
// after them is not zero: a long number keeps this many, with room to spare.
constexpr size_t kKeepDigits = 800;
// Exponents are counted up to this and no further: far past where every double is infinite or zero,
// far below where the count could overflow.
constexpr long long kExponentAtMost = 1'000'000'000'000'000LL;
// A short form's exponent is held within this: past it, of either sign, the value of the digits kept is
// zero or beyond the double range either way.
constexpr long long kDecidedExponent = 100'000;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
constexpr size_t kNone = std::string::npos;
Json decode_into(std::string_view text, MemberList* members);

// Bytes the scan must look at: inside a nested container, its brackets and quotes; at the top of
// the container, also separators and whitespace.
struct ScanStop {
  bool stop[256] = {};
  bool stop_or_gap[256] = {};
  constexpr ScanStop() {
    for (unsigned char c : {'[', ']', '{', '}', '"'}) stop[c] = stop_or_gap[c] = true;
    for (unsigned char c : {',', ':', ' ', '\t', '\r', '\n'}) stop_or_gap[c] = true;
  }
};
constexpr ScanStop kScanStop;
}  // namespace

// A container longer than kSlice is worked through in two passes, each under the caller's budget:
// a scan that finds its extent, counts its elements and cuts it into pieces (runs of small elements,
// and the long containers among them), then a fill that decodes each run whole (wrapped in its
// container's brackets) and opens a frame of its own for each long container. The count sizes the
// container once, so no element is ever moved or copied again after it is decoded.
struct Decoding::State {
  Blocks text;
  size_t from = 0, to = 0;  // the line within `text`

  // A run of small elements, or one element on its own: a long container, a long text, a long
  // number (or any other long bare token), or a short value whose member name is long.
  enum class Kind : unsigned char { run, container, text, number, value };
  struct Piece {
    size_t from, to;            // a run: the elements with the commas between; one alone: its value
    size_t key_from = kNone;    // a member alone: its name, up to the ':'
    size_t key_to = kNone;
    Kind kind = Kind::run;
  };
  struct Frame {
    bool is_array = false;
    size_t open = 0, end = 0;   // its opening bracket; just past its closing one, as its parent saw it
    // scan
    bool scanned = false;
    size_t scan = 0, depth = 0;
    bool in_str = false, esc = false, sep = false;  // sep: a ',' was seen
    size_t sep_at = kNone;                          // the last ',' seen
    size_t elem = kNone, last = 0, colon = kNone, value = kNone, run_from = 0, run_count = 0, count = 0;
    std::vector<Piece> pieces;
    // fill
    size_t next = 0;
    Json::array_t items;
    MemberList members;
    NameIndex names;
    std::optional<std::string> key;  // the name of the long member being filled
  };
  std::vector<Frame> frames;
  // A text longer than a slice, decoded a chunk at a time: a counting pass finds its decoded size,
  // then each chunk is decoded straight onto the end of one buffer of that size, so the text is
  // never held twice and never copied as it grows. It belongs to the innermost frame (or is the
  // whole line when there is none).
  struct LongText {
    size_t from, to;      // its characters, between the quotes
    size_t at;            // the next byte to count or decode
    bool counted = false;
    size_t size = 0;      // decoded bytes, once counted
    std::string out;
    std::string chunk;    // the chunk being decoded, in quotes
    bool name = false;    // it is the name of the innermost frame's next member, not a value
  };
  std::optional<LongText> long_text;
  // A number longer than a slice (or any other long bare token), read a share at a time: its form is
  // checked byte by byte and only what decides its value is kept, so it is never copied or held
  // whole. It belongs to the innermost frame like a long text. An integer that long is far out of
  // the 64-bit range and is refused once its end shows it is one (a fraction or an exponent may
  // still follow its digits). A float is rewritten short and decoded as one: its whole part (a
  // longer one than kKeepDigits is refused either way), the first kKeepDigits significant digits of
  // its fraction with a digit 1 after them when any later digit is not zero, and its exponent, less
  // the zeros that open a fraction of a zero whole part. That is the double the whole token stands
  // for, and the short form passes or fails the double range check of a one-piece decode as the
  // whole token does: that check counts the fraction's digits up to the 17th significant one.
  struct LongNumber {
    enum class Part : unsigned char { sign, first, whole, zero, point, fraction, exp_sign, exp_first, exponent };
    size_t from, to, at;
    Part part = Part::sign;
    bool neg = false, is_float = false, has_fraction = false, exp_neg = false;
    bool rest_not_zero = false;  // a fraction digit past the kept ones is not zero
    std::string whole;           // the whole part's digits, up to one more than kKeepDigits
    std::string fraction;        // the fraction's digits kept, from its first significant one for a zero whole part
    long long zeros = 0;         // the zeros that open the fraction of a zero whole part
    long long exponent = 0;      // its magnitude, counted up to kExponentAtMost
  };
  std::optional<LongNumber> long_number;
  std::optional<Json> result;
  std::optional<DecodeError> error;
  bool done = false;
  bool blank = false;            // nothing but whitespace: no value and no error
  size_t lead = 0, trail = 0;    // the line without the whitespace around it, once found
  size_t work = 0;

  ~State() { drop(); }
  // Partly built values are freed through dispose(): a line that fails late may hold a lot.
  void drop() {
    for (Frame& f : frames) {
      dispose(Json(std::move(f.items)));
      Json::array_t vals;
      vals.reserve(f.members.size());
      for (auto& [k, v] : f.members) vals.push_back(std::move(v));
      dispose(Json(std::move(vals)));
    }
    frames.clear();
    if (long_text) dispose(Json(std::move(long_text->out)));
    long_text.reset();
    long_number.reset();
    if (result) dispose(std::move(*result));
    result.reset();
  }

  [[noreturn]] void fail(const std::string& what, size_t at) {
    throw DecodeError(fmt::format("{} (at offset {})", what, at - from));
  }
  size_t skip_ws(size_t p) const {
    while (p < to && is_ws(text[p])) ++p;
    return p;
  }
  // Decodes a piece of the line (an object's members into `members` when given), its offsets in
  // errors named from the line's start.
  Json decode_at(std::string_view piece, size_t at, const char* what, MemberList* members = nullptr) {
    try {
      return decode_into(piece, members);
    } catch (const DecodeError& e) {
      throw DecodeError(fmt::format("{} (in the {} at offset {})", e.what(), what, at - from));
    }
  }
  void open_frame(size_t open, size_t end) {
    if (frames.size() >= kMaxDepth) fail(fmt::format("nesting deeper than {} levels", kMaxDepth), open);
    Frame& f = frames.emplace_back();
    f.is_array = text[open] == '[';
    f.open = open;
    f.end = end;
    f.scan = f.run_from = open + 1;
  }

  // The end of an element of f at `p` (its ',' or the closing bracket).
  void end_element(Frame& f, size_t p) {
    if (f.elem == kNone) fail("expected a value", p);
    const size_t v = f.is_array ? f.elem : f.value;
    const bool long_value = v != kNone && f.last - v > kSlice;
    const bool long_name = v != kNone && !f.is_array && f.colon != kNone && f.colon - f.elem > kSlice;
    if (long_value || long_name) {
      if (f.run_count) f.pieces.push_back({f.run_from, f.sep_at});
      Piece alone{v, f.last};
      alone.kind = !long_value               ? Kind::value
                   : text[v] == '"'             ? Kind::text
                   : text[v] == '[' || text[v] == '{' ? Kind::container
                                                : Kind::number;
      if (!f.is_array) alone.key_from = f.elem, alone.key_to = f.colon;
      f.pieces.push_back(alone);
      f.run_from = p + 1;
      f.run_count = 0;
    } else if (++f.run_count, p - f.run_from >= kRun) {
      f.pieces.push_back({f.run_from, p});
      f.run_from = p + 1;
      f.run_count = 0;
    }
    ++f.count;
    f.elem = f.colon = f.value = kNone;
  }
  // Scans f for at most `budget` bytes, a block's span at a time; the bytes scanned.
  size_t scan(Frame& f, size_t budget) {
    const size_t stop = std::min(to, f.scan + budget);
    size_t p = f.scan;
    while (p < stop) {
      const std::string_view span = text.span(p);
      const size_t span_end = std::min(stop, p + span.size());
      const char* at = span.data() - p;
      for (; p < span_end; ++p) {
        const char c = at[p];
        // Most bytes change nothing but where the element ends: skipped without the whole test.
        if (f.in_str ? !f.esc && c != '"' && c != '\\'
                     : f.depth > 0 ? !kScanStop.stop[static_cast<unsigned char>(c)]
                                   : f.elem != kNone && (f.is_array || f.value != kNone) &&
                                         !kScanStop.stop_or_gap[static_cast<unsigned char>(c)]) {
          if (!f.in_str && f.depth == 0) f.last = p + 1;
          continue;
        }
        if (scan_char(f, c, p)) return p + 1 - f.scan;
      }
    }
    const size_t used = p - f.scan;
    f.scan = p;
    if (p >= to) fail("unexpected end of the text", to);
    return used;
  }
  // One byte of f's scan; true once it closed f.
  bool scan_char(Frame& f, char c, size_t p) {
    if (f.in_str) {
      if (f.esc) f.esc = false;
      else if (c == '\\') f.esc = true;
      else if (c == '"') f.in_str = false, f.last = p + 1;
      return false;
    }
    if (f.depth > 0) {
      if (c == '"') f.in_str = true;
      else if (c == '[' || c == '{') ++f.depth;
      else if ((c == ']' || c == '}') && --f.depth == 0) f.last = p + 1;
      return false;
    }
    if (is_ws(c)) return false;
    if (c == ',') {
      end_element(f, p);
      f.sep_at = p;
      f.sep = true;
      return false;
    }
    if (c == ']' || c == '}') {
      if (c != (f.is_array ? ']' : '}')) fail(fmt::format("expected ',' or '{}'", f.is_array ? ']' : '}'), p);
      if (f.elem != kNone || f.sep) end_element(f, p);
      if (f.run_count) f.pieces.push_back({f.run_from, p});
      if (p + 1 != f.end) fail(frames.size() == 1 ? "extra data" : "expected ',' or a closing bracket", skip_ws(p + 1));
      f.scanned = true;
      f.items.reserve(f.is_array ? f.count : 0);
      f.members.reserve(f.is_array ? 0 : f.count);
      return true;
    }
    if (f.elem == kNone) {
      f.elem = p;
    } else if (c == ':' && !f.is_array && f.colon == kNone) {
      f.colon = p;
      return false;
    }
    if (!f.is_array && f.colon != kNone && f.value == kNone) f.value = p;
    f.last = p + 1;
    if (c == '"') f.in_str = true;
    else if (c == '[' || c == '{') f.depth = 1;
    return false;
  }
  // The finished value of the innermost frame goes to its parent, or becomes the result.
  void close_frame() {
    Frame& f = frames.back();
    Json node;
    if (f.is_array) {
      node = Json(Json::value_t::array);
      node.get_ref<Json::array_t&>().swap(f.items);
    } else {
      node = object_from(f.members.begin(), f.members.end());
    }
    frames.pop_back();
    deliver(std::move(node));
  }
  // A finished long value goes to the innermost frame, or becomes the result when there is none.
  void deliver(Json&& node) {
    if (frames.empty()) {
      result = std::move(node);
      done = true;
      return;
    }
    Frame& parent = frames.back();
    if (parent.is_array) {
      parent.items.push_back(std::move(node));
    } else {
      add_member(parent, std::move(*parent.key), std::move(node));
      parent.key.reset();
    }
  }
  void add_member(Frame& f, std::string&& key, Json&& value) {
    if (auto at = f.names.find(f.members, 0, key)) {
      f.members[*at].second = std::move(value);  // a repeated name keeps its first place
      return;
    }
    f.members.emplace_back(std::move(key), std::move(value));
    f.names.added(f.members, 0);
  }
  // Decodes the next piece of the innermost frame, or closes it; the bytes it took.
  size_t fill(Frame& f) {
    if (f.next == f.pieces.size()) {
      close_frame();
      return 1;
    }
    const Piece pc = f.pieces[f.next];
    // Pieces are filled in the order of the text, so what lies before one is never read again: a
    // long line is not held in memory beside its whole value.
    text.drop_before(pc.key_from != kNone ? pc.key_from : pc.from);
    if (pc.kind != Kind::run) {
      if (!f.is_array && !f.key) {
        // The member's name first; a long one is decoded over steps of its own and this piece
        // comes back here with it.
        size_t name_end = pc.key_to;
        while (name_end > pc.key_from && is_ws(text[name_end - 1])) --name_end;
        if (name_end - pc.key_from > kSlice) {
          if (text[pc.key_from] != '"') fail("expected a member name", pc.key_from);
          open_text(pc.key_from, name_end, true);
          return 1;
        }
        std::string name;
        text.copy_to(name, pc.key_from, pc.key_to);
        Json k = decode_at(name, pc.key_from, "member name");
        if (!k.is_string()) fail("expected a member name", pc.key_from);
        f.key = std::move(k.get_ref<std::string&>());
      }
      ++f.next;
      switch (pc.kind) {
        case Kind::text: open_text(pc.from, pc.to); return 1;
        case Kind::number: open_number(pc.from, pc.to); return 1;
        case Kind::container: open_frame(pc.from, pc.to); return 1;  // `f` is not used past this point
        default: {
          std::string value;
          text.copy_to(value, pc.from, pc.to);
          deliver(decode_at(value, pc.from, "value"));
          return pc.to - pc.from;
        }
      }
    }
    ++f.next;
    // The run with its container's brackets around it: one decode for many small elements.
    std::string& wrapped = run_text();
    wrapped.assign(1, f.is_array ? '[' : '{');
    text.copy_to(wrapped, pc.from, pc.to);
    wrapped += f.is_array ? ']' : '}';
    if (f.is_array) {
      Json got = decode_at(wrapped, pc.from, "elements");
      for (Json& e : got.get_ref<Json::array_t&>()) f.items.push_back(std::move(e));
    } else {
      MemberList& got = run_members();
      got.clear();
      decode_at(wrapped, pc.from, "elements", &got);
      for (auto& [k, v] : got) add_member(f, std::move(k), std::move(v));
      got.clear();
    }
    // A run is normally a few runs' worth; one that held a long name or number is not kept.
    if (wrapped.capacity() > kKeepRunBytes) std::string().swap(wrapped);
    return pc.to - pc.from;
  }

  // Starts the long text whose quotes are at `open` and `end` - 1. A quote inside it that ends it
  // early (text after the text) is refused by the chunk it falls in.
  void open_text(size_t open, size_t end, bool name = false) {
    if (text[end - 1] != '"') fail("missing the closing quotation mark", end);
    LongText& t = long_text.emplace();
    t.name = name;
    t.from = t.at = open + 1;
    t.to = end - 1;
  }
  // The escape at `b` (a backslash) within the text up to `limit`: the bytes it takes, and the bytes
  // it decodes to. A high surrogate takes the low one after it along: the two are one character,
  // and a lone one is decoded differently.
  std::pair<size_t, size_t> escape_at(size_t b, size_t limit) const {
    auto hex4 = [&](size_t at, unsigned& v) {
      if (at + 4 > limit) return false;
      v = 0;
      for (size_t k = at; k < at + 4; ++k) {
        const char c = text[k];
        const unsigned d = c >= '0' && c <= '9'   ? unsigned(c - '0')
                           : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                           : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                  : 16;
        if (d == 16) return false;
        v = v * 16 + d;
      }
      return true;
    };
    if (b + 1 >= limit) return {limit - b, 0};
    unsigned v = 0, lo = 0;
    if (text[b + 1] != 'u' || !hex4(b + 2, v)) return {2, 1};  // a bad one is refused by its chunk
    if (v < 0x80) return {6, 1};
    if (v < 0x800) return {6, 2};
    if (v >= 0xd800 && v <= 0xdbff && b + 7 < limit && text[b + 6] == '\\' && text[b + 7] == 'u' &&
        hex4(b + 8, lo) && lo >= 0xdc00 && lo <= 0xdfff)
      return {12, 4};
    return {6, 3};  // a lone surrogate is kept in its three-byte form
  }
  // Where the next backslash of the text lies in [p, stop), or stop.
  size_t next_escape(size_t p, size_t stop) const {
    while (p < stop) {
      std::string_view s = text.span(p);
      s = s.substr(0, std::min(s.size(), stop - p));
      if (const void* b = std::memchr(s.data(), '\\', s.size()))
        return p + size_t(static_cast<const char*>(b) - s.data());
      p += s.size();
    }
    return stop;
  }
  // One step of the long text: counting, or decoding one chunk; the bytes it took.
  size_t text_step(size_t budget) {
    LongText& t = *long_text;
    const size_t start = t.at;
    if (!t.counted) {
      const size_t stop = std::min(t.to, t.at + budget);
      while (t.at < stop) {
        const size_t b = next_escape(t.at, stop);
        t.size += b - t.at;
        t.at = b;
        if (b == stop) break;
        const auto [len, bytes] = escape_at(b, t.to);
        t.size += bytes;
        t.at = b + len;
      }
      if (t.at < t.to) return t.at - start;
      t.counted = true;
      t.out.reserve(t.size);
      t.at = t.from;
      return std::max<size_t>(t.to - start, 1);
    }
    // What lies before the chunk is never read again.
    text.drop_before(t.at);
    size_t end = std::min(t.to, t.at + std::clamp<size_t>(budget, 1, kTextChunkMax));
    // A chunk never ends inside an escape, between the two halves of a surrogate pair...
    for (size_t p = next_escape(t.at, end); p < end; p = next_escape(p, end)) {
      p += escape_at(p, t.to).first;
      end = std::max(end, p);
    }
    // ... or inside a character: a valid one has at most three bytes after its first.
    for (int k = 0; k < 3 && end < t.to && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80; ++k) ++end;
    t.chunk.assign(1, '"');
    text.copy_to(t.chunk, t.at, end);
    t.chunk += '"';
    const std::string_view body(t.chunk.data() + 1, end - t.at);
    if (is_plain(body)) {
      t.out.append(body);
    } else {
      Json got = decode_at(t.chunk, t.at - 1, "text");
      if (!got.is_string()) fail("expected a text", t.at - 1);
      t.out += got.get_ref<const std::string&>();
    }
    t.at = end;
    if (t.at >= t.to) {
      std::string done_text = std::move(t.out);
      const bool name = t.name;
      long_text.reset();
      if (name)
        frames.back().key = std::move(done_text);
      else
        deliver(Json(std::move(done_text)));
    }
    return end - start;
  }
  void open_number(size_t from_at, size_t end) {
    LongNumber& n = long_number.emplace();
    n.from = n.at = from_at;
    n.to = end;
  }
  void add_digit(LongNumber& n, char c, bool fraction) {
    if (!fraction) {
      if (n.whole.size() <= kKeepDigits) n.whole += c;
    } else if (n.whole == "0" && n.fraction.empty() && c == '0') {
      ++n.zeros;
    } else if (n.fraction.size() < kKeepDigits) {
      n.fraction += c;
    } else {
      n.rest_not_zero |= c != '0';
    }
  }
  // One byte of the long number; false when it is not part of it (the number ended before it).
  bool number_char(LongNumber& n, char c, size_t p) {
    using Part = LongNumber::Part;
    const bool digit = c >= '0' && c <= '9';
    switch (n.part) {
      case Part::sign:
        n.part = Part::first;
        if (c == '-') {
          n.neg = true;
          return true;
        }
        [[fallthrough]];
      case Part::first:
        if (!digit) fail("invalid value", p);
        n.part = c == '0' ? Part::zero : Part::whole;
        add_digit(n, c, false);
        return true;
      case Part::whole:
        if (digit) {
          add_digit(n, c, false);
          return true;
        }
        [[fallthrough]];
      case Part::zero:
        if (c == '.') {
          n.part = Part::point;
          n.has_fraction = true;
        } else if (c == 'e' || c == 'E') {
          n.part = Part::exp_sign;
        } else {
          return false;
        }
        n.is_float = true;
        return true;
      case Part::point:
        if (!digit) fail("expected a digit after the decimal point", p);
        n.part = Part::fraction;
        [[fallthrough]];
      case Part::fraction:
        if (digit) {
          add_digit(n, c, true);
          return true;
        }
        if (c != 'e' && c != 'E') return false;
        n.part = Part::exp_sign;
        return true;
      case Part::exp_sign:
        n.part = Part::exp_first;
        if (c == '+' || c == '-') {
          n.exp_neg = c == '-';
          return true;
        }
        [[fallthrough]];
      case Part::exp_first:
        if (!digit) fail("expected a digit in the exponent", p);
        n.part = Part::exponent;
        [[fallthrough]];
      case Part::exponent:
        if (!digit) return false;
        n.exponent = std::min(n.exponent * 10 + (c - '0'), kExponentAtMost);
        return true;
    }
    return false;
  }
  // One step of the long number: a share of its bytes, then its value once they are all read.
  size_t number_step(size_t budget) {
    using Part = LongNumber::Part;
    LongNumber& n = *long_number;
    const size_t start = n.at;
    text.drop_before(n.at);  // bytes already read are never read again
    const size_t stop = std::min(n.to, n.at + std::max<size_t>(budget, 1));
    bool ended = false;
    while (n.at < stop && !ended) {
      const std::string_view span = text.span(n.at);
      const size_t span_end = std::min(stop, n.at + span.size());
      const char* at = span.data() - n.at;
      while (n.at < span_end && !(ended = !number_char(n, at[n.at], n.at))) ++n.at;
    }
    if (!ended && n.at < n.to) return n.at - start;
    if (n.part == Part::sign || n.part == Part::first || n.part == Part::point || n.part == Part::exp_sign ||
        n.part == Part::exp_first)
      fail("unexpected end of the number", n.at);
    if (n.at < n.to) fail(frames.empty() ? "extra data" : "expected ',' or a closing bracket", n.at);
    std::string shortened = (n.neg ? "-" : "") + n.whole;
    if (!n.is_float)  // it is all digits: how it starts is how it was written
      fail(fmt::format("integer {} out of the 64-bit range", quoted_number(shortened, n.to - n.from)), n.from);
    long long shift = 0;
    if (n.has_fraction) {
      if (n.rest_not_zero) n.fraction += '1';
      // A fraction of zeros keeps one, which the range check counts as the whole token's first.
      shift = n.fraction.empty() ? n.zeros - 1 : n.zeros;
      shortened += '.';
      shortened += n.fraction.empty() ? "0" : n.fraction;
    }
    const long long e = std::clamp((n.exp_neg ? -n.exponent : n.exponent) - shift, -kDecidedExponent, kDecidedExponent);
    shortened += fmt::format("e{}", e);
    const size_t from_at = n.from;
    long_number.reset();
    deliver(decode_at(shortened, from_at, "number"));
    return std::max<size_t>(stop - start, 1);
  }
  // Bytes that stand for themselves in a text: no escape, quote or control character, valid UTF-8.
  static bool is_plain(std::string_view s) {
    for (char c : s)
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
    return utf8::invalid_at(s) == std::string_view::npos;
  }
  static std::string& run_text() {
    thread_local std::string s;
    return s;
  }
  static MemberList& run_members() {
    thread_local MemberList m;
    return m;
  }
  size_t step(size_t budget) {
    if (long_text) return text_step(budget);
    if (long_number) return number_step(budget);
    if (frames.empty()) {
      // Whitespace around the value is passed over under the budget too: a line may be nearly all
      // of it.
      if (lead < to && is_ws(text[lead])) {
        const size_t start = lead;
        while (lead < to && lead - start < budget && is_ws(text[lead])) ++lead;
        return lead - start + 1;
      }
      if (lead >= to) {
        blank = done = true;
        return 1;
      }
      if (trail > lead && is_ws(text[trail - 1])) {
        const size_t start = trail;
        while (trail > lead && start - trail < budget && is_ws(text[trail - 1])) --trail;
        return start - trail + 1;
      }
      const size_t first = lead, last = trail;
      if (text[first] == '"' && last - first > kSlice) {
        open_text(first, last);
        return 1;
      }
      if (text[first] != '[' && text[first] != '{' && last - first > kSlice) {
        open_number(first, last);
        return 1;
      }
      if ((text[first] != '[' && text[first] != '{') || last - first <= kSlice) {
        std::string whole;
        text.copy_to(whole, from, to);
        result = decode_at(whole, from, "line");
        done = true;
        return to - from;
      }
      open_frame(first, last);
      return 1;
    }
    Frame& f = frames.back();
    if (!f.scanned) return scan(f, budget);
    return fill(f);
  }
};

Blocks::~Blocks() {
  for (char* b : blocks_)
    if (b) ::munmap(b, kBlock);
}
Blocks::Blocks(Blocks&& o) noexcept
    : blocks_(std::exchange(o.blocks_, {})), size_(std::exchange(o.size_, 0)), dropped_(std::exchange(o.dropped_, 0)) {}
Blocks& Blocks::operator=(Blocks&& o) noexcept {
  if (this != &o) {
    Blocks old(std::move(*this));
    blocks_ = std::exchange(o.blocks_, {});
    size_ = std::exchange(o.size_, 0);
    dropped_ = std::exchange(o.dropped_, 0);
  }
  return *this;
}

void Blocks::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t at = size_ % kBlock;
    if (at == 0) {
      // Straight from the system, so that a block given back is gone from the process at once
      // (the allocator would keep it for its own reuse).
      void* b = ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (b == MAP_FAILED) throw std::bad_alloc();
      blocks_.push_back(static_cast<char*>(b));
    }
    const size_t n = std::min(bytes.size(), kBlock - at);
    std::memcpy(blocks_.back() + at, bytes.data(), n);
    size_ += n;
    bytes.remove_prefix(n);
  }
}

std::string_view Blocks::span(size_t pos) const {
  const size_t end = std::min(size_, (pos / kBlock + 1) * kBlock);
  return {blocks_[pos / kBlock] + pos % kBlock, end - pos};
}

void Blocks::copy_to(std::string& out, size_t from, size_t to) const {
  out.reserve(out.size() + (to - from));
  while (from < to) {
    std::string_view s = span(from);
    const size_t n = std::min(s.size(), to - from);
    out.append(s.data(), n);
    from += n;
  }
}

void Blocks::drop_before(size_t pos) {
  for (; dropped_ < pos / kBlock && dropped_ < blocks_.size(); ++dropped_) {
    ::munmap(blocks_[dropped_], kBlock);
    blocks_[dropped_] = nullptr;
  }
}

Decoding::Decoding(std::string_view text) : st_(std::make_unique<State>()) {
  st_->text.append(text);
  st_->to = st_->trail = text.size();
}
Decoding::Decoding(Blocks text, std::size_t from, std::size_t to) : st_(std::make_unique<State>()) {
  st_->text = std::move(text);
  st_->to = st_->trail = std::min(to, st_->text.size());
  st_->from = st_->lead = std::min(from, st_->to);
}
bool Decoding::blank() const { return st_->blank; }
Decoding::~Decoding() = default;
Decoding::Decoding(Decoding&&) noexcept = default;
Decoding& Decoding::operator=(Decoding&&) noexcept = default;
std::size_t Decoding::size() const { return st_->to - st_->from; }
std::size_t Decoding::work() const { return st_->work; }

bool Decoding::advance(std::size_t bytes) {
  State& s = *st_;
  if (s.done) return true;
  try {
    // Each run and name is checked as strict UTF-8 when it is decoded; between them only JSON's
    // own ASCII punctuation is let through.
    for (size_t used = 0; used < bytes && !s.done;) {
      const size_t w = s.step(bytes - used);
      used += w;
      s.work += w;
    }
  } catch (const DecodeError& e) {
    s.error = e;
    s.done = true;
    s.drop();
  }
  return s.done;
}

Json Decoding::take() {
  State& s = *st_;
  if (s.error) throw *s.error;
  if (!s.result) throw DecodeError("the text is not decoded yet");
  Json out = std::move(*s.result);
  s.result.reset();
  return out;
}

namespace {
// Decodes a text; with `members`, an outermost object's members are moved there (and null is
// returned) rather than built into an object.
Json decode_into(std::string_view text, MemberList* members) {
  if (size_t bad = utf8::invalid_at(text); bad != std::string_view::npos)
    throw DecodeError(fmt::format("invalid UTF-8 byte 0x{:02x} at offset {}", static_cast<unsigned char>(text[bad]), bad));
  Scratch scratch;
  // Room for the elements of a long line up front: growing would move every element again,
  // and pages never written cost nothing. Bounded, so that a huge line of one long text does
  // not ask for gigabytes it will never use.
  if (text.size() > (64u << 10)) scratch.vals().reserve(std::min<size_t>(text.size() / 4, size_t(1) << 22));
  Builder b(scratch.vals(), scratch.members());
  b.root_members = members;
  rapidjson::Reader reader;
  rapidjson::MemoryStream ms(text.data(), text.size());
  rapidjson::ParseResult r = reader.Parse<kFlags>(ms, b);
  if (r.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
    std::string fixed = raw_lone_high_surrogates(text);
    if (members) members->clear();
    Builder b2(scratch.vals(), scratch.members());
    b2.root_members = members;
    rapidjson::MemoryStream ms2(fixed.data(), fixed.size());
    r = reader.Parse<kFlags>(ms2, b2);
    if (!r) parse_failed(r, b2);
    if (ms2.Tell() != fixed.size()) throw DecodeError(fmt::format("extra data (at offset {})", ms2.Tell()));
    return std::move(b2.root);
  }
  if (!r) parse_failed(r, b);
  // The parser takes a NUL byte for the end of the text; anything after it is still extra data.
  if (ms.Tell() != text.size()) throw DecodeError(fmt::format("extra data (at offset {})", ms.Tell()));
  return std::move(b.root);
}
}  // namespace

Json decode(std::string_view text) { return decode_into(text, nullptr); }

}  // namespace corvane
