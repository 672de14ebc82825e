#include "common/codec.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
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

void put_u16(std::string& out, unsigned u) {
  char b[6] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15]};
  out.append(b, 6);
}

void write_string(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    size_t run = i;
    while (run < n && kPlain.plain[static_cast<unsigned char>(s[run])]) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: put_u16(out, c);
      }
      continue;
    }
    unsigned cp = utf8::next_cp(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put_u16(out, 0xd800 + (cp >> 10));
      put_u16(out, 0xdc00 + (cp & 0x3ff));
    } else {
      put_u16(out, cp);
    }
  }
  out += '"';
}

void write_value(std::string& out, const Json& v) {
  using VT = Json::value_t;
  char buf[32];
  switch (v.type()) {
    case VT::null:
      out += "null";
      return;
    case VT::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case VT::number_integer: {
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case VT::number_unsigned: {
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case VT::number_float: {
      double d = v.get<double>();
      if (std::isnan(d))
        out += "NaN";
      else if (std::isinf(d))
        out += d < 0 ? "-Infinity" : "Infinity";
      else
        append_float_repr(out, d);
      return;
    }
    case VT::string:
      write_string(out, v.get_ref<const std::string&>());
      return;
    case VT::array: {
      out += '[';
      bool first = true;
      for (const Json& e : v.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        write_value(out, e);
      }
      out += ']';
      return;
    }
    case VT::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        write_string(out, k);
        out += ':';
        write_value(out, e);
      }
      out += '}';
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

// Builds the value straight from the parser's events.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  Json root;
  std::string error;  // set when a handler stops the parse

  bool Null() {
    slot() = nullptr;
    return true;
  }
  bool Bool(bool b) {
    slot() = b;
    return true;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    slot() = std::string(s, n);
    return true;
  }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copied) {
    const char* end = s + n;
    const bool neg = n > 0 && s[0] == '-';
    const char first = n > size_t(neg) ? s[neg] : 0;
    if (first == 'N' || first == 'I') {
      std::string_view t(s, n);
      if (t == "NaN") return set(std::nan(""));
      if (t == "Infinity") return set(HUGE_VAL);
      if (t == "-Infinity") return set(-HUGE_VAL);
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
      if (r.ec == std::errc() && r.ptr == end) return set(i);
      std::uint64_t u;
      if (!neg) {
        auto ru = std::from_chars(s, end, u);
        if (ru.ec == std::errc() && ru.ptr == end) return set(u);
      }
      return fail(fmt::format("integer {} out of the 64-bit range", std::string_view(s, n)));
    }
    double d;
    auto r = std::from_chars(s, end, d);
    if (r.ec == std::errc() && r.ptr == end) return set(d);
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow to infinity or underflow to zero, as the peer reads it.
      if (copied) return set(strtod_c(s));
      return set(strtod_c(std::string(s, n).c_str()));
    }
    return fail(fmt::format("invalid number {}", std::string_view(s, n)));
  }
  bool StartObject() {
    if (stack_.size() >= kMaxDepth) return fail(fmt::format("nesting deeper than {} levels", kMaxDepth));
    Json& j = slot();
    j = Json::object();
    Frame f;
    f.obj = &static_cast<Members&>(j.get_ref<Json::object_t&>());
    stack_.push_back(std::move(f));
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
    stack_.pop_back();
    return true;
  }
  bool StartArray() {
    if (stack_.size() >= kMaxDepth) return fail(fmt::format("nesting deeper than {} levels", kMaxDepth));
    Json& j = slot();
    j = Json::array();
    Frame f;
    f.arr = &j.get_ref<Json::array_t&>();
    stack_.push_back(std::move(f));
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    stack_.pop_back();
    return true;
  }

 private:
  using Members = Json::object_t::Container;
  struct Frame {
    Json::array_t* arr = nullptr;
    Members* obj = nullptr;
    Json* pending = nullptr;  // where the value after the last name goes
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;
  };
  std::vector<Frame> stack_;

  // A repeated name keeps its first position and takes the new value.
  bool reuse(Frame& f, Json& existing) {
    existing = nullptr;
    f.pending = &existing;
    return true;
  }
  Json& slot() {
    if (stack_.empty()) return root;
    Frame& f = stack_.back();
    if (f.arr) return f.arr->emplace_back();
    return *f.pending;
  }
  template <class T>
  bool set(T v) {
    slot() = v;
    return true;
  }
  bool fail(std::string msg) {
    error = std::move(msg);
    return false;
  }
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

std::string encode(const Json& value) {
  std::string out;
  out.reserve(64);
  write_value(out, value);
  return out;
}

Json decode(std::string_view text) {
  if (size_t bad = utf8::invalid_at(text); bad != std::string_view::npos)
    throw DecodeError(fmt::format("invalid UTF-8 byte 0x{:02x} at offset {}", static_cast<unsigned char>(text[bad]), bad));
  Builder b;
  rapidjson::Reader reader;
  rapidjson::MemoryStream ms(text.data(), text.size());
  rapidjson::ParseResult r = reader.Parse<kFlags>(ms, b);
  if (r.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
    std::string fixed = raw_lone_high_surrogates(text);
    b = Builder();
    rapidjson::MemoryStream ms2(fixed.data(), fixed.size());
    r = reader.Parse<kFlags>(ms2, b);
    if (!r) parse_failed(r, b);
    if (ms2.Tell() != fixed.size()) throw DecodeError(fmt::format("extra data (at offset {})", ms2.Tell()));
    return std::move(b.root);
  }
  if (!r) parse_failed(r, b);
  // The parser takes a NUL byte for the end of the text; anything after it is still extra data.
  if (ms.Tell() != text.size()) throw DecodeError(fmt::format("extra data (at offset {})", ms.Tell()));
  return std::move(b.root);
}

}  // namespace corvane
