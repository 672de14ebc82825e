// Image and Environment Texture nodes. An image reaches the program as a raw texture object: the
// generated code queries its size, wraps, fetches texel by texel, filters, premultiplies and decodes
// sRGB itself, so that the material behaves the same whatever sampler the editor would pick.
#include "shader_compiler/translators_image.hpp"

#include <string>

#include "common/digests.hpp"
#include "common/utf8.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

namespace {

// An exact string match against the DATA_SPACES list.
bool is_data_space(const std::string& cs) {
  for (std::string_view d : DATA_SPACES)
    if (cs == d) return true;
  return false;
}

// A text field of a GraphImage, or the default when absent.
std::string info_text(const Json& info, std::string_view key, std::string_view dflt) {
  const Json* v = find(info, key);
  return v ? key_text(*v) : std::string(dflt);
}

bool info_true(const Json& info, std::string_view key) {
  const Json* v = find(info, key);
  return v && truthy(*v);
}

// The tree's image table; absent (or null) counts as empty.
const Json* images_of(const Gen& g) {
  // A value that is not an object is treated as no table at all.
  const Json* t = find(g.ir, "images");
  return (t && t->is_object()) ? t : nullptr;
}

// The image a node names, when the tree has it; nullptr for a missing, empty or unknown name.
const std::string* node_image(const Gen& g, const Json& n) {
  // The returned pointer points into the node's props, so it lives only as long as `n`.
  const Json* v = find(at(n, "props"), "image");
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return nullptr;
  const Json* t = images_of(g);
  if (!t || !t->contains(v->get_ref<const std::string&>())) return nullptr;
  return &v->get_ref<const std::string&>();
}

// Magenta marks a node whose image is missing or unknown.
void set_magenta(Gen& g, const Json& n, bool with_alpha) {
  g.set(n, "Color", "float3(1.0, 0.0, 1.0)", "RGBA", false);
  if (with_alpha) g.set(n, "Alpha", "1.0", "VALUE", false);
}

}  // namespace

// Counts code points, not bytes, and turns each disallowed code point into a single "_". The hash
// suffix keeps apart names that clean to the same text. For example, "wood grain.png" becomes
// "T_wood_grain_png_" followed by six hex digits.
std::string tex_input(std::string_view image_name) {
  std::string clean;
  std::size_t i = 0, kept = 0;
  while (i < image_name.size() && kept < 32) {
    unsigned cp = corvane::utf8::next_cp(image_name, i);
    bool keep = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '_';
    clean += keep ? static_cast<char>(cp) : '_';
    ++kept;
  }
  return "T_" + clean + "_" + corvane::sha1_hex(image_name).substr(0, 6);
}

// Precondition: `img` is a key of the tree's image table, as node_image guarantees; otherwise
// images_of returns null. "srgb" is stored as false because sRGB decoding is done in the generated
// code.
ImageSpec _image_spec(Gen& g, const Json& n, const std::string& img) {
  std::string name = tex_input(img);
  const Json& info = at(*images_of(g), img);
  std::string ext = prop_text(n, "extension", "REPEAT");
  std::string interp = prop_text(n, "interpolation", "Linear");
  // Only the first node to register a name stores its extension and interpolation. Later nodes
  // with other settings get a warning, and their lookups still follow the stored record.
  const Json* stored = g.inputs.find(name);
  if (!stored) {
    Json spec = Json::object();
    spec["kind"] = "texture";
    spec["image"] = img;
    spec["srgb"] = false;
    spec["float"] = info_true(info, "float");
    spec["extension"] = ext;
    spec["interpolation"] = interp;
    stored = &g.inputs.set(name, std::move(spec));
  }
  if (key_text((*stored)["extension"]) != ext || key_text((*stored)["interpolation"]) != interp)
    g.warnings.push_back("image " + img + " is used with different extension / interpolation settings - Unreal uses the first");
  return {name, *stored, &info};
}

// Data colour spaces and PREMUL, CHANNEL_PACKED or NONE alpha are fetched as stored. Any other
// image is premultiplied, in float steps when its "float" flag is set and in 8-bit steps
// otherwise. Unassociating stays allowed for PREMUL, but not for data spaces, CHANNEL_PACKED or
// NONE.
ImageAlpha _image_alpha(const Json& info) {
  const Json* cs = find(info, "colorspace");
  bool data = cs && cs->is_string() && is_data_space(cs->get<std::string>());
  std::string alpha = info_text(info, "alpha", "STRAIGHT");
  ImageAlpha r;
  if (data || alpha == "PREMUL" || alpha == "CHANNEL_PACKED" || alpha == "NONE")
    r.assoc = 0;
  else
    r.assoc = info_true(info, "float") ? 2 : 1;
  r.unassociate = !data && alpha != "CHANNEL_PACKED" && alpha != "NONE";
  return r;
}

std::string _image_lookup(Gen& g, const std::string& t, const Json& spec, const Json& info, const std::string& tuv,
                          bool unassociate) {
  std::string v = g.tmp("img");
  ImageAlpha al = _image_alpha(info);
  std::string cs = info_text(info, "colorspace", "sRGB");
  bool is_float = info_true(info, "float");
  if (!is_data_space(cs) && cs != "sRGB" && cs != "Linear Rec.709" && cs != "Linear" && cs != "Linear CIE-XYZ D65" &&
      !is_float)
    g.warnings.push_back("image " + info_text(info, "name", "?") + ": colour space " + cs + " is read as linear");
  // Flips v, because tuv follows Blender's convention with v pointing up.
  std::string u = g.var("float2", "float2(" + tuv + ".x, 1.0 - " + tuv + ".y)");
  std::string ext = key_text(spec["extension"]);
  std::string interp = key_text(spec["interpolation"]);
  std::string s = g.tmp("sz");
  g.emit("uint " + s + "_w, " + s + "_h; " + t + ".GetDimensions(" + s + "_w, " + s + "_h); float2 " + s + " = float2(" + s +
         "_w, " + s + "_h);");
  // Extension codes passed to texel_fetch_a: EXTEND is 1, CLIP 2, MIRROR 3, and REPEAT or anything
  // else 0.
  int e = ext == "EXTEND" ? 1 : ext == "CLIP" ? 2 : ext == "MIRROR" ? 3 : 0;
  std::string E = std::to_string(e), A = std::to_string(al.assoc);
  // Cubic and Smart use a 4x4 texel neighbourhood with uniform cubic B-spline weights. The -0.5
  // offset aligns st with texel centres. At f = 0 the weights are 1/6, 4/6, 1/6 and 0, which sum
  // to 1.
  if (interp == "Cubic" || interp == "Smart") {
    g.emit("float4 " + v + " = float4(0.0, 0.0, 0.0, 0.0);");
    g.emit("{ float2 st = " + u + " * " + s + " - 0.5; float2 i0 = floor(st); float2 f = st - i0;");
    g.emit("  float4 wx = float4((1.0 - f.x) * (1.0 - f.x) * (1.0 - f.x), 3.0 * f.x * f.x * f.x - 6.0 * f.x * f.x + 4.0, "
           "-3.0 * f.x * f.x * f.x + 3.0 * f.x * f.x + 3.0 * f.x + 1.0, f.x * f.x * f.x) / 6.0;");
    g.emit("  float4 wy = float4((1.0 - f.y) * (1.0 - f.y) * (1.0 - f.y), 3.0 * f.y * f.y * f.y - 6.0 * f.y * f.y + 4.0, "
           "-3.0 * f.y * f.y * f.y + 3.0 * f.y * f.y + 3.0 * f.y + 1.0, f.y * f.y * f.y) / 6.0;");
    g.emit("  [unroll] for (int j = 0; j < 4; j++) { [unroll] for (int i = 0; i < 4; i++) {");
    g.emit("    float4 tx = L.texel_fetch_a(" + t + ", int2(i0) + int2(i - 1, j - 1), int2(" + s + "), " + E + ", " + A + ");");
    g.emit("    " + v + " += wx[i] * wy[j] * tx; } } }");
  } else if (interp == "Closest") {
    g.emit("float4 " + v + " = L.texel_fetch_a(" + t + ", int2(floor(" + u + " * " + s + ")), int2(" + s + "), " + E + ", " +
           A + ");");
  } else {
    // All other interpolation modes filter bilinearly over the four texels around st.
    auto fetch = [&](const char* o) {
      return "L.texel_fetch_a(" + t + ", i0" + o + ", int2(" + s + "), " + E + ", " + A + ")";
    };
    g.emit("float4 " + v + ";");
    g.emit("{ float2 st = " + u + " * " + s + " - 0.5; int2 i0 = int2(floor(st)); float2 f = st - floor(st);");
    g.emit("  " + v + " = lerp(lerp(" + fetch("") + ", " + fetch(" + int2(1, 0)") + ", f.x), lerp(" + fetch(" + int2(0, 1)") +
           ", " + fetch(" + int2(1, 1)") + ", f.x), f.y); }");
  }
  g.use("texel_fetch_a");
  // Dividing by alpha happens only when the caller asks for it and the image's alpha class allows
  // it. Alpha 0 is skipped to avoid dividing by zero, and alpha 1 would change nothing.
  if (unassociate && al.unassociate)
    g.emit("if (" + v + ".a != 1.0 && " + v + ".a != 0.0) " + v + ".rgb /= " + v + ".a;");
  // Float images are never sRGB-decoded here, even when tagged sRGB.
  if (cs == "sRGB" && !is_float) {
    g.use("srgb_to_linear3");
    g.emit(v + ".rgb = L.srgb_to_linear3(" + v + ".rgb);");
  }
  if (info_text(info, "alpha", "STRAIGHT") == "NONE") g.emit(v + ".a = 1.0;");
  return v;
}

// The coordinate is the Vector input when available, otherwise uv0. Un-premultiplying is requested
// only when something reads the Alpha output.
void _tex_image(Gen& g, const Json& n) {
  const std::string* img = node_image(g, n);
  if (!img) return set_magenta(g, n, true);
  ImageSpec sp = _image_spec(g, n, *img);
  std::string c = g.var("float3", g.vector_or(n, "Vector", "uv0"));
  bool alpha_read = g.used.count(key_text(at(n, "id")), "Alpha");
  std::string projection = prop_text(n, "projection", "FLAT");
  // Box projection emits three planar lookups, one per object-space axis, weighted by box_weights.
  // The flips depend on the sign of the object normal. Faces with zero weight are skipped at run
  // time, but all three lookups are emitted.
  if (projection == "BOX") {
    g.use("box_weights");
    std::string nb = g.var("float3", g.geo("Nobj"));
    std::string w = g.var("float3", "L.box_weights(" + nb + ", " + _f(prop(at(n, "props"), "projection_blend", Json(0.0))) + ")");
    const std::pair<const char*, std::string> faces[] = {
        {"x", "float2((" + nb + ".x < 0.0) ? 1.0 - " + c + ".y : " + c + ".y, " + c + ".z)"},
        {"y", "float2((" + nb + ".y > 0.0) ? 1.0 - " + c + ".x : " + c + ".x, " + c + ".z)"},
        {"z", "float2((" + nb + ".z > 0.0) ? 1.0 - " + c + ".y : " + c + ".y, " + c + ".x)"},
    };
    std::string acc = g.var("float4", "float4(0.0, 0.0, 0.0, 0.0)");
    for (const auto& [k, coord] : faces) {
      std::string tuv = g.var("float2", coord);
      std::string s = _image_lookup(g, sp.name, sp.spec, *sp.info, tuv, alpha_read);
      g.emit("if (" + w + "." + k + " > 0.0) " + acc + " += " + w + "." + k + " * " + s + ";");
    }
    g.set(n, "Color", acc + ".rgb", "RGBA", false);
    g.set(n, "Alpha", acc + ".a", "VALUE", false);
    return;
  }
  std::string tuv;
  // Sphere and tube mapping take the coordinate recentred from 0..1 to -1..1.
  if (projection == "SPHERE") {
    g.use("map_to_sphere");
    tuv = g.var("float2", "L.map_to_sphere((" + c + " - 0.5) * 2.0)");
  } else if (projection == "TUBE") {
    g.use("map_to_tube");
    tuv = g.var("float2", "L.map_to_tube((" + c + " - 0.5) * 2.0)");
  } else {
    tuv = g.var("float2", c + ".xy");
  }
  std::string s = _image_lookup(g, sp.name, sp.spec, *sp.info, tuv, alpha_read);
  g.set(n, "Color", s + ".rgb", "RGBA", false);
  g.set(n, "Alpha", s + ".a", "VALUE", false);
}

// The direction defaults to the position P and is normalised before mapping. Only Color is set,
// and the lookup never un-premultiplies.
void _tex_environment(Gen& g, const Json& n) {
  const std::string* img = node_image(g, n);
  if (!img) return set_magenta(g, n, false);
  ImageSpec sp = _image_spec(g, n, *img);
  g.use("safe_normalize");
  std::string d = g.var("float3", "L.safe_normalize(" + g.vector_or(n, "Vector", "P") + ")");
  std::string tuv;
  if (prop_text(n, "projection", "EQUIRECTANGULAR") == "MIRROR_BALL") {
    g.use("mirrorball_uv");
    tuv = g.var("float2", "L.mirrorball_uv(" + d + ")");
  } else {
    g.use("equirect_uv");
    tuv = g.var("float2", "L.equirect_uv(" + d + ")");
  }
  std::string s = _image_lookup(g, sp.name, sp.spec, *sp.info, tuv);
  g.set(n, "Color", s + ".rgb", "RGBA", false);
}

void register_image_textures() {
  node({"ShaderNodeTexImage"}, _tex_image);
  node({"ShaderNodeTexEnvironment"}, _tex_environment);
}

}  // namespace corvane_shader
