#pragma once
// The vocabulary of named inputs of a compiled program: every kind an InputSpec can carry, the keys
// that follow "kind" (in their order), the HLSL type of the value the input must receive, and the
// input name the compiler gives it. Plain data, shared with the material wiring.
#include <array>
#include <string_view>

namespace corvane_shader {

struct InputKind {
  std::string_view kind;
  std::array<std::string_view, 5> keys;  // keys after "kind", in order; empty entries unused
  std::string_view hlsl_type;            // type of the value; empty for "ddx"/"ddy" (the type of "of")
  std::string_view input_name;           // the name the compiler registers, or a pattern, or empty
  std::string_view value;                // what the input receives
  bool registered;                       // false for the two kinds the compiler never produces
};

inline constexpr std::array<InputKind, 29> INPUT_KINDS{{
    {"texcoord", {"index"}, "float2", "uv{index}", "texture coordinates of the UV channel \"index\"", true},
    {"world_position", {}, "float3", "wpos", "absolute world position, cm, Unreal axes", true},
    {"world_position_cr", {}, "float3", "wpcr", "world position relative to the camera, cm, Unreal axes", true},
    {"local_position", {}, "float3", "lpos", "position in the object's local space, cm, Unreal axes", true},
    {"cycles_normal", {}, "float3", "cnorm", "per-vertex normal through the object's axes, interpolated, world space", true},
    {"vertex_normal", {}, "float3", "vnorm", "interpolated world-space vertex normal", true},
    {"camera_vector", {}, "float3", "camvec", "unit vector from the shaded point towards the camera", true},
    {"object_origin", {}, "float3", "opos", "the object's local origin in world space, cm", true},
    {"vertex_color", {}, "float4", "vcol", "the mesh's vertex colour with its alpha", true},
    {"two_sided_sign", {}, "float", "tsign", "1.0 on front faces, -1.0 on back faces", true},
    {"tangent_world", {}, "float3", "ttan", "tangent-space x axis in world space", true},
    {"bitangent_world", {}, "float3", "tbit", "tangent-space y axis in world space", true},
    {"camera_position", {}, "float3", "cpos", "camera position, world space, cm", true},
    {"pixel_depth", {}, "float", "pdepth", "depth of the shaded point from the camera, cm", true},
    {"tan_half_fov", {}, "float2", "thfov", "tangent of half the field of view (x horizontal, y vertical)", true},
    {"view_size", {}, "float2", "vsz", "view size in pixels", true},
    {"view_axis", {"axis"}, "float3", "vax{axis}", "the view's unit axis \"axis\" in world space", true},
    {"object_axis", {"axis"}, "float3", "oa{axis}", "the object's local axis \"axis\" in world space (with scale)", true},
    {"local_bounds_min", {}, "float3", "bmin", "minimum corner of the local bounding box, cm", true},
    {"local_bounds_max", {}, "float3", "bmax", "maximum corner of the local bounding box, cm", true},
    {"ddx", {"of"}, "", "{of}_dx", "screen-x derivative of the value that \"of\" describes", true},
    {"ddy", {"of"}, "", "{of}_dy", "screen-y derivative of the value that \"of\" describes", true},
    {"pixel_position", {}, "float2", "pixpos", "pixel position in the view", true},
    {"temporal_index", {}, "float", "taaidx", "index of the temporal anti-aliasing sample", true},
    {"scalar", {"default"}, "float", "P_...", "the scalar material parameter of the input's name", true},
    {"vector", {"default"}, "float4", "P_...", "the vector material parameter of the input's name", true},
    {"texture",
     {"image", "srgb", "float", "extension", "interpolation"},
     "Texture2D",
     "T_...",
     "the image as a texture parameter of the input's name, stored values (no sRGB decode)",
     true},
    {"object_normal", {}, "float3", "", "the interpolated vertex normal in local space", false},
    {"object_position", {}, "float3", "", "the object's world position, cm", false},
}};

// The entry of a kind, or nullptr for a kind outside the vocabulary.
const InputKind* find_input_kind(std::string_view kind);

}  // namespace corvane_shader
