// The codec against Python's json module: what we write must be what Python writes for the
// same value, what we read must be what Python reads, and we refuse what Python refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <optional>
#include <nlohmann/json.hpp>
#include <random>

#include "common/codec.hpp"
#include "common/keyed_hash.hpp"
#include "common/pyvalue.hpp"
#include "common/utf8.hpp"
#include "oracle.hpp"

using corvane::decode;
using corvane::DecodeError;
using corvane::encode;
using corvane::Json;
using corvane_test::ask_python;
using corvane_test::hex_of;

namespace {

class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  unsigned code_point() {
    switch (pick(12)) {
      case 0: return unsigned(pick(0x20));                 // control characters
      case 1: return "\"\\/\x7f"[pick(4)];
      case 2: return 0x80 + unsigned(pick(0x780));          // two-byte forms
      case 3: {                                             // three-byte forms, no surrogates
        unsigned c = 0x800 + unsigned(pick(0xf800));
        return c >= 0xd800 && c <= 0xdfff ? c + 0x800 : c;
      }
      case 4: return 0x10000 + unsigned(pick(0x100000));    // above U+FFFF
      case 5: {
        static const unsigned special[] = {0x2028, 0x2029, 0xfeff, 0xfffe, 0xffff, 0x10ffff, 0x1f600, 0xe9, 0x80, 0x7ff, 0x800};
        return special[pick(11)];
      }
      default: return 0x20 + unsigned(pick(0x5f));        // printable ASCII
    }
  }

  std::string text(bool allow_lone_surrogates) {
    std::string s;
    int n = pick(4) == 0 ? pick(40) : pick(8);
    for (int i = 0; i < n; ++i) {
      if (allow_lone_surrogates && chance(0.01))
        corvane::utf8::append(s, 0xd800 + unsigned(pick(0x800)));  // stored form of a lone surrogate
      else
        corvane::utf8::append(s, code_point());
    }
    return s;
  }

  double real() {
    switch (pick(10)) {
      case 0: {  // any finite bit pattern: tiny, huge, subnormal
        double d;
        do {
          std::uint64_t bits = rng_();
          std::memcpy(&d, &bits, 8);
        } while (!std::isfinite(d));
        return d;
      }
      case 1: {
        static const double special[] = {0.0, -0.0, 1.0, -1.0, 1e16, 1e15, 9999999999999998.0, 1e-5, 0.0001,
                                         0.00001234, 123456789012.0, 1.5e300, 5e-324, 1.7976931348623157e308,
                                         2.2250738585072014e-308, 0.1, 0.2 + 0.1, 2.675, 1e22, 1e23, -1e-7,
                                         std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL};
        return special[pick(sizeof special / sizeof special[0])];
      }
      case 2: return double(std::int64_t(rng_()) >> pick(64));                   // integral floats
      case 3: return std::ldexp(double(rng_() >> 11), pick(200) - 100 - 53);     // mid range
      case 4: return double(pick(2000000) - 1000000) / std::pow(10.0, pick(12));  // few decimals
      default: return std::uniform_real_distribution<double>(-1e4, 1e4)(rng_);
    }
  }

  Json integer() {
    switch (pick(6)) {
      case 0: return std::numeric_limits<std::int64_t>::min() + pick(3);
      case 1: return std::numeric_limits<std::int64_t>::max() - pick(3);
      case 2: return std::numeric_limits<std::uint64_t>::max() - std::uint64_t(pick(3));
      case 3: return std::int64_t(rng_()) >> pick(64);
      default: return pick(2001) - 1000;
    }
  }

  Json value(int depth, bool lone = true) {
    int k = depth <= 0 ? pick(6) : pick(9);
    switch (k) {
      case 0: return nullptr;
      case 1: return chance(0.5);
      case 2: return integer();
      case 3:
      case 4: return real();
      case 5: return text(lone);
      case 6:
      case 7: {
        Json o = Json::object();
        int n = pick(7);
        for (int i = 0; i < n; ++i) o[chance(0.3) ? text(lone) : std::string(1, char('a' + pick(8)))] = value(depth - 1, lone);
        return o;
      }
      default: {
        Json a = Json::array();
        int n = pick(7);
        for (int i = 0; i < n; ++i) a.push_back(value(depth - 1, lone));
        return a;
      }
    }
  }

  // --- the same values written in the other forms a peer may send

  std::string ws() {
    static const char* forms[] = {"", "", "", " ", "\t", "\n", "\r\n", "  "};
    return forms[pick(8)];
  }

  std::string hex4(unsigned u) {
    const char* digits = chance(0.5) ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string s = "\\u";
    for (int k = 3; k >= 0; --k) s += digits[(u >> (4 * k)) & 15];
    return s;
  }

  std::string wild_string(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
      size_t start = i;
      unsigned cp = corvane::utf8::next_cp(s, i);
      bool surrogate = cp >= 0xd800 && cp <= 0xdfff;
      if (chance(0.005)) out += lone_surrogate_escapes();
      if (cp == '"' || cp == '\\') {
        out += chance(0.5) ? std::string("\\") + char(cp) : hex4(cp);
      } else if (cp < 0x20) {
        const char* shorts = cp == '\n' ? "\\n" : cp == '\r' ? "\\r" : cp == '\t' ? "\\t" : cp == '\b' ? "\\b" : cp == '\f' ? "\\f" : nullptr;
        out += shorts && chance(0.5) ? std::string(shorts) : hex4(cp);
      } else if (cp == '/') {
        out += chance(0.5) ? "\\/" : "/";
      } else if (surrogate || chance(0.3)) {
        if (cp >= 0x10000) {
          out += hex4(0xd800 + ((cp - 0x10000) >> 10));
          out += hex4(0xdc00 + ((cp - 0x10000) & 0x3ff));
        } else {
          out += hex4(cp);
        }
      } else {
        out.append(s.substr(start, i - start));
      }
    }
    return out + "\"";
  }

  std::string lone_surrogate_escapes() {
    static const char* forms[] = {"\\ud800", "\\udbff", "\\udc00", "\\udfff", "\\ud800\\u0041", "\\ud800\\ud800\\udc00",
                                  "\\udc00\\ud800", "\\ud83d", "\\ude00\\ud83d"};
    return forms[pick(9)];
  }

  std::string wild_number(const Json& v) {
    if (v.is_number_float()) {
      double d = v.get<double>();
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
      char buf[40];
      switch (pick(4)) {
        case 0: std::snprintf(buf, sizeof buf, "%.17g", d); break;
        case 1: std::snprintf(buf, sizeof buf, "%.17E", d); break;
        case 2: std::snprintf(buf, sizeof buf, "%.3e", d); break;
        default: return encode(v);
      }
      return buf;
    }
    if (v.is_number_integer() && v.get<std::int64_t>() == 0 && chance(0.3)) return "-0";
    return encode(v);
  }

  std::string wild(const Json& v) {
    std::string out = ws();
    if (v.is_object()) {
      out += "{";
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out += ",";
        first = false;
        out += ws() + wild_string(k) + ws() + ":" + wild(e);
        if (chance(0.15)) out += "," + wild_string(k) + ":" + wild(value(1, false));  // repeated member
      }
      if (!first && chance(0.2)) out += "," + wild_string(v.items().begin().key()) + ":" + wild(value(1, false));
      out += ws() + "}";
    } else if (v.is_array()) {
      out += "[";
      for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + wild(v[i]);
      out += ws() + "]";
    } else if (v.is_string()) {
      out += wild_string(v.get_ref<const std::string&>());
    } else if (v.is_number()) {
      out += wild_number(v);
    } else {
      out += encode(v);
    }
    return out + ws();
  }

 private:
  std::mt19937_64 rng_;
};

// What our side says about a line, in the oracle's terms.
std::string ours(std::string_view text) {
  try {
    return "OK " + encode(decode(text));
  } catch (const DecodeError&) {
    return "ERR";
  }
}

std::string verdict(const std::string& python) { return python.rfind("ERR", 0) == 0 ? "ERR" : python; }

}  // namespace

TEST(Codec, WritesWhatPythonWritesForGeneratedMessages) {
  Gen g(20240611);
  std::vector<std::string> written, hexes;
  for (int i = 0; i < 3000; ++i) {
    Json msg = {{"t", "probe"}, {"i", i}, {"v", g.value(4)}};
    std::string line = encode(msg);
    for (unsigned char c : line) ASSERT_TRUE(c >= 0x20 && c < 0x7f) << line;  // one line of ASCII
    EXPECT_EQ(encode(decode(line)), line);
    written.push_back(line);
    hexes.push_back(hex_of(line));
  }
  auto py = ask_python("json", hexes);
  for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(py[i], "OK " + written[i]) << "case " << i;
}

TEST(Codec, ReadsWhatPythonReadsInOtherSpellings) {
  Gen g(7);
  std::vector<std::string> texts, hexes;
  for (int i = 0; i < 3000; ++i) {
    texts.push_back(g.wild(g.value(3, true)));
    hexes.push_back(hex_of(texts.back()));
  }
  auto py = ask_python("json", hexes);
  size_t refused = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    refused += py[i].rfind("ERR", 0) == 0;
    ASSERT_EQ(ours(texts[i]), verdict(py[i])) << "case " << i << ": " << texts[i];
  }
  EXPECT_LT(refused, texts.size() / 50) << "the generator should mostly write valid JSON";
}

TEST(Codec, RefusesWhatPythonRefuses) {
  std::vector<std::string> bad;
  const char* utf8_faults[] = {"\xff", "\xfe", "\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xe0\x9f\xbf",
                               "\xed\xa0\x80", "\xed\xbf\xbf", "\xf0\x80\x80\x80", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",
                               "\xe2\x82", "\xf0\x9f\x98", "\xc3"};
  for (const char* f : utf8_faults) {
    bad.push_back(std::string("{\"t\":\"a") + f + "b\"}");
    bad.push_back(std::string("{\"t\":\"a\",\"") + f + "\":1}");
    bad.push_back(std::string("[1,\"x\"]") + f);
  }
  for (int c = 0; c < 0x20; ++c) {
    bad.push_back(std::string("{\"t\":\"a") + char(c) + "b\"}");
    bad.push_back(std::string("{\"") + char(c) + "\":0}");
  }
  const char* texts[] = {"{\"t\":\"xf\"} x", "{} {}", "[1]]", "1 2", "\"a\"\"b\"", "null,", "{}\n{}", "[] 0",
                         "-NaN", "Inf", "-Inf", "nan", "infinity", "NAN", "Infinityx", "NaNa", "01", "-01", "1.", ".5",
                         "1e", "1e+", "+1", "0x10", "--1", "1.e5", "{'a':1}", "[1,]", "{\"a\":1,}", "{\"a\"}", "{1:2}",
                         "[", "]", "", "   ", "\r\n", "\xef\xbb\xbf{}", "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"",
                         "\"\\U0041\"", "tru", "nul", "True", "None", "[1 2]", "{\"a\" 1}", "{\"a\":}", "\"abc",
                         "[\"a\",]", "\v{}", "{}\f", "\"\\\""};
  for (const char* t : texts) bad.push_back(t);
  using namespace std::literals;
  for (std::string_view nul : {"{}\0"sv, "{}\0{}"sv, "[1,\0 2]"sv, "\0"sv, "\"a\0b\""sv}) bad.emplace_back(nul);
  for (const char* n : {"-NaN", "Inf", "nan", "01", "1.", "+1", "- 1", "1e1.5"}) {
    bad.push_back(std::string("[") + n + "]");
    bad.push_back(std::string("{\"v\":") + n + "}");
  }
  // Random messages with one fault dropped into a string.
  Gen g(99);
  for (int i = 0; i < 400; ++i) {
    std::string s = g.wild_string(g.text(false));
    size_t at = 1 + size_t(g.pick(int(s.size()) - 1));
    while (at < s.size() - 1 && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) ++at;  // not mid-character
    std::string fault = i % 3 == 0 ? std::string(1, char(g.pick(0x20))) : utf8_faults[g.pick(16)];
    bad.push_back("{\"t\":\"x\",\"s\":" + s.substr(0, at) + fault + s.substr(at) + "}");
    bad.push_back(g.wild(g.value(2, false)) + (i % 2 ? "x" : "{}"));  // trailing text
  }
  std::vector<std::string> hexes;
  for (const auto& b : bad) hexes.push_back(hex_of(b));
  auto py = ask_python("json", hexes);
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + hex_of(bad[i]));
    EXPECT_EQ(verdict(py[i]), "ERR") << py[i];
    EXPECT_THROW(decode(bad[i]), DecodeError);
  }
}

TEST(Codec, WrittenForms) {
  struct Case {
    Json value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {1e16, "1e+16"},
      {-0.0, "-0.0"},
      {123456789012.0, "123456789012.0"},
      {1.5e300, "1.5e+300"},
      {9999999999999998.0, "9999999999999998.0"},
      {9007199254740991.0, "9007199254740991.0"},
      {-9007199254740992.0, "-9007199254740992.0"},
      {-250.0, "-250.0"},
      {1e15, "1000000000000000.0"},
      {0.0, "0.0"},
      {-3.5, "-3.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {-1.25e-7, "-1.25e-07"},
      {std::nan(""), "NaN"},
      {HUGE_VAL, "Infinity"},
      {-HUGE_VAL, "-Infinity"},
      {5, "5"},
      {-9223372036854775807LL - 1, "-9223372036854775808"},
      {18446744073709551615ULL, "18446744073709551615"},
      {Json::object({{"t", "xf"}, {"items", Json::array()}}), "{\"t\":\"xf\",\"items\":[]}"},
      {Json::object({{"z", 1}, {"a", 2}}), "{\"z\":1,\"a\":2}"},  // as built, not sorted
      {std::string("\xc3\xa9\n"), "\"\\u00e9\\n\""},
      {std::string("\xf0\x9f\x98\x80"), "\"\\ud83d\\ude00\""},
      {std::string("\x7f/\"\\\b\f\r\t\x01"), "\"\\u007f/\\\"\\\\\\b\\f\\r\\t\\u0001\""},
      {std::string("\xed\xb3\xbf"), "\"\\udcff\""},  // a lone surrogate read earlier goes back out as it came
      {std::string("a\xff"), "\"a\\udcff\""},        // an undecodable byte, as the peer's file-name decoding shows it
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.value), c.text);
  EXPECT_EQ(encode(Json::object({{"t", "xf"}, {"items", Json::array()}})).size(), 21u);
  EXPECT_THROW(encode(Json::binary({1, 2})), corvane::Error);
}

TEST(Codec, ReadingRules) {
  // A repeated member keeps its first position and its last value.
  EXPECT_EQ(encode(decode("{\"a\":1,\"b\":2,\"a\":{\"x\":[3]}}")), "{\"a\":{\"x\":[3]},\"b\":2}");
  // Also in objects large enough to index their names, and with every name in one bucket of that
  // index (what names chosen against a known key would make of them).
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k3\":\"last\",\"k39\":null}";
  for (const bool one_bucket : {false, true}) {
    SCOPED_TRACE(one_bucket ? "one bucket" : "the process's key");
    std::optional<corvane::HashSeam> seam;
    if (one_bucket) seam.emplace(corvane::HashSeam::one_bucket);
    Json b = decode(big);
    EXPECT_EQ(b.size(), 40u);
    EXPECT_EQ(b.begin().key(), "k0");
    EXPECT_EQ(b.items().begin().key(), "k0");
    EXPECT_EQ(std::next(b.begin(), 3).value(), "last");
    EXPECT_EQ(std::next(b.begin(), 38).value(), 38);
    EXPECT_TRUE(b["k39"].is_null());
  }
  // Whitespace around the value, CR LF line ends.
  EXPECT_EQ(decode(" \t{\"t\":\"x\"}\r\n")["t"], "x");
  // Integers stay integers, "-0" is the integer 0, floats stay floats.
  EXPECT_TRUE(decode("-0").is_number_integer());
  EXPECT_TRUE(decode("1E2").is_number_float());
  EXPECT_TRUE(std::signbit(decode("-0.0").get<double>()));
  EXPECT_TRUE(decode("18446744073709551615").is_number_unsigned());
  EXPECT_EQ(decode("1e-400").get<double>(), 0.0);  // underflows like the peer's reading
  // Long arrays, outermost and nested, keep every element in order.
  std::string run;
  for (int i = 0; i < 5000; ++i) run += (i ? "," : "") + std::to_string(i * 7 % 1000) + (i % 3 ? ".5" : "");
  for (std::string t : {"[" + run + "]", "[[" + run + "],[" + run + "],{\"a\":[" + run + "]},[[]]]",
                        "{\"h\":[" + run + "],\"g\":[1,[" + run + "]]}"})
    EXPECT_EQ(encode(decode(t)), t);
  // Embedded NUL inside a string through an escape.
  EXPECT_EQ(decode("\"a\\u0000b\"").get<std::string>(), std::string("a\0b", 3));
}

TEST(Codec, OwnLimitsAreCleanRefusals) {
  // Integers beyond 64 bits: the peer would keep a big integer; we refuse the line.
  EXPECT_THROW(decode("{\"n\":18446744073709551616}"), DecodeError);
  EXPECT_THROW(decode("-9223372036854775809"), DecodeError);
  EXPECT_THROW(decode("123456789012345678901234567890123456789012345678901234567890"), DecodeError);
  // A number literal beyond the double range.
  EXPECT_THROW(decode("1e400"), DecodeError);
  // Nesting: 512 levels are read, deeper is refused without touching the stack.
  EXPECT_NO_THROW(decode(std::string(512, '[') + std::string(512, ']')));
  EXPECT_THROW(decode(std::string(513, '[') + std::string(513, ']')), DecodeError);
  EXPECT_THROW(decode(std::string(1000000, '[')), DecodeError);
  std::string objs;
  for (int i = 0; i < 100000; ++i) objs += "{\"a\":";
  EXPECT_THROW(decode(objs), DecodeError);
  try {
    decode("{\"a\":1} x");
    FAIL();
  } catch (const DecodeError& e) {
    EXPECT_NE(std::string(e.what()).find("offset"), std::string::npos) << e.what();
  }
}

TEST(Codec, ManyMembersStayLinear) {
  // A hostile line with many distinct names must not cost quadratic time.
  std::string t = "{";
  for (int i = 0; i < 100000; ++i) t += "\"m" + std::to_string(i) + "\":0,";
  t += "\"m0\":1}";
  Json v = decode(t);
  EXPECT_EQ(v.size(), 100000u);
  EXPECT_EQ(v.begin().value(), 1);
}

// A large text takes the writer's block with it and gives it back once sent: the next large text,
// encoded or built piece by piece, reuses that block and comes out whole, and small ones in
// between are unaffected.
TEST(Codec, LargeTextsReuseTheBlockGivenBack) {
  auto big = [](int salt) {
    corvane::Json a = corvane::Json::array();
    for (int i = 0; i < 200000; ++i) a.push_back("item " + std::to_string(i * 3 + salt));
    return a;
  };
  const corvane::Json first = big(1), second = big(2);
  std::string a = encode(first);
  ASSERT_EQ(a, first.dump());
  ASSERT_GT(a.capacity(), a.size());  // room for the connection's line feed
  const char* block = a.data();
  corvane::give_back(std::move(a));
  EXPECT_EQ(encode(corvane::Json::array({1, "two"})), "[1,\"two\"]");
  std::string b = encode(second);
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(b, second.dump());
  corvane::give_back(std::move(b));
  std::string room = corvane::take_room(1u << 20);
  EXPECT_EQ(room.data(), block);
  EXPECT_TRUE(room.empty());
  corvane::encode_to(room, first);  // the writer meanwhile works in a block of its own
  EXPECT_EQ(room, first.dump());
}

// Releasing hands a large array's room to the next decode on the thread: values decoded after it,
// large and small, nested or flat, must come out whole and unchanged.
TEST(Codec, ValuesDecodedAfterAReleaseAreWhole) {
  auto numbers = [](int n, int salt) {
    std::string t = "{\"h\":[";
    for (int i = 0; i < n; ++i) t += (i ? "," : "") + std::to_string(i * 7 + salt);
    return t + "],\"t\":\"x\"}";
  };
  corvane::Json big = corvane::decode(numbers(200000, 1));
  corvane::Json nested = corvane::decode("[[1,[2,{\"a\":[3,4]}]],{\"b\":{\"c\":[5]}}]");
  corvane::release(std::move(nested));
  corvane::release(std::move(big));
  corvane::Json plain = "text";  // not a container, and a value already moved from
  corvane::release(std::move(plain));
  corvane::release(std::move(plain));
  EXPECT_TRUE(plain.is_null());
  EXPECT_TRUE(big.is_null());
  for (int round = 0; round < 3; ++round) {
    corvane::Json again = corvane::decode(numbers(150000 + round, round));
    ASSERT_EQ(again["h"].size(), std::size_t(150000 + round));
    EXPECT_EQ(again["h"][0], round);
    EXPECT_EQ(again["h"][149999], 149999 * 7 + round);
    EXPECT_EQ(again["t"], "x");
    EXPECT_EQ(corvane::decode("[1,[2,3]]"), corvane::Json::parse("[1,[2,3]]"));
    corvane::release(std::move(again));
  }
}

// A value's footprint counts every value once, with the characters of its texts and keys, at any
// depth (a held queue is bounded by it).
TEST(Codec, FootprintCountsEveryValueAndText) {
  constexpr std::size_t V = sizeof(corvane::Json), K = sizeof(std::string);
  struct Case {
    const char* what;
    corvane::Json value;
    std::size_t want;
  };
  const Case cases[] = {
      {"a number", 1.5, V},
      {"a text", "abcdef", V + 6},
      {"an empty list", corvane::Json::array(), V},
      {"a list", corvane::Json::array({1, "ab", corvane::Json::array({2})}), 5 * V + 2},
      {"an object", corvane::Json{{"key", "v"}, {"n", {{"m", nullptr}}}}, 4 * V + 3 * K + 3 + 1 + 1 + 1},
  };
  for (const auto& c : cases) EXPECT_EQ(corvane::footprint(c.value), c.want) << c.what;

  corvane::Json deep = corvane::Json::array();
  for (int i = 0; i < 100000; ++i) deep = corvane::Json::array({std::move(deep)});
  EXPECT_EQ(corvane::footprint(deep), 100001 * V);
  corvane::release(std::move(deep));
}

namespace {
std::string joined(int n, const std::function<std::string(int)>& elem) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + elem(i);
  return out;
}
}  // namespace

// A long line decoded a share at a time gives, byte for byte, what one decode gives: members in
// their order, a repeated member in its first place with its last value, whether the repeat falls
// in the same run, in another run, or is itself a long container. No call works past its share by
// more than one run of small elements.
TEST(Codec, LongLinesDecodeAShareAtATimeToWhatOneDecodeGives) {
  const std::string numbers = "[" + joined(400000, [](int i) { return std::to_string(1000000 + i); }) + "]";
  const std::string objects = "[" + joined(30000, [](int i) { return "{\"i\":" + std::to_string(i) + ",\"x\":0.5}"; }) + "]";
  const std::string keys = joined(20000, [](int i) { return "\"k" + std::to_string(i) + "\":" + std::to_string(i); });
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"numbers", numbers},
      {"small objects, then more members and a repeated one",
       "{\"t\":\"bulk\",\"v\":" + objects + ",\"after\":[1,2],\"t\":\"again\"}"},
      {"a long member repeated by a long one", "{\"a\":" + numbers + ",\"b\":1,\"a\":" + objects + "}"},
      {"a long member repeated by a short one", "{\"a\":" + objects + ",\"a\":{\"short\":true}}"},
      {"many members, one repeated runs later", "{" + keys + ",\"k5\":\"last\",\"z\":null}"},
      {"a lone surrogate in a run of members", "{" + keys + ",\"lone\\ud800\":\"\\ud800!\",\"k7\":0}"},
      {"a long run of whitespace around", std::string(300000, ' ') + objects + std::string(300000, '\n')},
      {"long containers nested, spaced and ended by CR LF",
       " [ [ " + numbers.substr(1, numbers.size() - 2) + " ] ,\t{ \"o\" : " + objects + " } , 7 ]\r\n"},
  };
  constexpr std::size_t kShare = 8192, kRunAtMost = 80u << 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    corvane::Decoding d{std::string(c.text)};
    std::size_t calls = 1, before = 0;
    for (bool done = false; !done; ++calls) {
      done = d.advance(kShare);
      ASSERT_LE(d.work() - before, kShare + kRunAtMost);
      before = d.work();
    }
    EXPECT_GE(calls, c.text.size() / (kShare + kRunAtMost));
    const Json got = d.take();
    EXPECT_EQ(encode(got), encode(decode(c.text)));
  }
  corvane::Decoding blank{std::string(500000, ' ')};
  while (!blank.advance(kShare)) {
  }
  EXPECT_TRUE(blank.blank());
  EXPECT_THROW(blank.take(), DecodeError);

  Json repeated = decode(cases[1].text);
  EXPECT_EQ(repeated.begin().key(), "t");
  EXPECT_EQ(repeated["t"], "again");
  corvane::Decoding many{std::string(cases[4].text)};
  while (!many.advance(kShare)) {
  }
  Json m = many.take();
  EXPECT_EQ(m["k5"], "last");
  EXPECT_EQ(std::next(m.begin(), 5).key(), "k5");
  EXPECT_EQ(m.size(), 20001u);
}

// A long text is decoded a share at a time, chunk by chunk, into the same bytes one decode gives,
// wherever the chunks fall among escapes, surrogate pairs and characters of several bytes; and what
// one decode refuses, it refuses.
TEST(Codec, LongTextsDecodeAShareAtATimeToWhatOneDecodeGives) {
  auto repeated = [](const std::string& unit, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
  };
  // Escapes of every kind, a pair, lone halves, a high one before a pair, raw characters of two,
  // three and four bytes; over the chunks their ends fall at every position of it.
  const std::string mixed = R"(a\u00e9\ud83d\ude00\"\\\n\/\ud800x\udc00\ud800\ud83d\ude01)"
                            "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  const std::string plain(300000, 'y');
  // Work past its share a call may do: a few bytes to end a chunk on a whole character, or one run
  // of small elements where the line has a long list.
  constexpr std::size_t kChunkEnd = 64, kRunAtMost = 80u << 10;
  struct Case {
    const char* what;
    std::string text;
    std::size_t over = kChunkEnd;
  };
  const Case cases[] = {
      {"a member of plain bytes", "{\"t\":\"synced\",\"x\":\"" + plain + "\"}"},
      {"a member of escapes and wide characters", "{\"t\":\"synced\",\"x\":\"" + repeated(mixed, 200000) + "\"}"},
      {"texts among other elements, nested, a name repeated",
       "[1,\"" + repeated(mixed, 70000) + "\",{\"a\":\"" + plain + "\",\"b\":[true],\"a\":\"" + repeated("\\u0041", 90000) + "\"},\"z\"]"},
      {"a line that is one text, spaced", "  \"" + repeated(mixed, 100000) + "\"\r\n"},
      {"long member names before a short value, a long text and a long list, one repeated",
       "{\"" + repeated(mixed, 200000) + "\":1,\"b\":2,\"" + plain + "\" : \"" + repeated("\\u0041b", 80000) + "\",\"" +
           repeated("n\\u00e9", 70000) + "\":[" + repeated("12345,", 20000) + "0],\"" + repeated(mixed, 100000) + "\":null}",
       kRunAtMost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json want = decode(c.text);
    for (std::size_t share : {std::size_t(4096), std::size_t(4099), std::size_t(5000), std::size_t(8191)}) {
      corvane::Decoding d{std::string(c.text)};
      std::size_t calls = 0, before = 0;
      for (bool done = false; !done; ++calls) {
        done = d.advance(share);
        ASSERT_LE(d.work() - before, share + c.over) << "call " << calls;
        before = d.work();
      }
      EXPECT_GE(calls, c.text.size() / share);
      EXPECT_TRUE(d.take() == want) << "share " << share;
    }
  }

  // Faults anywhere in a long text: what one decode refuses, a decoding over many calls refuses.
  const std::string prefix = "{\"t\":\"synced\",\"x\":\"", long_head = prefix + repeated(mixed, 150000);
  const std::size_t mid = prefix.size() + 1000 * mixed.size();  // between two units, far from both ends
  const char* faults[] = {"\xff", "\xed\xa0\x80", "\xc3", "\xe2\x82", "\x01", "\\x", "\\u12g4", "\\", "\"x"};
  std::vector<std::string> bad = {"\"" + plain, "\"" + plain + "\\\"", "[\"" + plain + "\\\"]"};  // never closed
  for (const char* f : faults)
    for (const std::string& text : {long_head + f + "ab\"}", long_head.substr(0, mid) + f + long_head.substr(mid) + "\"}",
                                    long_head + f})
      bad.push_back(text);
  for (const std::string& text : bad) {
    SCOPED_TRACE(hex_of(text.substr(0, 40)) + "..." + hex_of(text.substr(text.size() - 40)));
    EXPECT_THROW(decode(text), DecodeError);
    corvane::Decoding d{std::string(text)};
    while (!d.advance(4096)) {
    }
    EXPECT_THROW(d.take(), DecodeError);
  }
  while (corvane::disposing()) corvane::dispose_some(1u << 20, 1e9);  // what the failed ones had built
}

// Disposed values are freed a bounded number of nodes at a time, oldest first; scalars at once.
TEST(Codec, DisposedValuesAreFreedAFewNodesAtATime) {
  ASSERT_FALSE(corvane::disposing());
  corvane::dispose(Json("a text"));
  corvane::dispose(Json::array());
  EXPECT_FALSE(corvane::disposing());

  Json nested = decode("{\"v\":[" + joined(3000, [](int i) { return "[" + std::to_string(i) + ",\"t\",{\"a\":[1,2]}]"; }) + "],\"w\":[[[]]]}");
  corvane::dispose(std::move(nested));
  corvane::dispose(decode("[" + joined(20000, [](int i) { return std::to_string(i); }) + "]"));
  corvane::dispose(Json(Json::array_t(600000, Json(1.5))));  // room large enough to be given back as it empties
  // Long texts, alone and as a member, go a page per node.
  corvane::dispose(Json(std::string(std::size_t(12) << 20, 'x')));
  corvane::dispose(Json{{"t", "synced"}, {"x", std::string(std::size_t(9) << 20, 'y')}});
  EXPECT_TRUE(corvane::disposing());
  EXPECT_TRUE(nested.is_null());
  std::size_t total = 0, calls = 0;
  while (corvane::disposing()) {
    const std::size_t n = corvane::dispose_some(10000, 1e9);
    ASSERT_LE(n, 10000u);
    ASSERT_GT(n, 0u);
    total += n;
    ++calls;
  }
  EXPECT_GE(total, 3000u * 6 + 20000 + 600000 + (21u << 20) / 4096);  // every element, member, container, page
  EXPECT_GE(calls, total / 10000);
  EXPECT_EQ(corvane::dispose_some(10000, 1e9), 0u);
}

// A number longer than a slice is read a share at a time, however the shares fall on its sign, point,
// exponent and digits, to what one decode gives: a float comes out as the double Python reads (the
// digits past the first hundreds decide only a rounding that is exactly half way); an integer that
// long is refused as Python refuses it, and so is every malformed one; a number beyond the double
// range is refused by our own limit where Python reads an infinity. A refusal quotes the number by
// its head only.
TEST(Codec, LongNumbersDecodeAShareAtATimeAsOneDecodeDoes) {
  const std::string z(100000, '0'), ones(100000, '1');  // each longer than a slice and a run
  struct Case {
    std::string text;
    bool own_limit = false;  // refused, where Python reads it
  };
  const Case cases[] = {
      {"{\"t\":\"synced\",\"x\":-0." + z + "1e5}"},  // underflows to -0.0
      {"[1,9007199254740993." + z + "1,2]"},         // a hair over half way: rounds up
      {"[9007199254740993." + z + "]"},              // exactly half way: to even
      {"{\"x\":0." + std::string(100000, '3') + ",\"y\":[1]}"},
      {"  -0." + z + "123e+100005\r\n"},
      {"[0.0" + z + "12345e+" + z + "100005]"},
      {"[0." + z + "e100308,-0." + z + "e100307,0." + z + "1e100309]"},  // at the edge of the range check
      {"[0." + z + "e100309]", true},
      {"{\"a\":1.5e" + z + "3}"},
      {"[1e-" + std::string(100000, '9') + "]"},
      {"[1.5e+" + std::string(100000, '9') + "]", true},
      {"[0." + z + "1e100310]", true},
      {ones + "E-99990", true},
      {"[" + ones + ".0]", true},
      // refused alike: integers, and malformed numbers
      {"{\"t\":\"synced\",\"x\":" + ones + "}"},
      {"[1,-" + ones + ",2]"},
      {ones + "1 "},
      {"[" + ones + ".]"}, {"[" + ones + "e]"}, {"[" + ones + "e+]"}, {"[1." + ones + "e-]"}, {"[" + ones + "x]"},
      {"[" + ones + " 2]"}, {"[0" + ones + "]"}, {"-0" + z}, {"[-" + z + "]"}, {"[1." + ones + "-1]"},
      {"[1.5" + ones + ".5]"}, {"[1." + ones + "e5e5]"}, {"[-." + ones + "]"}, {"[N" + ones + "]"},
      {"[Infinity" + ones + "]"},
  };
  std::vector<std::string> hexes;
  for (const Case& c : cases) hexes.push_back(hex_of(c.text));
  const auto py = ask_python("json", hexes);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& t = cases[i].text;
    SCOPED_TRACE("case " + std::to_string(i) + ": " + t.substr(0, 30) + "..." + t.substr(t.size() - 30));
    const std::string want = ours(t);
    if (cases[i].own_limit) {
      EXPECT_EQ(want, "ERR");
      EXPECT_NE(verdict(py[i]), "ERR");
    } else {
      EXPECT_EQ(want, verdict(py[i]));
    }
    for (std::size_t share : {std::size_t(1), std::size_t(4099), std::size_t(8191)}) {
      corvane::Decoding d{std::string(t)};
      std::size_t before = 0;
      for (bool done = false; !done;) {
        done = d.advance(share);
        ASSERT_LE(d.work() - before, share + (80u << 10));
        before = d.work();
      }
      try {
        EXPECT_EQ("OK " + encode(d.take()), want) << "share " << share;
      } catch (const DecodeError& e) {
        EXPECT_EQ("ERR", want) << "share " << share << ": " << e.what();
        EXPECT_LT(std::strlen(e.what()), 200u) << e.what();
      }
    }
  }
}
