/*
 * Turns the textures of a glTF material into Texture2D assets. _gltf_texture_roles decides for
 * each used texture index whether it is sRGB colour, linear data or a normal map; _gltf_file_image
 * follows texture, image and sampler to a file beside the glTF file and picks an asset name;
 * _gltf_image_texture imports that file, or reuses the asset while state().tex_md5 holds the same
 * digest for its path, then writes only the settings that differ. _gltf_file_texture chains the
 * two halves, and a TextureNames map shared across calls keeps different files apart.
 */
#include "editor_link/materials/gltf_textures.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/digests.hpp"
#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/materials/gltf_json.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

using corvane::Json;
namespace fs = std::filesystem;

namespace {

// The largest image file a glTF material may bring along.
constexpr std::uintmax_t MAX_GLTF_IMAGE_BYTES = std::uintmax_t{256} << 20;

// The code is compared as a double, so 9728.0 matches as well; a missing sampler, a missing
// minFilter or any other code gives TF_DEFAULT.
unreal::TextureFilter gl_filter(const Json* code) {
  if (code && code->is_number()) {
    const double c = code->get<double>();
    if (c == 9728) return unreal::TextureFilter::TF_NEAREST;    // NEAREST
    if (c == 9985) return unreal::TextureFilter::TF_BILINEAR;   // LINEAR_MIPMAP_NEAREST
    if (c == 9987) return unreal::TextureFilter::TF_TRILINEAR;  // LINEAR_MIPMAP_LINEAR
  }
  return unreal::TextureFilter::TF_DEFAULT;
}

unreal::TextureAddress gl_wrap(const Json* code) {
  if (code && code->is_number()) {
    const double c = code->get<double>();
    if (c == 33071) return unreal::TextureAddress::TA_CLAMP;   // CLAMP_TO_EDGE
    if (c == 33648) return unreal::TextureAddress::TA_MIRROR;  // MIRRORED_REPEAT
  }
  // A missing or unlisted code repeats the texture.
  return unreal::TextureAddress::TA_WRAP;
}

// Used for every name comparison and as the key form of TextureNames, so names that differ only in
// case collide.
std::string lower_name(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TextureRoles _gltf_texture_roles(const Json& gm, const std::set<long long>& used) {
  const Json ext = gltf_object(gm, "extensions");
  const Json pbr = gltf_object(gm, "pbrMetallicRoughness");
  const Json spec = gltf_object(ext, "KHR_materials_specular");
  const Json cc = gltf_object(ext, "KHR_materials_clearcoat");
  const Json sg = gltf_object(ext, "KHR_materials_pbrSpecularGlossiness");
  const Json tr = gltf_object(ext, "KHR_materials_transmission");
  const Json vol = gltf_object(ext, "KHR_materials_volume");
  TextureRoles roles;
  // Every used index starts undecided and not a normal map; indices outside `used` are never
  // added.
  for (long long i : used) roles[i] = {std::nullopt, false};
  auto mark = [&](const Json* info, std::optional<bool> srgb, bool normal) {
    if (!info || !info->is_object()) return;
    const Json* idx = gltf_member(*info, "index");
    if (!idx || !idx->is_number_integer()) return;
    // An index the value record does not use is ignored, as is a non-integer index such as 1.0.
    auto it = roles.find(idx->get<long long>());
    if (it == roles.end()) return;
    // Later marks overwrite the sRGB choice, while the normal flag only ever turns on: an index
    // used as baseColorTexture and as occlusionTexture ends linear, and one used only as
    // normalTexture stays undecided but normal.
    if (srgb) it->second.first = srgb;
    it->second.second = it->second.second || normal;
  };
  mark(gltf_member(gm, "normalTexture"), std::nullopt, true);
  mark(gltf_member(cc, "clearcoatNormalTexture"), std::nullopt, true);
  mark(gltf_member(pbr, "baseColorTexture"), true, false);
  mark(gltf_member(sg, "diffuseTexture"), true, false);
  mark(gltf_member(gm, "emissiveTexture"), true, false);
  mark(gltf_member(spec, "specularColorTexture"), true, false);
  mark(gltf_member(spec, "specularTexture"), true, false);
  mark(gltf_member(pbr, "metallicRoughnessTexture"), false, false);
  mark(gltf_member(gm, "occlusionTexture"), false, false);
  mark(gltf_member(cc, "clearcoatTexture"), false, false);
  mark(gltf_member(cc, "clearcoatRoughnessTexture"), false, false);
  mark(gltf_member(tr, "transmissionTexture"), false, false);
  mark(gltf_member(vol, "thicknessTexture"), true, false);
  return roles;
}

GltfImage _gltf_file_image(const Json& js, long long idx, const ExchangeFile& gltf, const std::string& avoid,
                           TextureNames* names) {
  GltfImage out;
  // 1. The texture and image entries; a reference that leads nowhere imports nothing.
  const Json* textures = gltf_member(js, "textures");
  const Json* images = gltf_member(js, "images");
  // A document without both lists gives a GltfImage with no file and no notes, so the caller
  // returns nothing silently.
  if (!textures || !textures->is_array() || !images || !images->is_array()) return out;
  if (idx < 0 || static_cast<std::size_t>(idx) >= textures->size()) return out;
  const Json& tex = (*textures)[static_cast<std::size_t>(idx)];
  const auto src = gltf_index(gltf_member(tex, "source"), images->size());
  if (!tex.is_object() || !src) return out;
  const Json& img = (*images)[static_cast<std::size_t>(*src)];
  // An image entry of the wrong shape raises instead of being skipped.
  if (!img.is_object()) throw corvane::Error("image " + std::to_string(*src) + " is not an object");

  // 2-3. The image file beside the glTF file, opened once below its folder; embedded images are
  // not imported.
  const Json* uri_v = gltf_member(img, "uri");
  if (uri_v && !uri_v->is_null() && !uri_v->is_string()) throw corvane::Error("an image uri is not a text");
  const std::string uri = uri_v && uri_v->is_string() ? uri_v->get<std::string>() : "";
  // Images with no uri (stored in a buffer) and data: URIs return without a note.
  if (uri.empty() || uri.rfind("data:", 0) == 0) return out;
  // Decoded, then normalised: "tex%20a/../b.png" becomes "b.png".
  const fs::path rel = fs::path(gltf_percent_decoded(uri)).lexically_normal();
  // The scheme test looks at the raw uri; "C:" counts as a scheme, so drive paths are refused here
  // too.
  if (gltf_has_scheme(uri) || rel.is_absolute() || rel.has_root_name()) {
    out.notes.push_back("image " + uri + " refused: not a path beside the glTF file");
    return out;
  }
  try {
    // The byte limit is 256 << 20, that is 268435456 bytes; a corvane::Error from beside_if_there
    // becomes a note, and other exceptions propagate.
    out.file = gltf.beside_if_there(rel, MAX_GLTF_IMAGE_BYTES);
  } catch (const corvane::Error& e) {
    out.notes.push_back("image " + uri + " refused: " + e.what());
    return out;
  }

  // 4-5. The asset name.
  const Json* name_v = gltf_member(img, "name");
  if (name_v && !name_v->is_null() && !name_v->is_string()) throw corvane::Error("an image name is not a text");
  const std::string given = name_v && name_v->is_string() ? name_v->get<std::string>() : "";
  // The image's own name when given, else the file stem, passed through _safe with a limit of 64.
  std::string name = _safe(given.empty() ? rel.stem().string() : given, 64);
  // With `avoid` "Wood" and a name "wood", the asset becomes "wood_Tex".
  if (lower_name(name) == lower_name(avoid)) name += "_Tex";
  // A picture Blender did not write is left out as one the importer cannot take is, and said so
  // in the same words.
  if (!out.file) {
    out.notes.push_back(gltf.file_name() + ": image " + name + " not imported: file not found");
    return out;
  }
  if (names) {
    // Two different images of one request never share an asset: the later one gets a suffix.
    const std::string stem = name;
    // When "wood" already holds a/wood.png and this is b/wood.png, the loop tries "wood_2", then
    // "wood_3", and so on; the same file finds its own entry and keeps its name.
    for (int n = 2;; ++n) {
      auto it = names->find(lower_name(name));
      if (it == names->end() || it->second == rel) break;
      name = stem + "_" + std::to_string(n);
    }
    (*names)[lower_name(name)] = rel;
  }
  out.name = name;

  // The settings of the texture's sampler.
  const Json& samplers = gltf_list(js, "samplers");
  // A null Json: gltf_member returns nullptr for it, so each sampler setting falls back to its
  // default.
  const Json none;
  const Json* sampler = &none;
  // A sampler index out of range is ignored, like no sampler.
  if (auto sm = gltf_index(gltf_member(tex, "sampler"), samplers.size())) {
    sampler = &samplers[static_cast<std::size_t>(*sm)];
    if (!sampler->is_object()) throw corvane::Error("sampler " + std::to_string(*sm) + " is not an object");
  }
  out.filter = gl_filter(gltf_member(*sampler, "minFilter"));
  out.address_x = gl_wrap(gltf_member(*sampler, "wrapS"));
  out.address_y = gl_wrap(gltf_member(*sampler, "wrapT"));
  return out;
}

unreal::Ref<unreal::Texture2D> _gltf_image_texture(const Folder& import, const GltfImage& image, const ExchangeFile& gltf,
                                                   const std::string& folder, std::optional<bool> srgb, bool normal,
                                                   std::vector<std::string>* warnings, unreal::AssetImportTask* keep) {
  // What the import leaves out is logged, and told in the request's answer when it keeps notes.
  auto note = [&](const std::string& text) {
    _warn(text);
    if (warnings) warnings->push_back(text);
  };
  // Notes are told even when there is no file, which is how refusals from _gltf_file_image reach
  // the log and `warnings`.
  for (const std::string& n : image.notes) note(n);
  if (!image.file) return {};
  const std::string asset_path = folder + "/" + image.name;

  // 6-9. Import unless the asset holds this very file already.
  const ImportCopy copy = image_copy(import, *image.file, image.name);
  // The digest is taken of the import copy, the same bytes the importer reads.
  const std::string digest = corvane::file_digest_hex(corvane::DigestKind::md5, copy.own());
  auto& cache = state().tex_md5;
  unreal::Ref<unreal::Texture2D> t;
  // The load can yield none when the asset exists but is no Texture2D, which forces an import.
  if (unreal::EditorAssetLibrary::does_asset_exist(asset_path)) t = unreal::load_asset(asset_path).cast<unreal::Texture2D>();
  auto cached = cache.find(asset_path);
  // It imports when there is no texture, no digest recorded for this asset path, or a different
  // digest.
  if (t.is_none() || cached == cache.end() || cached->second != digest) {
    auto task = std::make_shared<unreal::AssetImportTask>();
    task->set_editor_property("filename", copy.path());
    task->set_editor_property("destination_path", folder);
    task->set_editor_property("destination_name", image.name);
    task->set_editor_property("replace_existing", true);
    task->set_editor_property("automated", true);
    // With `keep`, the importer does not save; the caller saves or puts back.
    task->set_editor_property("save", keep == nullptr);
    unreal::AssetToolsHelpers::get_asset_tools().import_asset_tasks({task});
    if (keep) keep->gather(*task);
    // An image the importer cannot take leaves an earlier texture of that name as it was: that old
    // picture is not handed on as this file's.
    if (task->get_editor_property<std::vector<std::string>>("imported_object_paths").empty()) {
      for (const std::string& w : task->get_editor_property<std::vector<std::string>>("warnings"))
        note(gltf.file_name() + ": " + w);
      return {};
    }
    t = unreal::load_asset(asset_path).cast<unreal::Texture2D>();
    if (t.is_none()) return {};
    // The digest is recorded only once a Texture2D was loaded.
    cache[asset_path] = digest;
  }

  // 10-12. Settings of the sampler and the role, written only when one differs.
  std::vector<std::pair<std::string, std::any>> wanted = {
      {"flip_green_channel", normal},
      {"compression_settings",
       normal ? unreal::TextureCompressionSettings::TC_NORMALMAP : unreal::TextureCompressionSettings::TC_DEFAULT},
      {"filter", image.filter},
      {"address_x", image.address_x},
      {"address_y", image.address_y},
  };
  // sRGB is written only when the role decides it or the texture is a normal map (then false); an
  // undecided colour role keeps the importer's choice.
  if (srgb || normal) wanted.emplace_back("srgb", srgb.value_or(false));
  std::vector<std::pair<std::string, std::any>> changed;
  for (const auto& [prop, value] : wanted) {
    const std::any cur = t->get_editor_property_any(prop);
    bool same = false;
    if (auto* b = std::any_cast<bool>(&value)) same = std::any_cast<bool>(cur) == *b;
    else if (auto* c = std::any_cast<unreal::TextureCompressionSettings>(&value))
      same = std::any_cast<unreal::TextureCompressionSettings>(cur) == *c;
    else if (auto* f = std::any_cast<unreal::TextureFilter>(&value)) same = std::any_cast<unreal::TextureFilter>(cur) == *f;
    else if (auto* a = std::any_cast<unreal::TextureAddress>(&value)) same = std::any_cast<unreal::TextureAddress>(cur) == *a;
    // Only differing properties are written, so an unchanged texture is neither dirtied nor saved.
    if (!same) changed.emplace_back(prop, value);
  }
  if (!changed.empty()) {
    if (keep) {
      // The texture is recorded before the change, so keep can put it back, and its path joins
      // keep's list even when the texture was reused and not imported.
      keep->keep_for_undo(*t);
      auto paths = keep->get_editor_property<std::vector<std::string>>("imported_object_paths");
      if (std::find(paths.begin(), paths.end(), t->get_path_name()) == paths.end()) {
        paths.push_back(t->get_path_name());
        keep->set_editor_property("imported_object_paths", paths);
      }
    }
    t->set_editor_properties(changed);
    if (!keep) {
      unreal::EditorAssetLibrary::save_loaded_asset(t, false);
      // Saved at once only without `keep`, and new_revision is told its path.
      new_revision(t->get_path_name());
    }
  }
  return t;
}

unreal::Ref<unreal::Texture2D> _gltf_file_texture(const Folder& import, const Json& js, long long idx, const ExchangeFile& gltf,
                                                  const std::string& folder, std::optional<bool> srgb, bool normal,
                                                  const std::string& avoid, TextureNames* names,
                                                  std::vector<std::string>* warnings) {
  // No `keep` is passed, so this path always saves imports and setting changes itself.
  return _gltf_image_texture(import, _gltf_file_image(js, idx, gltf, avoid, names), gltf, folder, srgb, normal, warnings);
}

}  // namespace corvane_editor
