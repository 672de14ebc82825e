#pragma once
// Small builders of node trees and an HLSL compile check for the compiler tests.
#include <string>

#include <nlohmann/json.hpp>

#include "common/json.hpp"

#include "headless/shader_check.hpp"
#include "shader_compiler/input_kinds.hpp"

namespace fx {

using Json = corvane::Json;

inline Json link(const std::string& node, const std::string& out, const Json& type = nullptr) {
  return Json::array({node, out, type});
}
inline Json sock(const std::string& t) { return Json{{"t", t}}; }
inline Json sock(const std::string& t, const Json& v) {
  Json s = {{"t", t}};
  s["v"] = v;
  return s;
}
inline Json linked(const std::string& t, const std::string& node, const std::string& out, const Json& type = nullptr) {
  return Json{{"t", t}, {"link", link(node, out, type)}};
}
inline Json node(const std::string& id, const std::string& type, Json in = Json::object(),
                 Json props = Json::object(), Json outs = Json::object()) {
  if (in.is_null()) in = Json::object();  // a braced {} argument arrives as null
  if (props.is_null()) props = Json::object();
  Json n = {{"id", id}, {"type", type}, {"props", std::move(props)}, {"in", std::move(in)}};
  if (!outs.is_null() && !outs.empty()) n["outs"] = std::move(outs);
  return n;
}
inline Json tree(Json nodes, Json out, Json settings = nullptr) {
  Json t = {{"nodes", std::move(nodes)}, {"out", std::move(out)}};
  if (!settings.is_null()) t["settings"] = std::move(settings);
  return t;
}
inline Json value_tree(const Json& v = 0.5) {
  return tree(Json::array({node("Value", "ShaderNodeValue", {}, {{"value", v}})}),
              {{"surface", Json::array({"Value", "Value"})}});
}

// The HLSL type an input of this record must have.
inline std::string input_type(const Json& rec) {
  std::string kind = rec["kind"].get<std::string>();
  if (kind == "ddx" || kind == "ddy") return input_type(rec["of"]);
  auto* k = corvane_shader::find_input_kind(kind);
  return k ? std::string(k->hlsl_type) : "float";
}

// Compiles a program with glslang's HLSL front end. The library block ("... KVX L;") goes to global
// scope (glslang cannot hold structs with methods inside a function), the inputs become globals,
// the outputs static globals, and the rest is the body of a function returning `ret`.
// Returns "" on success, else glslang's messages and the source.
inline std::string hlsl_check(const std::string& code, const Json& inputs, const Json& outputs,
                              const std::string& ret = "float3") {
  auto cut = code.find("KVX L;\n");
  if (cut == std::string::npos) return "no library instance line";
  std::string head = code.substr(0, cut + 6), body = code.substr(cut + 7);
  std::string src;
  for (const auto& in : inputs) src += input_type(in) + " " + in["name"].get<std::string>() + ";\n";
  for (const auto& o : outputs) src += "static " + o["type"].get<std::string>() + " " + o["name"].get<std::string>() + ";\n";
  src += head + "\n" + ret + " custom() {\n" + body + "\n}\n";
  src += "float4 main() : SV_Target { return float4(custom()";
  src += ret == "float" ? ", 0.0, 0.0, 1.0); }\n" : ", 1.0); }\n";
  // The editor's own check (no SPIR-V legalisation, which inlines every call and checks nothing of
  // the text); the library's own gate runs legalisation, function by function.
  const unreal::ShaderCheck r = unreal::check_hlsl(src, unreal::ShaderStage::Pixel);
  if (r.ok) return "";
  return r.log + "\n--- source ---\n" + src;
}

}  // namespace fx
