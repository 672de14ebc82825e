/*
 * Builds the separate program that displaces a tree's geometry. The height is the displacement
 * vector in object space dotted with Nl, times 100, and is encoded as 0.5 + h / magnitude. The
 * magnitude comes from the sockets of an unlinked Displacement node, rounded up to a power of two;
 * otherwise it defaults to 100 with a warning.
 */
#include <algorithm>
#include <cmath>

#include "shader_compiler/compile.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/program.hpp"

namespace corvane_shader {

namespace {
constexpr const char* DISP_HEADER = "// Corvane - displacement of Blender's node tree (Nanite tessellation).";
constexpr const char* RANGE_UNKNOWN =
    "displacement range unknown - Nanite displacement magnitude set to 1 m (offsets beyond +-50 cm are clipped)";

// A socket's own value read as the magnitude rule reads it: `dflt` when the socket or its value is
// absent, 0.0 for a false value.
double socket_number(const Json& n, const char* ident, double dflt) {
  const Json* s = find(at(n, "in"), ident);
  if (!s) return dflt;
  const Json* v = find(*s, "v");
  if (!v) return dflt;
  // A value that is not truthy reads as 0.0 without conversion.
  double d = truthy(*v) ? to_number(*v) : 0.0;
  if (!std::isfinite(d))
    throw Unsupported(key_text(at(n, "id")) + ": " + ident + " is not a finite number (" + repr_double(d) + ")");
  return d;
}
}  // namespace

double displacement_magnitude(double range) {
  if (!(range > 0.0) || !std::isfinite(range)) throw ValueError("displacement range must be a positive finite number");
  int e = 0;
  // Example: 3 gives m 0.75 and e 2, so the magnitude is 4. 4 gives m 0.5 and stays 4 exactly.
  // 0.01 gives 2^-6, which is raised to 0.0625.
  double m = std::frexp(range, &e);  // range = m * 2^e, m in [0.5, 1)
  double mag = m == 0.5 ? range : std::ldexp(1.0, e);
  mag = std::max(mag, 0.0625);
  if (!std::isfinite(mag)) throw Unsupported("displacement range too large");
  return mag;
}

namespace {
Json displacement_impl(const Json& ir, bool use_params) {
  Gen g(ir, "displacement", use_params);
  g.disp_stage = true;
  const Json& src = at(at(ir, "out"), "displacement");
  std::string nid = key_text(item(src, 0));
  Out o = g.output(nid, key_text(item(src, 1)));
  std::string v = g.var("float3", g.convert(o.expr, o.type, "VECTOR"));
  g.use("dir_world_to_obj");
  std::string ox = g.geo("ox"), oy = g.geo("oy"), oz = g.geo("oz"), nl = g.geo("Nl");
  std::string h = g.var("float", "100.0 * dot(L.dir_world_to_obj(" + v + ", " + ox + ", " + oy + ", " + oz + "), " + nl + ")");

  const Json& n = g.node_at(nid);
  std::optional<double> range;
  const Json& type = at(n, "type");
  if (type.is_string() && type == "ShaderNodeDisplacement" && !g.linked(n, "Midlevel") && !g.linked(n, "Scale")) {
    double midlevel = socket_number(n, "Midlevel", 0.5);
    double scale = socket_number(n, "Scale", 1.0);
    double m = std::max(midlevel, 1.0 - midlevel);
    // Example: midlevel 0.5 and scale 1 give m 0.5 and a range of 1 * 1 * 100 * 1.25 = 125, so the
    // magnitude is 128.
    range = (m + m) * std::fabs(scale) * 100.0 * 1.25;
    if (!std::isfinite(*range)) throw Unsupported(nid + ": displacement range too large");
  }
  double magnitude = 100.0;
  // A zero range, as from scale 0, is treated like an unknown one.
  if (!range || *range == 0.0)
    g.warnings.push_back(RANGE_UNKNOWN);
  else
    magnitude = displacement_magnitude(*range);

  std::string code = program_head(DISP_HEADER, g.structs, g.need);
  code += g.lines.text();
  // Heights from minus half to plus half the magnitude map to 0..1.
  code += "\n  return 0.5 + " + h + " / " + _f(magnitude) + ";";

  Json rec = Json::object();
  rec.get_ref<Json::object_t&>().reserve(5);
  rec["code"] = std::move(code);
  rec["inputs"] = g.inputs.take();
  rec["magnitude"] = magnitude;
  rec["params"] = g.params.take();
  rec["warnings"] = std::move(g.warnings);
  return rec;
}
}  // namespace

Json _displacement(const Json& ir, bool use_params) {
  return guarded([&] { return displacement_impl(ir, use_params); });
}

}  // namespace corvane_shader
