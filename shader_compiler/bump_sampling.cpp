// Bump sampling: the two nearby points at which a height is evaluated again, and the perturbed
// normal from the three heights. Shared by the Bump node and the bump from the displacement output.
#include "shader_compiler/bump.hpp"

namespace corvane_shader {

// Builds two tangent steps a and b of length dp around the geometric normal. For each step scaled
// by fw, it solves the 2x2 least-squares system of the screen derivatives of Pcr by Cramer's rule,
// giving o.a and o.b so that o.w is about o.a*dx + o.b*dy. With dx=(1,0,0), dy=(0,1,0) and
// o.w=(0.3,0.2,0), det is 1 and the coefficients are 0.3 and 0.2.
BumpOffsets _bump_offsets(Gen& g, const std::string& fw) {
  g.use({"make_orthonormals_a", "bump_dp", "safe_normalize"});
  std::string ng = g.var("float3", g.geo("Ng"));
  std::string view = g.geo("view"), tanfov = g.geo("tanfov"), vsize = g.geo("vsize");
  std::string dp = g.var("float", "L.bump_dp(" + view + ", " + tanfov + ", " + vsize + ")");
  std::string t = g.var("float3", "L.make_orthonormals_a(" + ng + ")");
  BumpOffsets r;
  r.a = g.var("float3", dp + " * " + t);
  r.b = g.var("float3", dp + " * cross(" + ng + ", " + t + ")");
  std::string dx = g.var("float3", g.deriv("Pcr", "x"));
  std::string dy = g.var("float3", g.deriv("Pcr", "y"));
  std::string xx = g.var("float", "dot(" + dx + ", " + dx + ")");
  std::string xy = g.var("float", "dot(" + dx + ", " + dy + ")");
  std::string yy = g.var("float", "dot(" + dy + ", " + dy + ")");
  // A zero determinant means the derivatives are parallel or zero, and both coefficients then fall
  // back to 0.0.
  std::string det = g.var("float", xx + " * " + yy + " - " + xy + " * " + xy);
  for (int i = 0; i < 2; ++i) {
    const std::string& tv = i == 0 ? r.a : r.b;
    BumpOffset& o = i == 0 ? r.dx : r.dy;
    o.w = g.var("float3", tv + " * " + fw);
    std::string pa = g.var("float", "dot(" + dx + ", " + o.w + ")");
    std::string pb = g.var("float", "dot(" + dy + ", " + o.w + ")");
    o.a = g.var("float", "(" + det + " != 0.0) ? (" + yy + " * " + pa + " - " + xy + " * " + pb + ") / " + det + " : 0.0");
    o.b = g.var("float", "(" + det + " != 0.0) ? (" + xx + " * " + pb + " - " + xy + " * " + pa + ") / " + det + " : 0.0");
  }
  return r;
}

// Builds the normal from the heights at the centre and at the two steps. r1 and r2 are the dual
// vectors of dpdx and dpdy about N, and sg is the surface gradient they give. The result tilts N
// against sg by scale, then blends back towards N by strength.
std::string _bump_normal(Gen& g, const std::string& N_, const std::string& hc, const std::string& hx,
                         const std::string& hy, const std::string& scale, const std::string& strength,
                         const std::string& fw, const std::string& dpdx_, const std::string& dpdy_, bool object_space) {
  std::string N = N_, dpdx = dpdx_, dpdy = dpdy_;
  // In object space, N and both steps go into the object axes first, and the finished normal
  // returns to world space at the end.
  if (object_space) {
    g.use({"dir_world_to_obj", "n_obj_to_world", "safe_normalize"});
    std::string ox = g.geo("ox"), oy = g.geo("oy"), oz = g.geo("oz");
    N = g.var("float3", "L.safe_normalize(float3(dot(" + N + ", " + ox + "), dot(" + N + ", " + oy + "), dot(" + N + ", " +
                            oz + ")))");
    dpdx = g.var("float3", "L.dir_world_to_obj(" + dpdx + ", " + ox + ", " + oy + ", " + oz + ")");
    dpdy = g.var("float3", "L.dir_world_to_obj(" + dpdy + ", " + ox + ", " + oy + ", " + oz + ")");
  }
  std::string r1 = g.var("float3", "cross(" + dpdy + ", " + N + ")");
  std::string r2 = g.var("float3", "cross(" + N + ", " + dpdx + ")");
  std::string det = g.var("float", "dot(" + dpdx + ", " + r1 + ")");
  std::string sg = g.var("float3", "(" + hx + " - " + hc + ") * " + r1 + " + (" + hy + " - " + hc + ") * " + r2);
  // The sign of det keeps the tilt direction right when dpdx, dpdy and N form a left-handed frame.
  std::string nb = g.var("float3", "L.safe_normalize(" + fw + " * abs(" + det + ") * " + N + " - " + scale + " * ((" + det +
                                       " < 0.0) ? -1.0 : 1.0) * " + sg + ")");
  // A zero-length result, which safe_normalize leaves at zero, falls back to N unchanged.
  g.emit("if (dot(" + nb + ", " + nb + ") == 0.0) " + nb + " = " + N + "; else " + nb + " = normalize(" + strength + " * " +
         nb + " + (1.0 - " + strength + ") * " + N + ");");
  if (object_space) {
    std::string ox = g.geo("ox"), oy = g.geo("oy"), oz = g.geo("oz");
    nb = g.var("float3", "L.n_obj_to_world(" + nb + ", " + ox + ", " + oy + ", " + oz + ")");
  }
  return nb;
}

}  // namespace corvane_shader
