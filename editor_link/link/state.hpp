#pragma once
// The link state: one record for the whole process, shared by every subsystem of the link. It is
// owned by the process, not by whatever object the editor scripting layer holds for the module, so
// a re-created module finds the same server, connection, callback handle and caches.
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "headless/actor.hpp"
#include "headless/transform.hpp"

namespace corvane_editor {

using corvane::Json;

// Constants of the link core, the scanning and the actor edits.
inline constexpr int VERSION = 16;
inline constexpr const char* HOST = "127.0.0.1";
inline constexpr int PORT = 9920;
inline constexpr const char* LINK_ROOT = "/Game/Tremsel";
inline constexpr double SCAN_BUDGET = 0.004;
inline constexpr double CYCLE = 0.5;
inline constexpr double FAST_INTERVAL = 1.0 / 45;
inline constexpr int FAST_MAX = 64;
inline constexpr int GRASS_MAX = 200000;
inline constexpr std::array<std::pair<const char*, int>, 3> PRUNE_DAYS{
    {{"blender", 7}, {"import", 7}, {"ue", 30}}};

class Conn;
class Listener;

struct Cand {
  std::shared_ptr<Conn> conn;
  double t = 0;  // accept time, monotonic seconds
};

using ActorRef = unreal::Ref<unreal::Actor>;
// "mesh", "skel", "light", "camera", "text", "terrain", "group", or nothing (not linked).
using ActorKind = std::optional<std::string>;

// An entry of `known`: the live actor and the record Blender holds (without `comps`).
struct KnownActor {
  ActorRef actor;
  Json info;
};

// A landscape's world box, measured at monotonic time `t`.
struct LandBox {
  double t = 0;
  std::array<double, 3> lo{}, hi{};
};

// An actor being dragged from Blender: its transform before the drag and the time of the latest update.
struct Touched {
  unreal::Transform before;
  double t = 0;
};

struct ExportQueue {
  std::deque<std::pair<std::string, std::string>> geo, rest;
  std::set<std::pair<std::string, std::string>> set;
};

struct Cost {
  double total = 0;
  long long count = 0;
  double worst = 0;
};

struct FpsState {
  std::deque<double> fg, all;  // at most 240 each
  double t = 0;
  std::optional<double> sent;
  std::optional<unsigned long long> to;  // serial of the connection `sent` went to
  long long n = 0;
};

struct S {
  // Present from the first use on.
  std::optional<int> handle;          // post-tick callback registration
  std::unique_ptr<Listener> server;   // the listening socket, or nothing
  std::shared_ptr<Conn> conn;         // the linked Blender, or nothing
  int port = PORT;

  // Link core.
  std::vector<Cand> cands;
  Json client;                         // null until the first hello
  std::optional<double> client_ver;    // missing counts as 1
  std::optional<bool> client_ready;    // missing counts as true
  std::optional<Json> client_have;     // list of aid or null; taken out by the snapshot
  Json client_pid;
  Json asking;                         // text or null
  std::optional<std::string> busy_what;
  std::string last_error;
  std::optional<bool> throttle_saved;
  std::optional<bool> paused;          // missing differs from both true and false
  bool pie = false;
  double slow_t = 0.0;
  double fast_t = 0.0;
  double trash_t = 0.0;
  std::deque<Json> pending;
  std::optional<std::string> pending_world;
  Json xf_out = Json::object();        // aid -> xf, in insertion order
  std::set<std::string> sent_assets;
  std::optional<Json> assets;          // path -> AssetEntry
  std::optional<std::map<std::string, long long>> asset_rev;
  bool in_tick = false;
  std::optional<long long> step_frame;
  long long errors = 0;
  std::optional<Cost> cost;
  std::optional<FpsState> fps;
  bool cam_hooked = false;
  bool reimport_hooked = false;

  // Per connection (reset by _reset_scan_state), and other subsystems' keys the link core touches.
  std::map<std::string, KnownActor> known;
  std::vector<std::string> scan_ids;
  std::size_t scan_i = 0;
  std::string world;
  std::optional<ExportQueue> eq;
  double full_t = 0.0;  // start of the last export tick that served a material-baking job; outlives connections
  std::map<std::string, Touched> touched;
  bool cam_send = false;
  Json cam_last;
  Json cam_probe;
  std::map<std::string, ActorKind> kinds;       // link id -> cached kind (a cached nothing included)
  std::map<std::string, LandBox> land_box;      // link id of a landscape -> its world box
  bool sel_sync = false;
  std::optional<std::vector<std::string>> sel_last;
  Json scope = Json::object();
  Json grass = Json::object();
  std::set<std::string> grass_noted;

  // Owned by the material clean-up; read by the step and the status report.
  std::map<std::string, double> trash;
  std::set<std::string> unused;
  // Scanning and options: actors left out with a warning (never emptied); Blender's export options
  // (absent until an "opts" sets them; they outlive connections); the viewport pane camera sync follows.
  std::set<std::string> bad_actors;
  std::optional<std::string> ue_format;
  std::optional<bool> ue_textures;
  std::optional<std::string> cam_key;
};

// The process's link state.
S& state();
// Back to a fresh process (tests): closes nothing, drops everything.
void reset_state();

}  // namespace corvane_editor
