/*
 * Turns geometry names into HLSL expressions and registers each input those expressions read.
 * `geo` adds the bump offset while `boff` is set: "P" is shifted by `w`, "Pobj" by `w` carried
 * into object axes, and UV and vertex colour by `a` and `b` times their screen derivatives. `_geo`
 * builds derived values by calling `geo` for their parts, so a derived value under an offset picks
 * up its parts' offsets. The table covers names read straight from one input, and `deriv`
 * registers the derivative inputs of the three names that have them.
 */
#include <array>
#include <climits>

#include "shader_compiler/gen.hpp"

namespace corvane_shader {

namespace {

// Each row gives the geometry name, the input it reads, that input's kind, and the expression over
// it.
struct GeoRow {
  std::string_view name, input, kind, expr;
};

// Geometry values read straight from one input each, already in the node tree's conventions.
constexpr std::array<GeoRow, 15> GEO{{
    {"P", "wpos", "world_position", "(float3(wpos.x, -wpos.y, wpos.z) * 0.01)"},
    {"Pcr", "wpcr", "world_position_cr", "(float3(wpcr.x, -wpcr.y, wpcr.z) * 0.01)"},
    {"Pobj", "lpos", "local_position", "(float3(lpos.x, -lpos.y, lpos.z) * 0.01)"},
    {"N", "cnorm", "cycles_normal", "normalize(float3(cnorm.x, -cnorm.y, cnorm.z))"},
    {"Nv", "vnorm", "vertex_normal", "float3(vnorm.x, -vnorm.y, vnorm.z)"},
    {"I", "camvec", "camera_vector", "normalize(float3(camvec.x, -camvec.y, camvec.z))"},
    {"objpos", "opos", "object_origin", "(float3(opos.x, -opos.y, opos.z) * 0.01)"},
    {"vcol", "vcol", "vertex_color", "vcol"},
    {"twosided", "tsign", "two_sided_sign", "tsign"},
    {"T_ue", "ttan", "tangent_world", "float3(ttan.x, -ttan.y, ttan.z)"},
    {"B_ue", "tbit", "bitangent_world", "float3(tbit.x, -tbit.y, tbit.z)"},
    {"campos", "cpos", "camera_position", "(float3(cpos.x, -cpos.y, cpos.z) * 0.01)"},
    {"pdepth", "pdepth", "pixel_depth", "(pdepth * 0.01)"},
    {"tanfov", "thfov", "tan_half_fov", "thfov"},
    {"vsize", "vsz", "view_size", "vsz"},
}};

// "uvx" also passes this test and is then refused by uv_index.
bool starts_with_uv(std::string_view what) { return what.substr(0, 2) == "uv"; }

// The UV channel of a "uv" name: "uv" alone is channel 0; otherwise ASCII decimal digits only, so
// the input name built from it is always a valid identifier.
int uv_index(std::string_view what) {
  std::string_view rest = what.substr(2);
  if (rest.empty()) return 0;
  long long v = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') throw ValueError("invalid UV channel in geometry name '" + std::string(what) + "'");
    // "uv12" gives 12. Each step is checked against INT_MAX before the next multiply, so the long
    // long never overflows.
    v = v * 10 + (c - '0');
    if (v > INT_MAX) throw ValueError("UV channel out of range in geometry name '" + std::string(what) + "'");
  }
  return static_cast<int>(v);
}

}  // namespace

std::string Gen::geo(std::string_view what) {
  std::string e = _geo(what);
  if (!boff) return e;
  if (what == "P") return "(" + e + " + " + boff->w + ")";
  if (what == "Pobj") {
    use("dir_world_to_obj");
    // The object axes are passed so the world-space offset is expressed in object space.
    std::string x = geo("ox"), y = geo("oy"), z = geo("oz");
    return "(" + e + " + L.dir_world_to_obj(" + boff->w + ", " + x + ", " + y + ", " + z + "))";
  }
  if (starts_with_uv(what) || what == "vcol") {
    std::string dx = deriv(what, "x"), dy = deriv(what, "y");
    // Applies a first-order shift, value + a·d/dx + b·d/dy.
    return "(" + e + " + " + boff->a + " * " + dx + " + " + boff->b + " * " + dy + ")";
  }
  return e;
}

std::string Gen::_geo(std::string_view what) {
  if (starts_with_uv(what)) {
    int i = uv_index(what);
    // "uv" and "uv0" both name the input "uv0", so the input is registered once.
    std::string n = "uv" + std::to_string(i);
    add_input(n, Json{{"kind", "texcoord"}, {"index", i}});
    if (truthy(uv_bias)) {
      std::string u = _f(item(uv_bias, 0)), v = _f(item(uv_bias, 1));
      // The V coordinate is flipped as 1.0 - y, and each bias is added after that flip.
      return "float3(" + n + ".x + " + u + ", 1.0 - " + n + ".y + " + v + ", 0.0)";
    }
    return "float3(" + n + ".x, 1.0 - " + n + ".y, 0.0)";
  }
  if (what == "Nf") {
    // A bumped normal, once present, stands as Nf unchanged.
    if (!n_override.empty()) return n_override;
    std::string N = geo("N"), S = geo("twosided");
    return "(" + N + " * ((" + S + " < 0.0) ? -1.0 : 1.0))";
  }
  if (what == "N" && !n_override.empty()) {
    std::string S = geo("twosided");
    return "(" + n_override + " * ((" + S + " < 0.0) ? -1.0 : 1.0))";
  }
  // In the displacement stage, N is the local vertex normal carried back through the object axes.
  if (what == "N" && disp_stage) {
    use("n_obj_to_world");
    std::string nl = geo("Nl"), x = geo("ox"), y = geo("oy"), z = geo("oz");
    return "L.n_obj_to_world(" + nl + ", " + x + ", " + y + ", " + z + ")";
  }
  if (what == "Nobj") {
    use("safe_normalize");
    std::string n = geo("Nf"), x = geo("ox"), y = geo("oy"), z = geo("oz");
    return "L.safe_normalize(float3(dot(" + n + ", " + x + "), dot(" + n + ", " + y + "), dot(" + n + ", " + z + ")))";
  }
  if (what == "Nl" || what == "Tl" || what == "Bl") {
    use({"rot_to_obj", "safe_normalize"});
    // The bitangent enters negated.
    std::string nl = geo("Nv"), tl = geo("T_ue"), bl = "-(" + geo("B_ue") + ")";
    const std::string& s = what == "Nl" ? nl : (what == "Tl" ? tl : bl);
    std::string x = geo("ox"), y = geo("oy"), z = geo("oz");
    std::string e = "L.rot_to_obj(" + s + ", " + x + ", " + y + ", " + z + ")";
    return what == "Nl" ? "L.safe_normalize(" + e + ")" : e;
  }
  if (what == "Ng") {
    use("facing_normal");
    // The face normal comes from the cross product of the camera-relative position derivatives,
    // turned to face I.
    std::string dx = deriv("Pcr", "x"), dy = deriv("Pcr", "y"), I = geo("I");
    return "L.facing_normal(normalize(cross(" + dx + ", " + dy + ")), " + I + ")";
  }
  if (what == "vx" || what == "vy" || what == "vz") {
    std::string c(what.substr(1, 1));
    std::string n = "vax" + c;
    add_input(n, Json{{"kind", "view_axis"}, {"axis", c}});
    return "float3(" + n + ".x, -" + n + ".y, " + n + ".z)";
  }
  if (what == "ox" || what == "oy" || what == "oz") {
    std::string c(what.substr(1, 1));
    std::string n = "oa" + c;
    add_input(n, Json{{"kind", "object_axis"}, {"axis", c}});
    std::string s = what == "oy" ? "-" : "";
    return "(" + s + "float3(" + n + ".x, -" + n + ".y, " + n + ".z))";
  }
  if (what == "bmin" || what == "bmax") {
    // Both bounds are registered together. Negating y reverses order, so the lowest tree-y comes
    // from bmax.y: for bmin.y = -10 and bmax.y = 30, the tree-y range is -30 to 10.
    add_input("bmin", Json{{"kind", "local_bounds_min"}});
    add_input("bmax", Json{{"kind", "local_bounds_max"}});
    return what == "bmin" ? "(float3(bmin.x, -bmax.y, bmin.z) * 0.01)" : "(float3(bmax.x, -bmin.y, bmax.z) * 0.01)";
  }
  if (what == "generated") {
    std::string lo = geo("bmin"), hi = geo("bmax"), p = geo("Pobj");
    // Maps the position into 0..1 across the box; the 1e-8 floor keeps a flat axis from dividing
    // by zero.
    return "((" + p + " - " + lo + ") / max(" + hi + " - " + lo + ", float3(1e-8, 1e-8, 1e-8)))";
  }
  if (what == "view") {
    for (const char* c : {"x", "y", "z"}) add_input(std::string("vax") + c, Json{{"kind", "view_axis"}, {"axis", c}});
    add_input("wpos", Json{{"kind", "world_position"}});
    add_input("cpos", Json{{"kind", "camera_position"}});
    // The dot products are taken on the raw input vectors, then scaled from centimetres to metres.
    return "(float3(dot(wpos - cpos, vaxx), dot(wpos - cpos, vaxy), dot(wpos - cpos, vaxz)) * 0.01)";
  }
  for (const GeoRow& r : GEO) {
    if (r.name == what) {
      add_input(std::string(r.input), Json{{"kind", r.kind}});
      return std::string(r.expr);
    }
  }
  throw KeyError("unknown geometry value '" + std::string(what) + "'");
}

std::string Gen::deriv(std::string_view what, std::string_view axis) {
  std::string ax(axis);
  if (starts_with_uv(what)) {
    int i = uv_index(what);
    std::string d = "uv" + std::to_string(i) + "_d" + ax;
    // The derivative's record nests the source kind under "of": "uv1" with "x" registers "uv1_dx"
    // as {"kind": "ddx", "of": {"kind": "texcoord", "index": 1}}.
    add_input(d, Json{{"kind", "dd" + ax}, {"of", Json{{"kind", "texcoord"}, {"index", i}}}});
    return "float3(" + d + ".x, -" + d + ".y, 0.0)";
  }
  if (what == "vcol") {
    std::string d = "vcol_d" + ax;
    add_input(d, Json{{"kind", "dd" + ax}, {"of", Json{{"kind", "vertex_color"}}}});
    return d;
  }
  if (what == "Pcr") {
    std::string d = "wpcr_d" + ax;
    add_input(d, Json{{"kind", "dd" + ax}, {"of", Json{{"kind", "world_position_cr"}}}});
    return "(float3(" + d + ".x, -" + d + ".y, " + d + ".z) * 0.01)";
  }
  throw Unsupported("no derivative for " + std::string(what));
}

}  // namespace corvane_shader
