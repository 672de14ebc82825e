#include "editor_link/scatter/inst_src.hpp"

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"
#include "editor_link/assets/import.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scene/content_path.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
// A text member that counts only when it is truthy: an empty or missing value gives `fallback`.
std::string truthy_text(const Json& m, const char* key, const std::string& fallback) {
  auto it = m.find(key);
  if (it == m.end() || !corvane::truthy(*it)) return fallback;
  if (!it->is_string()) throw corvane::Error(std::string("\"") + key + "\" must be a text");
  return it->get<std::string>();
}
}  // namespace

void _h_inst_src(const Json& m) {
  Json answer{{"t", "inst_src_done"}, {"req", m.contains("req") ? m["req"] : Json()}};
  try {
    const Json& file = need(m, "file");
    if (!file.is_string()) throw corvane::Error("\"file\" must be a text");
    const std::string name = truthy_text(m, "name", "Instance");
    const std::string asset = truthy_text(m, "asset", "");
    // Only one of the link's own meshes may be re-imported over; anything else is the user's.
    if (!asset.empty() && !_link_owned(asset))
      throw corvane::Error("\"asset\" must lie under " + std::string(LINK_ROOT) + "/: " + asset);
    const std::string mat_src = text_or(m, "mat_src");
    const Json coll = m.contains("coll") ? m["coll"] : Json();
    answer["asset"] = _import_file(file.get<std::string>(), name, asset, mat_src, nullptr, coll)->get_path_name();
  } catch (const std::exception& e) {
    // Every request gets its answer: an import failure is Blender's to show, not a link error.
    answer["error"] = e.what();
  }
  _send(answer);
}

}  // namespace corvane_editor
