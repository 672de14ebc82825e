#include "editor_link/link/server.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>
#include <vector>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/link/socket.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/throttle.hpp"
#include "editor_link/link/tick.hpp"
#include "editor_link/scene/folders.hpp"
#include "editor_link/scene/whole_file.hpp"
#include "editor_link/log.hpp"
#include "headless/asset_query.hpp"
#include "headless/editor.hpp"
#include "headless/subsystems.hpp"

namespace corvane_editor {
namespace fs = std::filesystem;

void _reset_scan_state() {
  S& s = state();
  // A snapshot still under way for the connection before is let go over frames, not all at once.
  if (s.snapshot) s.leaving_snapshots.push_back(std::move(s.snapshot));
  static_cast<Session&>(s) = Session{};
  if (!s.assets) s.assets = Json::object();
}

namespace {
std::string fmt_fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Pruning deletes files, so it only runs below a folder that is plainly ours.
// The limits reached so far, as "name count" pairs; empty when none was.
std::string limit_hits_text(const LimitHits& h) {
  std::string out;
  auto add = [&](const char* what, long long n) {
    if (n) out += (out.empty() ? "" : ", ") + std::string(what) + " " + std::to_string(n);
  };
  add("line too long", h.line_too_long);
  add("read budget", h.read_budget);
  add("decode budget", h.decode_budget);
  add("handling budget", h.handle_budget);
  add("held queue full", h.held_full);
  add("output hard cap", h.output_hard_cap);
  add("output soft cap", h.output_soft_cap);
  return out;
}

void check_prune_root(const std::string& root) {
  fs::path p(root);
  if (root.empty()) throw corvane::Error("the exchange folder is empty");
  if (!p.is_absolute()) throw corvane::Error("the exchange folder is not absolute: " + root);
  if (p.lexically_normal() == p.root_path() || p.relative_path().empty())
    throw corvane::Error("the exchange folder is a file-system root: " + root);
}
}  // namespace

namespace {
// Removes every regular file below the exchange folder's sub-folder `sub` that `old` picks, given
// its status; returns how many and their bytes. The folders are held and walked, never through a
// link, and each file is removed relative to the folder it was found in: a folder swapped for a
// link meanwhile cannot lead the removal out of the exchange folder. Links and special files stay.
std::pair<long long, double> remove_below(const Folder& root, const std::string& sub,
                                          const std::function<bool(const std::string&, const struct stat&)>& old) {
  std::pair<long long, double> removed{0, 0.0};
  std::error_code ec;
  const Folder top = walk(root, std::span(&sub, 1), ec);
  if (!top) return removed;  // missing, or a link in place of the folder: not ours
  each_below(top, [&](const Folder& in, const std::string& name, const struct stat& st) {
    if (S_ISREG(st.st_mode) && old(name, st) && ::unlinkat(in.fd(), name.c_str(), 0) == 0) {
      ++removed.first;
      removed.second += double(st.st_size);
    }
  });
  return removed;
}

std::string megabytes(double bytes) { return fmt_fixed(std::nearbyint(bytes / 1000000.0), 0); }
}  // namespace

void _prune_cache() {
  std::string d = cache_dir();
  check_prune_root(d);
  std::error_code ec;
  const Folder root = open_path(d, ec);
  if (!root) return;
  const double now = corvane::clock::time();
  long long removed = 0;
  double bytes = 0;
  for (const auto& [sub, days] : PRUNE_DAYS) {
    const double limit_s = days * 86400.0;
    const auto [n, b] = remove_below(root, sub, [&](const std::string&, const struct stat& st) {
      return now - (double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9) > limit_s;
    });
    removed += n;
    bytes += b;
  }
  if (removed) {
    _log("cache: removed " + std::to_string(removed) + " exchange files unused for a while (" + megabytes(bytes) +
         " MB)");
  }
  // Files the link was still writing when the editor went down, whatever their age: no write is
  // under way while the link starts, and such a file is never handed out.
  long long unfinished = 0;
  double unfinished_bytes = 0;
  for (const char* sub : LINK_WRITES) {
    const auto [n, b] = remove_below(root, sub, [](const std::string& name, const struct stat&) { return is_temp_name(name); });
    unfinished += n;
    unfinished_bytes += b;
  }
  if (unfinished) {
    _log("cache: removed " + std::to_string(unfinished) + " unfinished exchange files (" +
         megabytes(unfinished_bytes) + " MB)");
  }
}

std::function<void(int port)>& _start_between_bind_and_listen() {
  static std::function<void(int)> hook;
  return hook;
}

std::optional<int> start(std::optional<int> port) {
  stop(true);
  // Neither clean-up may keep the link from starting, whatever stands in the folders they sweep.
  if (auto e = guarded([] { _prune_cache(); })) _warn("cache cleanup: " + *e);
  if (auto uc = neighbours().update_cleanup)
    if (auto e = guarded(uc)) _warn("update cleanup: " + *e);
  S& s = state();
  if (!s.assets) s.assets = Json::object();
  if (!s.asset_rev) s.asset_rev.emplace();
  _reset_scan_state();
  s.xf_out = Json::object();
  s.sent_assets.clear();
  s.in_tick = false;

  int first = port && *port != 0 ? *port : PORT;
  for (int p = first; p <= first + 5; ++p) {
    auto l = std::make_unique<Listener>();
    l->set_exclusive();
    if (!l->bind(HOST, p)) continue;  // in use or not available: the next one
    // Two editors starting together may both bind the port (address reuse lets a restart bind past
    // its last connections); only one of them can listen on it, and the other goes on.
    if (auto& race = _start_between_bind_and_listen()) race(p);
    if (!l->listen(2)) continue;
    l->set_nonblocking();
    s.server = std::move(l);
    s.port = p;
    break;
  }
  if (!s.server) {
    _warn("no free port in " + std::to_string(first) + ".." + std::to_string(first + 5));
    _toolbar_update_n();
    return std::nullopt;
  }
  s.handle = unreal::editor().loop.register_slate_post_tick_callback([](double dt) { _tick(dt); });
  _toolbar_update_n();
  auto& ev = unreal::editor().events;
  if (!s.cam_hooked) {
    try {
      unreal::get_editor_subsystem<unreal::LevelEditorSubsystem>();  // the event lives on it
      ev.on_editor_camera_moved.add_callable([](const unreal::Vec3& loc, const unreal::Vec3& rot, int vtype, int i) {
        if (auto f = neighbours().on_cam_moved)
          if (auto e = contained([&] { f(loc, rot, vtype, i); })) _tick_failed("camera-moved event", *e);
      });
      s.cam_hooked = true;
    } catch (const corvane::Error&) {
    }
  }
  if (!s.reimport_hooked) {
    try {
      ev.on_asset_reimport.add_callable([](const std::string& asset) {
        if (auto f = neighbours().on_reimport)
          if (auto e = contained([&] { f(asset); })) _tick_failed("reimport event", *e);
      });
      s.reimport_hooked = true;
    } catch (const corvane::Error&) {
    }
  }
  // The root is named even when its sub-folders cannot be made: the clean-up's warning said why, and
  // each request that needs them is answered with the error.
  _log(std::string("listening on ") + HOST + ":" + std::to_string(s.port) + " (cache " + cache_dir_chosen() + ")");
  return s.port;
}

void stop(bool quiet) {
  S& s = state();
  if (s.handle) {
    try {
      unreal::editor().loop.unregister_slate_post_tick_callback(*s.handle);
    } catch (const corvane::Error&) {
    }
    s.handle.reset();
  }
  if (s.conn) {
    s.conn->close();
    s.conn.reset();
    if (auto gone = neighbours().client_gone) gone();
    _set_throttle(false);
  }
  // Clients still waiting to be vetted would otherwise keep their sockets until the next start.
  for (auto& c : s.cands) c.conn->close();
  s.cands.clear();
  if (!s.server) return;
  s.server->close();
  s.server.reset();
  if (quiet) return;
  _log("stopped");
  _toolbar_update_n();
}

std::string status() {
  S& s = state();
  std::string text = s.server ? "listening on " + std::to_string(s.port) : std::string("stopped");
  if (s.conn && !s.conn->closed)
    text += ", Blender connected (" + std::to_string(s.known.size()) + " actors linked)";
  if (s.paused.value_or(false)) text += ", paused for PIE";
  if (s.cost && s.cost->count != 0) {
    const Cost& c = *s.cost;
    text += ", tick cost avg " + fmt_fixed(c.total / double(c.count) * 1000, 2) + " ms / worst " +
            fmt_fixed(c.worst * 1000, 1) + " ms over " + std::to_string(c.count) + " ticks";
    s.cost = Cost{};
  }
  if (s.errors || s.handler_errors)
    text += ", errors caught: " + std::to_string(s.handler_errors) + " in handlers, " + std::to_string(s.errors) +
            " in frames";
  if (std::string hits = limit_hits_text(s.limit_hits); !hits.empty()) text += ", limits reached: " + hits;
  std::vector<std::string> kept;
  for (const auto& p : s.unused)
    if (unreal::EditorAssetLibrary::does_asset_exist(p)) kept.push_back(p);
  std::sort(kept.begin(), kept.end());
  if (!kept.empty()) {
    text += "\n  material assets no longer used (not deleted, AUTO_DELETE is off):\n    ";
    for (std::size_t i = 0; i < kept.size(); ++i) text += (i ? "\n    " : "") + kept[i];
  }
  _log(text);
  return text;
}

}  // namespace corvane_editor
