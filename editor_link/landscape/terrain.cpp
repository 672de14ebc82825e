#include "editor_link/landscape/terrain.hpp"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/digests.hpp"
#include "editor_link/landscape/capture.hpp"
#include "editor_link/landscape/digests.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/layout.hpp"
#include "editor_link/landscape/look_record.hpp"
#include "editor_link/landscape/paint.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/names.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::Ref;

namespace {

std::string seconds_2(double t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", t);
  return buf;
}

Json ext_json(const std::array<long long, 4>& e) { return Json::array({e[0], e[1], e[2], e[3]}); }

// The stem L_D_ of a landscape's exchange files.
std::string stem_of(const std::string& aid, const Ref<unreal::Landscape>& land) {
  return _safe(land->get_actor_label(), 32) + "_" + _ter_digest6(aid) + "_";
}

}  // namespace

TerrainSendState& _ter_state(const std::string& aid) {
  auto& ter = state().ter;
  for (auto& [id, st] : ter)
    if (id == aid) return st;
  return ter.emplace_back(aid, TerrainSendState{}).second;
}

std::string _ter_digest6(const std::string& aid) { return corvane::md5_hex(aid).substr(0, 6); }

void _h_need_terrain(const Json& m) {
  auto& q = state().ter_q;
  const auto it = m.find("id");
  if (it == m.end() || !it->is_string() || it->get<std::string>().empty()) return;
  const std::string id = it->get<std::string>();
  for (const auto& r : q)
    if (r.id == id) return;
  q.push_back({id, true, false});
}

void _ter_send(const std::string& aid, const Ref<unreal::Landscape>& land, bool color, bool echo, bool paint_echo) {
  _busy(std::string("sending the landscape"));
  try {
    _ter_send_now(aid, land, color, echo, paint_echo);
  } catch (...) {
    _busy(std::nullopt);
    throw;
  }
  _busy(std::nullopt);
}

void _ter_send_now(const std::string& aid, const Ref<unreal::Landscape>& land, bool color, bool echo,
                   bool paint_echo) {
  const std::vector<ActorRef> parts = _land_parts(land);
  const auto lay = _land_layout(land, parts);
  if (!lay) {
    _send(Json{{"t", "terrain_file"}, {"id", aid}, {"error", "no loaded landscape components"}});
    return;
  }
  TerrainSendState& st = _ter_state(aid);
  st.rev += 1;
  const std::string label = land->get_actor_label();
  const std::string S = stem_of(aid, land) + std::to_string(st.rev % 2);
  const double t0 = corvane::clock::now();

  const std::string key = land->get_path_name() + "|" + ext_json(lay->ext).dump();
  if (st.primed != key) {
    const std::string p = _ter_export(land, *lay, S + "_prime", TER_PROBE_PNG_LEVEL);
    std::error_code ec;
    std::filesystem::remove(p, ec);
    st.primed = key;
  }
  const auto other = _ter_other_layers(land);
  const std::string base = other.empty() ? std::string() : _ter_export_base(land, *lay, S + "_b", other);
  const std::string heights = _ter_export(land, *lay, S + "_h");
  const std::string md5 = _md5_file(heights);

  if (color || !st.color || st.color->empty()) {
    try {
      st.color = _ter_capture(land, parts, *lay, S + "_c");
    } catch (const corvane::Error& e) {
      _warn(std::string("terrain colour capture failed: ") + e.what());
      st.color = std::string();
    }
  }
  st.md5 = md5;
  st.ext = lay->ext;

  std::optional<Json> paint;
  if (color || paint_echo) {
    const auto lays = _ter_layers(land);
    if (!lays.empty()) {
      try {
        paint = _ter_export_layers(land, *lay, S, lays);
      } catch (const corvane::Error& e) {
        _warn("paint layers of " + label + ": " + e.what());
      }
    }
  }
  Json extra = Json::object();
  if (paint) {
    extra["paint"] = *paint;
    extra["paint_echo"] = paint_echo;
    st.pmd5 = _paint_md5(*paint);
    if (color && state().client_ver.value_or(1) >= 5) {
      try {
        extra["look"] = _ter_look(land);
      } catch (const corvane::Error& e) {
        _warn("terrain layer look of " + label + ": " + e.what());
      }
    }
  }

  const unreal::Vector scale = land->get_actor_scale3d();
  Json msg = Json::object();
  msg["t"] = "terrain_file";
  msg["id"] = aid;
  msg["heights"] = heights;
  msg["base"] = base;
  msg["color"] = st.color.value_or(std::string());
  msg["ext"] = ext_json(lay->ext);
  msg["cs"] = lay->cs;
  const Json lay_json = lay->to_json();
  msg["bases"] = lay_json["bases"];
  msg["md5"] = md5;
  msg["echo"] = echo;
  msg["layers"] = static_cast<long long>(other.size()) + 1;
  msg["scale"] = Json::array({scale.x, scale.y, scale.z});
  for (auto& [k, v] : extra.items()) msg[k] = v;
  _send(msg);
  _log("terrain " + label + ": " + std::to_string(lay->width()) + "x" + std::to_string(lay->height()) +
       " vertices (" + seconds_2(corvane::clock::now() - t0) + " s)");
}

void _ter_send_paint(const std::string& aid, const Ref<unreal::Landscape>& land, bool color) {
  const double t0 = corvane::clock::now();
  const std::vector<ActorRef> parts = _land_parts(land);
  const auto lay = _land_layout(land, parts);
  const auto lays = _ter_layers(land);
  if (!lay || lays.empty()) {
    _ter_send(aid, land, true, false, true);
    return;
  }
  TerrainSendState& st = _ter_state(aid);
  st.prev += 1;
  const std::string P = stem_of(aid, land) + "p" + std::to_string(st.prev % 2);
  Json paint = _ter_export_layers(land, *lay, P, lays);
  st.pmd5 = _paint_md5(paint);
  Json msg = Json::object();
  msg["t"] = "terrain_paint";
  msg["id"] = aid;
  msg["ext"] = ext_json(lay->ext);
  msg["paint"] = std::move(paint);
  if (color) {
    try {
      const std::string c = _ter_capture(land, parts, *lay, P + "_c");
      st.color = c;
      msg["color"] = c;
    } catch (const corvane::Error& e) {
      _warn(std::string("terrain colour capture failed: ") + e.what());
    }
  }
  _send(msg);
  _log("terrain " + land->get_actor_label() + ": paint layers back to Blender (" +
       seconds_2(corvane::clock::now() - t0) + " s)");
}

}  // namespace corvane_editor
