/*
 * Builds and caches the record sent to Blender for each mesh asset, keyed by path in the shared
 * state. A cached record is reused while its stamp matches the package file's current stamp.
 * Otherwise the asset is loaded again and its content key is rebuilt as an MD5 over path, stamp,
 * bounds, revision and write time. new_revision bumps a per-path counter and drops the cached
 * record, so the next _asset_entry call rebuilds it under a new key. editor_run tags those
 * revisions with an identity made once per process.
 */
#include "editor_link/assets/asset_records.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/digests.hpp"
#include "common/pyfloat.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scene/content_path.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/packages.hpp"
#include "headless/subsystems.hpp"

namespace corvane_editor {

using corvane::Json;
namespace fs = std::filesystem;

namespace {

// Each element is read as a double and printed with the shared float repr, joined by ", " inside
// brackets.
std::string list_text(const Json& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    corvane::append_float_repr(out, v[i].get<double>());
  }
  return out + "]";
}

Json corner(const unreal::Vector& v) { return Json::array({_r(v.x, 3), _r(v.y, 3), _r(v.z, 3)}); }

}  // namespace

std::optional<std::string> _package_file(const std::string& asset_path) {
  // Only "/Game/" paths map to a file: "/Game/Props/Chair.Chair" gives package
  // "/Game/Props/Chair", and stripping the six-character prefix yields "<content
  // dir>/Props/Chair.uasset".
  if (asset_path.rfind("/Game/", 0) != 0) return std::nullopt;
  std::string package = asset_path.substr(0, asset_path.find('.'));
  std::string content = unreal::Paths::convert_relative_path_to_full(unreal::Paths::project_content_dir());
  return (fs::path(content) / (package.substr(6) + ".uasset")).generic_string();
}

std::string _file_stamp(const std::string& path) {
  auto file = _package_file(path);
  struct stat st {};
  // Assets outside "/Game/" and packages not on disk all share the stamp "engine".
  if (!file || ::stat(file->c_str(), &st) != 0) return "engine";
  // Whole seconds cut toward zero, and the size in bytes.
  return std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "_" + std::to_string(static_cast<long long>(st.st_size));
}

std::optional<long long> package_written_ns(const std::string& path) {
  const auto file = _package_file(path);
  struct stat st {};
  if (!file || ::stat(file->c_str(), &st) != 0) return std::nullopt;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

const std::string& editor_run() {
  std::string& id = state().run_id;
  // Made on the first call and kept in state, so later calls return the same text.
  if (!id.empty()) return id;
  std::uint64_t bits = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                       (static_cast<std::uint64_t>(::getpid()) << 40);
  try {
    std::random_device rd;
    bits ^= (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  } catch (const std::exception&) {
    // No entropy source: the time to the nanosecond and the process id still tell runs apart.
  }
  char buf[17];
  // Sixteen zero-padded hex digits, for example "00000000000000ff" when bits is 255.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
  id = buf;
  return id;
}

// Revision 3 becomes "3@" plus the run id; revision 0 becomes "0" with no run.
std::string revision_text(long long rev) { return rev ? std::to_string(rev) + "@" + editor_run() : "0"; }

void new_revision(const std::string& path) {
  S& s = state();
  if (!s.asset_rev) s.asset_rev.emplace();
  (*s.asset_rev)[path] += 1;
  // Dropping the cached record makes _asset_entry rebuild it with the new count even though the
  // file stamp is unchanged.
  if (s.assets && s.assets->is_object()) s.assets->erase(path);
}

Json& _asset_entry(const std::string& path) {
  S& s = state();
  if (!s.assets || !s.assets->is_object()) s.assets = Json::object();
  Json& cache = *s.assets;
  if (auto it = cache.find(path); it != cache.end() && it->is_object()) {
    auto st = it->find("stamp");
    // A cached record without a stamp, or with a stale one, falls through to a full rebuild.
    if (st != it->end() && *st == _file_stamp(path)) return *it;
  }
  unreal::Ref<unreal::Object> obj = unreal::load_asset(path);
  std::string stamp = _file_stamp(path);
  const std::optional<long long> written = package_written_ns(path);
  Json rec;
  // An asset that does not load still gets a placeholder 100 by 100 by 100 box and the fixed key
  // "missing".
  if (obj.expired()) {
    rec = Json{{"path", path},
               {"bmin", Json::array({-50, -50, 0})},
               {"bmax", Json::array({50, 50, 100})},
               {"key", "missing"},
               {"stamp", stamp}};
  } else {
    auto* sm = dynamic_cast<unreal::StaticMesh*>(obj.get());
    // Any loaded object other than a static mesh throws with the peer's attribute-error wording.
    if (!sm) throw corvane::Error("'" + obj->get_class().get_name() + "' object has no attribute 'get_bounding_box'");
    const unreal::Box box = sm->get_bounding_box();
    Json bmin = corner(box.min), bmax = corner(box.max);
    long long rev = 0;
    if (s.asset_rev)
      if (auto r = s.asset_rev->find(path); r != s.asset_rev->end()) rev = r->second;
    std::string text = path + "|" + stamp + "|" + list_text(bmin) + "|" + list_text(bmax) + "|" + revision_text(rev);
    // The stamp's whole second does not tell two saves in one second apart, nor does a revision
    // once the run that counted it has ended: the write to the nanosecond does.
    if (written) text += "|" + std::to_string(*written);
    // The key is the first 12 hex digits of the MD5 of the joined text.
    rec = Json{{"path", path}, {"bmin", bmin}, {"bmax", bmax}, {"key", corvane::md5_hex(text).substr(0, 12)},
               {"stamp", stamp}};
    // Only the link's own meshes carry "coll", and only when the stored record is non-empty.
    if (_link_owned(path)) {
      Json coll = _coll_of(obj);
      if (!coll.empty()) rec["coll"] = std::move(coll);
    }
  }
  Json& slot = cache[path];
  slot = std::move(rec);
  // Records the write time the new record was built from; with no file on disk, the entry is
  // removed.
  if (written)
    s.asset_built_ns[path] = *written;
  else
    s.asset_built_ns.erase(path);
  return slot;
}

}  // namespace corvane_editor
