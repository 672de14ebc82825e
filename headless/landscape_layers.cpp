/*
 * Setters for layer info objects and name-keyed helpers for a proxy's target layers, each calling
 * modify first when asked so that the open transaction records the object before it changes; also
 * a check of long package names.
 */
#include "headless/landscape_layers.hpp"

namespace unreal {

void LandscapeLayerInfoObject::set_layer_name(const Name& n, bool modify_first) {
  if (modify_first) modify();
  layer_name = n;
}

void LandscapeLayerInfoObject::set_blend_method(int m, bool modify_first) {
  if (modify_first) modify();
  blend_method = m;
}

bool has_target_layer(const LandscapeProxy& l, const Name& name) {
  return l.target_layers.count(name.to_string()) > 0;
}

void add_target_layer(LandscapeProxy& l, const Name& name, const LandscapeTargetLayerSettings& s, bool modify_first) {
  if (modify_first) l.modify();
  l.target_layers[name.to_string()] = s;
}

bool update_target_layer(LandscapeProxy& l, const Name& name, const LandscapeTargetLayerSettings& s, bool modify_first) {
  auto it = l.target_layers.find(name.to_string());
  if (it == l.target_layers.end()) return false;
  // modify runs only after the name is found, so a missing layer leaves nothing recorded.
  if (modify_first) l.modify();
  it->second = s;
  return true;
}

bool is_valid_long_package_name(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  std::size_t segments = 0, start = 1;
  // "/Game/Maps" splits into "Game" and "Maps", two segments, so it passes; "/Game" has one and
  // fails, and "/Game//X" has an empty segment.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string seg = path.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    ++segments;
    start = end + 1;
  }
  // Any character in this list rejects the whole path, the dot and the space included.
  for (char c : path)
    if (std::string_view("\\:*?\"<>|' ,.&!~\n\r\t@#").find(c) != std::string_view::npos) return false;
  return segments >= 2;
}

UNREAL_DEFINE_CLASS(LandscapeLayerInfoObject, k.def("layer_name", &LandscapeLayerInfoObject::layer_name))

}  // namespace unreal
