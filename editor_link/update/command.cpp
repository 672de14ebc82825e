#include "editor_link/update/command.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/digests.hpp"
#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/log.hpp"
#include "editor_link/update/https.hpp"
#include "editor_link/update/install.hpp"
#include "editor_link/update/release.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {

const char* MISMATCH = "the download doesn't match the release (damaged or replaced) - nothing was changed";

// What the network half hands back: the checked archive, or the reason there is none to install.
struct Fetched {
  Json info;
  std::string archive;
  std::string refusal;  // "already up to date (...)"; nothing to install
};

// 1 to 80 of [A-Za-z0-9_.-] followed by ".zip": a bare file name, never a path.
bool plain_zip_name(const std::string& name) {
  if (name.size() < 5 || name.size() > 84 || !name.ends_with(".zip")) return false;
  return std::all_of(name.begin(), name.end() - 4, [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '.' || c == '-';
  });
}

Json member_object(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !corvane::truthy(j[key]) || !j[key].is_object()) return Json::object();
  return j[key];
}

// The release request, the version test, the download and its checks. Reads only the settings
// copy it is given and the plugin's descriptor text: safe off the editor frame.
Fetched fetch(const UpdateConfig& cfg, bool force, const std::string& installed,
              std::shared_ptr<const std::atomic<bool>> cancel) {
  Fetched f;
  f.info = _release_info(cfg, cancel.get());
  const Json version = f.info.contains("version") ? f.info["version"] : Json();
  if (!force && _rel_tuple(corvane::py_str(version)) <= _rel_tuple(installed)) {
    f.refusal = "already up to date (" + installed + ")";
    return f;
  }
  const Json plugin = member_object(member_object(f.info, "files"), "plugin");
  const std::string name = plugin.contains("name") ? corvane::py_str(plugin["name"]) : "";
  if (!plain_zip_name(name)) throw corvane::Error("the release has no plugin zip");
  const long long size = plugin.contains("size") ? corvane::to_int(plugin["size"]) : -1;
  const std::string sha = plugin.contains("sha256") ? corvane::py_str(plugin["sha256"]) : "";

  HttpsRequest req;
  req.url = cfg.url + "download/" + name;
  req.headers = {"User-Agent: Corvane/" + std::to_string(VERSION)};
  req.timeout = cfg.download_timeout;
  req.ca_file = cfg.ca_file;
  req.cancel = cancel.get();
  const HttpsOutcome got = https_fetch(req, [&](std::string_view chunk) {
    // Never hold more than the signed answer promised.
    if (size < 0 || f.archive.size() + chunk.size() > static_cast<unsigned long long>(size)) return false;
    f.archive.append(chunk);
    return true;
  });
  if (got.cancelled) throw corvane::Error(UPDATE_CANCELLED);
  if (got.refused) throw corvane::Error(MISMATCH);
  if (!got.reached) {
    throw corvane::Error(got.failure == "TimeoutError" ? "timed out" : "<urlopen error " + got.detail + ">");
  }
  if (got.status >= 400) throw corvane::Error("HTTP Error " + std::to_string(got.status));
  if (static_cast<long long>(f.archive.size()) != size || corvane::sha256_hex(f.archive) != sha) {
    throw corvane::Error(MISMATCH);
  }
  return f;
}

// The frame half: writes the archive into the plugin folders and logs it.
void install(const Fetched& f) {
  int files = 0;
  try {
    files = _update_install(f.archive, update_config().plugin_dir, _helper_dir());
  } catch (const PermissionError& e) {
    throw corvane::Error("can't write to the plugin folder (" + e.path + ") - install the zip by hand");
  }
  const Json version = f.info.contains("version") ? f.info["version"] : Json();
  _log("installed Corvane " + corvane::py_str(version) + " (" + std::to_string(files) +
       " files) - restart Unreal to finish");
}

// The update whose network half runs on a worker. Ending it (at process exit too) cancels the
// transfer first, so waiting for the worker never waits for a stalled server.
struct Job {
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::future<Fetched> result;
  Job() = default;
  Job(Job&&) = default;
  ~Job() {
    if (cancel) *cancel = true;
  }
};

std::optional<Job>& running() {
  static std::optional<Job> job;
  return job;
}

// The plugin folder the installation writes into; refused before anything is asked of the server.
void need_plugin_dir() {
  if (update_config().plugin_dir.empty()) throw corvane::Error("this editor has no plugin folder to update");
}

void answer(const std::string& text) {
  const bool ok = text.empty();
  _send(Json{{"t", "update_done"}, {"ok", ok}, {"msg", ok ? "installed - restart Unreal to finish" : text},
             {"restart", ok}, {"rel", _plugin_release()}});
}

void answer_error(const std::string& text) { _send(Json{{"t", "update_done"}, {"ok", false}, {"msg", text}}); }

}  // namespace

std::string update_plugin(bool force) {
  const std::string dev = _dev_install();
  if (!dev.empty()) return dev;
  need_plugin_dir();
  const Fetched f = fetch(update_config(), force, _plugin_release(), nullptr);
  if (!f.refusal.empty()) return f.refusal;
  install(f);
  return "";
}

void _h_update(const Json&) {
  if (running()) {
    answer_error("an update is already running");
    return;
  }
  try {
    const std::string dev = _dev_install();
    if (!dev.empty()) {
      answer(dev);
      return;
    }
    need_plugin_dir();
    Job job;
    job.result = std::async(std::launch::async, fetch, update_config(), false, _plugin_release(), job.cancel);
    running().emplace(std::move(job));
    _busy_keep();  // the notice stays while the download runs: `_update_tick` clears it
  } catch (const corvane::Error& e) {
    answer_error(e.what());
  }
}

void _update_tick() {
  auto& job = running();
  if (!job) return;
  if (job->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    // Another long operation may have put up and cleared its own notice meanwhile.
    if (auto busy = busy_text("update")) _busy(*busy);
    return;
  }
  std::future<Fetched> done = std::move(job->result);
  job.reset();
  struct Clear {
    ~Clear() { _busy(std::nullopt); }  // after the answer, whatever it is
  } clear;
  try {
    const Fetched f = done.get();
    if (f.refusal.empty()) install(f);
    answer(f.refusal);
  } catch (const corvane::Error& e) {
    answer_error(e.what());
  } catch (const std::exception& e) {
    answer_error(e.what());
  }
}

bool update_running() { return running().has_value(); }

void update_cancel() {
  auto& job = running();
  if (!job) return;
  *job->cancel = true;
  try {
    job->result.get();  // the worker sees the flag within one network wait
  } catch (const std::exception&) {
  }
  job.reset();
  answer_error(UPDATE_CANCELLED);
  _busy(std::nullopt);
}

}  // namespace corvane_editor
