#pragma once
// The images of a glTF material as texture assets: one colour role per glTF texture index (sRGB
// colour, linear data or a normal map), and the import of an image file beside a ".gltf" file into
// a Texture2D, skipped while the file's MD5 digest is unchanged, with sampler, compression,
// normal-map and sRGB settings brought in line with the glTF texture.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "headless/textures.hpp"

namespace corvane_editor {

// glTF texture index -> (sRGB flag: true colour, false linear, nothing undecided; normal map).
using TextureRoles = std::map<long long, std::pair<std::optional<bool>, bool>>;

// The roles of the indices in `used` (the value record's texture indices) that material `gm` gives
// them; every index of `used` is in the result, in ascending order.
TextureRoles _gltf_texture_roles(const corvane::Json& gm, const std::set<long long>& used);

// Asset names handed out within one material request, so that two images whose names reduce to the
// same asset name get distinct assets: asset name (lower case) -> the image file it holds (its path
// beside the glTF file).
using TextureNames = std::map<std::string, std::filesystem::path>;

// The image of a glTF texture, found and checked, its file opened beside the glTF file: what can
// refuse a request before any image is imported.
struct GltfImage {
  std::optional<ExchangeFile> file;  // nothing: no usable image file
  std::string name;                  // its asset name
  // The settings of the texture's sampler.
  unreal::TextureFilter filter = unreal::TextureFilter::TF_DEFAULT;
  unreal::TextureAddress address_x = unreal::TextureAddress::TA_WRAP, address_y = unreal::TextureAddress::TA_WRAP;
  std::vector<std::string> notes;    // why a referenced file was refused, told when it is imported
};

// The first half of _gltf_file_texture: everything up to the import. Raises for an image or a
// sampler that is not an object, an image uri or name that is not a text.
GltfImage _gltf_file_image(const corvane::Json& js, long long idx, const ExchangeFile& gltf, const std::string& avoid,
                           TextureNames* names = nullptr);
// The second half: tells the image's notes, then imports it (see below). With `keep`, nothing is
// saved: the import and a change of the settings join keep's put-back (gather, keep_for_undo), and
// the picture's path joins its imported_object_paths, for the caller to save or put back.
unreal::Ref<unreal::Texture2D> _gltf_image_texture(const Folder& import, const GltfImage& image, const ExchangeFile& gltf,
                                                   const std::string& folder, std::optional<bool> srgb, bool normal,
                                                   std::vector<std::string>* warnings = nullptr,
                                                   unreal::AssetImportTask* keep = nullptr);

// Imports the image of glTF texture `idx` of document `js` (its file opened beside the glTF file
// `gltf`, below that file's folder, and copied below the request's import folder `import`) as folder/<name>, or reuses the asset when the file's digest is
// unchanged, and applies the settings of the role (`srgb`, `normal`) and of the texture's sampler.
// `avoid`: a name the asset must not take (compared without case). `names`: the request's names so
// far (may be nullptr). Returns nothing for a texture without a usable image file: no such entry,
// an embedded image, a missing file, a URI that is absolute, has a scheme or leads outside the
// glTF file's folder, or an image the importer cannot take; all but the first two are logged as
// warnings naming the image and why, and added to `warnings` when given. A missing file and an
// image the importer cannot take are told alike: "<glTF file>: image <name> not imported: <why>".
unreal::Ref<unreal::Texture2D> _gltf_file_texture(const Folder& import, const corvane::Json& js, long long idx,
                                                  const ExchangeFile& gltf,
                                                  const std::string& folder, std::optional<bool> srgb, bool normal,
                                                  const std::string& avoid, TextureNames* names = nullptr,
                                                  std::vector<std::string>* warnings = nullptr);

}  // namespace corvane_editor
