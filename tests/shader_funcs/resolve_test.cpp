/*
 * Checks the catalogue's dependency resolution, registration, text templates and tables. A small
 * hand-built table exercises resolve_in's order, deduplication, cycles, forward references and
 * unknown keys; the real catalogue pins exact orders for some entries. Further tests check that
 * re-registering a key replaces it in place, the named-placeholder filler and its errors, the
 * loop-nest, position and skip generators, and the struct, type and offset tables.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "shader_funcs/library.hpp"
#include "shader_funcs/registry.hpp"

namespace sf = corvane_shader_funcs;

namespace {

// A small table whose texts are their own keys, so a resolved list reads as the visit order.
sf::Lib table() {
  sf::Lib L;
  // The line feeds around "b" are stripped on registration, so its resolved text reads "b" like
  // the others.
  sf::lib(L, "b", {"d", "c"}, "\nb\n");
  sf::lib(L, "a", {"c"}, "a");
  sf::lib(L, "c", {"d"}, "c");
  sf::lib(L, "d", {}, "d");
  sf::lib(L, "Z", {"d"}, "Z");
  sf::lib(L, "x1", {"x2"}, "x1");  // a cycle: x1 -> x2 -> x1
  sf::lib(L, "x2", {"x1"}, "x2");
  // Dependencies may name keys registered later; lookup happens at resolve time.
  sf::lib(L, "late", {"later"}, "late");  // names an entry registered after it
  sf::lib(L, "later", {}, "later");
  // "missing" is never registered, so resolving "broken" must fail.
  sf::lib(L, "broken", {"missing"}, "broken");
  return L;
}

using V = std::vector<std::string>;

}  // namespace

// Roots are sorted and each is emitted after its dependencies, in the order they are listed.
// Example {"b", "Z"}: Z sorts first, giving d then Z; b then visits d (already emitted) and c,
// whose only dependency d is done, so c, then b.
TEST(Resolve, DependenciesFirstSortedRootsEachOnce) {
  const sf::Lib L = table();
  struct Case {
    V names, want;
  };
  const Case cases[] = {
      {{}, {}},
      {{"d"}, {"d"}},
      {{"b"}, {"d", "c", "b"}},  // first dependency's closure, then the second's remainder
      {{"a", "b"}, {"d", "c", "a", "b"}},
      {{"b", "a"}, {"d", "c", "a", "b"}},         // order of the request does not matter
      {{"b", "a", "b", "a"}, {"d", "c", "a", "b"}},  // nor repetition
      {{"b", "Z"}, {"d", "Z", "c", "b"}},          // upper case sorts before lower case
      {{"x2"}, {"x1", "x2"}},                      // a cycle is cut at the key that closes it
      {{"x1"}, {"x2", "x1"}},
      {{"late"}, {"later", "late"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sf::resolve_in(L, c.names), c.want) << ::testing::PrintToString(c.names);
}

TEST(Resolve, UnknownKeyFailsTheWholeCall) {
  const sf::Lib L = table();
  // {"a", "broken", "b"} fails even though a and b resolve: the error comes from "missing",
  // reached only through a dependency, and no partial list is returned.
  for (const V& names : {V{"a", "nope"}, V{"nope"}, V{"broken"}, V{"a", "broken", "b"}}) {
    try {
      sf::resolve_in(L, names);
      ADD_FAILURE() << "no error for " << ::testing::PrintToString(names);
    } catch (const sf::KeyError& e) {
      EXPECT_TRUE(e.key == "nope" || e.key == "missing") << e.key;
      // The message is the key alone in single quotes.
      EXPECT_EQ(std::string(e.what()), "'" + e.key + "'");
    }
  }
  // The library error is the project's ordinary error type.
  EXPECT_THROW(sf::resolve({"safe_divide", "no_such_function"}), corvane::Error);
}

TEST(Resolve, CatalogueExamples) {
  const sf::Lib& L = sf::LIB();
  // Maps keys to their stored code, since resolve returns texts rather than keys.
  auto texts = [&](const V& keys) {
    V out;
    for (const auto& k : keys) out.push_back(L.at(k).code);
    return out;
  };
  EXPECT_EQ(sf::resolve(V{"safe_pow3"}), texts({"compatible_powf", "safe_powf", "safe_pow3"}));
  // Roots sort as mix_add then mix_hue, so mix_add precedes mix_hue's colour-space dependencies.
  EXPECT_EQ(sf::resolve(V{"mix_hue", "mix_add"}), texts({"mix_add", "rgb_to_hsv", "hsv_to_rgb", "mix_hue"}));
  EXPECT_EQ(sf::resolve(V{"hash_float4_to_float3"}),
            texts({"rot", "jfinal", "jmix", "hash_uint4", "uint_to_float_incl", "hash_float4_to_float",
                   "hash_float4_to_float3"}));
  EXPECT_EQ(sf::resolve(V{"noise_texture3_FBM"}),
            texts({"floorfrac", "fade", "negate_if", "grad3", "rot", "jfinal", "hash_uint3", "tri_mix", "perlin_3d",
                   "snoise3", "noise_fbm3", "hash_uint2", "uint_to_float_incl", "hash_float2_to_float",
                   "random_float3_offset", "noise_texture3_FBM"}));
  EXPECT_EQ(sf::resolve(V{"voronoi_f1_2"}),
            texts({"hash_pcg2d_i", "hash_int2_to_float2", "hash_pcg3d_i", "hash_int3_to_float3", "hash_int2_to_float3",
                   "voronoi_distance2", "voronoi_distance_bound2", "voronoi_f1_2"}));
  // Any range of names will do, a set as the compiler keeps them included.
  EXPECT_EQ(sf::resolve(std::set<std::string>{"mix_add", "mix_hue"}), sf::resolve(V{"mix_hue", "mix_add", "mix_hue"}));
  // An empty request yields an empty list, not an error.
  EXPECT_TRUE(sf::resolve(V{}).empty());
}

// Replacing "one" keeps its first place in keys() and swaps both code and dependencies.
TEST(Lib, ReplacingKeepsPositionAndStripsOnlyLineFeeds) {
  sf::Lib L;
  sf::lib(L, "one", {}, "\n\n  one  \n");
  sf::lib(L, "two", {}, "two");
  sf::lib(L, "one", {"two"}, "uno\n");
  EXPECT_EQ(L.keys(), (V{"one", "two"}));
  EXPECT_EQ(L.at("one").code, "uno");
  EXPECT_EQ(L.at("one").deps, V{"two"});
  sf::lib(L, "three", {}, "\n  three  \n\n");
  // Only line feeds at the ends are removed; the spaces stay.
  EXPECT_EQ(L.at("three").code, "  three  ");
  EXPECT_THROW(L.at("four"), sf::KeyError);
}

TEST(Templates, NamedPlaceholders) {
  // %(name)d and %(name)s take values by name, and %% gives a literal percent sign.
  EXPECT_EQ(sf::fill("float%(d)d snoise%(d)d(%(t)s p) { return fmod(p, 2.0) %% 1; }", {{"d", "3"}, {"t", "float3"}}),
            "float3 snoise3(float3 p) { return fmod(p, 2.0) % 1; }");
  EXPECT_THROW(sf::fill("%(missing)s", {{"d", "1"}}), std::logic_error);
  // A d placeholder rejects a non-integer value such as "float3", while "-1" passes.
  EXPECT_THROW(sf::fill("%(t)d", {{"t", "float3"}}), std::logic_error);
  // A lone '%' not starting a placeholder or %% is an error.
  EXPECT_THROW(sf::fill("a % b", {}), std::logic_error);
  EXPECT_EQ(sf::fill("@OFF@ %(d)d", {{"d", "-1"}}), "@OFF@ -1");
}

TEST(Templates, LoopNests) {
  // The loop variable list runs i, j, k, u, with the last one outermost; @OFF@ becomes intN of the
  // variables in order, and all loops close together at the end.
  auto [code2, names2] = sf::_loops(2, -1, 1, "\n    int2 cellOffset = @OFF@;\n    x += 1.0;");
  EXPECT_EQ(names2, (V{"i", "j"}));
  EXPECT_EQ(code2,
            "[loop] for (int j = -1; j <= 1; j++) {\n"
            "[loop] for (int i = -1; i <= 1; i++) {\n"
            "\n"
            "    int2 cellOffset = int2(i, j);\n"
            "    x += 1.0;\n"
            "}}");
  auto [code4, names4] = sf::_loops(4, -2, 2, "\n    o += @OFF@;");
  EXPECT_EQ(names4, (V{"i", "j", "k", "u"}));
  EXPECT_EQ(code4,
            "[loop] for (int u = -2; u <= 2; u++) {\n"
            "[loop] for (int k = -2; k <= 2; k++) {\n"
            "[loop] for (int j = -2; j <= 2; j++) {\n"
            "[loop] for (int i = -2; i <= 2; i++) {\n"
            "\n"
            "    o += int4(i, j, k, u);\n"
            "}}}}");
  // For dimension 2 the expression is repeated per component, so it must be self-contained, as the
  // parentheses here are.
  EXPECT_EQ(sf::_pos(2, "(a + b)"), "float4((a + b).x, (a + b).y, 0.0, 0.0)");
  EXPECT_EQ(sf::_pos(3, "q"), "float4(q, 0.0)");
  EXPECT_EQ(sf::_pos(4, "q"), "q");
  EXPECT_EQ(sf::_skip(2), "i == 0 && j == 0");
  EXPECT_EQ(sf::_skip(4), "i == 0 && j == 0 && k == 0 && u == 0");
}

TEST(Tables, StructsAndTypes) {
  const auto& s = sf::STRUCTS();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].first, "KVXVoronoiParams");
  EXPECT_EQ(s[0].second,
            "struct KVXVoronoiParams { float scale; float detail; float roughness; float lacunarity;\n"
            "  float smoothness; float exponent; float randomness; float max_distance; float normalize; int feature; "
            "int metric; };");
  EXPECT_EQ(s[1].first, "KVXVoronoiOutput");
  EXPECT_EQ(sf::struct_decl("KVXVoronoiOutput"), "struct KVXVoronoiOutput { float distance; float3 color; float4 position; };");
  // struct_decl looks up the same table by name and throws KeyError for a name it lacks.
  EXPECT_THROW(sf::struct_decl("KVXClosure"), sf::KeyError);
  EXPECT_EQ(sf::TYPES(), (std::map<int, std::string>{{1, "float"}, {2, "float2"}, {3, "float3"}, {4, "float4"}}));
  EXPECT_EQ(sf::OFFSETS.at(2).distortion,
            "p += float2(snoise2(p + random_float2_offset(0.0)) * distortion, snoise2(p + random_float2_offset(1.0)) * "
            "distortion);");
}
