#include "editor_link/materials/gltf_instance.hpp"

#include <algorithm>
#include <exception>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/import.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "editor_link/materials/gltf_json.hpp"
#include "editor_link/materials/gltf_values.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/mesh_read.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::MaterialEditingLibrary;
using unreal::MaterialInstanceConstant;
using unreal::Ref;

namespace {

std::set<std::string> as_strings(const std::vector<unreal::Name>& names) {
  std::set<std::string> out;
  for (const auto& n : names) out.insert(n.to_string());
  return out;
}

void set_overrides(const Ref<MaterialInstanceConstant>& mi, const Json& vals) {
  auto o = mi->get_editor_property<unreal::MaterialInstanceBasePropertyOverrides>("base_property_overrides");
  const Json* blend = gltf_member(vals, "blend");
  const Json* two = gltf_member(vals, "two_sided");
  o.override_blend_mode = blend && !blend->is_null();
  if (o.override_blend_mode) o.blend_mode = unreal::blend_mode_named(blend->get<std::string>());
  o.override_two_sided = two && !two->is_null();
  if (o.override_two_sided) o.two_sided = corvane::truthy(*two);
  mi->set_editor_property("base_property_overrides", o);
}

unreal::LinearColor linear_color_of(const Json& v) {
  if (!v.is_array()) throw corvane::Error("expected a list of numbers, got a " + std::string(corvane::py_type_name(v)));
  std::vector<double> c;
  for (const Json& x : v) c.push_back(corvane::to_float(x));
  while (c.size() < 4) c.push_back(1.0);
  return {c[0], c[1], c[2], c[3]};
}


}  // namespace

void _apply_gltf_values(const Ref<MaterialInstanceConstant>& mi, const Json& vals, const GltfTextures& texs, bool save) {
  const std::string parent_path = vals.at("parent").get<std::string>();
  auto parent = unreal::load_asset(parent_path).cast<unreal::MaterialInterface>();
  if (parent.expired()) throw corvane::Error("missing " + parent_path + " (Interchange plugin assets)");
  MaterialEditingLibrary::clear_all_material_instance_parameters(mi);
  if (!(mi->get_editor_property<Ref<unreal::MaterialInterface>>("parent") == parent))
    MaterialEditingLibrary::set_material_instance_parent(mi, parent);
  const auto have_s = as_strings(MaterialEditingLibrary::get_scalar_parameter_names(mi));
  const auto have_v = as_strings(MaterialEditingLibrary::get_vector_parameter_names(mi));
  const auto have_t = as_strings(MaterialEditingLibrary::get_texture_parameter_names(mi));
  const auto have_b = as_strings(MaterialEditingLibrary::get_static_switch_parameter_names(mi));

  for (const auto& [name, value] : vals.at("switches").items())
    if (have_b.count(name))
      MaterialEditingLibrary::set_material_instance_static_switch_parameter_value(mi, name, corvane::truthy(value), false);
  set_overrides(mi, vals);

  std::vector<unreal::ScalarParameterValue> scalars;
  for (const auto& [name, value] : vals.at("scalars").items())
    if (have_s.count(name)) scalars.push_back({{name}, corvane::to_float(value)});
  std::vector<unreal::VectorParameterValue> vectors;
  for (const auto& [name, value] : vals.at("vectors").items())
    if (have_v.count(name)) vectors.push_back({{name}, linear_color_of(value)});
  std::vector<unreal::TextureParameterValue> textures;
  for (const auto& [name, value] : vals.at("textures").items()) {
    if (!have_t.count(name) || !value.is_number_integer()) continue;
    auto it = texs.find(value.get<long long>());
    if (it != texs.end()) textures.push_back({{name}, Ref<unreal::Object>(it->second)});
  }
  mi->set_editor_property("scalar_parameter_values", scalars);
  mi->set_editor_property("vector_parameter_values", vectors);
  mi->set_editor_property("texture_parameter_values", textures);
  MaterialEditingLibrary::update_material_instance(mi);
  if (save) unreal::EditorAssetLibrary::save_loaded_asset(mi, false);
}

namespace {

// The JSON chunk of the GLB file `file`, named `name` in errors (see _glb_json).
std::optional<Json> glb_json_of(const std::filesystem::path& file, const std::string& name) {
  std::ifstream f(file, std::ios::binary);
  if (!f) throw corvane::Error("cannot read " + name);
  unsigned char head[20] = {};
  f.read(reinterpret_cast<char*>(head), sizeof head);
  const std::size_t got = static_cast<std::size_t>(f.gcount());
  if (got < 4 || std::string(reinterpret_cast<char*>(head), 4) != "glTF") return std::nullopt;
  std::uint32_t len = 0;
  for (std::size_t i = 12; i < std::min<std::size_t>(got, 16); ++i) len |= std::uint32_t(head[i]) << (8 * (i - 12));
  // The chunk must lie inside the file: a length beyond it is a broken file, not an allocation.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || got < 20 || size < 20 || len > size - 20)
    throw corvane::Error("bad GLB file " + name + ": its JSON chunk runs past the end of the file");
  std::string text(len, '\0');
  if (!f.read(text.data(), static_cast<std::streamsize>(len))) throw corvane::Error("cannot read " + name);
  return corvane::decode(text);
}

// The glTF JSON of the file `file` (see _gltf_json), a text file told by the extension of `name`,
// which errors show.
std::optional<Json> gltf_json_of(const std::filesystem::path& file, const std::string& name) {
  if (std::optional<Json> doc = glb_json_of(file, name)) return doc;
  std::string ext = std::filesystem::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".gltf") return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw corvane::Error("cannot read " + name);
  return corvane::decode(text.str());
}

}  // namespace

std::optional<Json> _glb_json(const std::filesystem::path& path) { return glb_json_of(path, path.filename().string()); }

std::optional<Json> _gltf_json(const std::filesystem::path& path) { return gltf_json_of(path, path.filename().string()); }

std::optional<Json> _gltf_json(const ImportCopy& copy) { return gltf_json_of(copy.own(), copy.name()); }

namespace {

// The text member `key` of a document entry, or "" when it has none.
std::string text_member(const Json& entry, const char* key) {
  const Json* v = gltf_member(entry, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// What the instances of one GLB file share, made once for all of them: the document's lists, its
// materials by the asset names the importer gives them, by name and by material key, and the
// imported textures by their asset names and by the key of those.
struct GlbMaterials {
  const Json& mats;
  const Json& images;
  const Json& textures;
  std::map<std::string, std::size_t> by_asset, by_name, by_key;  // first material of each
  std::vector<std::string> image_assets;  // the asset name the importer gives each image
  std::map<std::string, Ref<unreal::Texture2D>> texture_by_name, texture_by_key;  // first texture of each
  // The scalar, vector and texture parameter names of the instances under each parent, asked of
  // the editor once per parent rather than once per instance.
  mutable std::map<const unreal::Object*, std::set<std::string>> names_by_parent;

  GlbMaterials(const Json& doc, const std::vector<Ref<unreal::Texture2D>>& texs)
      : mats(gltf_list(doc, "materials")), images(gltf_list(doc, "images")), textures(gltf_list(doc, "textures")) {
    // The importer names each material and image of the file as it reads them, and numbers names
    // that come out alike: the same list of names gives the same asset names.
    std::vector<std::string> names;
    for (const Json& m : mats) {
      const std::string n = text_member(m, "name");
      names.push_back(n.empty() ? "Material" : n);
    }
    const std::vector<std::string> mat_assets = unreal::import_asset_names(names);
    for (std::size_t i = 0; i < mats.size(); ++i) by_asset.try_emplace(mat_assets[i], i);
    names.clear();
    for (std::size_t i = 0; i < images.size(); ++i)
      names.push_back(unreal::gltf_image_name(text_member(images[i], "name"), text_member(images[i], "uri"), i));
    image_assets = unreal::import_asset_names(names);
    for (std::size_t i = 0; i < mats.size(); ++i) {
      const Json* n = gltf_member(mats[i], "name");
      if (!n || !n->is_string() || n->get<std::string>().empty()) continue;
      const std::string name = n->get<std::string>(), safe = _safe(name, 64);
      by_name.try_emplace(name, i);
      by_name.try_emplace(safe, i);
      by_key.try_emplace(_mat_key(name), i);
      by_key.try_emplace(_mat_key(safe), i);
    }
    for (const auto& t : texs) {
      texture_by_name.try_emplace(t->get_name(), t);
      texture_by_key.try_emplace(_mat_key(t->get_name()), t);
    }
  }

  // The material an importer named `asset_name`: the one the importer gives that name; else the
  // first whose name, or its safe form, is that name; else the first whose name has its material
  // key; else the first of all.
  const Json& material_of(const std::string& asset_name) const {
    if (auto it = by_asset.find(asset_name); it != by_asset.end()) return mats[it->second];
    if (auto it = by_name.find(asset_name); it != by_name.end()) return mats[it->second];
    if (auto it = by_key.find(_mat_key(asset_name)); it != by_key.end()) return mats[it->second];
    return mats[0];
  }

  const std::set<std::string>& parameter_names(const Ref<MaterialInstanceConstant>& mi) const {
    if (auto it = names_by_parent.find(mi->parent.get()); it != names_by_parent.end()) return it->second;
    std::set<std::string> have = as_strings(MaterialEditingLibrary::get_scalar_parameter_names(mi));
    for (auto* list : {&MaterialEditingLibrary::get_vector_parameter_names, &MaterialEditingLibrary::get_texture_parameter_names})
      for (const auto& n : as_strings(list(mi))) have.insert(n);
    return names_by_parent.emplace(mi->parent.get(), std::move(have)).first->second;
  }
};

// Puts the values of glTF material `gm` of document `doc` onto `mi`; see _apply_gltf_params.
void apply_material_params(const Ref<MaterialInstanceConstant>& mi, const Json& doc, const Json& gm,
                           const GlbMaterials& file, bool save) {
  const Json pbr = gltf_object(gm, "pbrMetallicRoughness");
  const Json vals = _gltf_values(gm, doc, _substrate());

  auto parent = unreal::load_asset(vals.at("parent").get<std::string>()).cast<unreal::MaterialInterface>();
  if (!parent.expired() && !(mi->get_editor_property<Ref<unreal::MaterialInterface>>("parent") == parent))
    MaterialEditingLibrary::set_material_instance_parent(mi, parent);
  const std::set<std::string>& have = file.parameter_names(mi);
  set_overrides(mi, vals);

  const Json& scalars = vals.at("scalars");
  std::vector<std::string> revert;
  for (const char* name : {"AlphaMode", "AlphaCutoff"}) {
    if (!have.count(name)) continue;
    if (scalars.contains(name))
      MaterialEditingLibrary::set_material_instance_scalar_parameter_value(mi, name, corvane::to_float(scalars[name]));
    else
      revert.push_back(name);
  }
  if (!revert.empty()) _revert_params(mi, {}, revert);

  auto scalar = [&](const std::string& name, const Json& v) {
    if (have.count(name)) MaterialEditingLibrary::set_material_instance_scalar_parameter_value(mi, name, corvane::to_float(v));
  };
  auto vector = [&](const std::string& name, const Json& v) {
    if (have.count(name)) MaterialEditingLibrary::set_material_instance_vector_parameter_value(mi, name, linear_color_of(v));
  };
  vector("BaseColorFactor", pbr.contains("baseColorFactor") ? pbr["baseColorFactor"] : Json{1, 1, 1, 1});
  scalar("MetallicFactor", pbr.contains("metallicFactor") ? pbr["metallicFactor"] : Json(1.0));
  scalar("RoughnessFactor", pbr.contains("roughnessFactor") ? pbr["roughnessFactor"] : Json(1.0));
  vector("EmissiveFactor", gm.contains("emissiveFactor") ? gm["emissiveFactor"] : Json{0, 0, 0});
  const Json es = gltf_object(gltf_object(gm, "extensions"), "KHR_materials_emissive_strength");
  scalar("EmissiveStrength", es.contains("emissiveStrength") ? es["emissiveStrength"] : Json(1.0));
  if (gm.contains("normalTexture")) {
    const Json& nt = gm["normalTexture"];
    scalar("NormalScale", nt.is_object() && nt.contains("scale") ? nt["scale"] : Json(1.0));
  }

  const Json& images = file.images;
  const Json& textures = file.textures;
  const auto& by_key = file.texture_by_key;
  const std::pair<const char*, const Json*> roles[] = {
      {"BaseColorTexture", gltf_member(pbr, "baseColorTexture")},
      {"MetallicRoughnessTexture", gltf_member(pbr, "metallicRoughnessTexture")},
      {"NormalTexture", gltf_member(gm, "normalTexture")},
      {"EmissiveTexture", gltf_member(gm, "emissiveTexture")},
      {"OcclusionTexture", gltf_member(gm, "occlusionTexture")},
  };
  std::vector<std::string> cleared;
  for (const auto& [param, ref] : roles) {
    if (!have.count(param)) continue;
    if (!ref || !corvane::truthy(*ref)) {
      cleared.push_back(param);
      continue;
    }
    const auto ti = gltf_index(gltf_member(*ref, "index"), textures.size());
    if (!ti) continue;
    const auto ii = gltf_index(gltf_member(textures[static_cast<std::size_t>(*ti)], "source"), images.size());
    if (!ii) continue;
    // The texture the importer made of the image, by the name it gives it; else the first whose
    // name has the material key of the image's name (its file's without one), or of its safe form.
    const Json& image = images[static_cast<std::size_t>(*ii)];
    std::string name = text_member(image, "name");
    if (const std::string uri = text_member(image, "uri"); name.empty() && uri.rfind("data:", 0) != 0)
      name = std::filesystem::path(uri).stem().string();
    Ref<unreal::Texture2D> tex;
    if (auto it = file.texture_by_name.find(file.image_assets[static_cast<std::size_t>(*ii)]); it != file.texture_by_name.end())
      tex = it->second;
    else if (auto k = by_key.find(_mat_key(_safe(name, 64))); k != by_key.end())
      tex = k->second;
    else if (auto k2 = by_key.find(_mat_key(name)); k2 != by_key.end())
      tex = k2->second;
    if (!tex.is_none())
      MaterialEditingLibrary::set_material_instance_texture_parameter_value(mi, param, Ref<unreal::Object>(tex));
    const Json tt = gltf_object(gltf_object(*ref, "extensions"), "KHR_texture_transform");
    const Json off = tt.contains("offset") ? tt["offset"] : Json{0.0, 0.0};
    const Json sc = tt.contains("scale") ? tt["scale"] : Json{1.0, 1.0};
    if (!off.is_array() || off.size() < 2 || !sc.is_array() || sc.size() < 2)
      throw corvane::Error(std::string(param) + ": a texture transform needs two offsets and two scales");
    vector(std::string(param) + "_OffsetScale", Json{off[0], off[1], sc[0], sc[1]});
    scalar(std::string(param) + "_Rotation", tt.contains("rotation") ? tt["rotation"] : Json(0.0));
    scalar(std::string(param) + "_TexCoord",
           tt.contains("texCoord") ? tt["texCoord"] : ref->contains("texCoord") ? (*ref)["texCoord"] : Json(0));
  }
  if (!cleared.empty()) _revert_params(mi, cleared);
  MaterialEditingLibrary::update_material_instance(mi);
  if (save) unreal::EditorAssetLibrary::save_loaded_asset(mi, false);
}

}  // namespace

void _apply_gltf_params(const std::vector<Ref<MaterialInstanceConstant>>& mis, const std::optional<Json>& doc,
                        const std::vector<Ref<unreal::Texture2D>>& texs, bool save) {
  if (mis.empty()) return;
  if (!doc || !corvane::truthy(*doc)) return;
  const GlbMaterials file(*doc, texs);
  if (file.mats.empty()) return;
  // One material's bad values keep no other instance from its own. An instance named twice is
  // done, and saved, once.
  std::exception_ptr failed;
  std::set<const MaterialInstanceConstant*> done;
  for (const auto& mi : mis) {
    if (!done.insert(mi.raw()).second) continue;
    try {
      apply_material_params(mi, *doc, file.material_of(mi->get_name()), file, save);
    } catch (const std::exception&) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
}

void _apply_gltf_params(const Ref<MaterialInstanceConstant>& mi, const std::filesystem::path& glb_path,
                        const std::vector<Ref<unreal::Texture2D>>& texs) {
  _apply_gltf_params(std::vector<Ref<MaterialInstanceConstant>>{mi}, _gltf_json(glb_path), texs);
}

}  // namespace corvane_editor
