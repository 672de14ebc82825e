/*
 * Tests Gen::geo and Gen::deriv, which turn a geometry name into a shader expression string and
 * record each input that expression reads in g.inputs. The expected strings negate the y
 * component, and positions are also scaled by 0.01. Helper functions an expression calls are
 * recorded in g.need. Each test builds a fresh Gen over an empty tree, so the registered inputs
 * come only from the calls under test. Settings on Gen change the expressions: boff, n_override,
 * disp_stage, and a uv bias passed to the constructor.
 */
#include "shader_test.hpp"

#include "shader_compiler/gen.hpp"

namespace {

// The expected lists below are in sorted order, not order of first use: Nobj reads tsign inside Nf
// before the axes, yet tsign comes last.
std::vector<std::string> names(const Gen& g) {
  std::vector<std::string> v;
  for (const auto* e : g.inputs.in_order()) v.push_back(e->first);
  return v;
}

// A tree with no nodes and no outputs, so a Gen built from it registers nothing until geo or deriv
// is called.
const Json EMPTY = fx::tree(Json::array(), Json::object());

TEST(Geometry, ExpressionsAndTheInputsTheyRegister) {
  struct Case {
    const char* what;
    const char* expr;
    std::vector<std::string> inputs;
  };
  // The object axes are converted like positions but not scaled. oy is negated as a whole, and the
  // composite strings below are built from these fragments.
  const std::string ox = "(float3(oax.x, -oax.y, oax.z))", oy = "(-float3(oay.x, -oay.y, oay.z))",
                    oz = "(float3(oaz.x, -oaz.y, oaz.z))";
  const std::string axes = ox + ", " + oy + ", " + oz;
  const std::string nf = "(normalize(float3(cnorm.x, -cnorm.y, cnorm.z)) * ((tsign < 0.0) ? -1.0 : 1.0))";
  const std::string tl = "L.rot_to_obj(float3(ttan.x, -ttan.y, ttan.z), " + axes + ")";
  const std::string bl = "L.rot_to_obj(-(float3(tbit.x, -tbit.y, tbit.z)), " + axes + ")";
  const std::string nl = "L.safe_normalize(L.rot_to_obj(float3(vnorm.x, -vnorm.y, vnorm.z), " + axes + "))";
  // Nobj projects Nf onto each object axis with dot, so its inputs are Nf's two plus the three
  // axes.
  const std::string nobj = "L.safe_normalize(float3(dot(" + nf + ", " + ox + "), dot(" + nf + ", " + oy + "), dot(" + nf +
                           ", " + oz + ")))";
  for (const Case& c : std::initializer_list<Case>{
           {"P", "(float3(wpos.x, -wpos.y, wpos.z) * 0.01)", {"wpos"}},
           {"Pcr", "(float3(wpcr.x, -wpcr.y, wpcr.z) * 0.01)", {"wpcr"}},
           {"Pobj", "(float3(lpos.x, -lpos.y, lpos.z) * 0.01)", {"lpos"}},
           {"N", "normalize(float3(cnorm.x, -cnorm.y, cnorm.z))", {"cnorm"}},
           {"Nv", "float3(vnorm.x, -vnorm.y, vnorm.z)", {"vnorm"}},
           {"I", "normalize(float3(camvec.x, -camvec.y, camvec.z))", {"camvec"}},
           {"objpos", "(float3(opos.x, -opos.y, opos.z) * 0.01)", {"opos"}},
           {"vcol", "vcol", {"vcol"}},
           {"twosided", "tsign", {"tsign"}},
           {"T_ue", "float3(ttan.x, -ttan.y, ttan.z)", {"ttan"}},
           {"B_ue", "float3(tbit.x, -tbit.y, tbit.z)", {"tbit"}},
           {"campos", "(float3(cpos.x, -cpos.y, cpos.z) * 0.01)", {"cpos"}},
           {"pdepth", "(pdepth * 0.01)", {"pdepth"}},
           {"tanfov", "thfov", {"thfov"}},
           {"vsize", "vsz", {"vsz"}},
           {"uv", "float3(uv0.x, 1.0 - uv0.y, 0.0)", {"uv0"}},
           {"uv0", "float3(uv0.x, 1.0 - uv0.y, 0.0)", {"uv0"}},
           {"uv3", "float3(uv3.x, 1.0 - uv3.y, 0.0)", {"uv3"}},
           {"Nf", nf.c_str(), {"cnorm", "tsign"}},
           {"Nobj", nobj.c_str(), {"cnorm", "oax", "oay", "oaz", "tsign"}},
           {"Nl", nl.c_str(), {"oax", "oay", "oaz", "tbit", "ttan", "vnorm"}},
           {"Tl", tl.c_str(), {"oax", "oay", "oaz", "tbit", "ttan", "vnorm"}},
           {"Bl", bl.c_str(), {"oax", "oay", "oaz", "tbit", "ttan", "vnorm"}},
           {"Ng",
            "L.facing_normal(normalize(cross((float3(wpcr_dx.x, -wpcr_dx.y, wpcr_dx.z) * 0.01), (float3(wpcr_dy.x, "
            "-wpcr_dy.y, wpcr_dy.z) * 0.01))), normalize(float3(camvec.x, -camvec.y, camvec.z)))",
            {"camvec", "wpcr_dx", "wpcr_dy"}},
           {"vy", "float3(vaxy.x, -vaxy.y, vaxy.z)", {"vaxy"}},
           {"ox", ox.c_str(), {"oax"}},
           {"oy", oy.c_str(), {"oay"}},
           {"bmin", "(float3(bmin.x, -bmax.y, bmin.z) * 0.01)", {"bmax", "bmin"}},
           {"bmax", "(float3(bmax.x, -bmin.y, bmax.z) * 0.01)", {"bmax", "bmin"}},
           {"generated",
            "(((float3(lpos.x, -lpos.y, lpos.z) * 0.01) - (float3(bmin.x, -bmax.y, bmin.z) * 0.01)) / "
            "max((float3(bmax.x, -bmin.y, bmax.z) * 0.01) - (float3(bmin.x, -bmax.y, bmin.z) * 0.01), "
            "float3(1e-8, 1e-8, 1e-8)))",
            {"bmax", "bmin", "lpos"}},
           {"view", "(float3(dot(wpos - cpos, vaxx), dot(wpos - cpos, vaxy), dot(wpos - cpos, vaxz)) * 0.01)",
            {"cpos", "vaxx", "vaxy", "vaxz", "wpos"}},
       }) {
    // A fresh Gen per case keeps inputs limited to what this one expression registered.
    Gen g(EMPTY);
    EXPECT_EQ(g.geo(c.what), c.expr) << c.what;
    EXPECT_EQ(names(g), c.inputs) << c.what;
  }
  // These three calls share one Gen. vz registers vaxz, and Tl registers oay. Tl's input list
  // above includes vnorm, which is why need holds safe_normalize even though Tl's own string calls
  // only rot_to_obj.
  Gen g(EMPTY);
  g.geo("uv3");
  g.geo("vz");
  g.geo("Tl");
  EXPECT_EQ(g.inputs.at("uv3"), (Json{{"name", "uv3"}, {"kind", "texcoord"}, {"index", 3}}));
  EXPECT_EQ(g.inputs.at("vaxz"), (Json{{"name", "vaxz"}, {"kind", "view_axis"}, {"axis", "z"}}));
  EXPECT_EQ(g.inputs.at("oay"), (Json{{"name", "oay"}, {"kind", "object_axis"}, {"axis", "y"}}));
  EXPECT_EQ(g.need, (std::set<std::string>{"rot_to_obj", "safe_normalize"}));
}

// With boff set, P gains W, and uv1 and vcol gain ba and bb times their screen derivatives, which
// registers the _dx and _dy inputs. Pobj first turns W into object space.
TEST(Geometry, BumpOffsetShiftsPositionsUvsAndVertexColourOnly) {
  Gen g(EMPTY);
  g.boff = BumpOffset{"W", "ba", "bb"};
  EXPECT_EQ(g.geo("P"), "((float3(wpos.x, -wpos.y, wpos.z) * 0.01) + W)");
  EXPECT_EQ(g.geo("uv1"),
            "(float3(uv1.x, 1.0 - uv1.y, 0.0) + ba * float3(uv1_dx.x, -uv1_dx.y, 0.0) + bb * float3(uv1_dy.x, -uv1_dy.y, "
            "0.0))");
  EXPECT_EQ(g.geo("vcol"), "(vcol + ba * vcol_dx + bb * vcol_dy)");
  EXPECT_EQ(g.geo("Pobj"),
            "((float3(lpos.x, -lpos.y, lpos.z) * 0.01) + L.dir_world_to_obj(W, (float3(oax.x, -oax.y, oax.z)), "
            "(-float3(oay.x, -oay.y, oay.z)), (float3(oaz.x, -oaz.y, oaz.z))))");
  EXPECT_TRUE(g.need.count("dir_world_to_obj"));
  // These names must come out identical to a Gen without boff.
  for (const char* unchanged : {"N", "Nf", "Pcr", "view"}) {
    Gen plain(EMPTY);
    EXPECT_EQ(g.geo(unchanged), plain.geo(unchanged)) << unchanged;
  }
  EXPECT_EQ(g.inputs.at("uv1_dy"), (Json{{"name", "uv1_dy"}, {"kind", "ddy"}, {"of", {{"kind", "texcoord"}, {"index", 1}}}}));
  EXPECT_EQ(g.inputs.at("vcol_dx"), (Json{{"name", "vcol_dx"}, {"kind", "ddx"}, {"of", {{"kind", "vertex_color"}}}}));
}

// n_override replaces Nf outright. N becomes the override flipped by tsign, the reverse of the
// plain case where Nf is built from N.
TEST(Geometry, NormalOverrideDisplacementStageAndUvBias) {
  Gen g(EMPTY);
  g.n_override = "nb";
  EXPECT_EQ(g.geo("Nf"), "nb");
  EXPECT_EQ(g.geo("N"), "(nb * ((tsign < 0.0) ? -1.0 : 1.0))");

  Gen d(EMPTY);
  // In the displacement stage, N is rebuilt from the vertex normal through object space and back,
  // so cnorm is never registered.
  d.disp_stage = true;
  EXPECT_EQ(d.geo("N"),
            "L.n_obj_to_world(L.safe_normalize(L.rot_to_obj(float3(vnorm.x, -vnorm.y, vnorm.z), (float3(oax.x, -oax.y, "
            "oax.z)), (-float3(oay.x, -oay.y, oay.z)), (float3(oaz.x, -oaz.y, oaz.z)))), (float3(oax.x, -oax.y, oax.z)), "
            "(-float3(oay.x, -oay.y, oay.z)), (float3(oaz.x, -oaz.y, oaz.z)))");
  EXPECT_FALSE(d.inputs.count("cnorm"));

  // The fourth constructor argument biases uv after the flip: 0.5 is added to x and 0.25 to the
  // already flipped y.
  Gen b(EMPTY, "emission", false, Json{0.5, 0.25});
  EXPECT_EQ(b.geo("uv0"), "float3(uv0.x + 0.5, 1.0 - uv0.y + 0.25, 0.0)");
}

TEST(Geometry, DerivativesAndFailures) {
  Gen g(EMPTY);
  // uv maps to channel 0. In the derivative, the 1.0 - y becomes -y because the constant drops
  // out.
  EXPECT_EQ(g.deriv("uv", "y"), "float3(uv0_dy.x, -uv0_dy.y, 0.0)");
  EXPECT_EQ(names(g), (std::vector<std::string>{"uv0_dy"}));
  try {
    g.deriv("P", "x");
    FAIL();
  } catch (const Unsupported& e) {
    EXPECT_STREQ(e.what(), "no derivative for P");
  }
  Gen h(EMPTY);
  // Names are case-sensitive: NObj is not Nobj.
  EXPECT_THROW(h.geo("NObj"), KeyError);
  // A UV channel is decimal ASCII digits only, so the input name is always an identifier.
  for (const char* bad : {"uv-1", "uv+1", "uv 1", "uv1a", "uvx", "uv\xd9\xa3", "uv99999999999"}) {
    // A channel number too large to fit is rejected too, and both geo and deriv check it.
    EXPECT_THROW(h.geo(bad), ValueError) << bad;
    EXPECT_THROW(h.deriv(bad, "x"), ValueError) << bad;
  }
  // Rejected names leave no partial registrations behind.
  EXPECT_TRUE(h.inputs.empty());
  // A leading zero is accepted and read as channel 7.
  EXPECT_EQ(h.geo("uv07"), "float3(uv7.x, 1.0 - uv7.y, 0.0)");
}

}  // namespace
