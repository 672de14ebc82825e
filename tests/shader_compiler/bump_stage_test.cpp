/*
 * Tests Gen's bump machinery below the node level: re-translating an input with a sampling offset
 * in force, the displacement-to-normal stage that gates on the output settings, the statements
 * emitted for the bump offsets and the bumped normal, and the table of input kinds. Two
 * translators are registered for this: TestUV reads UV channel 0 and adds its In input, and
 * TestFail always throws. uv_tree chains A into B into C, with an unrelated Value node and a G
 * that reads the failing F, so a test can show both a successful re-translation and a failing one
 * leaving Gen's state as it was.
 */
#include "shader_test.hpp"

#include "memo.hpp"
#include "shader_compiler/bump.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/input_kinds.hpp"
#include "shader_compiler/registry.hpp"

namespace {

// Reads UV channel 0 (shifted while an offset is in force) and adds its "In" input.
void uv_node(Gen& g, const Json& n) {
  // An unlinked In contributes a literal 0.0 rather than a parameter.
  std::string in = g.linked(n, "In") ? g.inp(n, "In", "VECTOR") : "0.0";
  g.set(n, "Out", g.geo("uv0") + " + " + in, "VECTOR");
}
void failing_node(Gen&, const Json&) { throw Unsupported("broken"); }
// The comma expression runs both registrations during static initialisation; the "Test" prefix
// keeps these types out of the registry check that skips such names.
const bool registered = (node({"TestUV"}, uv_node), node({"TestFail"}, failing_node), true);

Json uv_tree() {
  return fx::tree(Json::array({fx::node("A", "TestUV"), fx::node("B", "TestUV", {{"In", fx::linked("VECTOR", "A", "Out")}}),
                               fx::node("Other", "ShaderNodeValue", {}, {{"value", 1.0}}),
                               fx::node("C", "TestUV", {{"In", fx::linked("VECTOR", "B", "Out")}}),
                               fx::node("F", "TestFail"),
                               fx::node("G", "TestUV", {{"In", fx::linked("VECTOR", "F", "Out")}})}),
                  {{"surface", Json::array({"C", "Out"})}});
}

TEST(InpOffset, ReTranslatesTheUpstreamNodesShiftedAndRestoresTheMemo) {
  Json ir = uv_tree();
  Gen g(ir);
  g.output("B", "Out");  // the ordinary translation of A and B
  g.output("Other", "Value");
  fx::Memo vars_before = fx::memo(g);
  auto done_before = g.done;
  std::size_t lines_before = g.lines.size();

  // A and B were already translated, yet the offset forces fresh copies; afterwards the memo, the
  // done set and the active offset must be what they were before the call.
  std::string v = g.inp_offset(*g.nodes.at("C"), "In", "VECTOR", BumpOffset{"W", "ba", "bb"});
  EXPECT_EQ(fx::memo(g), vars_before);
  EXPECT_EQ(g.done, done_before);
  EXPECT_FALSE(g.boff);
  // A and B translated again (fresh names, shifted UVs), then the variable of the offset value.
  ASSERT_EQ(g.lines.size(), lines_before + 3);
  // The shifted UV of A's copy reads the offset's "ba" times the x of the uv0 derivative.
  EXPECT_THAT(g.lines[lines_before], testing::HasSubstr("ba * float3(uv0_dx.x"));
  std::string b_line(g.lines[lines_before + 1]);  // "  float3 <name> = ..."
  // The name starts after the nine characters of "  float3 " and runs up to " = ".
  std::string b_name = b_line.substr(9, b_line.find(" = ") - 9);
  EXPECT_EQ(g.lines.back(), "  float3 " + v + " = " + b_name + ";");
  EXPECT_TRUE(g.inputs.count("uv0_dy"));  // what the evaluation registered stays

  // A failing evaluation leaves the memo, the begun nodes and the offset as they were.
  g.boff = BumpOffset{"outer", "oa", "ob"};
  EXPECT_THROW(g.inp_offset(*g.nodes.at("G"), "In", "VECTOR", BumpOffset{"W", "ba", "bb"}), Unsupported);
  EXPECT_EQ(fx::memo(g), vars_before);
  EXPECT_EQ(g.done, done_before);
  ASSERT_TRUE(g.boff);
  EXPECT_EQ(g.boff->w, "outer");
  // An unknown socket type raises KeyError rather than Unsupported.
  EXPECT_THROW(g.inp_offset(*g.nodes.at("C"), "In", "NOPE", BumpOffset{}), KeyError);
}

TEST(BumpStage, RunsOnlyForTheThreeMethodsWithADisplacementOutput) {
  // Without a displacement output, or with another method, nothing is emitted.
  for (const Json& settings : {Json(nullptr), Json{{"displacement", "NONE"}}, Json{{"displacement", "BOTH"}}}) {
    Json ir = uv_tree();
    if (!settings.is_null()) ir["settings"] = settings;
    // NONE is given a displacement output so that only the method keeps the stage from running;
    // BOTH keeps uv_tree's outputs, which have no displacement entry.
    if (settings.is_object() && settings["displacement"] == "NONE") ir["out"]["displacement"] = Json::array({"A", "Out"});
    // With no settings at all, the displacement output is explicitly null.
    if (settings.is_null()) ir["out"]["displacement"] = nullptr;
    Gen g(ir);
    g.displacement_normal();
    EXPECT_TRUE(g.lines.empty()) << settings;
    EXPECT_TRUE(g.n_override.empty());
  }
}

TEST(BumpSampling, OffsetsAndNormalInWorldAndObjectSpace) {
  const Json ir = fx::tree(Json::array(), Json::object());
  for (bool object_space : {false, true}) {
    Gen g(ir);
    BumpOffsets o = _bump_offsets(g, "0.1");
    // The filter width "0.1" scales the offset direction, as the twelfth statement shows.
    EXPECT_EQ(g.lines.size(), 21u);
    EXPECT_EQ(g.lines[0].rfind("  float3 v1 = L.facing_normal(", 0), 0u);
    EXPECT_EQ(o.dx.w, "v12");
    EXPECT_EQ(g.lines[11], "  float3 v12 = v4 * 0.1;");
    // Cramer's rule over XX (v8), XY (v9), YY (v10), DET (v11), PA (v13), PB (v14).
    EXPECT_EQ(g.lines[14], "  float v15 = (v11 != 0.0) ? (v10 * v13 - v9 * v14) / v11 : 0.0;");
    EXPECT_EQ(g.lines[15], "  float v16 = (v11 != 0.0) ? (v8 * v14 - v9 * v13) / v11 : 0.0;");
    EXPECT_EQ(o.dy.b, "v21");
    std::string nb = _bump_normal(g, "N", "hc", "hx", "hy", "1.0", "1.0", "0.1", o.a, o.b, object_space);
    // Object space requests both conversion functions from the library; world space requests
    // neither.
    EXPECT_EQ(g.need.count("n_obj_to_world") + g.need.count("dir_world_to_obj"), object_space ? 2u : 0u);
    EXPECT_EQ(g.lines.back().find("L.n_obj_to_world(") != std::string::npos, object_space);
    if (!object_space) {
      // A zero-length bumped normal falls back to N; otherwise it is blended with N and
      // normalised, and with weight 1.0 N drops out.
      EXPECT_EQ(g.lines.back(), "  if (dot(" + nb + ", " + nb + ") == 0.0) " + nb + " = N; else " + nb + " = normalize(1.0 * " +
                                    nb + " + (1.0 - 1.0) * N);");
    }
    EXPECT_TRUE(g.inputs.count("wpcr_dx") && g.inputs.count("vsz") && g.inputs.count("thfov"));
  }
}

TEST(InputKinds, TheVocabularyHasTwentyNineDistinctKinds) {
  std::set<std::string_view> kinds;
  // Kinds are counted through a set, so a kind listed twice counts once.
  for (const auto& k : INPUT_KINDS) kinds.insert(k.kind);
  EXPECT_EQ(kinds.size(), 29u);
  EXPECT_EQ(find_input_kind("texture")->keys,
            (std::array<std::string_view, 5>{"image", "srgb", "float", "extension", "interpolation"}));
  EXPECT_FALSE(find_input_kind("object_normal")->registered);
  EXPECT_EQ(find_input_kind("nope"), nullptr);
}

}  // namespace
