#include "editor_link/scan/known.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scan/sweep.hpp"

namespace corvane_editor {

using corvane::Json;

std::string _record_text(Json rec) {
  if (rec.is_object()) {
    rec.erase("id");
    rec.erase("comps");
  }
  return rec.is_null() ? std::string() : corvane::encode(rec);
}

Json _known_record(const KnownActor& k) { return k.rec.empty() ? Json() : corvane::decode(k.rec); }

bool _edit_known(const std::string& aid, const std::function<void(Json&)>& edit) {
  auto& known = state().known;
  auto it = known.find(aid);
  if (it == known.end()) return false;
  Json rec = _known_record(it->second);
  edit(rec);
  it->second.rec = _record_text(std::move(rec));
  return true;
}

namespace {
// Where the value of top-level member `key` lies in `text`, a record as _record_text wrote it
// (compact, ASCII only); npos when the record has no such member.
struct MemberSpan {
  std::size_t at = std::string::npos, end = std::string::npos;
};

// The end of the string that starts at `i` (its opening quote).
std::size_t text_string_end(const std::string& t, std::size_t i) {
  for (++i; i < t.size() && t[i] != '"'; ++i)
    if (t[i] == '\\') ++i;
  return i + 1;
}

// The end of the value that starts at `i`.
std::size_t text_value_end(const std::string& t, std::size_t i) {
  int depth = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      i = text_string_end(t, i) - 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return i;
}

MemberSpan record_member(const std::string& t, std::string_view key) {
  std::size_t i = 1;  // past the "{"
  while (i < t.size() && t[i] == '"') {
    const std::size_t k_end = text_string_end(t, i);
    const std::size_t v = k_end + 1;  // past the ":"
    const std::size_t v_end = text_value_end(t, v);
    if (std::string_view(t).substr(i + 1, k_end - i - 2) == key) return {v, v_end};
    i = v_end + 1;  // past the ","
  }
  return {};
}
}  // namespace

bool _set_known(const std::string& aid, std::string_view key, const Json& value) {
  auto& known = state().known;
  auto it = known.find(aid);
  if (it == known.end()) return false;
  std::string& t = it->second.rec;
  if (t.size() < 2 || t.front() != '{') return _edit_known(aid, [&](Json& rec) { rec[std::string(key)] = value; });
  const std::string v = corvane::encode(value);
  if (const MemberSpan s = record_member(t, key); s.at != std::string::npos) {
    t.replace(s.at, s.end - s.at, v);
  } else {
    // Keys are the link's own names, which the encoder writes as they are.
    t.pop_back();
    t += t.size() > 1 ? ",\"" : "\"";
    t.append(key).append("\":").append(v) += '}';
  }
  return true;
}

void _remember(const std::string& aid, const ActorRef& a, const Json& inf) { _remember_text(aid, a, _record_text(inf)); }

void _remember(const std::string& aid, const ActorRef& a, Json&& inf) {
  _remember_text(aid, a, _record_text(std::move(inf)));
}

void _remember_text(const std::string& aid, const ActorRef& a, std::string rec) {
  state().known.insert_or_assign(aid, KnownActor{a, std::move(rec), _listing_stamp()});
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
