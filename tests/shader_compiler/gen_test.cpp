/*
 * Unit tests of the shader generator Gen and the helpers it is built from. Trees come from the fx
 * builders, and a Gen is constructed over them. Some tests call Gen's methods directly (output,
 * inp, set, convert) and then inspect its lines, vars, params, inputs, warnings and need. Others
 * run the whole compile and inspect the JSON it returns. The cases cover naming, the id index, the
 * ordered maps, output materialisation, malformed trees, unregistered node types, loops and depth
 * limits, kind conversions, literal and parameter-name formatting, and the refusal of non-finite
 * numbers. The TestPass type registered here lets chains of any length be built without a real
 * translator.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "shader_test.hpp"

#include "common/keyed_hash.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/stack.hpp"

namespace {

// A pass-through node: reads "In" as a float and records it as "Out".
void pass_node(Gen& g, const Json& n) { g.set(n, "Out", "(" + g.inp(n, "In", "VALUE") + " + 1.0)", "VALUE"); }
// The comma expression runs the registration during static initialisation and yields true, so
// TestPass nodes have a translator before any test builds a chain. Each pass-through adds 1.0 to
// its input, and the deep-tree test counts exactly those " + 1.0)" fragments.
const bool pass_registered = (node({"TestPass"}, pass_node), true);

// Builds n0, a Value node holding 1.0, followed by length - 1 TestPass nodes, each linked to the
// node before it. The first link reads n0's "Value" output and every later link reads "Out". For
// length 3 the surface reads n2.Out, which reaches n0 through n1. For length 1 the surface reads
// n0.Value directly.
Json chain(int length) {
  Json nodes = Json::array();
  nodes.push_back(fx::node("n0", "ShaderNodeValue", {}, {{"value", 1.0}}));
  for (int i = 1; i < length; ++i) {
    std::string prev = "n" + std::to_string(i - 1);
    nodes.push_back(fx::node("n" + std::to_string(i), "TestPass",
                             {{"In", fx::linked("VALUE", prev, i == 1 ? "Value" : "Out")}}));
  }
  std::string last = "n" + std::to_string(length - 1);
  return fx::tree(std::move(nodes), {{"surface", Json::array({last, length == 1 ? "Value" : "Out"})}});
}

// tmp and var draw on one counter whatever prefix is given, so the names run t1, surf2, surf3, t4.
// var also appends a two-space-indented declaration, with "closure" mapped to KVXClosure. use adds
// names to the need set without duplicates, and an empty list adds nothing.
TEST(GenStatements, NamesCountAcrossPrefixesAndDeclarationsAreIndented) {
  Json ir = fx::tree(Json::array(), Json::object());
  Gen g(ir);
  EXPECT_EQ(g.tmp(), "t1");
  EXPECT_EQ(g.tmp("surf"), "surf2");
  EXPECT_EQ(g.var("closure", "L.closure_none()", "surf"), "surf3");
  EXPECT_EQ(g.var("float", "x", "t"), "t4");
  EXPECT_THAT(g.lines, testing::ElementsAre("  KVXClosure surf3 = L.closure_none();", "  float t4 = x;"));
  g.use({});
  g.use({"a", "a", "b"});
  EXPECT_EQ(g.need, (std::set<std::string>{"a", "b"}));
}

TEST(NodeIndex, FindsEveryIdOfALargeTreeAndNoOther) {
  // Enough ids that the open-addressing table wraps around and probes past taken slots; ids that
  // differ only in their last characters, and a duplicate (the later node wins). Then fewer ids, all
  // hashed alike through the hash's test seam: one run of slots, as ids chosen against a known key
  // would make it.
  for (const bool one_bucket : {false, true}) {
    SCOPED_TRACE(one_bucket ? "one bucket" : "the process's key");
    // The seam lives in an optional scoped to this iteration, so it is engaged only during the
    // one-bucket round.
    std::optional<corvane::HashSeam> seam;
    if (one_bucket) seam.emplace(corvane::HashSeam::one_bucket);
    // The one-bucket round uses fewer ids, since every lookup there walks a single run of slots.
    const int n = one_bucket ? 300 : 5000;
    Json nodes = Json::array();
    for (int i = 0; i < n; ++i) nodes.push_back(fx::node("node." + std::to_string(i), "T" + std::to_string(i)));
    // node.17 appears a second time at the end, and lookups of node.17 must find this later record
    // of type Later.
    nodes.push_back(fx::node("node.17", "Later"));
    Json ir = fx::tree(nodes, Json::object());
    Gen gi(ir);
    for (int i = 0; i < n; ++i) {
      const Json* found = gi.nodes.find("node." + std::to_string(i));
      ASSERT_NE(found, nullptr) << i;
      EXPECT_EQ((*found)["type"], i == 17 ? "Later" : "T" + std::to_string(i));
    }
    // Each of these keys misses: the empty id, the bare prefix, the id one past the last, a
    // negative index, and node.17 with a trailing space. find gives nullptr and node_at throws
    // KeyError for each.
    for (std::string absent : {std::string(), std::string("node."), "node." + std::to_string(n), std::string("node.-1"),
                               std::string("node.17 ")}) {
      EXPECT_EQ(gi.nodes.find(absent), nullptr) << absent;
      EXPECT_THROW(gi.node_at(absent), KeyError) << absent;
    }
  }
}

// position_of goes by which record of ir["nodes"] is passed, not by equal content. A copy of
// list[1] and the whole tree both give npos. list[0] and list[2] share id A, and the first record
// answers 2, the position the index holds for A.
TEST(NodeIndex, PlacesTheTreesOwnRecordsAndOnlyThem) {
  Json ir = fx::tree(Json::array({fx::node("A", "X"), fx::node("B", "Y"), fx::node("A", "Z")}), Json::object());
  Gen g(ir);
  const Json& list = ir["nodes"];
  EXPECT_EQ(g.nodes.position_of(list[1]), 1u);
  EXPECT_EQ(g.nodes.position_of(list[0]), 2u);  // a shadowed record names the node its id finds
  Json copy = list[1];
  EXPECT_EQ(g.nodes.position_of(copy), NodeIndex::npos);
  EXPECT_EQ(g.nodes.position_of(ir), NodeIndex::npos);
  // Outputs set through any of them land under the id.
  g.set(list[0], "o", "1.0", "VALUE");
  g.set(copy, "o", "2.0", "VALUE");
  EXPECT_EQ(g.vars.at("A", "o").expr, "1.0");
  EXPECT_EQ(g.vars.at("B", "o").expr, "2.0");
}

// Two rounds over 3000 names. The second round overwrites every value with 10000 + i without
// adding entries, so the size stays 3000 and every seventh name finds its round-two value. list
// keeps the first insertion order, so entry 2999 is still p2999.
TEST(OrderedEntries, KeepsOrderAndFindsEveryNameAsTheIndexGrows) {
  OrderedEntries e;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 3000; ++i) e.set("p" + std::to_string(i), round * 10000 + i);
  ASSERT_EQ(e.size(), 3000u);
  for (int i = 0; i < 3000; i += 7) {
    const Json* v = e.find("p" + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, 10000 + i);
  }
  EXPECT_EQ(e.find("p3000"), nullptr);
  EXPECT_EQ(e.list[2999].first, "p2999");
}

// InputMap stores one record per key, and setting a key again replaces the record. take lists the
// records in name order (P_a, P_b, uv1), each with a "name" field first that overrides any name
// the record carried, and leaves the map empty. A non-object record is a TypeError and a missing
// key a KeyError.
TEST(InputMap, ListsRecordsByNameWithTheNameInFront) {
  InputMap m;
  m.set("uv1", Json{{"kind", "texcoord"}, {"index", 1}});
  m.set("P_b", Json{{"kind", "scalar"}, {"default", 0.5}});
  m.set("P_a", Json{{"kind", "scalar"}, {"name", "ignored"}, {"default", 1.0}});
  m.set("uv1", Json{{"kind", "texcoord"}, {"index", 2}});  // replaces the first record
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at("P_a"), (Json{{"name", "P_a"}, {"kind", "scalar"}, {"default", 1.0}}));
  EXPECT_THROW(m.at("nope"), KeyError);
  EXPECT_THROW(m.set("bad", Json::array()), TypeError);
  EXPECT_EQ(m.take().dump(),
            R"([{"name":"P_a","kind":"scalar","default":1.0},{"name":"P_b","kind":"scalar","default":0.5},)"
            R"({"name":"uv1","kind":"texcoord","index":2}])");
  EXPECT_TRUE(m.empty());
  EXPECT_FALSE(m.count("uv1"));
}

// Unlike InputMap's name order, OrderedEntries keeps the place of a name's first set and the value
// of its last, so b stays first but holds 3. take returns an object in that order and empties the
// container, which can then be filled again.
TEST(OrderedEntries, KeepsFirstPlacesTakesLastValuesAndEmptiesOnTake) {
  OrderedEntries e;
  e.set("b", 1);
  e.set("a", 2);
  e.set("b", 3);  // a bump re-translation registers the same parameter again
  e.set("c", 4);
  EXPECT_EQ(e.size(), 3u);
  EXPECT_EQ(e.take().dump(), R"({"b":3,"a":2,"c":4})");
  EXPECT_TRUE(e.empty());
  e.set("a", 5);  // usable again after a take
  EXPECT_EQ(e.take().dump(), R"({"a":5})");
}

// set writes a declaration only for an output some link consumes; B's link makes A.o consumed,
// while A.unused is stored as its inline expression. With false as the fifth argument, even the
// consumed output adds no line. Otherwise it becomes v1, declared with the kind's HLSL type (RGBA
// gives float3), and the stored Out names v1. An unknown kind on a consumed output throws
// KeyError.
TEST(GenStatements, SetMaterialisesOnlyConsumedOutputs) {
  Json ir = fx::tree(Json::array({fx::node("A", "X"), fx::node("B", "Y", {{"In", fx::linked("VALUE", "A", "o")}}),
                                  fx::node("A", "Z")}),  // a later node with the same id replaces the first
                     {{"surface", Json::array({"B", "s"})}});
  Gen g(ir);
  EXPECT_EQ(at(*g.nodes.at("A"), "type"), "Z");
  const Json& a = *g.nodes.at("A");
  g.set(a, "unused", "1.0 + 2.0", "VALUE");
  EXPECT_TRUE(g.lines.empty());
  EXPECT_EQ(g.vars.at("A", "unused").expr, "1.0 + 2.0");
  g.set(a, "o", "p", "VALUE", false);
  EXPECT_TRUE(g.lines.empty());
  g.set(a, "o", "a + b", "RGBA");
  EXPECT_THAT(g.lines, testing::ElementsAre("  float3 v1 = a + b;"));
  EXPECT_EQ(g.vars.at("A", "o"), (Out{"v1", "RGBA"}));
  EXPECT_THROW(g.set(a, "o", "x", "NOPE"), KeyError);  // consumed output of a type HL lacks
  EXPECT_TRUE(g.linked(*g.nodes.at("B"), "In"));
  EXPECT_FALSE(g.linked(*g.nodes.at("B"), "Other"));
}

// With Vector unlinked, vector_or ignores the socket's stored (1, 2, 3). It returns a float3 built
// from the fallback uv0 with y mirrored as 1.0 - uv0.y, and registers no parameter.
TEST(GenStatements, VectorOrIgnoresTheUnlinkedValue) {
  Json ir = fx::tree(Json::array({fx::node("T", "Tex", {{"Vector", fx::sock("VECTOR", {1, 2, 3})}})}),
                     {{"surface", Json::array({"T", "Color"})}});
  Gen g(ir);
  EXPECT_EQ(g.vector_or(*g.nodes.at("T"), "Vector", "uv0"), "float3(uv0.x, 1.0 - uv0.y, 0.0)");
  EXPECT_TRUE(g.params.empty());
}

// Constructing a Gen already validates the tree. Each of these raises the error class shown: a
// missing nodes or out key, a node holding only an id, a one-element link, a surface entry naming
// only a node, and a nodes value that is a number.
TEST(GenConstruction, MalformedTreesFailWithTheCompilersErrors) {
  auto make = [](const Json& ir) { Gen g(ir); };
  EXPECT_THROW(make(Json{{"out", Json::object()}}), KeyError);
  EXPECT_THROW(make(Json{{"nodes", Json::array()}}), KeyError);
  EXPECT_THROW(make(fx::tree(Json::array({Json{{"id", "a"}}}), Json::object())), KeyError);
  EXPECT_THROW(make(fx::tree(Json::array({fx::node("a", "X", {{"s", Json{{"t", "VALUE"}, {"link", Json::array({"b"})}}}})}),
                            Json::object())),
               IndexError);
  EXPECT_THROW(make(fx::tree(Json::array(), {{"surface", Json::array({"a"})}})), IndexError);
  EXPECT_THROW(make(Json{{"nodes", 3}, {"out", Json::object()}}), TypeError);
  // A list where an id belongs is named by its shape, not written out.
  Json list_id = fx::tree(Json::array({Json{{"id", Json::array({1, 2})}, {"in", Json::object()}}}), Json::object());
  try {
    make(list_id);
    ADD_FAILURE();
  } catch (const TypeError& e) {
    EXPECT_STREQ(e.what(), "node id must be a text, got a list");
  }
  // A bad id is named before a bad link of an earlier node.
  Json both = fx::tree(Json::array({fx::node("a", "X", {{"s", 3}}), Json{{"id", 7}, {"in", Json::object()}}}),
                       Json::object());
  try {
    make(both);
    ADD_FAILURE();
  } catch (const TypeError& e) {
    EXPECT_STREQ(e.what(), "node id must be a text, got a number");
  }
  // A link from a node that is never translated still marks its source as consumed.
  Json ghost = fx::tree(Json::array({fx::node("a", "X", {{"s", fx::linked("VALUE", "ghost", "o")}})}), Json::object());
  Gen g(ghost);
  EXPECT_TRUE(g.used.count("ghost", "o"));
}

TEST(Driver, UnregisteredNodeWarnsOnceAndReadsAsZeroByType) {
  Json outs = {{"S", "SHADER"}, {"V", "VALUE"}, {"I", "INT"}, {"X", "WHATEVER"}, {"C", "RGBA"}, {"R", "ROTATION"}};
  Json ir = fx::tree(Json::array({fx::node("Script", "ShaderNodeScript", {}, {}, outs)}),
                     {{"surface", Json::array({"Script", "S"})}});
  Gen g(ir);
  EXPECT_EQ(g.output("Script", "S"), (Out{"L.closure_none()", "SHADER"}));
  EXPECT_EQ(g.output("Script", "V").expr, "0.0");
  EXPECT_EQ(g.output("Script", "I").expr, "0.0");
  EXPECT_EQ(g.output("Script", "X").expr, "0.0");
  EXPECT_EQ(g.output("Script", "C").expr, "float3(0.0, 0.0, 0.0)");
  EXPECT_EQ(g.output("Script", "R").expr, "float3(0.0, 0.0, 0.0)");
  EXPECT_THAT(g.warnings, testing::ElementsAre("Script (ShaderNodeScript) has no Unreal equivalent - its outputs are 0"));
  EXPECT_TRUE(g.lines.empty());
  try {
    g.output("Script", "Missing");
    FAIL();
  } catch (const Unsupported& e) {
    EXPECT_STREQ(e.what(), "ShaderNodeScript has no output Missing");
  }
}

// run needs out.surface to be present and not null. With the "surface" target, a non-shader value
// at the surface is wrapped in L.closure_emission, declared as surf1, and uses.emission is set;
// the colour's fourth component is dropped. With the "emission" target, the colour comes back as
// base, closure stays empty and no line is written. The third argument false keeps the colour a
// literal rather than a parameter.
TEST(Driver, RunFailuresAndTheSurfaceWrap) {
  for (const Json& out : {Json::object(), Json{{"surface", nullptr}}}) {
    Json ir = fx::tree(Json::array(), out);
    Gen g(ir);
    try {
      g.run();
      FAIL();
    } catch (const Unsupported& e) {
      EXPECT_STREQ(e.what(), "no surface output");
    }
  }
  // An RGB node straight into the surface: wrapped as an emission closure, flag raised.
  Json ir = fx::tree(Json::array({fx::node("RGB", "ShaderNodeRGB", {}, {{"color", {0.8, 0.1, 0.1, 1.0}}})}),
                     {{"surface", Json::array({"RGB", "Color"})}});
  Gen g(ir, "surface", false);
  RunResult r = g.run();
  EXPECT_EQ(r.closure, "surf1");
  EXPECT_EQ(g.lines.back(), "  KVXClosure surf1 = L.closure_emission(float3(0.8, 0.1, 0.1));");
  EXPECT_TRUE(g.uses.emission);
  Gen e(ir, "emission", false);
  RunResult re = e.run();
  EXPECT_EQ(re.base, "float3(0.8, 0.1, 0.1)");
  EXPECT_FALSE(re.closure);
  EXPECT_TRUE(e.lines.empty());
}

// Two TestPass nodes that read each other make run throw Unsupported. On a 3-long chain, asking
// for n2.Out a second time returns the same Out and adds no lines, so each node's outputs are
// produced once.
TEST(Driver, LoopsFailAndRepeatedRequestsTranslateOnce) {
  Json ir = fx::tree(Json::array({fx::node("a", "TestPass", {{"In", fx::linked("VALUE", "b", "Out")}}),
                                  fx::node("b", "TestPass", {{"In", fx::linked("VALUE", "a", "Out")}})}),
                     {{"surface", Json::array({"a", "Out"})}});
  Gen g(ir);
  EXPECT_THROW(g.run(), Unsupported);
  Json three = chain(3);
  Gen c(three);
  Out first = c.output("n2", "Out");
  std::size_t n = c.lines.size();
  EXPECT_EQ(c.output("n2", "Out"), first);
  EXPECT_EQ(c.lines.size(), n);
}

// A Value node under `length - 1` Math nodes, each adding 2.0 to the one below: the real
// translator, whose frames are far larger than the pass-through's in a sanitizer build.
Json math_chain(int length) {
  Json nodes = Json::array();
  nodes.push_back(fx::node("n0", "ShaderNodeValue", {}, {{"value", 1.0}}));
  for (int i = 1; i < length; ++i) {
    std::string prev = "n" + std::to_string(i - 1);
    // Each Math node adds its linked input to the constant 2.0 in Value_001. The top of a chain of
    // length L therefore holds 1 + 2·(L - 1); for length 3 that is 5.
    nodes.push_back(fx::node("n" + std::to_string(i), "ShaderNodeMath",
                             {{"Value", fx::linked("VALUE", prev, "Value")}, {"Value_001", fx::sock("VALUE", 2.0)}},
                             {{"operation", "ADD"}}));
  }
  return fx::tree(std::move(nodes), {{"surface", Json::array({"n" + std::to_string(length - 1), "Value"})}});
}

TEST(Driver, DeepChainsAreRefusedInsteadOfOverflowingTheStack) {
  // Every node of a chain is one nested translation: MAX_DEPTH of them compile, one more is refused.
  struct Case {
    Json (*make)(int);
    int length;
    bool fits;
  };
  // One table drives both builders: make receives the length. Cases that fit must compile with an
  // empty warnings list, and the rest must fail with "node tree too deep".
  for (const Case& c : std::initializer_list<Case>{{chain, 200, true},
                                                   {math_chain, MAX_DEPTH, true},
                                                   {math_chain, MAX_DEPTH + 1, false},
                                                   {chain, 100000, false}}) {
    SCOPED_TRACE(c.length);
    Json ir = c.make(c.length);
    if (c.fits) {
      EXPECT_EQ(compile(ir, "surface", false)["warnings"], Json::array());
      continue;
    }
    try {
      compile(ir);
      ADD_FAILURE() << "compiled";
    } catch (const Unsupported& e) {
      EXPECT_STREQ(e.what(), "node tree too deep");
    }
  }
  // Driven directly on this thread's stack, the generator refuses rather than overflows too.
  Json deep = math_chain(MAX_DEPTH);
  Gen g(deep);
  try {
    g.run();
  } catch (const Unsupported& e) {
    EXPECT_STREQ(e.what(), "node tree too deep");
  }
}

TEST(Driver, DeepTreesMoveToTheCompilerStackAndLeaveThisThreadAsItWas) {
  // Past the in-place depth a compilation is abandoned and run again on the compiler's stack: the
  // second run must deliver the whole result, and this thread must be left as it was.
  Json deep = chain(IN_PLACE_DEPTH + 50);
  Json first = compile(deep, "surface", false);
  const std::string& code = first["code"].get_ref<const std::string&>();
  std::size_t steps = 0;
  // Counts the " + 1.0)" fragments pass_node emits. A chain of IN_PLACE_DEPTH + 50 nodes holds one
  // Value node and IN_PLACE_DEPTH + 49 pass-throughs.
  for (std::size_t at = code.find(" + 1.0)"); at != std::string::npos; at = code.find(" + 1.0)", at + 1)) ++steps;
  EXPECT_EQ(steps, IN_PLACE_DEPTH + 49u);  // every pass-through node of the chain
  // Compiling the same deep tree again must yield an identical JSON result.
  EXPECT_EQ(compile(deep, "surface", false), first);
  EXPECT_THROW(compile(Json{{"nodes", 5}}), TypeError);  // fails in place
  Gen g(deep);  // driven directly, nothing is abandoned
  EXPECT_NO_THROW(g.run());
}

// Kinds of one width pass the expression through unchanged: the scalars INT, BOOLEAN and VALUE,
// the three-component VECTOR, RGBA and ROTATION, and SHADER to SHADER. Narrowing RGBA takes a
// weighted dot product, narrowing VECTOR or ROTATION takes the mean of the components, and a
// scalar widens by a float3 cast. An unknown kind counts as a scalar on either side, so ODD to
// VECTOR is a cast and VECTOR to ODD a mean.
TEST(Convert, EveryPairOfKinds) {
  Json ir = fx::tree(Json::array(), Json::object());
  Gen g(ir);
  struct Case {
    const char *src, *dst, *out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"INT", "VALUE", "x"},
           {"BOOLEAN", "VALUE", "x"},
           {"VECTOR", "RGBA", "x"},
           {"RGBA", "ROTATION", "x"},
           {"SHADER", "SHADER", "x"},
           {"RGBA", "VALUE", "dot(x, float3(0.2126, 0.7152, 0.0722))"},
           {"RGBA", "INT", "dot(x, float3(0.2126, 0.7152, 0.0722))"},
           {"VECTOR", "VALUE", "((x).x + (x).y + (x).z) * (1.0 / 3.0)"},
           {"ROTATION", "BOOLEAN", "((x).x + (x).y + (x).z) * (1.0 / 3.0)"},
           {"VALUE", "RGBA", "((float3)(x))"},
           {"ODD", "VECTOR", "((float3)(x))"},
           {"VECTOR", "ODD", "((x).x + (x).y + (x).z) * (1.0 / 3.0)"},
       })
    EXPECT_EQ(g.convert("x", c.src, c.dst), c.out) << c.src << " -> " << c.dst;
  // Returns the Unsupported message, or "no error" when convert succeeds. A plain value into
  // SHADER and a shader into another kind are both refused, each with its own wording.
  auto message = [&](const char* src, const char* dst) {
    try {
      g.convert("x", src, dst);
    } catch (const Unsupported& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message("VALUE", "SHADER"), "a VALUE value plugged into a shader socket");
  EXPECT_EQ(message("SHADER", "VECTOR"), "a shader plugged into a VECTOR socket");
}

// _f writes float literals. NaN becomes 0.0, and the infinities become the largest finite float
// with its sign. Whole numbers gain ".0". Exponent form starts at 1e16 and below 1e-4. Full double
// precision is kept, as 0.30000000000000004 shows. true, numeric strings and -0.0 are accepted,
// and 1e39, beyond float range, is written as given.
TEST(Values, FloatLiterals) {
  struct Case {
    Json v;
    const char* out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {std::nan(""), "0.0"},
           {HUGE_VAL, "3.402823466e+38"},
           {-HUGE_VAL, "-3.402823466e+38"},
           {1e16, "1e+16"},
           {1.5e16, "1.5e+16"},
           {1e15, "1000000000000000.0"},
           {0.00001, "1e-05"},
           {0.0001, "0.0001"},
           {2, "2.0"},
           {true, "1.0"},
           {0.1 + 0.2, "0.30000000000000004"},
           {-2.5, "-2.5"},
           {-0.0, "-0.0"},
           {1e100, "1e+100"},
           {1e39, "1e+39"},
           {"2.5", "2.5"},
           {100, "100.0"},
       })
    EXPECT_EQ(_f(c.v), c.out) << c.v.dump();
  // A non-numeric string is a ValueError and an array a TypeError. _v3 pads missing components
  // with 0.0, drops a fourth component and refuses a bare number.
  EXPECT_THROW(_f(Json("abc")), ValueError);
  EXPECT_THROW(_f(Json::array()), TypeError);
  EXPECT_EQ(_v3(Json::array()), "float3(0.0, 0.0, 0.0)");
  EXPECT_EQ(_v3(Json{1, 0.5}), "float3(1.0, 0.5, 0.0)");
  EXPECT_EQ(_v3(Json{0.8, 0.1, 0.1, 1.0}), "float3(0.8, 0.1, 0.1)");
  EXPECT_THROW(_v3(Json(1.0)), TypeError);
}

// param_name writes P_, the id, a double underscore, then the socket. Each character a name cannot
// hold becomes one underscore: dots, spaces, dashes and each non-ASCII code point. So "Café",
// whose é is two bytes, gives Caf_, and "a--b" gives a__b.
TEST(Values, ParameterNames) {
  struct Case {
    const char *id, *socket, *out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Mix.001", "Fac", "P_Mix_001__Fac"},
           {"Principled BSDF", "Base Color", "P_Principled_BSDF__Base_Color"},
           {"Caf\xc3\xa9", "x", "P_Caf___x"},  // one code point, one underscore
           {"a--b", "c", "P_a__b__c"},
           {"Value.001", "value", "P_Value_001__value"},
       })
    EXPECT_EQ(param_name(c.id, c.socket), c.out);
}

TEST(Values, UnlinkedSocketsBecomeParametersOrLiterals) {
  struct Case {
    Json socket;
    const char* want;
    bool params;
    const char* expr;
    Json def;  // null: no parameter
  };
  // Each row puts one socket on Mix.Fac and reads it with inp. With params on, an unlinked VALUE,
  // INT or BOOLEAN becomes P_Mix__Fac with a scalar default (0.0 when absent), and RGBA or VECTOR
  // becomes a vector parameter read as .xyz. Vector defaults gain a fourth 0.0, an empty list
  // becomes (0, 0, 0, 1), a number fills three components, and a fifth component is dropped.
  // SHADER and ROTATION never become parameters.
  for (const Case& c : std::initializer_list<Case>{
           {fx::sock("VALUE", 0.5), "", true, "P_Mix__Fac", Json::array({"scalar", 0.5})},
           {fx::sock("VALUE", 0.5), "", false, "0.5", nullptr},
           {fx::sock("VALUE"), "", true, "P_Mix__Fac", Json::array({"scalar", 0.0})},
           {fx::sock("INT", 3), "", true, "P_Mix__Fac", Json::array({"scalar", 3.0})},
           {fx::sock("BOOLEAN", true), "", true, "P_Mix__Fac", Json::array({"scalar", 1.0})},
           {fx::sock("VALUE", 0.5), "VECTOR", true, "((float3)(P_Mix__Fac))", Json::array({"scalar", 0.5})},
           {fx::sock("RGBA", {0.8, 0.1, 0.1, 1.0}), "", true, "P_Mix__Fac.xyz",
            Json::array({"vector", {0.8, 0.1, 0.1, 1.0}})},
           {fx::sock("RGBA", {0.8, 0.1, 0.1, 1.0}), "", false, "float3(0.8, 0.1, 0.1)", nullptr},
           {fx::sock("VECTOR", {1, 2, 3}), "", true, "P_Mix__Fac.xyz", Json::array({"vector", {1, 2, 3, 0.0}})},
           {fx::sock("VECTOR", Json::array()), "", true, "P_Mix__Fac.xyz",
            Json::array({"vector", {0.0, 0.0, 0.0, 1.0}})},
           {fx::sock("VECTOR", 2), "", true, "P_Mix__Fac.xyz", Json::array({"vector", {2.0, 2.0, 2.0, 0.0}})},
           {fx::sock("VECTOR", {1, 2, 3, 4, 5}), "", true, "P_Mix__Fac.xyz", Json::array({"vector", {1, 2, 3, 4}})},
           {fx::sock("SHADER"), "SHADER", true, "L.closure_none()", nullptr},
           {fx::sock("SHADER"), "VALUE", true, "0.0", nullptr},
           {fx::sock("ROTATION", {1, 2, 3}), "", true, "0.0", nullptr},
       }) {
    Json ir = fx::tree(Json::array({fx::node("Mix", "ShaderNodeMix", {{"Fac", c.socket}})}), Json::object());
    Gen g(ir, "surface", c.params);
    EXPECT_EQ(g.inp(*g.nodes.at("Mix"), "Fac", c.want), c.expr) << c.socket.dump();
    // A null def means neither params nor inputs gains an entry. Otherwise the same name is a
    // parameter [kind, default] and an input record {name, kind, default}.
    if (c.def.is_null()) {
      EXPECT_TRUE(g.params.empty()) << c.socket.dump();
      EXPECT_TRUE(g.inputs.empty());
    } else {
      EXPECT_EQ(g.params.take()["P_Mix__Fac"], c.def) << c.socket.dump();
      EXPECT_EQ(g.inputs.at("P_Mix__Fac"), (Json{{"name", "P_Mix__Fac"}, {"kind", c.def[0]}, {"default", c.def[1]}}));
    }
  }
}

// Conversion starts from the link's third element when one is given, else from the kind stored for
// the source output. A has no link type and RGB.Color is RGBA, so reading A as VALUE takes the dot
// product. Once Color is restored as VECTOR, A takes the mean, while B's link still says RGBA and
// keeps the dot. An absent input with a fallback yields the fallback and one without throws
// Unsupported. C links to V, which the tree lacks, and throws KeyError.
TEST(Values, LinkedSocketsConvertFromTheLinkOrTheStoredType) {
  Json ir = fx::tree(Json::array({fx::node("RGB", "ShaderNodeRGB", {}, {{"color", {1, 0, 0, 1}}}),
                                  fx::node("M", "ShaderNodeMath",
                                           {{"A", fx::linked("VALUE", "RGB", "Color")},
                                            {"B", fx::linked("VALUE", "RGB", "Color", "RGBA")},
                                            {"C", fx::linked("VALUE", "V", "Out", "VECTOR")}})}),
                     Json::object());
  Gen g(ir, "surface", true);
  const Json& m = *g.nodes.at("M");
  EXPECT_EQ(g.inp(m, "A"), "dot(P_RGB__color.xyz, float3(0.2126, 0.7152, 0.0722))");
  EXPECT_EQ(g.inp(m, "A", "RGBA"), "P_RGB__color.xyz");
  g.vars.put("RGB", "Color") = Out{"c", "VECTOR"};  // stored as a vector, link says RGBA
  EXPECT_EQ(g.inp(m, "B"), "dot(c, float3(0.2126, 0.7152, 0.0722))");
  EXPECT_EQ(g.inp(m, "A"), "((c).x + (c).y + (c).z) * (1.0 / 3.0)");
  EXPECT_EQ(g.inp(m, "Nope", "VALUE", std::string("0.5")), "0.5");
  try {
    g.inp(m, "Value_002");
    FAIL();
  } catch (const Unsupported& e) {
    EXPECT_STREQ(e.what(), "ShaderNodeMath: no input Value_002");
  }
  EXPECT_THROW(g.inp(m, "C"), KeyError);  // a link to a node the tree lacks
}

TEST(Values, NonFiniteNumbersInTheTreeAreRefused) {
  // NaN, both infinities and the string "inf" in a Value node are refused, whether the value would
  // become a parameter or a literal.
  for (const Json& v : {Json(std::nan("")), Json(HUGE_VAL), Json(-HUGE_VAL), Json("inf")})
    for (bool params : {true, false}) EXPECT_THROW(compile(fx::value_tree(v), "surface", params), Unsupported) << v;
  Json ir = fx::tree(Json::array({fx::node("RGB", "ShaderNodeRGB", {}, {{"color", {0.5, std::nan(""), 0.5, 1.0}}})}),
                     {{"surface", Json::array({"RGB", "Color"})}});
  try {
    compile(ir);
    FAIL();
  } catch (const Unsupported& e) {
    EXPECT_STREQ(e.what(), "RGB: color is not a finite number (nan)");
  }
}

// Only a number that becomes a parameter value or a literal of the program is refused; numbers
// nothing reads, nodes without a translator and curve samples (written as `_f` writes them) compile.
TEST(Values, NonFiniteNumbersAreRefusedWhereTheyBecomeCode) {
  const double nan = std::nan("");
  // ramp adds a one-stop LINEAR RGB ramp and a Fac of 0.5 only where the case left them unset, so
  // each case changes a single thing.
  auto ramp = [](Json n) {
    if (!n.contains("ramp"))
      n["ramp"] = {{"stops", Json::array({Json::array({0.0, {0.0, 0.0, 0.0, 1.0}})})}, {"interp", "LINEAR"}, {"mode", "RGB"}};
    if (!n["in"].contains("Fac")) n["in"]["Fac"] = fx::sock("VALUE", 0.5);
    return n;
  };
  Json curve = fx::node("C", "ShaderNodeFloatCurve", {{"Factor", fx::sock("VALUE", 1.0)}, {"Value", fx::sock("VALUE", 0.5)}},
                        {}, {{"Value", "VALUE"}});
  // The curve's tables hold a NaN and an infinity, and this case still expects the tree to
  // compile.
  curve["curve"] = {{"tables", {{0.0, nan}, {HUGE_VAL, 1.0}}}, {"min", 0}, {"max", 1}};
  struct Case {
    const char* what;
    Json node;
    const char* out;
    const char* message;  // null: compiles
  };
  const Case cases[] = {
      {"a property no translator reads", ramp(fx::node("R", "ShaderNodeValToRGB", {}, {{"clamp", {1.0, {2.0, HUGE_VAL}}}}, {{"Color", "RGBA"}})),
       "Color", nullptr},
      {"a node without a translator", fx::node("R", "ShaderNodeNoSuchThing", {{"Fac", fx::sock("VALUE", nan)}}, {{"k", nan}}, {{"Color", "RGBA"}}),
       "Color", nullptr},
      {"a curve sample", curve, "Value", nullptr},
      {"a linked socket's own value, never read",
       ramp(fx::node("R", "ShaderNodeValToRGB", {{"Fac", Json{{"t", "VALUE"}, {"v", nan}, {"link", fx::link("V", "Value")}}}}, {},
                     {{"Color", "RGBA"}})),
       "Color", nullptr},
      {"an unlinked socket: a parameter", ramp(fx::node("R", "ShaderNodeValToRGB", {{"Fac", fx::sock("VALUE", nan)}}, {}, {{"Color", "RGBA"}})),
       "Color", "R: Fac is not a finite number (nan)"},
      {"a ramp stop's position", ramp([&] {
         Json n = fx::node("R", "ShaderNodeValToRGB", {}, {}, {{"Color", "RGBA"}});
         n["ramp"] = {{"stops", Json::array({Json::array({-HUGE_VAL, {0.0, 0.0, 0.0, 1.0}})})}, {"interp", "LINEAR"}, {"mode", "RGB"}};
         return n;
       }()),
       "Color", "R: stop0_pos is not a finite number (-inf)"},
      {"a ramp stop's colour", ramp([&] {
         Json n = fx::node("R", "ShaderNodeValToRGB", {}, {}, {{"Color", "RGBA"}});
         n["ramp"] = {{"stops", Json::array({Json::array({0.0, {0.0, nan, 0.0, 1.0}})})}, {"interp", "LINEAR"}, {"mode", "RGB"}};
         return n;
       }()),
       "Color", "R: stop0_col is not a finite number (nan)"},
  };
  // Each case runs with params on and off. V is the Value node the linked-socket case points at;
  // the other cases leave it unread.
  for (const Case& c : cases)
    for (bool params : {true, false}) {
      const std::string id = c.node["id"];
      Json ir = fx::tree(Json::array({c.node, fx::node("V", "ShaderNodeValue")}), {{"surface", Json::array({id, c.out})}});
      if (!c.message) {
        EXPECT_NO_THROW(compile(ir, "surface", params)) << c.what;
        continue;
      }
      try {
        compile(ir, "surface", params);
        ADD_FAILURE() << c.what;
      } catch (const Unsupported& e) {
        EXPECT_STREQ(e.what(), c.message) << c.what;
      }
    }
}

// Ids that differ only in characters a name cannot hold would share one parameter, and one value
// would silently stand for both. The first in tree order keeps the plain name; names of a tree
// without such a clash are as they always were.
TEST(Values, NodesWhoseNamesClashKeepParametersOfTheirOwn) {
  auto values = [](std::initializer_list<std::pair<const char*, double>> vs) {
    Json nodes = Json::array();
    for (auto& [id, v] : vs) nodes.push_back(fx::node(id, "ShaderNodeValue", {}, {{"value", v}}));
    return nodes;
  };
  struct Case {
    Json nodes;
    std::vector<std::string> names;  // parameter names in tree order
  };
  // A.1 and A_1 both sanitise to A_1, and whichever comes first keeps P_A_1__value while the other
  // gets _2. In the third row A_1_2 holds P_A_1_2__value plainly, so the later clashes A-1 and A 1
  // take _3 and _4. Value.001 and Value.002 still differ after sanitising and need no suffix.
  const Case cases[] = {
      {values({{"A.1", 0.25}, {"A_1", 0.75}}), {"P_A_1__value", "P_A_1_2__value"}},
      {values({{"A_1", 0.25}, {"A.1", 0.75}}), {"P_A_1__value", "P_A_1_2__value"}},
      // A suffix never takes a name another node holds plainly.
      {values({{"A.1", 0.1}, {"A_1_2", 0.2}, {"A-1", 0.3}, {"A 1", 0.4}}),
       {"P_A_1__value", "P_A_1_2__value", "P_A_1_3__value", "P_A_1_4__value"}},
      {values({{"Value.001", 0.1}, {"Value.002", 0.2}}), {"P_Value_001__value", "P_Value_002__value"}},
  };
  for (const Case& c : cases) {
    const Json ir = fx::tree(c.nodes, Json::object());
    Gen g(ir);
    std::vector<std::string> got;
    // Gen's param_name, unlike the free function, applies the suffixes the tree's clashes call
    // for.
    for (const Json& n : c.nodes) got.push_back(g.param_name(n["id"], "value"));
    EXPECT_EQ(got, c.names) << c.nodes;
  }
}

// upstream collects the given id and every node reached through links, each once, so the cycle C →
// B → A → C ends. A's link to Z, which the tree lacks, is skipped, and an unknown id gives an
// empty set. A set passed in keeps its entries and gains the rest.
TEST(Values, UpstreamWalksLinksOnceAndSkipsMissingNodes) {
  Json ir = fx::tree(Json::array({fx::node("A", "X", {{"i", fx::linked("VALUE", "C", "o")}, {"j", fx::linked("VALUE", "Z", "o")}}),
                                  fx::node("B", "X", {{"i", fx::linked("VALUE", "A", "o")}}),
                                  fx::node("C", "X", {{"i", fx::linked("VALUE", "B", "o")}})}),
                     Json::object());
  Gen g(ir);
  EXPECT_EQ(g.upstream("C"), (corvane::TextSet{"A", "B", "C"}));
  EXPECT_TRUE(g.upstream("nope").empty());
  corvane::TextSet acc{"B"};
  g.upstream("A", acc);
  EXPECT_EQ(acc, (corvane::TextSet{"A", "B", "C"}));
}

}  // namespace
