// Turns a compiled node-tree program (its code, named inputs and outputs) into a harness kernel.
#include <nlohmann/json.hpp>

#include <map>

#include "tests/hlsl_harness/harness.hpp"

namespace hlsl_harness {

using corvane::Error;
using corvane::Json;

namespace {

// The value each input kind receives in the material (see the material wiring), as an HLSL type.
const std::map<std::string, std::string>& kind_types() {
  // Built once, on the first call, and shared afterwards. Both input_type and compiled_kernel look
  // kinds up here.
  static const std::map<std::string, std::string> t = {
      {"texcoord", "float2"},          {"world_position", "float3"},  {"world_position_cr", "float3"},
      {"local_position", "float3"},    {"cycles_normal", "float3"},   {"vertex_normal", "float3"},
      {"camera_vector", "float3"},     {"object_origin", "float3"},   {"vertex_color", "float4"},
      {"two_sided_sign", "float"},     {"tangent_world", "float3"},   {"bitangent_world", "float3"},
      {"camera_position", "float3"},   {"pixel_depth", "float"},      {"tan_half_fov", "float2"},
      {"view_size", "float2"},         {"view_axis", "float3"},       {"object_axis", "float3"},
      {"local_bounds_min", "float3"},  {"local_bounds_max", "float3"}, {"pixel_position", "float2"},
      {"temporal_index", "float"},     {"scalar", "float"},           {"vector", "float4"},
      {"object_normal", "float3"},     {"object_position", "float3"},
  };
  return t;
}

}  // namespace

// A ddx or ddy input has the type of the input it differentiates, found by recursing into its "of"
// spec. A texture input is a Texture2D. Any other kind must be in the table, or an Error names it.
Type input_type(const Json& spec) {
  const std::string kind = spec.at("kind").get<std::string>();
  if (kind == "ddx" || kind == "ddy") return input_type(spec.at("of"));
  if (kind == "texture") return Type("Texture2D");
  auto it = kind_types().find(kind);
  if (it == kind_types().end()) throw Error("unknown input kind \"" + kind + "\"");
  return Type(std::string_view(it->second));
}

Kernel compiled_kernel(const Json& program) {
  try {
    Kernel k;
    const std::string code = program.at("code").get<std::string>();
    // Split before the line that instantiates the library: what precedes it is declarations only.
    const std::string marker = "KVX L;";
    std::size_t cut = std::string::npos;
    // Walks the code line by line. Using pos <= size lets a last line without a newline be
    // checked, and end + 1 steps past the newline.
    for (std::size_t pos = 0; pos <= code.size();) {
      std::size_t end = code.find('\n', pos);
      if (end == std::string::npos) end = code.size();
      if (code.compare(pos, end - pos, marker) == 0) {
        cut = pos;
        break;
      }
      pos = end + 1;
    }
    if (cut == std::string::npos) {
      k.body = code;
    } else {
      k.globals = code.substr(0, cut);
      k.body = code.substr(cut);
    }

    for (const Json& spec : program.at("inputs")) {
      const std::string name = spec.at("name").get<std::string>();
      const Type t = input_type(spec);
      k.inputs.push_back({name, t});
      const std::string kind = spec.at("kind").get<std::string>();
      // Only scalar and vector inputs carry defaults: a single float for a scalar, exactly four
      // floats for a vector. Other kinds get no default.
      if (kind == "scalar") {
        k.defaults[name] = floats({spec.at("default").get<float>()});
      } else if (kind == "vector") {
        std::vector<float> v;
        for (const Json& x : spec.at("default")) v.push_back(x.get<float>());
        if (v.size() != 4) throw Error("vector input \"" + name + "\" has a default of " + std::to_string(v.size()) + " numbers");
        k.defaults[name] = floats(v);
      }
    }
    if (program.contains("outputs"))
      for (const Json& out : program.at("outputs"))
        k.outputs.push_back({out.at("name").get<std::string>(), Type(std::string_view(out.at("type").get<std::string>()))});
    // A program with a "magnitude" key returns one float; any other program returns a float3.
    k.result = program.contains("magnitude") ? Type("float") : Type("float3");
    return k;
  } catch (const nlohmann::json::exception& e) {
    throw Error(std::string("not a compiled program: ") + e.what());
  }
}

}  // namespace hlsl_harness
