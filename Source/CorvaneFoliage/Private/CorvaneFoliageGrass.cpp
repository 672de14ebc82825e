// Landscape grass: its change signature, its export into a grass file and its regeneration.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <fstream>

#include "CorvaneFoliageLibrary.h"
#include "CorvaneFoliageProxies.h"
#include "headless/editor.hpp"
#include "headless/world.hpp"

using unreal::GrassCacheEntry;
using unreal::GrassInstancedStaticMeshComponent;
using unreal::LandscapeProxy;
using unreal::Ref;
using unreal::Transform;
using unreal::Vector;

namespace {

// An entry counts as ready only when its component is alive, `pending` is clear, its `previous`
// reference has expired and the component's `not_ready` is false. The signature counts every other
// entry as building, and the export skips them.
bool is_ready(const GrassCacheEntry& e) {
  const GrassInstancedStaticMeshComponent* c = e.component.get();
  return c && !e.pending && e.previous.expired() && !c->not_ready;
}

// Writes `v` little-endian whatever the host byte order is. For example, 0x01020304 becomes the
// bytes 04 03 02 01.
void put_u32(unsigned char* p, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<unsigned char>(v >> (8 * b));
}

// Chains zlib's crc32 over chunks of at most 2^30 bytes, so a buffer longer than a `uInt` is
// hashed whole. It starts from 0, so an empty buffer gives 0.
std::uint32_t crc_of(const unsigned char* p, std::size_t n) {
  std::uint32_t crc = 0;
  // zlib takes at most a uInt per call.
  while (n > 0) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, p, chunk));
    p += chunk;
    n -= chunk;
  }
  return crc;
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps negative chars out of `std::tolower`, where they would be
  // undefined behaviour.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A ready grass component with what orders it in the file.
struct Record {
  GrassInstancedStaticMeshComponent* component;
  Ref<unreal::LandscapeGrassType> grass_type;
  // Sorting records by this key, then variety, then base y, base x, sub y and sub x, fixes the row
  // order of the file.
  std::string type_key;  // the type's path, for the case-insensitive order
  int variety, base_x, base_y, sub_x, sub_y;
};

// One instance that may go into the file: its row, its squared distance to the centre, its group.
struct Candidate {
  // Translation xyz, rotation quaternion xyzw and scale xyz of the instance relative to the export
  // frame. Each becomes one 32-bit word of the row.
  float row[10];
  // Stays double, so the nearest-first cut compares the exact distances and not their float
  // rounding.
  double d2;
  // Index into the groups vector of ExportLandscapeGrass.
  int group;
};

// Truncates any existing file. It returns false if the open fails or if a write or the close sets
// the stream's fail state.
bool write_all(const std::string& file, const std::vector<unsigned char>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

// Yields "components:building:crc", for example "3:1:0a1b2c3d" for three components with one still
// building. The CRCs of the 16-byte records are XORed together, so the result does not depend on
// the order the proxies and entries are visited.
std::string UCorvaneFoliageLibrary::GetLandscapeGrassSignature(const Ref<LandscapeProxy>& Landscape) {
  int components = 0, building = 0;
  std::uint32_t x = 0;
  corvane_foliage::ForEachLoadedProxy(Landscape, [&](LandscapeProxy& part) {
    if (!part.grass_cache) return;
    for (const GrassCacheEntry& e : part.grass_cache->entries) {
      const GrassInstancedStaticMeshComponent* c = e.component.get();
      if (!c) continue;
      ++components;
      const bool ready = is_ready(e);
      if (!ready) ++building;
      unsigned char record[16];
      put_u32(record + 0, static_cast<std::uint32_t>(c->object_index));
      put_u32(record + 4, static_cast<std::uint32_t>(c->serial_number));
      put_u32(record + 8, static_cast<std::uint32_t>(c->reported_instance_count()));
      // The ready flag is hashed too, so an entry that finishes building changes the signature
      // even when its index, serial and count stay the same.
      put_u32(record + 12, ready ? 1u : 0u);
      x ^= crc_of(record, sizeof record);
    }
  });
  // No component at all gives an empty string, not "0:0:00000000".
  if (components == 0) return {};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d:%d:%08x", components, building, static_cast<unsigned>(x));
  return buf;
}

// Takes ready cache entries in sorted order and opens a group at each change of grass type or
// variety. It keeps instances within Radius of Center (Radius <= 0 keeps all), then keeps the
// MaxInstances nearest (MaxInstances <= 0 keeps all). The survivors are written as rows relative
// to Frame, and each group gets "count:crc" over its own rows.
std::vector<FCorvaneGrassGroup> UCorvaneFoliageLibrary::ExportLandscapeGrass(const Ref<LandscapeProxy>& Landscape,
                                                                             const std::string& File,
                                                                             const Transform& Frame,
                                                                             const Vector& Center, double Radius,
                                                                             int MaxInstances) {
  std::vector<Record> records;
  corvane_foliage::ForEachLoadedProxy(Landscape, [&](LandscapeProxy& part) {
    if (!part.grass_cache) return;
    for (const GrassCacheEntry& e : part.grass_cache->entries) {
      const unreal::LandscapeGrassType* gt = e.grass_type.get();
      const unreal::LandscapeComponent* lc = e.landscape_component.get();
      if (!is_ready(e) || !gt || !lc || e.variety < 0 || e.variety >= static_cast<int>(gt->grass_varieties.size()))
        continue;
      records.push_back({e.component.get(), e.grass_type, lower(gt->get_path_name()), e.variety, lc->section_base_x,
                         lc->section_base_y, e.subsection_x, e.subsection_y});
    }
  });
  // The stable sort leaves entries with equal keys in the order they came out of the caches.
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return std::tie(a.type_key, a.variety, a.base_y, a.base_x, a.sub_y, a.sub_x) <
           std::tie(b.type_key, b.variety, b.base_y, b.base_x, b.sub_y, b.sub_x);
  });
  // The render thread of the headless editor applies its work at once: nothing to flush here; each
  // component's own pending update is waited for below.

  std::vector<FCorvaneGrassGroup> groups;
  std::vector<Candidate> candidates;
  // Room for every instance up front: growing by doubling copies the rows again and again and
  // touches fresh memory at each step.
  std::size_t most = 0;
  for (const Record& r : records)
    if (const auto& data = r.component->instance_data) most += data->instance_to_world.size();
  candidates.reserve(most);
  const double r2 = Radius * Radius;
  for (const Record& r : records) {
    // A group opens even for a record with no instance data or with GPU-only data, so a group can
    // end with Count 0 and Generated 0.
    if (groups.empty() || groups.back().GrassType.get() != r.grass_type.get() || groups.back().Variety != r.variety) {
      const unreal::GrassVariety& v = r.grass_type->grass_varieties[static_cast<std::size_t>(r.variety)];
      FCorvaneGrassGroup g;
      g.GrassType = r.grass_type;
      g.Variety = r.variety;
      g.Mesh = v.grass_mesh;
      g.OverrideMaterials = v.override_materials;
      groups.push_back(std::move(g));
    }
    auto& data = r.component->instance_data;
    if (!data) continue;
    // Waits for the component's pending update before `instance_to_world` is read.
    data->wait_for_update_completion();
    if (data->gpu_only) continue;
    FCorvaneGrassGroup& g = groups.back();
    const int group = static_cast<int>(groups.size() - 1);
    // Generated counts every instance of the component before the radius and the limit; Count
    // counts only the rows written.
    g.Generated += static_cast<int>(data->instance_to_world.size());
    for (const Transform& w : data->instance_to_world) {
      const Vector d = w.translation - Center;
      // A centre that is not a number puts every instance at the far end, so the order stays total.
      const double d2 = std::isnan(d.dot(d)) ? std::numeric_limits<double>::infinity() : d.dot(d);
      // Compares squared distances, so no square root is taken. With Radius 100, an instance at
      // distance² 10001 is dropped.
      if (Radius > 0.0 && d2 > r2) continue;
      const Transform t = w.get_relative_transform(Frame);
      Candidate c{{static_cast<float>(t.translation.x), static_cast<float>(t.translation.y),
                   static_cast<float>(t.translation.z), static_cast<float>(t.rotation.x),
                   static_cast<float>(t.rotation.y), static_cast<float>(t.rotation.z),
                   static_cast<float>(t.rotation.w), static_cast<float>(t.scale3d.x),
                   static_cast<float>(t.scale3d.y), static_cast<float>(t.scale3d.z)},
                  d2, group};
      candidates.push_back(c);
    }
  }

  // The limit keeps the MaxInstances candidates nearest the centre; among those exactly at the
  // cutoff distance the earlier ones win.
  std::vector<bool> selected(candidates.size(), true);
  // Example with distances [1,2,2,3] and MaxInstances 2. nth_element puts 2 at index 1, so the
  // cutoff is 2. `below` is 1 and `ties` is 1. The first candidate at 2 is kept, the second at 2
  // and the one at 3 are not, which leaves two selected.
  if (MaxInstances > 0 && candidates.size() > static_cast<std::size_t>(MaxInstances)) {
    std::vector<double> sorted;
    sorted.reserve(candidates.size());
    for (const Candidate& c : candidates) sorted.push_back(c.d2);
    const auto m = static_cast<std::ptrdiff_t>(MaxInstances);
    std::nth_element(sorted.begin(), sorted.begin() + (m - 1), sorted.end());
    const double cutoff = sorted[static_cast<std::size_t>(m - 1)];
    // How many of the first MaxInstances sorted distances equal the cutoff: those below it are
    // all within the first MaxInstances.
    long long below = 0;
    // After nth_element every value below the cutoff sits before index m-1, so `below` is at most
    // m-1 and `ties` is at least 1.
    for (double d : sorted)
      if (d < cutoff) ++below;
    long long ties = MaxInstances - below;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const double d = candidates[i].d2;
      if (d < cutoff) continue;
      // A distance above the cutoff is always dropped. One equal to the cutoff is kept only while
      // ties remain, in candidate order.
      selected[i] = d == cutoff && ties > 0;
      if (selected[i]) --ties;
    }
  }

  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<std::size_t>(std::count(selected.begin(), selected.end(), true)) * GRASS_ROW_BYTES);
  int rows = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!selected[i]) continue;
    const Candidate& c = candidates[i];
    FCorvaneGrassGroup& g = groups[static_cast<std::size_t>(c.group)];
    // Candidates were pushed in group order, so each group's rows are contiguous: its rows are
    // First to First+Count-1.
    if (g.Count == 0) g.First = rows;
    ++g.Count;
    const std::size_t at = bytes.size();
    bytes.resize(at + GRASS_ROW_BYTES);
    for (int k = 0; k < 10; ++k) {
      std::uint32_t bits;
      // The float's bit pattern is copied rather than converted, so the file holds the exact IEEE
      // bits in little-endian order.
      std::memcpy(&bits, &c.row[k], sizeof bits);
      put_u32(bytes.data() + at + 4 * k, bits);
    }
    ++rows;
  }
  for (FCorvaneGrassGroup& g : groups) {
    // A group with no rows gets the signature "0:00000000".
    const std::uint32_t crc =
        g.Count ? crc_of(bytes.data() + static_cast<std::size_t>(g.First) * GRASS_ROW_BYTES,
                         static_cast<std::size_t>(g.Count) * GRASS_ROW_BYTES)
                : 0u;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%08x", g.Count, static_cast<unsigned>(crc));
    g.Signature = buf;
  }
  // With no rows nothing is written and an existing file stays as it was. A failed write logs a
  // warning and returns no groups at all.
  if (rows > 0 && !write_all(File, bytes)) {
    unreal::editor().output_log.write(unreal::Verbosity::Warning, "Corvane: could not write the grass file " + File,
                                      "LogTemp");
    return {};
  }
  return groups;
}

int UCorvaneFoliageLibrary::RegenerateLandscapeGrass(const Ref<LandscapeProxy>& Landscape,
                                                     const std::vector<Vector>& Cameras, bool bFlush) {
  LandscapeProxy* l = Landscape.get();
  // Returns 0 without a landscape, a world or a landscape subsystem, and builds nothing in that
  // case.
  if (!l || !l->get_world()) return 0;
  const auto subsystem = unreal::LandscapeSubsystem::of(l->get_world());
  if (!subsystem) return 0;
  // Grass maps are built on every loaded proxy before the regeneration is requested.
  corvane_foliage::ForEachLoadedProxy(Landscape, [](LandscapeProxy& part) { unreal::build_grass_maps(part); });
  subsystem->regenerate_grass(bFlush, true, std::optional<std::vector<Vector>>(Cameras));
  // The count is taken after regeneration and includes entries that are still building.
  int entries = 0;
  corvane_foliage::ForEachLoadedProxy(Landscape, [&](LandscapeProxy& part) {
    if (part.grass_cache) entries += static_cast<int>(part.grass_cache->entries.size());
  });
  return entries;
}
