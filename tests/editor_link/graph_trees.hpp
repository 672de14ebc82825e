#pragma once
// Node trees as Blender sends them in a "mat" request, for the tests of node-graph materials.
#include <string>

#include <nlohmann/json.hpp>  // the trees are built as values

#include "common/json.hpp"

inline corvane::Json gm_sock(const std::string& t, const corvane::Json& v) { return corvane::Json{{"t", t}, {"v", v}}; }
inline corvane::Json gm_linked(const std::string& t, const std::string& node, const std::string& out) {
  return corvane::Json{{"t", t}, {"link", corvane::Json::array({node, out, nullptr})}};
}
inline corvane::Json gm_node(const std::string& id, const std::string& type, corvane::Json in, corvane::Json props,
                             corvane::Json outs = nullptr) {
  corvane::Json n = {{"id", id}, {"type", type}, {"props", std::move(props)}, {"in", std::move(in)}};
  if (!outs.is_null()) n["outs"] = std::move(outs);
  return n;
}
inline corvane::Json gm_image(const std::string& id, const std::string& image, corvane::Json props = corvane::Json::object()) {
  props["image"] = image;
  return gm_node(id, "ShaderNodeTexImage", corvane::Json::object(), props, {{"Color", "RGBA"}, {"Alpha", "VALUE"}});
}

// Glossy whose colour is image "wood" and whose roughness is a Value node (a scalar parameter), or,
// with `grain`, the alpha of image "grain" (a second picture, sampled after the first).
inline corvane::Json gm_tree(const corvane::Json& images, double roughness = 0.25,
                             corvane::Json image_props = corvane::Json::object(), bool grain = false) {
  using corvane::Json;
  Json nodes = Json::array(
      {gm_node("S", "ShaderNodeBsdfAnisotropic",
               {{"Color", gm_linked("RGBA", "A", "Color")},
                {"Roughness", grain ? gm_linked("VALUE", "G", "Alpha") : gm_linked("VALUE", "V", "Value")}},
               Json::object()),
       gm_image("A", "wood", image_props),
       grain ? gm_image("G", "grain") : gm_node("V", "ShaderNodeValue", Json::object(), {{"value", roughness}})});
  return {{"nodes", nodes}, {"out", {{"surface", Json::array({"S", "BSDF"})}}}, {"images", images}};
}
