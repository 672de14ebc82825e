#include "editor_link/scan/known.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "editor_link/assets/asset_records.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scan/sweep.hpp"

namespace corvane_editor {

using corvane::Json;

void _remember(const std::string& aid, const ActorRef& a, const Json& inf) { _remember(aid, a, Json(inf)); }

void _remember(const std::string& aid, const ActorRef& a, Json&& inf) {
  if (inf.is_object()) inf.erase("comps");
  state().known.insert_or_assign(aid, KnownActor{a, std::move(inf), _listing_stamp()});
}

void _send_assets(const std::vector<std::string>& paths) {
  S& s = state();
  std::set<std::string> todo;  // distinct, in code-point order
  for (const auto& p : paths)
    if (!p.empty() && !s.sent_assets.count(p)) todo.insert(p);
  if (todo.empty()) return;
  // Every record is built before any path counts as announced: a record that fails leaves all of
  // them unannounced, so the next call tries again instead of Blender missing them for good.
  Json items = Json::array();
  for (const auto& p : todo) items.push_back(_asset_entry(p));
  _send(Json{{"t", "assets"}, {"items", std::move(items)}});
  s.sent_assets.insert(todo.begin(), todo.end());
}

void _bad_actor(const std::string& aid, const std::string& error) {
  auto& bad = state().bad_actors;
  if (!bad.insert(aid).second) return;
  auto dot = aid.rfind('.');
  _warn("left out " + (dot == std::string::npos ? aid : aid.substr(dot + 1)) + ": " + error);
}

}  // namespace corvane_editor
