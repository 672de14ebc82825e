// The geometry of the Radial Tiling node: the plane around the origin cut into the segments of a
// regular polygon with optionally rounded corners; every point gets coordinates within its
// segment, the segment's width and angle, and the segment's number. Fractional side counts leave
// a partial last segment, which with rounding needs its own corner geometry (the irregular case).
// Both calculate_* flags are accepted and passed on, but every value is always computed.
// Angles come from compatible_atan2: atan2(0, 0) is undefined in the shading languages, and the
// origin (whichever signs its zeros carry) belongs to segment 0.
#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

void register_radial_tiling(Lib& L) {
  // calculate_out_variables puts theta in [0, 2π) and cuts it into segments 2β wide, where β =
  // π/sides. With 3 sides and theta π/6: β = π/3, segment 0, phi π/6, and y is negative since phi
  // < β. Five cases follow. Whole sides with roundness 0 give straight edges; at 2 sides tan β is
  // unbounded, so z is 0 and y is not divided. Roundness 1 makes x the radius and y the angle.
  // Other roundness rounds phi near segment boundaries. Fractional sharp scales the last 2λ, λ = π
  // − floor(sides)·β, by cos β / cos λ. Fractional rounded goes to the irregular helper.
  lib(L, "radial_tiling", {"compatible_atan2"}, R"(
float rt_sqr(float x) {
  return x * x;
}
float4 calculate_out_variables_irregular_circular(bool calculate_r_gon_parameter_field, bool calculate_max_unit_parameter, bool normalize_r_gon_parameter, float r_gon_sides, float r_gon_roundness, float2 coord, float l_coord) {
  float rho = r_gon_roundness;
  float theta = compatible_atan2(coord.y, coord.x);
  if (coord.y < 0.0) {
    theta += 6.28318530717958647692;
  }
  float beta = 3.14159265358979323846 / r_gon_sides;
  float segment_id = floor(theta / (2.0 * beta));
  float phi = theta - segment_id * 2.0 * beta;
  float bevel_start = beta - atan((1.0 - rho) * tan(beta));
  float a = beta - bevel_start;
  float s0 = (1.0 - rho) * bevel_start;
  float lambda = 3.14159265358979323846 - floor(r_gon_sides) * beta;
  float last_bevel_start = lambda - atan((1.0 - rho) * tan(lambda));
  float last_a = lambda - last_bevel_start;
  float last_s = (1.0 - rho) * last_bevel_start;
  float R = rho * tan(lambda) / tan(0.5 * (beta + lambda));
  float cd = cos(lambda - last_bevel_start);
  float2 C = float2(cos(last_bevel_start) / cd - R * cos(lambda), R * sin(lambda) - sin(last_bevel_start) / cd);
  float2 O = C + R * float2(cos(beta), sin(beta));
  float theta_o = atan(O.y / O.x);
  float beta_o = beta - theta_o;
  float rho_e = 1.0 - tan(beta - theta_o) / tan(beta);
  float se = (1.0 - rho_e) * theta_o;
  float k = cos(beta) / cos(lambda);
  float last_start = 6.28318530717958647692 - 2.0 * lambda;
  float x;
  float y;
  float z;
  float w;
  if (theta >= theta_o && theta < last_start - theta_o) {
    z = tan(a) + s0 + rho * bevel_start;
    w = segment_id * 2.0 * beta + beta;
    if ((phi >= bevel_start && phi < 2.0 * beta - bevel_start) || theta >= last_start - bevel_start || theta < bevel_start) {
      x = l_coord * cos(beta - phi);
      y = x * tan(abs(beta - phi));
      if (phi < beta) {
        y = -y;
      }
      if (normalize_r_gon_parameter) {
        if (theta >= last_start - beta || theta < beta) {
          y /= x * tan(beta_o) + se * (0.5 * x + 0.5) + rho_e * theta_o;
        }
        else {
          y /= x * tan(a) + s0 * (0.5 * x + 0.5) + rho * bevel_start;
        }
      }
    }
    else {
      float psi = (phi > beta) ? phi - 2.0 * beta : phi;
      float c = (1.0 - rho) / cos(beta);
      float pc = cos(psi) * c;
      float L = pc + sqrt(rt_sqr(pc) + rt_sqr(rho) - rt_sqr(c));
      x = l_coord / L;
      float q = bevel_start - abs(psi);
      float lc = l_coord * cos(a);
      float spline = (q < s0) ? lc * q + 0.5 * (1.0 - lc) * rt_sqr(q) / s0 : s0 * (0.5 * lc - 0.5) + q;
      y = l_coord * sin(a) + spline;
      if (phi < beta) {
        y = -y;
      }
      if (normalize_r_gon_parameter) {
        y /= lerp(x * tan(a) + s0 * (0.5 * x + 0.5) + rho * bevel_start,
                  l_coord * sin(a) + s0 * (0.5 * lc + 0.5) + rho * bevel_start, q / bevel_start);
      }
    }
  }
  else if (theta >= last_start + last_bevel_start && theta < 6.28318530717958647692 - last_bevel_start) {
    float m = l_coord * cos(lambda - phi);
    x = k * m;
    y = k * m * tan(abs(lambda - phi));
    if (phi < lambda) {
      y = -y;
    }
    if (normalize_r_gon_parameter) {
      y /= k * (m * tan(last_a) + last_s * (0.5 * m + 0.5) + rho * last_bevel_start);
    }
    z = tan(last_a) + k * (last_s * (0.5 / k + 0.5) + rho * last_bevel_start);
    w = segment_id * 2.0 * beta + lambda;
  }
  else {
    float psi = compatible_atan2(coord.y, coord.x);
    if (theta >= last_start - theta_o && theta < 6.28318530717958647692 - lambda) {
      psi = -(psi + 2.0 * lambda);
    }
    float pc = sin(psi) * C.y + cos(psi) * C.x;
    float Lr = pc + sqrt(rt_sqr(pc) + rt_sqr(R) - rt_sqr(C.x) - rt_sqr(C.y));
    float m = l_coord / Lr;
    x = k * m;
    if (psi < 0.0) {
      float q = last_bevel_start - abs(psi);
      float lc = l_coord * cos(last_a);
      float spline = (q < last_s) ? lc * q + 0.5 * (1.0 - lc) * rt_sqr(q) / last_s : last_s * (0.5 * lc - 0.5) + q;
      y = k * (l_coord * sin(last_a) + spline);
      if (phi < lambda) {
        y = -y;
      }
      if (normalize_r_gon_parameter) {
        y /= k * lerp(m * tan(last_a) + last_s * (0.5 * m + 0.5) + rho * last_bevel_start,
                      l_coord * sin(last_a) + last_s * (0.5 * lc + 0.5) + rho * last_bevel_start, q / last_bevel_start);
      }
      z = tan(last_a) + k * (last_s * (0.5 / k + 0.5) + rho * last_bevel_start);
      w = segment_id * 2.0 * beta + lambda;
    }
    else {
      float q = theta_o - abs(psi);
      float lc = l_coord * cos(beta_o);
      float spline = (q < se) ? lc * q + 0.5 * (1.0 - lc) * rt_sqr(q) / se : se * (0.5 * lc - 0.5) + q;
      y = l_coord * sin(beta_o) + spline;
      if (phi < beta) {
        y = -y;
      }
      if (normalize_r_gon_parameter) {
        y /= lerp(x * tan(beta_o) + se * (0.5 * x + 0.5) + rho_e * theta_o,
                  l_coord * sin(beta_o) + se * (0.5 * lc + 0.5) + rho_e * theta_o, q / theta_o);
      }
      z = tan(a) + s0 + rho * bevel_start;
      w = segment_id * 2.0 * beta + beta;
    }
  }
  return float4(x, y, z, w);
}
float4 calculate_out_variables(bool calculate_r_gon_parameter_field, bool calculate_max_unit_parameter, bool normalize_r_gon_parameter, float r_gon_sides, float r_gon_roundness, float2 coord) {
  float l_coord = sqrt(rt_sqr(coord.x) + rt_sqr(coord.y));
  float theta = compatible_atan2(coord.y, coord.x);
  if (coord.y < 0.0) {
    theta += 6.28318530717958647692;
  }
  float beta = 3.14159265358979323846 / r_gon_sides;
  float segment_id = floor(theta / (2.0 * beta));
  float phi = theta - segment_id * 2.0 * beta;
  float4 result;
  if (frac(r_gon_sides) == 0.0 && r_gon_roundness == 0.0) {
    result.x = l_coord * cos(beta - phi);
    result.y = result.x * tan(abs(beta - phi));
    if (phi < beta) {
      result.y = -result.y;
    }
    if (normalize_r_gon_parameter && r_gon_sides != 2.0) {
      result.y /= result.x * tan(beta);
    }
    result.z = (r_gon_sides != 2.0) ? tan(beta) : 0.0;
    result.w = segment_id * 2.0 * beta + beta;
  }
  else if (frac(r_gon_sides) == 0.0 && r_gon_roundness == 1.0) {
    result.x = l_coord;
    result.y = abs(beta - phi);
    if (phi < beta) {
      result.y = -result.y;
    }
    if (normalize_r_gon_parameter) {
      result.y /= beta;
    }
    result.z = beta;
    result.w = segment_id * 2.0 * beta + beta;
  }
  else if (frac(r_gon_sides) == 0.0) {
    float rho = r_gon_roundness;
    float bevel_start = beta - atan((1.0 - rho) * tan(beta));
    float a = beta - bevel_start;
    float s0 = (1.0 - rho) * bevel_start;
    result.z = tan(a) + s0 + rho * bevel_start;
    result.w = segment_id * 2.0 * beta + beta;
    if (phi < bevel_start || phi >= 2.0 * beta - bevel_start) {
      float psi = (phi > beta) ? phi - 2.0 * beta : phi;
      float c = (1.0 - rho) / cos(beta);
      float pc = cos(psi) * c;
      float L = pc + sqrt(rt_sqr(pc) + rt_sqr(rho) - rt_sqr(c));
      result.x = l_coord / L;
      float q = bevel_start - abs(psi);
      float lc = l_coord * cos(a);
      float spline = (q < s0) ? lc * q + 0.5 * (1.0 - lc) * rt_sqr(q) / s0 : s0 * (0.5 * lc - 0.5) + q;
      result.y = l_coord * sin(a) + spline;
      if (phi < beta) {
        result.y = -result.y;
      }
      if (normalize_r_gon_parameter) {
        result.y /= lerp(result.x * tan(a) + s0 * (0.5 * result.x + 0.5) + rho * bevel_start,
                         l_coord * sin(a) + s0 * (0.5 * lc + 0.5) + rho * bevel_start, q / bevel_start);
      }
    }
    else {
      result.x = l_coord * cos(beta - phi);
      result.y = result.x * tan(abs(beta - phi));
      if (phi < beta) {
        result.y = -result.y;
      }
      if (normalize_r_gon_parameter) {
        result.y /= result.x * tan(a) + s0 * (0.5 * result.x + 0.5) + rho * bevel_start;
      }
    }
  }
  else if (r_gon_roundness == 0.0) {
    float lambda = 3.14159265358979323846 - floor(r_gon_sides) * beta;
    if (theta < 6.28318530717958647692 - 2.0 * lambda) {
      result.x = l_coord * cos(beta - phi);
      result.y = result.x * tan(abs(beta - phi));
      if (phi < beta) {
        result.y = -result.y;
      }
      if (normalize_r_gon_parameter) {
        result.y /= result.x * tan(beta);
      }
      result.z = tan(beta);
      result.w = segment_id * 2.0 * beta + beta;
    }
    else {
      float ratio = cos(beta) / cos(lambda);
      float m = l_coord * cos(lambda - phi);
      result.x = ratio * m;
      result.y = ratio * m * tan(abs(lambda - phi));
      if (phi < lambda) {
        result.y = -result.y;
      }
      if (normalize_r_gon_parameter) {
        result.y /= ratio * m * tan(lambda);
      }
      result.z = tan(lambda);
      result.w = segment_id * 2.0 * beta + lambda;
    }
  }
  else {
    result = calculate_out_variables_irregular_circular(calculate_r_gon_parameter_field, calculate_max_unit_parameter, normalize_r_gon_parameter, r_gon_sides, r_gon_roundness, coord, l_coord);
  }
  if (coord.x == 0.0 && coord.y == 0.0) {
    result.y = 0.0;
  }
  if (normalize_r_gon_parameter) {
    result.y = 0.5 * result.y + 0.5;
  }
  else {
    result.x -= 1.0;
  }
  return result;
}
float calculate_out_segment_id(float r_gon_sides, float2 coord) {
  return floor(r_gon_sides * (compatible_atan2(coord.y, coord.x) / 6.28318530717958647692 + ((coord.y < 0.0) ? 1.0 : 0.0)));
}
)");
}

}  // namespace corvane_shader_funcs
