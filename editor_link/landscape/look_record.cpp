#include "editor_link/landscape/look_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <span>
#include <tuple>

#include <nlohmann/json.hpp>

#include "common/digests.hpp"
#include "common/error.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/look.hpp"
#include "editor_link/scene/names.hpp"
#include "editor_link/scene/whole_file.hpp"
#include "headless/packages.hpp"
#include "headless/subsystems.hpp"
#include "headless/texture_export.hpp"

namespace corvane_editor {
namespace {

using corvane::Json;

// The terrain exchange folder's "look" sub-folder, made when missing and never through a link,
// held open.
Folder look_folder() {
  const Folder terrain = _ter_folder();
  const std::string name = "look";
  std::error_code ec;
  Folder look = walk(terrain, std::span(&name, 1), ec, MakeMissing{0755});
  if (ec == std::errc::too_many_symbolic_link_levels)
    throw corvane::Error("the terrain look folder is a link; nothing is written through it");
  if (ec) throw corvane::Error("cannot make the terrain look folder cache/terrain/" + name + ": " + ec.message());
  return look;
}

// Object name made file-safe, then six digest digits of the whole path: textures of one name in
// different folders get different files.
std::string look_file_name(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
  return _safe(name, 40) + "_" + corvane::md5_hex(path).substr(0, 6) + ".png";
}

// Whether the PNG `name` of the held folder can stand for the texture: it is a whole file and not
// older than the package file (an asset without a package file on disk keeps any PNG). Without a
// readable time, its being there decides.
bool fresh(const Folder& look, const std::string& name, const unreal::Ref<unreal::Object>& tex) {
  struct stat png {};
  if (!file_whole(look, name) || ::fstatat(look.fd(), name.c_str(), &png, AT_SYMLINK_NOFOLLOW) != 0) return false;
  try {
    const std::string pkg = unreal::SystemLibrary::get_system_path(tex);
    struct stat st {};
    if (pkg.empty() || ::stat(pkg.c_str(), &st) != 0) return true;
    return std::tie(png.st_mtim.tv_sec, png.st_mtim.tv_nsec) >= std::tie(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  } catch (const corvane::Error&) {
    return true;
  }
}

}  // namespace

std::string _ter_look_tex(const std::string& path) {
  const Folder look = look_folder();
  const std::string png = look_file_name(path);
  auto tex = unreal::load_asset(path);
  if (tex.is_none() || !tex.get()) return {};
  if (fresh(look, png, tex)) return look.child(png);
  auto task = std::make_shared<unreal::AssetExportTask>();
  task->object = tex;
  task->automated = true;
  task->prompt = false;
  task->replace_identical = true;
  task->exporter = std::make_shared<unreal::TextureExporterPNG>();
  const bool ok = write_whole(look, png, [&](const std::string& tmp) {
    task->filename = tmp;
    return unreal::Exporter::run_asset_export_task(unreal::Ref<unreal::AssetExportTask>(task));
  });
  return ok ? look.child(png) : std::string();
}

Json _ter_look(const unreal::Ref<unreal::Landscape>& land) {
  Json out = Json::array();
  for (const LayerLook& l : _ter_look_layers(land)) {
    Json e = {{"name", l.name}, {"order", l.order}};
    if (!l.look.tex.empty()) {
      const std::string file = _ter_look_tex(l.look.tex);
      if (file.empty()) continue;  // a missing texture has no colour to stand in for it
      e["file"] = file;
      e["tile"] = Json::array({_r(l.look.tile[0], 6), _r(l.look.tile[1], 6)});
      e["tex"] = l.look.tex;
    } else {
      const auto& c = *l.look.rgb;
      e["rgb"] = Json::array({c[0], c[1], c[2]});
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace corvane_editor
