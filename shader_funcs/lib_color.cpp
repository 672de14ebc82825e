// RGB <-> HSV / HSL and the colour blend modes of the Mix and MixRGB nodes.
#include <cctype>

#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

// Mode -> function body. The body follows two spaces of indentation; its further lines carry
// their own. Dodge and burn walk the channels with an unrolled loop.
const std::vector<std::pair<std::string, std::string>> MIX = {
    {"MIX", "return lerp(c1, c2, t);"},
    {"ADD", "return lerp(c1, c1 + c2, t);"},
    {"MULTIPLY", "return lerp(c1, c1 * c2, t);"},
    {"SCREEN",
     "float tm = 1.0 - t;\n"
     "  return float3(1.0, 1.0, 1.0) - (tm + t * (float3(1.0, 1.0, 1.0) - c2)) * (float3(1.0, 1.0, 1.0) - c1);"},
    {"OVERLAY",
     "float tm = 1.0 - t;\n"
     "  float3 o = c1;\n"
     "  [unroll] for (int k = 0; k < 3; k++) {\n"
     "    if (o[k] < 0.5) {\n"
     "      o[k] = o[k] * (tm + 2.0 * t * c2[k]);\n"
     "    }\n"
     "    else {\n"
     "      o[k] = 1.0 - (tm + 2.0 * t * (1.0 - c2[k])) * (1.0 - o[k]);\n"
     "    }\n"
     "  }\n"
     "  return o;"},
    {"SUBTRACT", "return lerp(c1, c1 - c2, t);"},
    {"DIVIDE",
     "float tm = 1.0 - t;\n"
     "  float3 o = c1;\n"
     "  [unroll] for (int k = 0; k < 3; k++) {\n"
     "    if (c2[k] != 0.0) {\n"
     "      o[k] = tm * c1[k] + t * c1[k] / c2[k];\n"
     "    }\n"
     "  }\n"
     "  return o;"},
    {"DIFFERENCE", "return lerp(c1, abs(c1 - c2), t);"},
    {"EXCLUSION", "return max(lerp(c1, c1 + c2 - 2.0 * c1 * c2, t), 0.0);"},
    {"DARKEN", "return lerp(c1, min(c1, c2), t);"},
    {"LIGHTEN", "return lerp(c1, max(c1, c2), t);"},
    {"DODGE",
     "float3 o = c1;\n"
     "  [unroll] for (int k = 0; k < 3; k++) {\n"
     "    if (o[k] != 0.0) {\n"
     "      float tmp = 1.0 - t * c2[k];\n"
     "      o[k] = (tmp <= 0.0) ? 1.0 : min(o[k] / tmp, 1.0);\n"
     "    }\n"
     "  }\n"
     "  return o;"},
    {"BURN",
     "float tm = 1.0 - t;\n"
     "  float3 o = c1;\n"
     "  [unroll] for (int k = 0; k < 3; k++) {\n"
     "    float tmp = tm + t * c2[k];\n"
     "    o[k] = (tmp <= 0.0) ? 0.0 : clamp(1.0 - (1.0 - o[k]) / tmp, 0.0, 1.0);\n"
     "  }\n"
     "  return o;"},
    {"HUE",
     "float3 hsv2 = rgb_to_hsv(c2);\n"
     "  if (hsv2.y != 0.0) {\n"
     "    float3 hsv = rgb_to_hsv(c1);\n"
     "    hsv.x = hsv2.x;\n"
     "    return lerp(c1, hsv_to_rgb(hsv), t);\n"
     "  }\n"
     "  return c1;"},
    {"SATURATION",
     "float tm = 1.0 - t;\n"
     "  float3 hsv = rgb_to_hsv(c1);\n"
     "  if (hsv.y != 0.0) {\n"
     "    float3 hsv2 = rgb_to_hsv(c2);\n"
     "    hsv.y = tm * hsv.y + t * hsv2.y;\n"
     "    return hsv_to_rgb(hsv);\n"
     "  }\n"
     "  return c1;"},
    {"VALUE",
     "float tm = 1.0 - t;\n"
     "  float3 hsv = rgb_to_hsv(c1);\n"
     "  float3 hsv2 = rgb_to_hsv(c2);\n"
     "  hsv.z = tm * hsv.z + t * hsv2.z;\n"
     "  return hsv_to_rgb(hsv);"},
    {"COLOR",
     "float3 hsv2 = rgb_to_hsv(c2);\n"
     "  if (hsv2.y != 0.0) {\n"
     "    float3 hsv = rgb_to_hsv(c1);\n"
     "    hsv.x = hsv2.x;\n"
     "    hsv.y = hsv2.y;\n"
     "    return lerp(c1, hsv_to_rgb(hsv), t);\n"
     "  }\n"
     "  return c1;"},
    {"SOFT_LIGHT",
     "float tm = 1.0 - t;\n"
     "  float3 one = float3(1.0, 1.0, 1.0);\n"
     "  float3 scr = one - (one - c2) * (one - c1);\n"
     "  return tm * c1 + t * ((one - c1) * c2 * c1 + c1 * scr);"},
    {"LINEAR_LIGHT", "return c1 + t * (2.0 * c2 - float3(1.0, 1.0, 1.0));"},
};

// Registers the four colour-space conversions with no dependencies; the HSV pair also serves the
// HUE, SATURATION, VALUE and COLOR blend bodies.
void register_color_spaces(Lib& L) {
  // Hue comes out in [0, 1) as a fraction of a turn. Grey or black input (s = 0) keeps hue 0,
  // which also avoids dividing by cdelta = 0. Example: (1, 0.5, 0) gives cdelta 1 and c = (0, 0.5,
  // 1); red is the maximum, so h = 1 - 0.5 = 0.5, then 0.5 / 6 = 0.083. Magenta (1, 0, 1) gives -1
  // / 6, which wraps to 0.833.
  lib(L, "rgb_to_hsv", {}, R"(
float3 rgb_to_hsv(float3 rgb) {
  float cmax = max(rgb.x, max(rgb.y, rgb.z));
  float cmin = min(rgb.x, min(rgb.y, rgb.z));
  float cdelta = cmax - cmin;
  float v = cmax;
  float s = (cmax != 0.0) ? cdelta / cmax : 0.0;
  float h = 0.0;
  if (s != 0.0) {
    float3 c = (float3(cmax, cmax, cmax) - rgb) / cdelta;
    if (rgb.x == cmax) {
      h = c.z - c.y;
    }
    else if (rgb.y == cmax) {
      h = 2.0 + c.x - c.z;
    }
    else {
      h = 4.0 + c.y - c.x;
    }
    h /= 6.0;
    if (h < 0.0) {
      h += 1.0;
    }
  }
  return float3(h, s, v);
}
)");
  // floor(h * 6) picks one of six sextants, and f is the position inside it. h = 1 is folded to 0,
  // so i reaches 6 only for hues above 1; those, like negative hues, fall to the last return.
  // Example: (0.083, 1, 1) gives i = 0, f = 0.5 and t = 0.5, so (1, 0.5, 0), which undoes the
  // rgb_to_hsv example.
  lib(L, "hsv_to_rgb", {}, R"(
float3 hsv_to_rgb(float3 hsv) {
  float h = hsv.x;
  float s = hsv.y;
  float v = hsv.z;
  if (s == 0.0) {
    return float3(v, v, v);
  }
  if (h == 1.0) {
    h = 0.0;
  }
  float h6 = h * 6.0;
  float i = floor(h6);
  float f = h6 - i;
  float p = v * (1.0 - s);
  float q = v * (1.0 - s * f);
  float t = v * (1.0 - s * (1.0 - f));
  if (i == 0.0) {
    return float3(v, t, p);
  }
  if (i == 1.0) {
    return float3(q, v, p);
  }
  if (i == 2.0) {
    return float3(p, v, t);
  }
  if (i == 3.0) {
    return float3(p, q, v);
  }
  if (i == 4.0) {
    return float3(t, p, v);
  }
  return float3(v, p, q);
}
)");
  // Lightness is the mid-range of the channels, capped at 1. For channels in [0, 1], the
  // saturation denominators 2 - max - min and max + min are positive once max != min. Red-led hues
  // below zero get +6 before the division, so h lands in [0, 1) like rgb_to_hsv.
  lib(L, "rgb_to_hsl", {}, R"(
float3 rgb_to_hsl(float3 rgb) {
  float cmax = max(rgb.x, max(rgb.y, rgb.z));
  float cmin = min(rgb.x, min(rgb.y, rgb.z));
  float h = 0.0;
  float s = 0.0;
  float l = min(1.0, (cmax + cmin) / 2.0);
  if (cmax != cmin) {
    float cdelta = cmax - cmin;
    s = (l > 0.5) ? cdelta / (2.0 - cmax - cmin) : cdelta / (cmax + cmin);
    if (cmax == rgb.x) {
      h = (rgb.y - rgb.z) / cdelta + ((rgb.y < rgb.z) ? 6.0 : 0.0);
    }
    else if (cmax == rgb.y) {
      h = (rgb.z - rgb.x) / cdelta + 2.0;
    }
    else {
      h = (rgb.x - rgb.y) / cdelta + 4.0;
    }
  }
  h /= 6.0;
  return float3(h, s, l);
}
)");
  // Branch-free: nr, ng and nb are hue ramps clamped to [0, 1] that peak at hue 0, 1/3 and 2/3,
  // and each channel is (ramp - 0.5) * chroma + l. Example: hue 0, s 1, l 0.5 gives ramps (1, 0,
  // 0) and chroma 1, so (1, 0, 0).
  lib(L, "hsl_to_rgb", {}, R"(
float3 hsl_to_rgb(float3 hsl) {
  float nr = clamp(abs(hsl.x * 6.0 - 3.0) - 1.0, 0.0, 1.0);
  float ng = clamp(2.0 - abs(hsl.x * 6.0 - 2.0), 0.0, 1.0);
  float nb = clamp(2.0 - abs(hsl.x * 6.0 - 4.0), 0.0, 1.0);
  float chroma = (1.0 - abs(2.0 * hsl.z - 1.0)) * hsl.y;
  return float3((nr - 0.5) * chroma + hsl.z, (ng - 0.5) * chroma + hsl.z, (nb - 0.5) * chroma + hsl.z);
}
)");
}

// Each MIX entry becomes mix_<lower-case mode>(float t, float3 c1, float3 c2), for example
// mix_linear_light. Only the four HSV-based modes declare rgb_to_hsv and hsv_to_rgb as
// dependencies.
void register_mix(Lib& L) {
  for (const auto& [mode, body] : MIX) {
    std::string lower;
    // tolower gets the char as unsigned char, since passing a negative value to it is undefined
    // behaviour.
    for (char c : mode) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> deps;
    if (mode == "HUE" || mode == "SATURATION" || mode == "VALUE" || mode == "COLOR") deps = {"rgb_to_hsv", "hsv_to_rgb"};
    // The body follows a newline and two spaces, which is why the MIX table indents only its
    // continuation lines.
    lib(L, "mix_" + lower, std::move(deps),
        "float3 mix_" + lower + "(float t, float3 c1, float3 c2) {\n  " + body + "\n}");
  }
}

}  // namespace corvane_shader_funcs
