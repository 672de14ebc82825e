// Json's member list must behave as the JSON library's own ordered map did (order, lookups, erase,
// repeated names, comparisons), which serves as the reference here.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/codec.hpp"
#include "common/json.hpp"

using corvane::Json;

namespace {

using Reference = nlohmann::ordered_json;

// The same edit applied to a Json and to the reference, each parsed from `text`.
struct Edit {
  // Labels a failing edit in test output.
  const char* name;
  // JSON text that both Json and the reference parse before the edit.
  const char* text;
  // Each lambda holds the same source text from EDIT, compiled once per type, so identical code
  // must leave identical documents.
  std::function<void(Json&)> ours;
  std::function<void(Reference&)> theirs;
};
// `J` is the type edited, for its static members.
#define EDIT(name, text, ...)                                                   \
  {                                                                            \
    name, text, [](Json& j) { using J [[maybe_unused]] = Json; __VA_ARGS__; }, \
        [](Reference& j) { using J [[maybe_unused]] = Reference; __VA_ARGS__; } \
  }

TEST(OrderedMap, EditsLeaveWhatTheLibrarysMapLeaves) {
  const std::vector<Edit> edits = {
      EDIT("new names go last", R"({"z":1,"a":2})", j["m"] = 3; j["b"] = nullptr),
      EDIT("a known name keeps its place", R"({"z":1,"a":2,"m":3})", j["z"] = "new"; j["a"] = {1, 2}),
      EDIT("emplace keeps the first value", R"({"z":1,"a":2})", j.emplace("a", 5); j.emplace("q", 6)),
      EDIT("erase by name keeps the order", R"({"a":1,"b":2,"c":3,"d":4})", j.erase("b"); j.erase("x"); j["e"] = 5),
      EDIT("erase the first and the last", R"({"a":1,"b":2,"c":3})", j.erase("a"); j.erase("c")),
      EDIT("erase at an iterator", R"({"a":1,"b":{"x":[1]},"c":3})", j.erase(j.find("b"))),
      EDIT("erase a range", R"({"a":1,"b":2,"c":3,"d":4,"e":5})",
           j.erase(std::next(j.begin()), std::next(j.begin(), 3))),
      EDIT("update", R"({"a":1,"b":2})", j.update(J::parse(R"({"b":7,"c":8,"a":{"y":1}})"))),
      EDIT("insert a range", R"({"a":1})", const auto more = J::parse(R"({"c":3,"a":9,"b":2})");
           j.insert(more.begin(), more.end())),
      EDIT("push_back a member", R"({"a":1})", j.push_back({"b", 2}); j += {"a", 3}),
      EDIT("clear, then refill", R"({"a":1,"b":2})", j.clear(); j["b"] = 1; j["a"] = 2),
      EDIT("nested", R"({"o":{"b":1,"a":2}})", j["o"]["c"] = 3; j["o"].erase("b"); j["p"]["q"] = 4),
      EDIT("many members", R"({})", for (int i = 40; i > 0; --i) j[std::to_string(i % 17) + "k" + std::to_string(i)] = i;
           for (int i = 0; i < 40; i += 3) j.erase(std::to_string(i % 17) + "k" + std::to_string(i))),
      EDIT("a repeated name in the text takes the last value", R"({"a":1,"b":2,"a":3})", (void)j),
  };
  for (const Edit& e : edits) {
    Json ours = Json::parse(e.text);
    Reference theirs = Reference::parse(e.text);
    // Before editing, corvane's decoder followed by its encoder must print the text exactly as the
    // reference dumps it, including how a repeated name is collapsed.
    EXPECT_EQ(corvane::encode(corvane::decode(e.text)), theirs.dump()) << e.name << ": the decoder";
    e.ours(ours);
    e.theirs(theirs);
    // Comparing dumps checks member order as well as values.
    EXPECT_EQ(ours.dump(), theirs.dump()) << e.name;
  }
}
#undef EDIT

// Lookups on Json and on its raw object_t must take std::string, std::string_view and literals
// alike.
TEST(OrderedMap, LookupsFindByAnyNameSpelling) {
  Json j = corvane::decode(R"({"one":1,"two":{"x":2},"three":3})");
  const std::string two = "two";
  const std::string_view three = "three";
  EXPECT_EQ(j.at(two)["x"], 2);
  EXPECT_EQ(j.at(three), 3);
  EXPECT_EQ(j.find("one").value(), 1);
  EXPECT_EQ(j.find("four"), j.end());
  EXPECT_EQ(j.count(three), 1u);
  EXPECT_EQ(j.count("four"), 0u);
  EXPECT_TRUE(j.contains("two"));
  EXPECT_EQ(j.value("four", 4), 4);
  // Json::at reports a missing name with Json::out_of_range, while the raw map's at below throws
  // std::out_of_range.
  EXPECT_THROW((void)j.at("four"), Json::out_of_range);
  const Json& c = j;
  EXPECT_EQ(c["one"], 1);

  auto& m = j.get_ref<Json::object_t&>();
  EXPECT_EQ(m.at(three), 3);
  EXPECT_THROW((void)m.at("four"), std::out_of_range);
  // find returns a random-access iterator; "two" is the second member, so its offset is 1.
  EXPECT_EQ(m.find(two) - m.begin(), 1);
  // Erasing by name returns how many members it removed: 1 the first time and 0 once the name is
  // gone.
  EXPECT_EQ(m.erase(two), 1u);
  EXPECT_EQ(m.erase(two), 0u);
  std::vector<std::string> names;
  for (auto& [k, v] : m) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"one", "three"}));
}

// All 81 ordered pairs of the nine texts must compare as in the reference, including pairs that
// differ only in member order or in 1 versus 1.0.
TEST(OrderedMap, ComparesMemberByMemberInOrder) {
  const char* texts[] = {R"({})", R"({"a":1})", R"({"a":1,"b":2})", R"({"b":2,"a":1})", R"({"a":1.0,"b":2})",
                         R"({"a":2})", R"({"a":null})", R"({"b":0})", R"({"a":[1,{"c":1}]})"};
  for (const char* x : texts)
    for (const char* y : texts) {
      const Json a = Json::parse(x), b = Json::parse(y);
      const Reference ra = Reference::parse(x), rb = Reference::parse(y);
      EXPECT_EQ(a == b, ra == rb) << x << " == " << y;
      EXPECT_EQ(a < b, ra < rb) << x << " < " << y;
      EXPECT_EQ(a <= b, ra <= rb) << x << " <= " << y;
    }
}

// Members move to a larger block (and up over an erased one) with their values moved, never copied:
// a nested array keeps its elements where they are.
TEST(OrderedMap, GrowingAndErasingMoveValues) {
  Json j = Json::object();
  j["list"] = Json::array({1, 2, 3});
  // Address of the nested array's element storage; the test fails if member moves ever copy the
  // array.
  const Json* elements = j["list"].get_ref<Json::array_t&>().data();
  auto& m = j.get_ref<Json::object_t&>();
  m.emplace_back("first", 0);  // as builders append a name they know is new
  // A hundred further members force the member block to grow several times.
  for (int i = 0; i < 100; ++i) j["k" + std::to_string(i)] = i;
  EXPECT_EQ(j["list"].get_ref<Json::array_t&>().data(), elements);
  j.erase("first");
  // After "first" is erased the members are list, k0..k99 (101 in all); erasing positions 1..50
  // removes k0..k49, leaving 51 members with k50 second.
  m.erase(m.begin() + 1, m.begin() + 51);
  EXPECT_EQ(j["list"].get_ref<Json::array_t&>().data(), elements);
  EXPECT_EQ(j.size(), 51u);
  EXPECT_EQ(std::next(j.begin()).key(), "k50");
  m.reserve(200);
  // reserve gives exactly the requested capacity, not a rounded-up one.
  EXPECT_EQ(m.capacity(), 200u);
  EXPECT_EQ(j["list"].get_ref<Json::array_t&>().data(), elements);
  Json copy = j;
  EXPECT_EQ(copy, j);
  // A copy allocates room only for its 51 members, not the 200 reserved in the original.
  EXPECT_EQ(copy.get_ref<Json::object_t&>().capacity(), copy.size());
}

}  // namespace
