#include "editor_link/materials/tex.hpp"

#include <any>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/content_path.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/packages.hpp"
#include "headless/textures.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::Object;

namespace {

template <class T>
std::any tex_read_as(const Object& o, const char* name) {
  return o.get_editor_property<T>(name);
}
template <class T>
bool tex_differs_as(const Object& o, const char* name, const std::any& v) {
  return !(o.get_editor_property<T>(name) == std::any_cast<const T&>(v));
}

// A texture setting that survives a reimport, read before and compared after.
struct Kept {
  const char* name;
  std::any (*read)(const Object&, const char*);
  bool (*differs)(const Object&, const char*, const std::any&);
};
template <class T>
constexpr Kept kept(const char* name) {
  return {name, &tex_read_as<T>, &tex_differs_as<T>};
}
// In the order they are read and compared; "defer_compression" is set after every reimport.
const Kept KEPT[] = {
    kept<bool>("srgb"),
    kept<unreal::TextureCompressionSettings>("compression_settings"),
    kept<bool>("flip_green_channel"),
    kept<unreal::TextureFilter>("filter"),
    kept<unreal::TextureAddress>("address_x"),
    kept<unreal::TextureAddress>("address_y"),
    kept<bool>("defer_compression"),
};

unreal::Ref<unreal::Texture2D> tex_load(const std::string& path) {
  return unreal::load_asset(path).cast<unreal::Texture2D>();
}

void reimport(unreal::Ref<unreal::Texture2D> tex, const std::string& path, const Json& m) {
  if (tex.is_none()) return;
  const std::string package = path.substr(0, path.find('.'));
  // Blender may only replace what the link made: engine and project textures stay as they are.
  if (!_link_owned(package))
    throw corvane::Error("refusing to re-import " + package + ": only textures below " + LINK_ROOT + "/ are re-imported");
  const auto slash = package.rfind('/');
  if (slash == std::string::npos) throw corvane::Error("texture path without a folder: " + package);
  const std::string folder = package.substr(0, slash), name = package.substr(slash + 1);

  std::vector<std::pair<std::string, std::any>> keep;
  for (const Kept& k : KEPT)
    if (std::string_view(k.name) != "defer_compression") keep.emplace_back(k.name, k.read(*tex, k.name));

  const Json& file = need(m, "file");
  if (!file.is_string()) throw corvane::Error("\"file\" of a \"tex\" message must be a text");
  const ExchangeFile source = ExchangeFile::open(file.get<std::string>(), MAX_IMPORT_FILE_BYTES);
  check_image_file(source, unreal::MAX_IMPORT_IMAGE_SIDE);

  const ImportCopy copy = image_copy(import_folder(), source, name);
  auto task = std::make_shared<unreal::AssetImportTask>();
  task->set_editor_property("filename", copy.path());
  task->set_editor_property("destination_path", folder);
  task->set_editor_property("destination_name", name);
  task->set_editor_property("replace_existing", true);
  task->set_editor_property("automated", true);
  task->set_editor_property("save", false);
  unreal::AssetToolsHelpers::get_asset_tools().import_asset_tasks({task});
  // The importer logs a file it cannot read and leaves the texture as it was; Blender must hear
  // of it rather than take the old picture for the new one.
  if (task->imported_object_paths.empty())
    throw corvane::Error("the import of " + source.file_name() + " failed" +
                         importer_said(task->warnings, copy, source.file_name()) + "; the texture is unchanged");

  tex = tex_load(path);
  if (tex.is_none()) throw corvane::Error(path + " is no texture after the re-import");
  // The digest map is keyed by package path; an object-path key is dropped too, so no spelling
  // of the texture can make the next build skip the new file.
  state().tex_md5.erase(package);
  state().tex_md5.erase(path);
  // The new image is not in the texture's package file (the import does not save): its revision
  // tells the material exports that hold the old image apart from new ones.
  new_revision(tex->get_path_name());

  keep.emplace_back("defer_compression", true);
  std::vector<std::pair<std::string, std::any>> change;
  for (const auto& [prop, old] : keep)
    for (const Kept& k : KEPT)
      if (prop == k.name && k.differs(*tex, k.name, old)) change.emplace_back(prop, old);
  if (!change.empty()) tex->set_editor_properties(change);
}

}  // namespace

void _h_tex(const Json& m) {
  const Json& path = need(m, "path");
  if (!path.is_string()) throw corvane::Error("\"path\" of a \"tex\" message must be a text");
  // A failing load ends the message before any answer.
  auto tex = tex_load(path.get<std::string>());
  std::exception_ptr failed;
  try {
    reimport(tex, path.get<std::string>(), m);
  } catch (...) {
    failed = std::current_exception();
  }
  _send(Json{{"t", "tex_done"}, {"path", path}});
  if (failed) std::rethrow_exception(failed);
  _invalidate_viewports();
}

void _h_mat_known(const Json& m) {
  Json ok = Json::array();
  auto items = m.find("items");
  if (items != m.end() && !items->is_null()) {
    if (!items->is_array()) throw corvane::Error("\"items\" of a \"mat_known\" message must be a list");
    for (const Json& item : *items) {
      if (!item.is_array() || item.size() != 2)
        throw corvane::Error("a \"mat_known\" item must be a list of two values");
      const Json& path = item[1];
      if (!corvane::truthy(path)) continue;
      if (!path.is_string()) throw corvane::Error("a material path must be a text");
      const std::string p = path.get<std::string>();
      if (unreal::EditorAssetLibrary::does_asset_exist(p.substr(0, p.find('.')))) ok.push_back(item[0]);
    }
  }
  _send(Json{{"t", "mat_known"}, {"ok", std::move(ok)}});
}

}  // namespace corvane_editor
