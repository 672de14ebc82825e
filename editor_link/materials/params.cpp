#include "editor_link/materials/params.hpp"

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/graphmat/displacement.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scene/actors.hpp"
#include "headless/materials.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

using corvane::Json;
using MEL = unreal::MaterialEditingLibrary;

namespace {

std::set<std::string> name_set(const std::vector<unreal::Name>& v) {
  std::set<std::string> out;
  for (const auto& n : v) out.insert(n.to_string());
  return out;
}

// A colour from a list: missing components are 1.0, those after the fourth are ignored.
unreal::LinearColor param_colour(const Json& v) {
  double c[4] = {1.0, 1.0, 1.0, 1.0};
  for (std::size_t k = 0; k < v.size() && k < 4; ++k) {
    if (!v[k].is_number() && !v[k].is_boolean()) throw corvane::Error("a colour component must be a number");
    c[k] = corvane::to_float(v[k]);
  }
  return {c[0], c[1], c[2], c[3]};
}

}  // namespace

void _h_mat_params(const Json& m) {
  const Json& path = need(m, "path");
  if (!path.is_string()) throw corvane::Error("\"path\" of a \"mat_params\" message must be a text");
  auto mi = unreal::load_asset(path.get<std::string>()).cast<unreal::MaterialInstanceConstant>();
  if (mi.is_none()) return;
  // The edit is live only, never saved: its revision tells the export files of the instance as it
  // is now from those of its saved state. Counted before any value is set, since a failure leaves
  // the values set so far in place.
  new_revision(mi->get_path_name());
  const std::set<std::string> scal = name_set(MEL::get_scalar_parameter_names(mi));
  const std::set<std::string> vec = name_set(MEL::get_vector_parameter_names(mi));
  Json params = Json::object();
  if (auto it = m.find("params"); it != m.end()) {
    if (!it->is_object()) throw corvane::Error("\"params\" of a \"mat_params\" message must be an object");
    params = *it;
  }
  for (const auto& [name, v] : params.items()) {
    if (v.is_array()) {
      if (vec.count(name)) MEL::set_material_instance_vector_parameter_value(mi, name, param_colour(v));
    } else if (scal.count(name)) {
      MEL::set_material_instance_scalar_parameter_value(mi, name, corvane::to_float(v));
    }
  }
  _disp_params(mi, params);
  MEL::update_material_instance(mi);
  _invalidate_viewports();
}

}  // namespace corvane_editor
