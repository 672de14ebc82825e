#pragma once
// Writing glTF values onto material instances: a whole value record onto an instance the link
// made, the GLB file's own values back onto an instance the editor's importer made, and the
// textures an instance really uses.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "headless/materials.hpp"
#include "headless/textures.hpp"

namespace corvane_editor {

// glTF texture index -> imported texture.
using GltfTextures = std::map<long long, unreal::Ref<unreal::Texture2D>>;

// Makes `mi` carry exactly the value record `vals` (see _gltf_values): loads its parent (raising
// "missing %s (Interchange plugin assets)" before changing anything), clears every override, then
// sets parent, switches, blend-mode and two-sided overrides, scalars, vectors and the textures of
// `texs`, only for parameters the instance exposes; updates it, and saves it with `save`.
void _apply_gltf_values(const unreal::Ref<unreal::MaterialInstanceConstant>& mi, const corvane::Json& vals,
                        const GltfTextures& texs, bool save = true);

// The JSON chunk of the GLB file at `path`, or nothing when the file does not start with "glTF".
// Raises corvane::Error for a chunk longer than the rest of the file, invalid UTF-8 or JSON.
std::optional<corvane::Json> _glb_json(const std::filesystem::path& path);

// The glTF JSON of a GLB file, or of a ".gltf" text file (by its extension, in any case), or
// nothing for any other file. Raises corvane::Error as _glb_json does, and for text that is not JSON.
std::optional<corvane::Json> _gltf_json(const std::filesystem::path& path);
// The same of an import copy, read from the copy itself; errors name it by its own name.
std::optional<corvane::Json> _gltf_json(const ImportCopy& copy);

// Puts the glTF values of the GLB (or ".gltf") file's material back onto each instance that
// importing it made, the material chosen by the instance's name (the first material whose name,
// or its safe form, is the instance's name; else the first whose name has its material key; else
// the file's first material): parent and base overrides, alpha, factors, the five texture roles
// (matched to `texs` by image name, else by the image file's name) and their UV transforms;
// updates and saves it, once however often it is named. `doc` is the file's glTF JSON (_gltf_json),
// read once for all. A file without glTF JSON or without a material leaves the instances untouched.
// An instance whose values fail is left unsaved, the others are still done, and the first failure
// is raised at the end. With `save` false none is saved: the caller saves them with the rest of
// what it writes.
void _apply_gltf_params(const std::vector<unreal::Ref<unreal::MaterialInstanceConstant>>& mis,
                        const std::optional<corvane::Json>& doc, const std::vector<unreal::Ref<unreal::Texture2D>>& texs,
                        bool save = true);
// The same for one instance, the JSON read from the file at `glb_path`.
void _apply_gltf_params(const unreal::Ref<unreal::MaterialInstanceConstant>& mi, const std::filesystem::path& glb_path,
                        const std::vector<unreal::Ref<unreal::Texture2D>>& texs);

}  // namespace corvane_editor
