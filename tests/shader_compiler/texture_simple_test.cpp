/*
 * Tests the coordinate helper and the gradient, checker and magic translators. It checks the exact
 * HLSL statements, the expressions bound to outputs, the library functions they need, and that a
 * chained graph passes the GLSL check. Sockets linked through val read the Val node, whose value
 * appears in the expected text as 0.25.
 */
#include "shader_test.hpp"

#include "shader_compiler/errors.hpp"
#include "shader_compiler/translators.hpp"
#include "texture_fixtures.hpp"

namespace {

Json val(const std::string& t) { return fx::linked(t, "Val", "Value"); }

// _coord picks the coordinate by dimension. For 1 it uses W, for 2 the xy of Vector, for 3 Vector,
// and for 4 Vector extended by W. Each result is multiplied by the given scale text.
TEST(TexCoord, CoordinateByDimension) {
  Json n = fx::node("T", "X", {{"Vector", val("VECTOR")}, {"W", fx::linked("VALUE", "Val", "Value")}});
  Json ir = tx::tree(n, "Fac");
  // The generator is made with parameters off, which is why g.params stays empty below.
  Gen g(ir, "emission", false);
  EXPECT_EQ(_coord(g, n, 1, "s"), "(0.25 * s)");
  EXPECT_EQ(_coord(g, n, 2, "s"), "((((float3)(0.25))).xy * s)");
  EXPECT_EQ(_coord(g, n, 3, "s"), "(((float3)(0.25)) * s)");
  EXPECT_EQ(_coord(g, n, 4, "s"), "(float4(((float3)(0.25)), 0.25) * s)");
  // Without a W socket the fourth component is 0; an unlinked Vector is the Generated coordinate.
  Json bare = fx::node("B", "X", {{"Vector", fx::sock("VECTOR", Json::array({9, 9, 9}))}});
  EXPECT_EQ(_coord(g, bare, 4, "s"), "(float4(" + tx::generated() + ", 0.0) * s)");
  // Dimension 1 of a node with no W socket reduces to the constant 0.0 times the scale.
  EXPECT_EQ(_coord(g, bare, 1, "s"), "(0.0 * s)");
  EXPECT_TRUE(g.params.empty());
  EXPECT_EQ(_DIMS(Json("2D")), 2);
  // _DIMS accepts only known dimension strings; "5D" raises KeyError.
  EXPECT_THROW(_DIMS(Json("5D")), KeyError);
}

// SPHERICAL maps to code 4 and a missing gradient_type to 0, while CONICAL is unknown and throws.
// The result is always wrapped in saturate.
TEST(TexSimple, GradientStatementsAndTypes) {
  Json n = fx::node("G", "ShaderNodeTexGradient", {{"Vector", val("VECTOR")}}, {{"gradient_type", "SPHERICAL"}});
  auto r = tx::run(tx::tree(n, "Color"), "Color");
  EXPECT_THAT(r.lines, ElementsAre("  float v1 = saturate(L.tex_gradient(((float3)(0.25)), 4));"));
  EXPECT_EQ(tx::expr(r, "G", "Color"), "float3(v1, v1, v1)");
  EXPECT_EQ(r.need, (std::set<std::string>{"tex_gradient"}));
  n["props"] = Json::object();
  EXPECT_THAT(tx::run(tx::tree(n, "Fac"), "Fac").lines, ElementsAre("  float v1 = saturate(L.tex_gradient(((float3)(0.25)), 0));"));
  n["props"]["gradient_type"] = "CONICAL";
  EXPECT_THROW(tx::run(tx::tree(n, "Fac"), "Fac"), KeyError);
}

// Reading only Fac emits a single tex_checker statement, and the Color select stays an unemitted
// expression. Reading Color emits that select as its own statement v2. The literal Vector is again
// replaced by the Generated coordinate.
TEST(TexSimple, CheckerSelectsOnlyWhenColourIsRead) {
  Json in = {{"Vector", fx::sock("VECTOR", Json::array({1, 2, 3}))},
             {"Scale", fx::sock("VALUE", 5)},
             {"Color1", fx::sock("RGBA", Json::array({1, 0, 0, 1}))},
             {"Color2", fx::sock("RGBA", Json::array({0, 0, 1, 1}))}};
  Json n = fx::node("C", "ShaderNodeTexChecker", in);
  auto fac = tx::run(tx::tree(n, "Fac"), "Fac");
  EXPECT_THAT(fac.lines, ElementsAre("  float v1 = L.tex_checker(" + tx::generated() + " * 5.0);"));
  EXPECT_EQ(tx::expr(fac, "C", "Color"), "((v1 == 1.0) ? float3(1.0, 0.0, 0.0) : float3(0.0, 0.0, 1.0))");
  auto col = tx::run(tx::tree(n, "Color"), "Color");
  ASSERT_EQ(col.lines.size(), 2u);
  EXPECT_EQ(col.lines[1], "  float3 v2 = ((v1 == 1.0) ? float3(1.0, 0.0, 0.0) : float3(0.0, 0.0, 1.0));");
  in.erase("Color2");
  // Without Color2 the checker is rejected with Unsupported.
  EXPECT_THROW(tx::run(tx::tree(fx::node("C", "ShaderNodeTexChecker", in), "Fac"), "Fac"), Unsupported);
}

// turbulence_depth is printed as an integer. It defaults to 2 when absent, 2.0 prints as 2, and
// 3.9 is truncated to 3 rather than rounded.
TEST(TexSimple, MagicDepthIsAnInteger) {
  Json in = {{"Vector", val("VECTOR")}, {"Scale", fx::sock("VALUE", 5)}, {"Distortion", fx::sock("VALUE", 1)}};
  for (auto [depth, text] : std::initializer_list<std::pair<Json, const char*>>{
           {nullptr, "2"}, {2.0, "2"}, {20, "20"}, {3.9, "3"}}) {
    Json props = depth.is_null() ? Json::object() : Json{{"turbulence_depth", depth}};
    auto r = tx::run(tx::tree(fx::node("M", "ShaderNodeTexMagic", in, props), "Fac"), "Fac");
    EXPECT_THAT(r.lines, ElementsAre(std::string("  float3 v1 = L.tex_magic(((float3)(0.25)), 5.0, ") + text + ", 1.0);"));
    // Fac is the mean of the three components of the float3 result.
    EXPECT_EQ(tx::expr(r, "M", "Fac"), "((v1.x + v1.y + v1.z) * (1.0 / 3.0))");
  }
}

// Links Magic's Color into Gradient's Vector and Gradient's Color into Checker's Color2, so
// colour-to-vector links must compile.
TEST(TexSimple, ProgramsCompile) {
  Json checker = fx::node("C", "ShaderNodeTexChecker",
                          {{"Vector", fx::sock("VECTOR", Json::array({0, 0, 0}))},
                           {"Scale", fx::sock("VALUE", 5)},
                           {"Color1", fx::sock("RGBA", Json::array({1, 0, 0, 1}))},
                           {"Color2", fx::linked("RGBA", "G", "Color")}});
  Json ir = tx::tree(checker, "Color");
  ir["nodes"].push_back(fx::node("G", "ShaderNodeTexGradient", {{"Vector", fx::linked("RGBA", "M", "Color")}}));
  ir["nodes"].push_back(fx::node("M", "ShaderNodeTexMagic",
                                 {{"Vector", fx::sock("VECTOR", Json::array({0, 0, 0}))},
                                  {"Scale", fx::sock("VALUE", 5)},
                                  {"Distortion", fx::sock("VALUE", 1)}}));
  EXPECT_EQ(tx::glsl_ok(ir), "");
}

}  // namespace
