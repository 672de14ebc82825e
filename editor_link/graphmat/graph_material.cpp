#include "editor_link/graphmat/graph_material.hpp"

#include <algorithm>
#include <any>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/digests.hpp"
#include "common/error.hpp"
#include "common/pyformat.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/import.hpp"
#include "editor_link/graphmat/height.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/packages.hpp"
#include "headless/textures.hpp"
#include "material_wiring/wiring.hpp"
#include "shader_compiler/compile.hpp"

namespace corvane_editor {
namespace fs = std::filesystem;
using corvane::Json;
using unreal::Ref;

namespace {

// The address mode of an image extension; anything else wraps.
unreal::TextureAddress tex_address(const Json& extension) {
  static const std::map<std::string, unreal::TextureAddress, std::less<>> TEX_ADDRESS = {
      {"REPEAT", unreal::TextureAddress::TA_WRAP},
      {"EXTEND", unreal::TextureAddress::TA_CLAMP},
      {"CLIP", unreal::TextureAddress::TA_CLAMP},
      {"MIRROR", unreal::TextureAddress::TA_MIRROR},
  };
  if (!extension.is_string()) return unreal::TextureAddress::TA_WRAP;
  auto it = TEX_ADDRESS.find(extension.get_ref<const std::string&>());
  return it == TEX_ADDRESS.end() ? unreal::TextureAddress::TA_WRAP : it->second;
}

bool spec_flag(const Json& spec, const char* name) { return spec.contains(name) && corvane::truthy(spec[name]); }

// The settings a picture takes from its image spec that it does not hold yet, each as its write; a
// setting the texture cannot read is left out, and one it cannot take is skipped when written.
std::vector<std::function<void()>> texture_setting_writes(const Ref<unreal::Object>& t, const Json& spec) {
  std::vector<std::function<void()>> out;
  auto differs = [&]<class T>(const char* name, T value) {
    try {
      if (t->get_editor_property<T>(name) == value) return;
    } catch (const corvane::Error&) {
      return;
    }
    out.emplace_back([t, name, value] {
      try {
        t->set_editor_property(name, value);
      } catch (const corvane::Error&) {
      }
    });
  };
  differs("srgb", spec_flag(spec, "srgb"));
  differs("compression_settings", spec_flag(spec, "float") ? unreal::TextureCompressionSettings::TC_HDR_F32
                                                           : unreal::TextureCompressionSettings::TC_EDITOR_ICON);
  differs("mip_gen_settings", unreal::TextureMipGenSettings::TMGS_NO_MIPMAPS);
  differs("never_stream", true);
  const Json interpolation = spec.value("interpolation", Json());
  differs("filter", interpolation == "Closest" ? unreal::TextureFilter::TF_NEAREST : unreal::TextureFilter::TF_DEFAULT);
  const unreal::TextureAddress address = tex_address(spec.value("extension", Json()));
  differs("address_x", address);
  differs("address_y", address);
  differs("defer_compression", true);
  return out;
}

Json without_default(const Json& inputs) {
  Json out = Json::array();
  if (!inputs.is_array()) return out;
  for (const Json& spec : inputs) {
    Json s = spec;
    if (s.is_object()) s.erase("default");
    out.push_back(std::move(s));
  }
  return out;
}

void dump_sorted(const Json& v, std::string& out) {
  if (v.is_object()) {
    std::vector<const std::string*> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(&it.key());
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    out += '{';
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i) out += ", ";
      out += corvane::encode(Json(*keys[i]));
      out += ": ";
      dump_sorted(v[*keys[i]], out);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      dump_sorted(v[i], out);
    }
    out += ']';
  } else {
    out += corvane::encode(v);  // scalars: the wire form is Python's own
  }
}

// One texture input to import: its spec, the image's safe asset name and the checked file.
struct TextureJob {
  const Json* spec;
  std::string name;
  ImportCopy copy;    // the private copy the import reads
  std::string shown;  // the file as Blender named it
};

const Json& image_entry(const Json& graph, const std::string& image) {
  static const Json empty = Json::object();
  if (!graph.is_object() || !graph.contains("images") || !graph["images"].is_object()) return empty;
  const Json& images = graph["images"];
  auto it = images.find(image);
  return it == images.end() || !it->is_object() ? empty : *it;
}

// The safe texture name of an image, with a numbered suffix when another image of this tree already
// took that name, so two images never overwrite each other's texture.
std::string texture_name(const std::string& image, std::map<std::string, std::string>& taken) {
  const std::string stem = fs::path(image).stem().string();
  const std::string safe = _safe(stem.empty() ? image : stem, 64);
  std::string name = safe;
  for (int n = 2;; ++n) {
    auto it = taken.find(name);
    if (it == taken.end() || it->second == image) break;
    const std::string suffix = "_" + std::to_string(n);
    name = safe.substr(0, 64 - suffix.size()) + suffix;
  }
  taken.emplace(name, image);
  return name;
}

// The image file Blender wrote for an entry, opened under the exchange-file rule, or nothing when
// it did not arrive: no path, or no file by that name. A file that is there but breaks the rule
// raises.
std::optional<ExchangeFile> arrived(const Json& file) {
  if (!file.is_string() || file.get_ref<const std::string&>().empty()) return std::nullopt;
  const std::string& name = file.get_ref<const std::string&>();
  try {
    return ExchangeFile::open_if_there(name, MAX_GRAPH_IMAGE_BYTES);
  } catch (const corvane::Error&) {
    // A name outside the folder is refused; one that names nothing anywhere is an image that did
    // not arrive. Asked only to choose the answer: nothing is read by this name.
    fs::path p(name);
    if (p.is_relative()) p = fs::path(cache_dir()) / p;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec))) return std::nullopt;
    throw;
  }
}

// The texture inputs of the compiled graph and its displacement program, first use of a name only.
std::vector<TextureJob> texture_jobs(const Json& graph, const Json& compiled, std::vector<std::string>& warnings) {
  std::vector<const Json*> specs;
  for (const Json& s : compiled.at("inputs")) specs.push_back(&s);
  auto disp = compiled.find("displacement");
  if (disp != compiled.end() && disp->is_object() && disp->contains("inputs") && (*disp)["inputs"].is_array())
    for (const Json& s : (*disp)["inputs"]) specs.push_back(&s);

  std::vector<TextureJob> jobs;
  std::vector<std::string> names;
  std::map<std::string, std::string> taken;
  // Every picture's copy is made below one import folder, opened at the first.
  std::optional<Folder> import;
  for (const Json* spec : specs) {
    if (!spec->is_object() || spec->value("kind", Json()) != "texture") continue;
    const std::string name = spec->at("name").get<std::string>();
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    const Json& image_json = spec->value("image", Json());
    const std::string image = image_json.is_string() ? image_json.get<std::string>() : corvane::py_str(image_json);
    const Json& entry = image_entry(graph, image);
    const std::optional<ExchangeFile> file = arrived(entry.value("file", Json()));
    if (!file) {
      warnings.push_back(corvane::fill("image %s did not arrive", {image}));
      continue;
    }
    names.push_back(name);
    const std::string tex_name = texture_name(image, taken);
    if (!import) import = import_folder();
    jobs.push_back({spec, tex_name, image_copy(*import, *file, tex_name), file->shown()});
  }
  return jobs;
}

std::vector<double> numbers_of(const Json& value) {
  if (!value.is_array()) throw corvane::Error("a vector parameter needs a list of numbers, not " + corvane::py_repr(value));
  std::vector<double> out;
  for (const Json& v : value) out.push_back(corvane::to_float(v));
  return out;
}

// One parameter value of the compiled graph, read: a scalar, or a vector padded with 1.0 to four.
struct ParamValue {
  std::string name;
  bool scalar = true;
  std::vector<double> values;
};

// The compiled graph's parameter values, every one read and checked before anything is imported.
std::vector<ParamValue> param_values(const Json& compiled) {
  std::vector<ParamValue> out;
  const Json params = compiled.value("params", Json::object());
  if (!params.is_object()) return out;
  for (auto it = params.begin(); it != params.end(); ++it) {
    const Json& pair = it.value();
    if (!pair.is_array() || pair.size() != 2) throw corvane::Error("parameter " + it.key() + " is not a [kind, value] pair");
    if (pair[0] == "scalar") {
      out.push_back({it.key(), true, {corvane::to_float(pair[1])}});
    } else {
      std::vector<double> v = numbers_of(pair[1]);
      v.resize(std::max<std::size_t>(v.size(), 4), 1.0);
      out.push_back({it.key(), false, std::move(v)});
    }
  }
  return out;
}

}  // namespace

Json graph_build_key(const Json& compiled, const std::vector<std::pair<std::string, std::string>>& textures) {
  auto pairs = textures;
  std::sort(pairs.begin(), pairs.end());
  Json tex = Json::array();
  for (const auto& [name, path] : pairs) tex.push_back(Json::array({name, path}));
  Json disp = nullptr;
  const Json d = compiled.value("displacement", Json());
  if (d.is_object())
    disp = Json::array({d.value("code", Json()), d.value("magnitude", Json()), without_default(d.value("inputs", Json()))});
  return Json::array({corvane_wiring::BUILD_VERSION, compiled.value("code", Json()),
                      without_default(compiled.value("inputs", Json())), compiled.value("outputs", Json()),
                      compiled.value("material", Json()), tex, disp});
}

std::string graph_key_dumps(const Json& key) {
  std::string out;
  dump_sorted(key, out);
  return out;
}

Ref<unreal::Object> _graph_texture(const ImportCopy& copy, const std::string& folder, const std::string& name,
                                   const Json& spec, const std::string& shown, SaveLater* later) {
  const std::string path = folder + "/" + name;
  const std::string md5 = corvane::file_digest_hex(corvane::DigestKind::md5, copy.own());
  S& s = state();
  Ref<unreal::Object> t;
  if (unreal::EditorAssetLibrary::does_asset_exist(path)) t = unreal::load_asset(path);
  const bool is_texture = t.get() && t->is_a<unreal::Texture2D>();
  auto known = s.tex_md5.find(path);
  std::vector<std::string> said;
  if (!is_texture || known == s.tex_md5.end() || known->second != md5) {
    t = _import_texture(copy.path(), folder, name, false, &said, later);
    // Only an import that produced a texture records the digest, so a failed one is retried.
    if (t.get() && t->is_a<unreal::Texture2D>()) {
      s.tex_md5[path] = md5;
      if (later) later->renewed.push_back(t->get_path_name());
      else new_revision(t->get_path_name());
    }
  }
  if (!t.get() || !t->is_a<unreal::Texture2D>())
    throw corvane::Error("could not import " + shown + importer_said(said, copy, fs::path(shown).filename().string()));
  // A texture an earlier request left gets its settings back with the put-back. It is kept only when
  // a setting is about to change: its copy holds every pixel, which an unchanged picture sent again
  // would cost each request for nothing (one just imported is kept by its import already).
  const auto writes = texture_setting_writes(t, spec);
  if (later && !writes.empty()) later->task.keep_for_undo(*t.get());
  for (const auto& write : writes) write();
  return t;
}

GraphMaterial _graph_material(const Json& m, const std::string& base) {
  auto graph_it = m.find("graph");
  if (graph_it == m.end() || graph_it->is_null()) throw corvane::Error("the material request carries no node tree");
  const Json& graph = *graph_it;
  const Json compiled = corvane_shader::compile(graph, "surface", true);
  const std::string folder = MAT_ROOT + "/" + base + "/Graph";

  GraphMaterial out;
  for (const Json& w : compiled.at("warnings")) out.warnings.push_back(w.is_string() ? w.get<std::string>() : corvane::py_str(w));
  // Every image and every parameter value is checked before the first import, so a refused
  // request changes nothing.
  const std::vector<ParamValue> params = param_values(compiled);
  const std::vector<TextureJob> jobs = texture_jobs(graph, compiled, out.warnings);

  // The pictures, the material and the instance are put back together, as the glTF file road's
  // are: one task gathers what each import and step changed, and the material and the instance
  // are saved at the end, all or none.
  auto kept = std::make_shared<unreal::AssetImportTask>();
  SaveLater later{*kept, {}, {}};
  try {
    corvane_wiring::Textures textures;
    std::vector<std::pair<std::string, std::string>> key_textures;
    for (const TextureJob& job : jobs) {
      Ref<unreal::Object> t = _graph_texture(job.copy, folder + "/Textures", job.name, *job.spec, job.shown, &later);
      const std::string param = job.spec->at("name").get<std::string>();
      textures[param] = t;
      key_textures.emplace_back(param, t->get_path_name());
      out.textures.push_back(t);
    }

    const std::string key = corvane::md5_hex(graph_key_dumps(graph_build_key(compiled, key_textures)));
    const std::string mat_path = folder + "/M_" + base;
    Ref<unreal::Material> material;
    if (unreal::EditorAssetLibrary::does_asset_exist(mat_path)) material = unreal::load_asset(mat_path).cast<unreal::Material>();
    if (material.is_none()) {
      material = unreal::AssetToolsHelpers::get_asset_tools()
                     .create_asset("M_" + base, folder, unreal::Material::static_class())
                     .cast<unreal::Material>();
      if (material.is_none()) throw corvane::Error("could not create " + mat_path);
      kept->drop_on_undo(*material.get());
    }
    if (unreal::EditorAssetLibrary::get_metadata_tag(material, GRAPH_TAG) != key) {
      kept->keep_for_undo(*material.get());
      corvane_wiring::build(material, compiled, textures);
      unreal::EditorAssetLibrary::set_metadata_tag(material, GRAPH_TAG, key);
      SaveLater::save(&later, material);
    }

    bool made = false;
    auto mi = _instance_at(folder, "MI_" + base, &made);
    if (made) kept->drop_on_undo(*mi.get());
    else kept->keep_for_undo(*mi.get());
    if (mi->parent.get() != material.get()) unreal::MaterialEditingLibrary::set_material_instance_parent(mi, material);
    for (const ParamValue& p : params) {
      if (p.scalar)
        unreal::MaterialEditingLibrary::set_material_instance_scalar_parameter_value(mi, p.name, p.values[0]);
      else
        unreal::MaterialEditingLibrary::set_material_instance_vector_parameter_value(
            mi, p.name, {p.values[0], p.values[1], p.values[2], p.values[3]});
    }
    for (const auto& [param, t] : textures)
      unreal::MaterialEditingLibrary::set_material_instance_texture_parameter_value(mi, param, t);
    unreal::MaterialEditingLibrary::update_material_instance(mi);
    SaveLater::save(&later, mi);
    // The material when it was rebuilt, then the instance; the pictures stay unsaved.
    keep_import(*kept, later.saves);
    for (const std::string& p : later.renewed) new_revision(p);
    out.instance = mi;
  } catch (...) {
    put_back_material_import(*kept);
    throw;
  }
  return out;
}

}  // namespace corvane_editor
