// The value helpers against the peer's own float(), int(), round(), % and ==.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "common/codec.hpp"
#include "common/error.hpp"
#include "common/pyfloat.hpp"
#include "common/pyformat.hpp"
#include "common/pyvalue.hpp"
#include "oracle.hpp"

using namespace corvane;
using corvane_test::ask_python;
using corvane_test::hex_of;

namespace {
// %a prints the exact binary value, so the double reaches the Python side with no decimal rounding
// in between.
std::string hexfloat(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%a", v);
  return b;
}
}  // namespace

// Ties go to the even digit on the stored binary value: 2.5 gives 2.0 and 1.5 gives 2.0, while
// 2.675 is stored a little below the tie and gives 2.67.
TEST(RoundTo, EdgeCases) {
  struct Case {
    double v;
    int n;
    double want;
  };
  const Case cases[] = {
      {1.23456, 3, 1.235}, {-0.0001, 3, 0.0},  {-0.0, 6, 0.0},     {5, 3, 5.0},         {0.0625, 3, 0.062},
      {0.1875, 3, 0.188},  {2.675, 2, 2.67},   {0.5, 0, 0.0},      {1.5, 0, 2.0},       {2.5, 0, 2.0},
      {-2.5, 0, -2.0},     {-0.4, 0, 0.0},     {1e300, 3, 1e300},  {123.456, 25, 123.456},
      {0.285, 2, 0.28},    {1.0000005, 6, 1.000001},  {-1.0000015, 6, -1.000001}, {4503599627370497.0, 2, 4503599627370497.0}, {5e-324, 3, 0.0},
  };
  for (const auto& c : cases) {
    double got = round_to(c.v, c.n);
    // float_repr separates -0.0 from 0.0 and shows every digit, which == on doubles would not.
    EXPECT_EQ(float_repr(got), float_repr(c.want)) << "round_to(" << float_repr(c.v) << ", " << c.n << ")";
    // A zero result must never carry a minus sign; for example, -0.0001 at 3 digits must give 0.0.
    EXPECT_FALSE(std::signbit(got) && got == 0);
  }
  EXPECT_TRUE(std::isnan(round_to(std::nan(""), 3)));
  EXPECT_EQ(round_to(-HUGE_VAL, 3), -HUGE_VAL);
  // A negative digit count is refused with Error, not treated as rounding to tens.
  EXPECT_THROW(round_to(1.0, -1), Error);
}

// The 6000 cases rotate through six kinds chosen by i % 6, and are all sent to Python in one
// batch.
TEST(RoundTo, AgreesWithPythonRound) {
  std::mt19937_64 rng(5);
  std::vector<std::pair<double, int>> cases;
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int i = 0; i < 6000; ++i) {
    int n = int(rng() % 9);
    double v;
    switch (i % 6) {
      case 0: v = uni(-1e5, 1e5); break;
      case 1: v = uni(-2, 2); break;
      case 2: {  // the decimals just around a halfway point
        // half is (k + 0.5) / 10^n for k in [-1000000, 999999]; for example, k = 12 and n = 2 give
        // 0.125. Then nextafter moves one step either way, except that a third of the time the
        // double nearest the tie is kept.
        double half = (double(std::int64_t(rng() % 2000000) - 1000000) + 0.5) / std::pow(10.0, n);
        v = std::nextafter(half, (rng() & 1) ? HUGE_VAL : -HUGE_VAL);
        if (rng() % 3 == 0) v = half;
        break;
      }
      // An integer in [-2048, 2047] scaled by a power of two from 2^0 down to 2^-11 is exactly
      // representable, so many of these values sit on true ties.
      case 3: v = std::ldexp(double(std::int64_t(rng() % 4096) - 2048), -int(rng() % 12)); break;  // exact ties
      case 4: {
        std::uint64_t bits = rng();
        // Random bit patterns reach subnormals and huge exponents; NaN and infinity are replaced
        // by 1.0, and infinities are checked separately above.
        std::memcpy(&v, &bits, 8);
        if (!std::isfinite(v)) v = 1.0;
        break;
      }
      default: v = uni(-1e-3, 1e-3); n = 3 + int(rng() % 12); break;
    }
    // Every 97th case asks for 17 to 26 digits, more than a double holds.
    cases.emplace_back(v, i % 97 == 0 ? 17 + int(rng() % 10) : n);
  }
  std::vector<std::string> lines;
  for (auto& [v, n] : cases) lines.push_back(hexfloat(v) + " " + std::to_string(n));
  auto py = ask_python("round", lines);
  for (size_t i = 0; i < cases.size(); ++i)
    ASSERT_EQ(float_repr(round_to(cases[i].first, cases[i].second)), py[i]) << lines[i];
}

TEST(Conversions, FloatAndIntOfTextsAgreeWithPython) {
  // The texts probe underscores between digits, surrounding whitespace, multi-byte UTF-8 around
  // digits, out-of-range exponents and values at the edges of 64-bit integers.
  const char* texts[] = {"1.5", " 2 ", "\t-3.25e2\n", "+.5", "5.", "1_000.5", "1__0", "_1", "1_", "1e1_0", "1e_5",
                         "nan", "-NaN", "inf", "-Infinity", "INFINITY", "infinit", "", "  ", "abc", "0x10", "1e400",
                         "-1e-400", "1,5", "1.5.5", "--1", "12", "-0", " +7 ", "007", "9223372036854775807",
                         "-9223372036854775808", "1.0", "\xc2\xa0" "3\xe2\x80\x83", "\x0b" "4", "4\x1f", "\xe2\x80\x8b" "4", "3 4", "\xc3\xa9"};
  std::vector<std::string> lines;
  // Sending the texts as hex keeps empty texts, tabs, newlines and multi-byte text on one line
  // each.
  for (const char* t : texts) lines.push_back(hex_of(t));
  auto as_float = ask_python("float", lines);
  auto as_int = ask_python("int", lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    // Each text is passed as a JSON string value, which is how the conversions receive text.
    Json j = std::string(texts[i]);
    try {
      // Each side must give either the same value or the same error message as Python, after the
      // "OK " or "ERR " prefix.
      EXPECT_EQ("OK " + float_repr(to_float(j)), as_float[i]);
    } catch (const Error& e) {
      EXPECT_EQ(std::string("ERR ") + e.what(), as_float[i]);
    }
    try {
      EXPECT_EQ("OK " + std::to_string(to_int(j)), as_int[i]);
    } catch (const Error& e) {
      EXPECT_EQ(std::string("ERR ") + e.what(), as_int[i]);
    }
  }
}

TEST(Conversions, OfOtherValues) {
  EXPECT_EQ(to_float(Json(true)), 1.0);
  EXPECT_EQ(to_float(Json(-7)), -7.0);
  // Conversion to int truncates toward zero: -3.9 gives -3 and 3.9 gives 3.
  EXPECT_EQ(to_int(Json(-3.9)), -3);
  EXPECT_EQ(to_int(Json(3.9)), 3);
  EXPECT_EQ(to_int(Json(false)), 0);
  EXPECT_EQ(to_int(Json(std::uint64_t(42))), 42);
  auto err = [](auto f) {
    try {
      f();
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Error messages quote Python's type names (NoneType, list, dict) word for word.
  EXPECT_EQ(err([] { to_float(Json()); }), "float() argument must be a string or a real number, not 'NoneType'");
  EXPECT_EQ(err([] { to_float(Json::array()); }), "float() argument must be a string or a real number, not 'list'");
  EXPECT_EQ(err([] { to_int(Json::object()); }),
            "int() argument must be a string, a bytes-like object or a real number, not 'dict'");
  EXPECT_EQ(err([] { to_int(Json(std::nan(""))); }), "cannot convert float NaN to integer");
  EXPECT_EQ(err([] { to_int(Json(-HUGE_VAL)); }), "cannot convert float infinity to integer");
  EXPECT_THROW(to_int(Json(1e19)), Error);  // beyond long long: refused, never wrapped
  // 2^63 as an unsigned value is one more than the largest long long, so it is refused.
  EXPECT_THROW(to_int(Json(std::uint64_t(1) << 63)), Error);
}

TEST(Truthiness, FollowsPython) {
  const std::pair<Json, bool> cases[] = {
      {Json(), false},          {false, false},        {true, true},          {0, false},
      {-1, true},               {0.0, false},          {-0.0, false},         {std::nan(""), true},
      {std::uint64_t(0), false}, {"", false},          {"0", true},           {" ", true},
      {Json::array(), false},   {Json::array({0}), true}, {Json::object(), false}, {Json::object({{"a", nullptr}}), true},
  };
  // NaN counts as true and -0.0 as false; text and containers are true exactly when they are
  // non-empty.
  for (const auto& [v, want] : cases) EXPECT_EQ(truthy(v), want) << v.dump();
}

TEST(DeepEqual, RecordsCompareLikePythonDicts) {
  auto d = [](const char* t) { return decode(t); };
  struct Case {
    const char *a, *b;
    bool eq;
  };
  // The 18446744073709551615 versus 1.8446744073709552e19 pair must be unequal because that double
  // is exactly 2^64, one more than the integer.
  const Case cases[] = {
      {"{\"a\":1,\"b\":[1,2]}", "{\"b\":[1,2],\"a\":1}", true},   // member order does not matter
      {"[1,2]", "[2,1]", false},                                  // element order does
      {"{\"x\":1}", "{\"x\":1.0}", true},                         // 1 == 1.0
      {"{\"x\":true}", "{\"x\":1}", true},                        // True == 1
      {"{\"x\":false}", "{\"x\":0.0}", true},
      {"{\"x\":1}", "{\"x\":\"1\"}", false},
      {"{\"x\":null}", "{}", false},
      {"{\"x\":null}", "{\"y\":null}", false},
      {"{\"a\":{\"b\":[1,{\"c\":2,\"d\":3}]}}", "{\"a\":{\"b\":[1,{\"d\":3,\"c\":2.0}]}}", true},
      {"[NaN]", "[NaN]", false},                                  // NaN equals nothing
      {"9007199254740993", "9007199254740992.0", false},           // exact, not through double
      {"18446744073709551615", "18446744073709551615", true},
      {"18446744073709551615", "-1", false},
      {"18446744073709551615", "1.8446744073709552e19", false},
      {"-0.0", "0", true},
      {"\"a\"", "\"a\"", true},
      {"[]", "{}", false},
  };
  // Each pair is checked in both orders, so deep_equal must be symmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(deep_equal(d(c.a), d(c.b)), c.eq) << c.a << " vs " << c.b;
    EXPECT_EQ(deep_equal(d(c.b), d(c.a)), c.eq) << c.b << " vs " << c.a;
  }
}

TEST(Repr, TextsAndContainers) {
  EXPECT_EQ(py_repr(decode("{\"a\":[1,2.5,null,true,\"x\"]}")), "{'a': [1, 2.5, None, True, 'x']}");
  // With a single quote but no double quote, repr_str uses double quotes; with both, it uses
  // single quotes and escapes the single quote.
  EXPECT_EQ(repr_str("a'b"), "\"a'b\"");
  EXPECT_EQ(repr_str("a'b\"c"), "'a\\'b\"c'");
  EXPECT_EQ(repr_str("\t\x7f\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80"), "'\\t\\x7f\xc3\xa9\\u2028\xf0\x9f\x98\x80'");
  EXPECT_EQ(py_str(Json("x")), "x");
  EXPECT_EQ(py_str(Json(1e16)), "1e+16");
}

// The cases cover flags, widths taken from * arguments, a literal %%, and failures from argument
// count, argument type or an unknown or truncated conversion.
TEST(Fill, AgreesWithPythonPercent) {
  // Each case: [format, [args...]].
  const char* cases[] = {
      R"(["Ostrel: move %s", ["Chair"]])",
      R"(["Ostrel: delete %d", [3]])",
      R"(["%d:%08x", [12, 3735928559]])",
      R"(["%d:%d:%08x", [2, 0, 0]])",
      R"(["Blender connected from %s:%d", ["127.0.0.1", 53211]])",
      R"(["%5s|%-5s|%.2s|%05d|%+d|% d|%x|%#x|%X|%#o", ["ab", "ab", "abc", -42, 5, 5, -255, 255, 255, 8]])",
      R"(["%.3f|%.2f|%.1f|%f|%e|%g|%G|%.0f|%#.0f|%10.3e|%-8.2f|", [2.0005, -0.004, -0.04, 1.5, 12345.678, 1e-05, 1e20, 2.5, 2.5, -0.00012, 3.14159]])",
      R"(["%05f|%5.1f|%-6f|%F|%+f", [Infinity, NaN, -Infinity, Infinity, Infinity]])",
      R"(["%d|%d|%i|%d|%s|%s|%r|%s", [3.9, -3.9, true, false, 1.0, null, "q", [1, "a", {"k": 0.5}]]])",
      R"(["%s %s", [1e16, 0.0001]])",
      R"(["%c%c", [65, "\u00e9"]])",
      R"(["100%% of %s", ["x"]])",
      R"(["%*d|%-*d|%.*f", [5, 42, 4, 7, 2, 3.14159]])",
      R"(["%6s|%-4s|%.1s", ["\u00e9\u00e9", "\u00e9", "\u00e9x"]])",
      R"(["%x", [1.5]])",
      R"(["%d", ["x"]])",
      R"(["%f", ["x"]])",
      R"(["%s %s", [1]])",
      R"(["%s", [1, 2]])",
      R"(["%d", [NaN]])",
      R"(["%z", [1]])",
      R"(["%", []])",
      R"(["abc", []])",
      R"(["%08.3f|%+08d|%-08d|% 06.1f", [-3.14159, 42, 42, 2.25]])",
  };
  // Each case line goes to Python as it is; the script parses the same JSON array.
  std::vector<std::string> lines(std::begin(cases), std::end(cases));
  auto py = ask_python("fill", lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    Json c = decode(lines[i]);
    std::string got;
    try {
      // The result is JSON-encoded after "OK ", so both sides are compared byte for byte,
      // including any non-ASCII output.
      got = "OK " + encode(Json(fill_json(c[0].get<std::string>(), c[1])));
    } catch (const Error& e) {
      got = std::string("ERR ") + e.what();
    }
    EXPECT_EQ(got, py[i]) << lines[i];
  }
}

// fill takes C++ values of mixed types in braces: std::string, unsigned, size_t, bool, const char*
// and Json.
TEST(Fill, TypedArguments) {
  std::string label = "Cube";
  EXPECT_EQ(fill("Ostrel: move %s", {label}), "Ostrel: move Cube");
  EXPECT_EQ(fill("%d:%08x", {7, 0xdeadbeefu}), "7:deadbeef");
  // A double that is a whole number still prints as 1.0, and true prints as True, as Python's %s
  // does.
  EXPECT_EQ(fill("%s %s %s %r", {1.0, true, std::size_t(3), "a"}), "1.0 True 3 'a'");
  EXPECT_EQ(fill("%.3f", {2.0005}), "2.001");
  Json v = Json::array({1, 2});
  EXPECT_EQ(fill("%s", {v}), "[1, 2]");
  // Too few or too many arguments throw Error here as well, matching the JSON-driven cases.
  EXPECT_THROW(fill("%s %s", {1}), Error);
  EXPECT_THROW(fill("%s", {1, 2}), Error);
}
