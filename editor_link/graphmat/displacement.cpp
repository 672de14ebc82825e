/*
 * Moves glTF material instances onto and off the displacement parent and feeds their displacement
 * values. _read_disp checks the Blender record into a HeightDisp before anything is imported. With
 * a file, _apply_displacement imports the height map, gets the parent from _disp_master, reparents
 * the instance (keeping its former parent in the "TremselParent" tag) and writes the texture, UV
 * and displacement values. Without one, it restores the former parent and reverts the texture.
 * _disp_values sizes the range parameter and the displacement-scaling override together, and live
 * edits go through it via _disp_params.
 */
#include "editor_link/graphmat/displacement.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/graphmat/disp_master.hpp"
#include "editor_link/graphmat/height.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "headless/asset_query.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::MaterialEditingLibrary;
using unreal::MaterialInstanceConstant;
using unreal::Ref;
using MI = Ref<MaterialInstanceConstant>;

namespace {

// A present field must read as a number; an absent one takes its default.
double number(const Json& disp, const char* key, double fallback) {
  return disp.contains(key) ? corvane::to_float(disp[key]) : fallback;
}

// "/Game/A/M.M" becomes "/Game/A/M"; a path without a dot is returned whole.
std::string package_of(const std::string& object_path) { return object_path.substr(0, object_path.find('.')); }

}  // namespace

bool _on_disp_master(const MI& mi) {
  auto parent = mi->get_editor_property<Ref<unreal::MaterialInterface>>("parent");
  // Package paths are compared, so the object path of the parent matches DISP_MASTER; an instance
  // without a parent gives false.
  return parent.get() && package_of(parent->get_path_name()) == DISP_MASTER;
}

std::vector<std::string> _texture_overrides(const MI& mi) {
  std::vector<std::string> out;
  for (const auto& v : mi->get_editor_property<std::vector<unreal::TextureParameterValue>>("texture_parameter_values"))
    out.push_back(v.parameter_info.name);
  return out;
}

void _disp_override(const MI& mi, std::optional<double> rng) {
  auto o = mi->get_editor_property<unreal::MaterialInstanceBasePropertyOverrides>("base_property_overrides");
  const bool want = rng.has_value();
  // Nothing is written when the override is already in the wanted state, with the magnitude
  // matching within 0.001.
  if (o.override_displacement_scaling == want && (!want || std::fabs(o.displacement_scaling.magnitude - *rng) < 0.001))
    return;
  o.override_displacement_scaling = want;
  // The centre 0.5 matches the one in the parent's own displacement scaling.
  if (want) o.displacement_scaling = unreal::DisplacementScaling{*rng, 0.5};
  mi->set_editor_property("base_property_overrides", o);
}

double disp_range(double scale, double mid) {
  // The need is twice the largest |(h - mid) * scale| for h from 0 to 1. For scale 10 and mid 0.5
  // it is 10, so the range doubles from 8 to 16.
  const double need = 2.0 * std::fabs(scale) * std::max(std::fabs(1.0 - mid), std::fabs(mid));
  double range = DISP_RANGE_MIN;
  while (range < need && range < 1000000.0) range *= 2.0;
  return range;
}

void _disp_values(const MI& mi, double scale, double mid) {
  const double range = disp_range(scale, mid);
  MaterialEditingLibrary::set_material_instance_scalar_parameter_value(mi, "DisplacementScale", scale);
  MaterialEditingLibrary::set_material_instance_scalar_parameter_value(mi, "DisplacementMidlevel", mid);
  MaterialEditingLibrary::set_material_instance_scalar_parameter_value(mi, "DisplacementRange", range);
  // The override keeps the instance's scaling magnitude equal to the range the graph divides by.
  // At the default range the parent's own scaling already matches, so the override is switched
  // off.
  _disp_override(mi, range > DISP_RANGE_MIN ? std::optional<double>(range) : std::nullopt);
}

HeightDisp _read_disp(const Json& disp) {
  HeightDisp d;
  // Null, empty or false gives a record without a file, which is the removal path.
  if (!corvane::truthy(disp)) return d;
  if (!disp.is_object()) throw corvane::Error("disp must be a mapping, not " + std::string(corvane::py_type_name(disp)));
  if (!disp.contains("file")) throw corvane::Error("missing key 'file'");
  if (!disp["file"].is_string()) throw corvane::Error("'file' must be a text");
  d.file = _open_height(disp["file"].get<std::string>());
  // A name that is not text is ignored, unlike a bad "file".
  if (disp.contains("name") && disp["name"].is_string()) d.name = disp["name"].get<std::string>();
  // A falsy "xf" keeps the default {0, 0, 1, 1}.
  if (disp.contains("xf") && corvane::truthy(disp["xf"])) {
    const Json& v = disp["xf"];
    if (!v.is_array() || v.size() != 4) throw corvane::Error("xf must be four numbers: " + corvane::py_repr(v));
    d.xf = {corvane::to_float(v[0]), corvane::to_float(v[1]), corvane::to_float(v[2]), corvane::to_float(v[3])};
  }
  d.rot = number(disp, "rot", 0.0);
  d.uv = number(disp, "uv", 0.0);
  d.scale = number(disp, "scale", 0.0);
  d.midlevel = number(disp, "midlevel", 0.5);
  return d;
}

std::vector<Ref<unreal::Object>> _apply_displacement(const Ref<unreal::Object>& target, const Json& disp,
                                                     const std::string& base, bool cleanup) {
  // A target that is not an instance returns before the record is read, so a bad record on it
  // raises nothing.
  if (target.cast<MaterialInstanceConstant>().is_none()) return {};
  return _apply_displacement(target, _read_disp(disp), base, cleanup);
}

std::vector<Ref<unreal::Object>> _apply_displacement(const Ref<unreal::Object>& target, const HeightDisp& disp,
                                                     const std::string& base, bool cleanup, SaveLater* later) {
  MI mi = target.cast<MaterialInstanceConstant>();
  if (mi.is_none()) return {};
  // For base "Rock" this is MAT_ROOT + "/Rock/Displacement".
  const std::string folder = MAT_ROOT + "/" + base + "/Displacement";

  if (!disp.file) {
    const bool on = _on_disp_master(mi);
    const auto overrides = _texture_overrides(mi);
    // An instance that is neither on the parent nor overriding DisplacementTexture has nothing to
    // remove and is not saved.
    if (!on && std::find(overrides.begin(), overrides.end(), "DisplacementTexture") == overrides.end()) return {};
    if (on) {
      std::string former = unreal::EditorAssetLibrary::get_metadata_tag(mi, "TremselParent");
      // An instance on the parent without the tag falls back to GLTF_PARENT_SUBSTRATE.
      if (former.empty()) former = GLTF_PARENT_SUBSTRATE;
      auto parent = unreal::load_asset(package_of(former)).cast<unreal::MaterialInterface>();
      // When the former parent no longer loads, the instance stays on the displacement parent
      // while its override is cleared.
      if (parent.get()) MaterialEditingLibrary::set_material_instance_parent(mi, parent);
      _disp_override(mi, std::nullopt);
    }
    _revert_params(mi, {"DisplacementTexture"});
    MaterialEditingLibrary::update_material_instance(mi);
    SaveLater::save(later, mi);
    // Without displacement, every asset in the folder is queued.
    if (cleanup) _trash_add(_assets_under(folder));
    return {};
  }

  // The height map before the parent: a picture that does not import refuses the request before
  // the parent is built or the instance touched.
  Ref<unreal::Object> tex = _import_height(folder, *disp.file, disp.name, later);
  Ref<unreal::Material> master = _disp_master(later);

  // The tag is written only on the first move, so an instance already on the parent keeps its
  // recorded former parent rather than recording the displacement parent.
  if (!_on_disp_master(mi)) {
    auto parent = mi->get_editor_property<Ref<unreal::MaterialInterface>>("parent");
    unreal::EditorAssetLibrary::set_metadata_tag(mi, "TremselParent", parent.get() ? parent->get_path_name() : "");
    MaterialEditingLibrary::set_material_instance_parent(mi, master);
  }

  // These names match those Builder::sample made for "DisplacementTexture"; TilingMethod is not
  // set and keeps the parent's default.
  MaterialEditingLibrary::set_material_instance_texture_parameter_value(mi, "DisplacementTexture", tex);
  MaterialEditingLibrary::set_material_instance_vector_parameter_value(mi, "DisplacementTexture_OffsetScale", disp.xf);
  MaterialEditingLibrary::set_material_instance_scalar_parameter_value(mi, "DisplacementTexture_Rotation", disp.rot);
  MaterialEditingLibrary::set_material_instance_scalar_parameter_value(mi, "DisplacementTexture_TexCoord", disp.uv);
  _disp_values(mi, disp.scale, disp.midlevel);
  MaterialEditingLibrary::update_material_instance(mi);
  SaveLater::save(later, mi);

  if (cleanup) {
    // Everything in the folder except the texture just written is queued.
    const std::string keep = package_of(tex->get_path_name());
    std::vector<std::string> others;
    for (const std::string& p : _assets_under(folder))
      if (p != keep) others.push_back(p);
    _trash_add(others);
  }
  return {tex};
}

void _disp_params(const Ref<unreal::Object>& target, const Json& params) {
  MI mi = target.cast<MaterialInstanceConstant>();
  // Edits without "DisplacementScale", or on instances off the parent, change nothing. An absent
  // mid-level is taken as 0.5, not as the instance's current value.
  if (mi.is_none() || !params.is_object() || !params.contains("DisplacementScale") || !_on_disp_master(mi)) return;
  const double scale = corvane::to_float(params["DisplacementScale"]);
  const double mid = params.contains("DisplacementMidlevel") ? corvane::to_float(params["DisplacementMidlevel"]) : 0.5;
  _disp_values(mi, scale, mid);
}

}  // namespace corvane_editor
