#include "editor_link/landscape/look_record.hpp"

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/digests.hpp"
#include "common/error.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/look.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/packages.hpp"
#include "headless/subsystems.hpp"
#include "headless/texture_export.hpp"

namespace corvane_editor {
namespace {

namespace fs = std::filesystem;
using corvane::Json;

// The terrain exchange folder's "look" sub-folder, created when missing.
fs::path look_dir() {
  fs::path d = fs::path(_ter_dir()) / "look";
  std::error_code ec;
  fs::create_directories(d, ec);
  if (ec) throw corvane::Error("cannot make the terrain look folder " + d.string() + ": " + ec.message());
  return d;
}

// Object name made file-safe, then six digest digits of the whole path: textures of one name in
// different folders get different files.
std::string look_file_name(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
  return _safe(name, 40) + "_" + corvane::md5_hex(path).substr(0, 6) + ".png";
}

// Whether the PNG can stand for the texture: it exists and is not older than the package file (an
// asset without a package file on disk keeps any PNG). Without a readable time, existence decides.
bool fresh(const fs::path& png, const unreal::Ref<unreal::Object>& tex) {
  std::error_code ec;
  if (!fs::exists(png, ec)) return false;
  try {
    const std::string pkg = unreal::SystemLibrary::get_system_path(tex);
    if (pkg.empty() || !fs::exists(pkg)) return true;
    return fs::last_write_time(png) >= fs::last_write_time(pkg);
  } catch (const corvane::Error&) {
    return true;
  } catch (const fs::filesystem_error&) {
    return true;
  }
}

}  // namespace

std::string _ter_look_tex(const std::string& path) {
  const fs::path png = look_dir() / look_file_name(path);
  auto tex = unreal::load_asset(path);
  if (tex.is_none() || !tex.get()) return {};
  if (fresh(png, tex)) return png.string();
  auto task = std::make_shared<unreal::AssetExportTask>();
  task->object = tex;
  task->filename = png.string();
  task->automated = true;
  task->prompt = false;
  task->replace_identical = true;
  task->exporter = std::make_shared<unreal::TextureExporterPNG>();
  const bool ok = unreal::Exporter::run_asset_export_task(unreal::Ref<unreal::AssetExportTask>(task));
  std::error_code ec;
  return ok && fs::exists(png, ec) ? png.string() : std::string();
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
