#pragma once
// The link state: one record for the whole process, shared by every subsystem of the link. It is
// owned by the process, not by whatever object the editor scripting layer holds for the module, so
// a re-created module finds the same server, connection, callback handle and caches.
#include <array>
#include <cstdint>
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
#include "common/keyed_hash.hpp"
#include "editor_link/link/limits.hpp"
#include "headless/actor.hpp"
#include "headless/transform.hpp"

namespace corvane_editor {

using corvane::Json;

// Constants of the link core, the scanning and the actor edits; limits, budgets and periods are in
// limits.hpp.
inline constexpr int VERSION = 16;
inline constexpr const char* HOST = "127.0.0.1";
inline constexpr int PORT = 9920;
inline constexpr const char* LINK_ROOT = "/Game/Tremsel";
inline constexpr int GRASS_MAX = 200000;
inline constexpr std::array<std::pair<const char*, int>, 3> PRUNE_DAYS{
    {{"blender", 7}, {"import", 7}, {"ue", 30}}};
// The sub-folders of the exchange folder that only the link writes into, through temporary names.
inline constexpr std::array<const char*, 3> LINK_WRITES{"ue", "terrain", "grass"};

class Conn;
class Listener;

struct Cand {
  std::shared_ptr<Conn> conn;
  double t = 0;  // accept time, monotonic seconds
};

using ActorRef = unreal::Ref<unreal::Actor>;
// "mesh", "skel", "light", "camera", "text", "terrain", "group", or nothing (not linked).
using ActorKind = std::optional<std::string>;

// What Blender holds of an actor's record: a digest of each member the sweep compares, one slot
// per member, 0 where the record has none (editor_link/scan/known.hpp reads and changes it). A
// level keeps a hundred thousand of them for the life of the link: as trees they took 1.4 KB
// each, as digests a few words.
struct KnownRecord {
  std::array<std::uint64_t, 7> digest{};
  bool operator==(const KnownRecord&) const = default;
};

// An entry of `known`: the live actor and the record Blender holds.
struct KnownActor {
  ActorRef actor;
  KnownRecord rec;
  // Which listing of the level (the sweep's end of pass) last found the actor in scope; an entry
  // made while a listing is under way counts as found by it.
  unsigned listed = 0;
};

// An end of the level sweep's pass under way, spread over frames (editor_link/scan/sweep.cpp).
struct PassEnd;
// A snapshot being built over frames (editor_link/scan/snapshot.cpp).
struct SnapshotBuild;
// The name indexes of held parameter maps (editor_link/link/coalesce.cpp).
struct HeldMaps;

// A landscape's world box, measured at monotonic time `t`.
struct LandBox {
  double t = 0;
  std::array<double, 3> lo{}, hi{};
};

// An actor being dragged from Blender: its transform before the drag and the time of the latest update.
struct Touched {
  unreal::Transform before;
  double t = 0;
  unsigned long long order = 0;  // when the drag began, relative to the others: settling follows it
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
  std::deque<double> fg, all;  // at most FPS_WINDOW each
  double t = 0;
  std::optional<double> sent;
  std::optional<unsigned long long> to;  // serial of the connection `sent` went to
  long long n = 0;
};

// How often each limit of the link was reached since the process started; shown by `status()`.
struct LimitHits {
  long long line_too_long = 0;    // a line over max_line_bytes closed its connection
  long long read_budget = 0;      // a frame left bytes in the socket for the next one
  long long decode_budget = 0;    // a frame left complete lines undecoded for the next one
  long long handle_budget = 0;    // a frame left decoded messages unhandled for the next one
  long long held_full = 0;        // messages refused: the held queue was full
  long long output_hard_cap = 0;  // unsent output past max_wbuf_bytes closed a connection
  long long output_soft_cap = 0;  // unsent output past soft_wbuf_bytes for too long closed one
};

// A change probe pass under way, spread over frames (editor_link/landscape/probe.cpp).
struct ProbePass;
// A full landscape send under way, spread over frames (editor_link/landscape/send_job.cpp).
struct TerrainSendJob;

// What the landscape sync last sent of one landscape (keyed by link id in S::ter). A missing
// counter reads as 0; the texts and the extent are missing until a send sets them.
struct TerrainSendState {
  long long rev = 0;                              // full sends so far; picks the file set
  long long prev = 0;                             // paint-only sends so far
  std::optional<std::string> primed;              // landscape object and extent of the last priming
  std::optional<std::string> color;               // newest colour capture ("" after a failed one)
  std::optional<std::string> md5;                 // heights digest of the last full send
  std::optional<std::array<long long, 4>> ext;    // extent of the last full send
  std::optional<std::string> pmd5;                // digest of the newest paint export
};
// A queued landscape send: link id, colour wanted, echo, paint echo; or a paint-only send.
struct TerrainRequest {
  std::string id;
  bool color = true;
  bool echo = false;
  bool paint_echo = false;
  bool paint_only = false;
};
// A foliage snap due after a sculpt: the landscape's path, the world box and the due time (monotonic s).
struct SnapEntry {
  std::string aid;
  std::array<double, 3> lo{}, hi{};
  double due = 0.0;
};

// What belongs to one Blender connection: `_reset_scan_state` replaces all of it at once, when the
// link starts and whenever a connection is taken, so an entry added here can never outlive its
// connection by being forgotten there. Every other entry of the link state lives in S.
struct Session {
  // By link id; unordered (a snapshot adds a hundred thousand): whoever lists ids from it sorts them.
  // Ids are names Blender gives actors: keyed.
  corvane::TextMap<KnownActor> known;
  // The sweep's order: the listed actors, by handle (their ids are the keys of `known`).
  std::vector<ActorRef> scan_ids;
  std::size_t scan_i = 0;
  // Shared only so that the type can stay the sweep's own; nobody else holds it.
  std::shared_ptr<PassEnd> pass_end;
  // A snapshot under way. While there is one, the frame step holds every message from Blender but
  // the read-only requests, keeps back those of them that describe the level (`level_reads`) and
  // runs none of the scans and ticks, but goes on building it (while the editor plays too):
  // nothing about the level may reach Blender before its new picture of the level does. Shared for
  // the same reason as `pass_end`.
  std::shared_ptr<SnapshotBuild> snapshot;
  // The level it walks was unloaded while it was built: it is started again once a level is open.
  bool snapshot_stale = false;
  std::string world;
  double fast_t = 0.0;
  std::optional<ExportQueue> eq;
  std::deque<Json> pending;
  std::size_t held_bytes = 0;  // what `pending` holds (common/codec.hpp footprint); 0 when empty
  // The names of the held parameter maps that messages merged into, so that the next message that
  // merges finds its parameters by name. Shared for the same reason as `pass_end`.
  std::shared_ptr<HeldMaps> held_maps;
  // Read-only requests whose answers describe the level's actors or assets that came while a
  // snapshot was under way: they keep their order and are served once Blender has the new picture
  // of the level, even while the editor plays. Capped like the held queue.
  std::deque<Json> level_reads;
  std::size_t level_read_bytes = 0;  // what `level_reads` holds (common/codec.hpp footprint)
  // Messages read and coalesced but not yet handled or held: what one frame's handling budget left.
  std::deque<Json> inbox;
  // Reset with the held messages: a new connection holds nothing, so nothing guards a level.
  std::optional<std::string> pending_world;
  std::optional<bool> paused = false;  // missing (before the first start) differs from both values
  std::map<std::string, Touched> touched;
  bool cam_send = false;
  Json cam_last;
  Json cam_probe;
  std::map<std::string, ActorKind> kinds;  // link id -> kind found by reading the actor (nothing included)
  bool sel_sync = false;
  std::optional<std::vector<std::string>> sel_last;
  Json scope = Json::object();
  Json grass = Json::object();
  std::set<std::string> grass_noted;
};

// The link state. The per-connection entries are its Session base, so they read as `s.known` like
// every other entry and are replaced together by `_reset_scan_state`.
struct S : Session {
  // Present from the first use on; a `start` after a reload finds and replaces them.
  std::optional<int> handle;          // post-tick callback registration
  std::unique_ptr<Listener> server;   // the listening socket, or nothing
  std::shared_ptr<Conn> conn;         // the linked Blender, or nothing
  int port = PORT;

  // Connections waiting to be vetted; closed one by one as they are decided, not per connection.
  std::vector<Cand> cands;
  // Snapshots whose Blender left while they were built: what they hold (up to a whole message and
  // a level's worth of entries) is let go over the next frames, whoever is linked meanwhile.
  std::vector<std::shared_ptr<SnapshotBuild>> leaving_snapshots;
  // What the latest hello said. Kept across connections: the next hello replaces it, and until then
  // readers use the defaults for a missing value.
  Json client;                         // null until the first hello
  std::optional<double> client_ver;    // missing counts as 1
  std::optional<bool> client_ready;    // missing counts as true; `_take` sets it false
  std::optional<Json> client_have;     // list of aid or null; taken out by the snapshot
  Json client_pid;
  Json asking;                         // text or null; cleared on hello and on disconnect
  std::optional<std::string> busy_what;  // cleared by `_take`
  std::string last_error;
  // The editor's own setting, saved while any Blender is linked.
  std::optional<bool> throttle_saved;
  // Frame-step timing and bookkeeping: about the editor, not about a connection.
  bool pie = false;
  double slow_t = 0.0;
  double trash_t = 0.0;
  // Emptied by `start` and `_take` themselves rather than by `_reset_scan_state`: they describe what
  // was said to a connection, not what the scan has seen.
  Json xf_out = Json::object();        // aid -> xf, in insertion order
  std::set<std::string> sent_assets;
  // Caches of the editor's assets: valid whoever is linked.
  std::optional<Json> assets;          // path -> AssetEntry
  std::optional<std::map<std::string, long long>> asset_rev;
  // This editor run's identity (editor_run()), made at its first use.
  std::string run_id;
  // path -> when the package file was written (ns) as its cached AssetEntry was built: what the
  // materials saved after the record's key are measured against, also after a save that keeps it.
  std::map<std::string, long long> asset_built_ns;
  // The frame callback's own state and statistics, over the life of the process.
  bool in_tick = false;
  std::optional<long long> step_frame;
  long long errors = 0;                // failed frame steps and editor callbacks
  long long handler_errors = 0;        // handler failures answered with an "error" message
  const char* stage = "frame step";    // the part of the frame running now, named in its failure
  std::optional<Cost> cost;
  std::optional<FpsState> fps;
  LimitHits limit_hits;
  // Editor event hooks are registered once per editor process.
  bool cam_hooked = false;
  bool reimport_hooked = false;
  // Landscape boxes cached for scope tests, keyed by link id; time-stamped, so valid across links.
  std::map<std::string, LandBox> land_box;

  // Owned by the material clean-up (the editor's assets, not a connection's); read by the step and
  // the status report.
  // trash: package path -> wall time of first trashing, in the order paths were first trashed
  // (the order passes examine and report them).
  Json trash = Json::object();
  std::set<std::string> unused;
  // Scanning and options: actors left out with a warning (never emptied); Blender's export options
  // (absent until an "opts" sets them; they outlive connections); the viewport pane camera sync follows.
  std::set<std::string> bad_actors;
  std::optional<std::string> ue_format;
  std::optional<bool> ue_textures;
  std::optional<std::string> cam_key;
  // The user-in-Unreal test: its last answer and when it was last worked out (monotonic seconds).
  bool fg = false;
  double fg_t = 0.0;
  // The toolbar button's label at its last rebuild (or last meant rebuild); never reset.
  std::optional<std::string> tb_label;

  // Pacing of the level sweep: how many actors may be visited now, when the level was last listed
  // (monotonic seconds) and the passes finished. They outlive connections and snapshots.
  double scan_quota = 0.0;
  double list_t = 0.0;
  long long pass_n = 0;
  // Height maps: texture object path -> [source path, modification time in ms, size] of the file
  // last imported there; created by the first height import, never cleared.
  std::optional<Json> height_src;
  // Texture object path -> MD5 hex digest of the image file last imported there; shared by the glTF
  // and node-graph texture imports; "tex" drops an entry to force the next import. Never reset.
  std::map<std::string, std::string> tex_md5;
  // Overwrites from Blender, created on first use and never reset: the targets the link changed in
  // place (left out of the edit detection), their backups (package paths) and their edit meshes
  // (object paths), all keyed by the target path as Blender sent it.
  std::set<std::string> ours;
  std::map<std::string, std::string> backed_up;
  std::map<std::string, std::string> edit_tmp;
  // Edit detection: the time of the last check (monotonic seconds), the packages dirty at the last
  // listing and each candidate's signature at its last check (nothing: unreadable then).
  double dirty_t = 0.0;
  std::set<std::string> dirty_pk;
  std::map<std::string, std::optional<std::array<double, 8>>> dirty_sig;
  // Start of the last export tick that served a material-baking job (monotonic seconds): the spacing
  // of such jobs holds across connections.
  double full_t = 0.0;
  // Monotonic time of the grass tick's last check of the watched landscapes; never reset.
  double grass_t = 0.0;

  // Landscape sync, never reset: the send records in the order they were created, the send queue,
  // the probe times (monotonic seconds) and the pass under way, the foliage snaps pending after
  // sculpts and the landscapes whose "Don't Snap" note was given.
  std::vector<std::pair<std::string, TerrainSendState>> ter;
  std::deque<TerrainRequest> ter_q;
  double ter_ue_t = 0.0;
  double ter_probe_t = 0.0;
  double ter_check_t = 0.0;
  // Shared only so that the type can stay the probe's own; nobody else holds it.
  std::shared_ptr<ProbePass> ter_pass;
  // The queued send under way; shared for the same reason.
  std::shared_ptr<TerrainSendJob> ter_send;
  std::vector<SnapEntry> ter_snap;
  std::set<std::string> snap_noted;
  // Landscape brush mirror: the settings last sent to or applied from Blender (missing: none yet;
  // null: none could be read) and the wall time of the watch's last read. Kept across connections.
  std::optional<Json> brush_seen;
  double brush_t = 0.0;
};

// The process's link state.
S& state();
// Back to a fresh process (tests): closes nothing, drops everything.
void reset_state();

}  // namespace corvane_editor
