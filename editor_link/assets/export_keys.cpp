#include "editor_link/assets/export_keys.hpp"

#include <optional>
#include <set>
#include <vector>

#include "common/digests.hpp"
#include "common/pyfloat.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/link/state.hpp"
#include "headless/material_export.hpp"
#include "headless/materials.hpp"
#include "headless/packages.hpp"
#include "headless/textures.hpp"

namespace corvane_editor {

using unreal::MaterialInstanceConstant;
using unreal::MaterialInterface;
using unreal::Ref;

namespace {

// A chain of instances longer than this is taken for a cycle: the exporter stops there too.
constexpr int MAX_PARENT_CHAIN = 64;

long long revision_of(const std::string& path) {
  const S& s = state();
  if (!s.asset_rev) return 0;
  const auto r = s.asset_rev->find(path);
  return r == s.asset_rev->end() ? 0 : r->second;
}

// The material and those it derives from, itself first.
std::vector<Ref<MaterialInterface>> chain_of(const Ref<MaterialInterface>& m) {
  std::vector<Ref<MaterialInterface>> out;
  for (Ref<MaterialInterface> at = m; !at.expired() && out.size() < MAX_PARENT_CHAIN;) {
    out.push_back(at);
    auto mi = at.cast<MaterialInstanceConstant>();
    if (mi.expired()) break;
    at = mi->get_editor_property<Ref<MaterialInterface>>("parent");
  }
  return out;
}

// The values the exporter writes for `m`, as text: what tells one unsaved state from another.
std::string values_text(const Ref<MaterialInterface>& m) {
  const unreal::ExportMaterial t = unreal::export_material_of(m);
  std::string out;
  auto num = [&out](double v) {
    corvane::append_float_repr(out, v);
    out += ' ';
  };
  for (double v : t.base_color) num(v);
  num(t.metallic);
  num(t.roughness);
  for (double v : t.emissive) num(v);
  num(static_cast<double>(t.alpha_mode));
  num(t.alpha_cutoff);
  num(t.two_sided ? 1.0 : 0.0);
  num(t.normal_scale);
  for (const auto* tex : {&t.base_color_texture, &t.metallic_roughness_texture, &t.normal_texture, &t.emissive_texture})
    out += (tex->expired() ? std::string("-") : (*tex)->get_path_name()) + " ";
  return out;
}

// Appends what one asset adds to a key: its revision, when the link changed or kept it (each road
// gives what it changes a new one: new_revision); when its package file was written after `since`,
// the package file whose stamp the key already holds, the time it was written to the nanosecond,
// so that two saves within one second differ too. With no `since` (the key's asset was never
// saved) no saved state stands behind the key, and every save counts: a save must not bring back
// the key of the content from before it.
void add_asset(std::string& text, const std::string& path, std::optional<long long> since) {
  if (const long long r = revision_of(path)) text += "|" + path + "|" + revision_text(r);
  if (const auto t = package_written_ns(path); t && (!since || *t > *since))
    text += "|" + path + "|saved " + std::to_string(*t);
}

// Appends what a material adds to a key. Its values count while it, or one it derives from, holds
// unsaved edits, whether or not it was ever saved: the file holds them and no package file does.
void add_material(std::string& text, const Ref<MaterialInterface>& m, std::optional<long long> since, bool textures) {
  bool unsaved = false;
  for (const auto& c : chain_of(m)) {
    add_asset(text, c->get_path_name(), since);
    unsaved = unsaved || unreal::is_package_dirty(*c);
  }
  if (unsaved) text += "|" + m->get_path_name() + "|unsaved " + corvane::md5_hex(values_text(m)).substr(0, 12);
  if (!textures) return;
  std::set<std::string> used;
  for (const auto& t : unreal::MaterialEditingLibrary::get_used_textures(m)) used.insert(t->get_path_name());
  for (const auto& t : used) add_asset(text, t, since);
}

}  // namespace

std::string mesh_export_key(const std::string& path, const Ref<unreal::StaticMesh>& sm, bool textures) {
  const std::string record_key = _asset_entry(path)["key"].get<std::string>();
  // Measured against the package file as the record's key describes it: a save that keeps the key
  // (a collision setting's) must not hide a material saved before it.
  const auto built = state().asset_built_ns.find(path);
  const std::optional<long long> since =
      built != state().asset_built_ns.end() ? std::optional<long long>(built->second) : package_written_ns(path);
  std::string text;
  std::set<std::string> seen;
  for (const auto& slot : sm->static_materials) {
    const Ref<MaterialInterface>& m = slot.material_interface;
    if (!m.expired() && seen.insert(m->get_path_name()).second) add_material(text, m, since, textures);
  }
  return text.empty() ? record_key : corvane::md5_hex(record_key + text).substr(0, 12);
}

std::string material_export_key(const std::string& path, const Ref<MaterialInterface>& mat) {
  std::string text = path + "|" + _file_stamp(path);
  const std::optional<long long> written = package_written_ns(path);
  if (written) text += "|" + std::to_string(*written);
  add_material(text, mat, written, true);
  return corvane::md5_hex(text).substr(0, 12);
}

}  // namespace corvane_editor
