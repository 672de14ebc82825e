#include "common/codec.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <locale.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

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

double strtod_c(const char* s) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(s, nullptr, c_locale);
}

// Builds the value straight from the parser's events. Elements of open arrays wait on one
// shared stack and move into their array, sized once, when it closes: growing each array in
// place would move every element again and again.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  explicit Builder(std::vector<Json>& vals) : vals_(vals) { vals_.clear(); }

  Json root;
  std::string error;  // set when a handler stops the parse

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
      return fail(fmt::format("invalid number {}", t));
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
      return fail(fmt::format("integer {} out of the 64-bit range", std::string_view(s, n)));
    }
    double d;
    auto r = std::from_chars(s, end, d);
    if (r.ec == std::errc() && r.ptr == end) return put(d);
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow to infinity or underflow to zero, as the peer reads it.
      if (copied) return put(strtod_c(s));
      return put(strtod_c(std::string(s, n).c_str()));
    }
    return fail(fmt::format("invalid number {}", std::string_view(s, n)));
  }
  bool StartObject() {
    if (stack_.size() >= kMaxDepth) return fail(fmt::format("nesting deeper than {} levels", kMaxDepth));
    Frame& f = stack_.emplace_back();
    f.node = Json::object();
    // The member list lives on the heap: it stays put when the frame or the node moves.
    f.obj = &static_cast<Members&>(f.node.get_ref<Json::object_t&>());
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    Frame& f = stack_.back();
    Members& m = *f.obj;
    std::string_view key(s, n);
    if (f.index) {
      auto it = f.index->find(std::string(key));
      if (it != f.index->end()) return reuse(f, m[it->second].second);
    } else {
      for (auto& member : m)
        if (member.first == key) return reuse(f, member.second);
    }
    m.emplace_back(std::piecewise_construct, std::forward_as_tuple(s, n), std::forward_as_tuple());
    f.pending = &m.back().second;
    if (f.index) {
      f.index->emplace(std::string(key), m.size() - 1);
    } else if (m.size() >= kIndexFrom) {
      f.index = std::make_unique<std::unordered_map<std::string, size_t>>();
      for (size_t k = 0; k < m.size(); ++k) f.index->emplace(m[k].first, k);
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    Json node = std::move(stack_.back().node);
    stack_.pop_back();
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
  using Members = Json::object_t::Container;
  struct Frame {
    bool is_array = false;
    size_t start = 0;         // array: where its elements begin on the shared stack
    Json node;                // object: the object being filled
    Members* obj = nullptr;
    Json* pending = nullptr;  // object: where the value after the last name goes
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;
  };
  std::vector<Frame> stack_;
  std::vector<Json>& vals_;

  // A repeated name keeps its first position and takes the new value.
  bool reuse(Frame& f, Json& existing) {
    existing = nullptr;
    f.pending = &existing;
    return true;
  }
  template <class T>
  bool put(T&& v) {
    if (stack_.empty()) {
      root = Json(std::forward<T>(v));
    } else if (Frame& f = stack_.back(); f.is_array) {
      vals_.emplace_back(std::forward<T>(v));
    } else {
      *f.pending = Json(std::forward<T>(v));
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
    v_.clear();
    if (v_.capacity() <= kKeepElements) return;
    std::vector<Json>& p = pooled();  // warm room that no array took goes back to the pool
    if (v_.capacity() <= kPoolElements && v_.capacity() > p.capacity()) v_.swap(p);
    if (v_.capacity() > kKeepElements) std::vector<Json>().swap(v_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::vector<Json>& vals() { return v_; }

 private:
  static std::vector<Json>& get() {
    thread_local std::vector<Json> v;
    return v;
  }
  std::vector<Json>& v_;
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

// ---------------------------------------------------------------- decoding in slices

namespace {
constexpr size_t kSlice = 64u << 10;  // an element up to this long is decoded in one piece

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

struct Decoding::State {
  std::string text;
  // A container being split: where its next element begins, and what it holds so far.
  struct Frame {
    Json node;
    size_t pos = 0;                   // just past '[' or '{', then past each ','
    bool first = true;
    std::optional<std::string> key;   // object: the name of the element being scanned
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;  // object: names past kIndexFrom
  };
  std::vector<Frame> frames;
  // The element being scanned for its end: where it began, how far the scan got, its nesting.
  size_t elem = 0, scan = 0, depth = 0;
  bool in_str = false, esc = false, scanning = false;
  std::optional<Json> result;
  std::optional<DecodeError> error;
  bool done = false;

  [[noreturn]] void fail(const std::string& what, size_t at) {
    throw DecodeError(fmt::format("{} (at offset {})", what, at));
  }
  size_t skip_ws(size_t p) const {
    while (p < text.size() && is_ws(text[p])) ++p;
    return p;
  }
  // Decodes a slice whose offsets in errors are moved to the whole line's.
  Json decode_at(size_t from, size_t to) {
    try {
      return decode(std::string_view(text).substr(from, to - from));
    } catch (const DecodeError& e) {
      throw DecodeError(fmt::format("{} (in the element at offset {})", e.what(), from));
    }
  }
  void put(Json v) {
    if (frames.empty()) {
      size_t end = skip_ws(scan);
      if (end != text.size()) fail("extra data", end);
      result = std::move(v);
      done = true;
      return;
    }
    Frame& f = frames.back();
    if (f.node.is_array()) {
      f.node.get_ref<Json::array_t&>().push_back(std::move(v));
    } else {
      auto& m = static_cast<Json::object_t::Container&>(f.node.get_ref<Json::object_t&>());
      std::string& k = *f.key;
      size_t at = m.size();
      if (f.index) {
        if (auto it = f.index->find(k); it != f.index->end()) at = it->second;
      } else {
        for (size_t i = 0; i < m.size(); ++i)
          if (m[i].first == k) at = i;
      }
      if (at < m.size()) {
        m[at].second = std::move(v);  // a repeated name keeps its first place
      } else {
        if (f.index) f.index->emplace(k, m.size());
        m.emplace_back(std::move(k), std::move(v));
        if (!f.index && m.size() >= kIndexFrom) {
          f.index = std::make_unique<std::unordered_map<std::string, size_t>>();
          for (size_t i = 0; i < m.size(); ++i) f.index->emplace(m[i].first, i);
        }
      }
      f.key.reset();
    }
  }
  // After an element of the innermost frame: a separator or its end.
  void next_in_frame() {
    Frame& f = frames.back();
    size_t p = skip_ws(scan);
    if (p >= text.size()) fail("unexpected end of the text", p);
    char close = f.node.is_array() ? ']' : '}';
    if (text[p] == ',') {
      f.pos = p + 1;
      f.first = false;
      return;
    }
    if (text[p] != close) fail(fmt::format("expected ',' or '{}'", close), p);
    Json node = std::move(f.node);
    frames.pop_back();
    scan = p + 1;
    put(std::move(node));
    if (!done && !frames.empty()) next_in_frame();
  }
  // Starts the next element of the innermost frame (or the root): reads an object's name, then
  // sets the scan at the element's first byte. False when the frame closed instead.
  bool begin_element() {
    if (frames.empty()) {
      elem = skip_ws(0);
    } else {
      Frame& f = frames.back();
      size_t p = skip_ws(f.pos);
      if (p >= text.size()) fail("unexpected end of the text", p);
      char close = f.node.is_array() ? ']' : '}';
      if (f.first && text[p] == close) {
        scan = p;
        next_in_frame();
        return false;
      }
      if (f.node.is_object()) {
        if (text[p] != '"') fail("expected a member name", p);
        size_t q = p + 1;
        for (bool e = false; q < text.size(); ++q) {
          if (e) e = false;
          else if (text[q] == '\\') e = true;
          else if (text[q] == '"') break;
        }
        if (q >= text.size()) fail("unexpected end of the text", q);
        Json k = decode_at(p, q + 1);
        f.key = std::move(k.get_ref<std::string&>());
        p = skip_ws(q + 1);
        if (p >= text.size() || text[p] != ':') fail("expected ':'", p);
        p = skip_ws(p + 1);
      }
      elem = p;
    }
    if (elem >= text.size()) fail("unexpected end of the text", elem);
    scan = elem;
    depth = 0;
    in_str = esc = false;
    scanning = true;
    return true;
  }
  // Scans the current element for at most `budget` bytes; the bytes used.
  size_t step(size_t budget) {
    if (!scanning && !begin_element()) return 1;
    const size_t stop = std::min(text.size(), scan + budget);
    size_t p = scan;
    bool ended = false;
    size_t end = 0;
    for (; p < stop && !ended; ++p) {
      char c = text[p];
      if (in_str) {
        if (esc) esc = false;
        else if (c == '\\') esc = true;
        else if (c == '"') {
          in_str = false;
          if (depth == 0) ended = true, end = p + 1;
        }
        continue;
      }
      if (c == '"') {
        in_str = true;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) ended = true, end = p;  // the enclosing container's end: a scalar ends here
        else if (--depth == 0) ended = true, end = p + 1;
      } else if (depth == 0 && (c == ',' || c == ':' || is_ws(c))) {
        ended = true, end = p;
      }
      // A long container is split rather than decoded in one piece.
      if (!ended && depth > 0 && p - elem >= kSlice) {
        if (frames.size() >= kMaxDepth) fail(fmt::format("nesting deeper than {} levels", kMaxDepth), p);
        Frame f;
        f.node = text[elem] == '[' ? Json(Json::value_t::array) : Json(Json::value_t::object);
        f.pos = elem + 1;
        frames.push_back(std::move(f));
        scanning = false;
        return p - scan + 1;
      }
    }
    size_t used = p - scan + 1;
    if (!ended) {
      if (p < text.size()) {
        scan = p;  // the element goes on: the next call resumes here
        return used;
      }
      if (in_str || depth > 0 || p == elem) fail("unexpected end of the text", p);
      end = p;
    }
    scanning = false;
    scan = end;
    put(decode_at(elem, end));
    if (!done && !frames.empty()) next_in_frame();
    return used + (end - elem);  // decoding costs about what the scan did
  }
};

Decoding::Decoding(std::string text) : st_(std::make_unique<State>()) { st_->text = std::move(text); }
Decoding::~Decoding() = default;
Decoding::Decoding(Decoding&&) noexcept = default;
Decoding& Decoding::operator=(Decoding&&) noexcept = default;
std::size_t Decoding::size() const { return st_->text.size(); }

bool Decoding::advance(std::size_t bytes) {
  State& s = *st_;
  if (s.done) return true;
  try {
    if (s.text.size() <= kSlice) {  // short: in one piece, as decode() would
      s.result = decode(s.text);
      s.done = true;
      return true;
    }
    // Each element and name is checked as strict UTF-8 when it is decoded; between them only
    // JSON's own ASCII punctuation is let through.
    for (size_t used = 0; used < bytes && !s.done;) used += s.step(bytes - used);
  } catch (const DecodeError& e) {
    s.error = e;
    s.done = true;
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

Json decode(std::string_view text) {
  if (size_t bad = utf8::invalid_at(text); bad != std::string_view::npos)
    throw DecodeError(fmt::format("invalid UTF-8 byte 0x{:02x} at offset {}", static_cast<unsigned char>(text[bad]), bad));
  Scratch scratch;
  // Room for the elements of a long line up front: growing would move every element again,
  // and pages never written cost nothing. Bounded, so that a huge line of one long text does
  // not ask for gigabytes it will never use.
  if (text.size() > (64u << 10)) scratch.vals().reserve(std::min<size_t>(text.size() / 4, size_t(1) << 22));
  Builder b(scratch.vals());
  rapidjson::Reader reader;
  rapidjson::MemoryStream ms(text.data(), text.size());
  rapidjson::ParseResult r = reader.Parse<kFlags>(ms, b);
  if (r.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
    std::string fixed = raw_lone_high_surrogates(text);
    Builder b2(scratch.vals());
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

}  // namespace corvane
