/*
 * Grows grass for landscape parts from the grass types wired into the landscape material's grass
 * output node. build_grass_maps marks a part's cache ready, and regenerate_grass then fills it:
 * for each landscape component, each grass type and each variety with a mesh, it adds one
 * instanced mesh component, seeds its transforms from a hash of the names, and records it as a
 * cache entry. Without force_sync the transforms wait as a pending update, and the component stays
 * not ready until finish_grass_builds clears that flag. Entries already present are skipped, and
 * flush removes them all first.
 */
#include "headless/grass.hpp"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdint>
#include <string>

#include "headless/editor.hpp"
#include "headless/landscape_collision.hpp"
#include "headless/materials.hpp"
#include "headless/world.hpp"

namespace unreal {

namespace {

// Object table entries for the generated components: an index and a serial number that changes
// whenever a new component is made.
int next_object_index() {
  // Starts above 100000 and only grows; regenerate_grass calls this twice per component, so the
  // name suffix and the object index differ by one.
  static int n = 100000;
  return ++n;
}

std::uint64_t fnv1a(const std::string& s, std::uint64_t h = 1469598103934665603ull) {
  // Each byte is XORed in and the result multiplied, so any change to the landscape, type or
  // variety string gives a different seed.
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A small deterministic generator: the same landscape gives the same grass every time.
struct Random {
  std::uint64_t state;
  double next() {
    // A 64-bit linear congruential step; next() keeps the top 53 bits and scales them so every
    // result is at least 0 and below 1.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// A generous bound on the instances one entry may hold, so that a huge density cannot take the
// editor's memory.
constexpr double MAX_INSTANCES_PER_ENTRY = 1.0e6;

double distance_to_box(const Vector& p, const Box& b) {
  double d2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    // Per axis the gap is zero inside the box's span and otherwise the distance to the nearer
    // face, so a point inside the box gives 0.
    const double v = std::max({b.min[i] - p[i], 0.0, p[i] - b.max[i]});
    d2 += v * v;
  }
  return std::sqrt(d2);
}

std::vector<Transform> grow(const LandscapeProxy& proxy, const LandscapeComponent& lc, const LandscapeGrassType& gt,
                            int variety) {
  // `variety` is not range-checked here; regenerate_grass only passes indices below
  // grass_varieties.size().
  const GrassVariety& v = gt.grass_varieties[static_cast<std::size_t>(variety)];
  const Box b = lc.local_bounds().transformed(lc.get_world_transform());
  if (!b.is_valid()) return {};
  // Bounds are in centimetres, so a 1000 by 1000 box gives 10 m times 10 m, or 100 m².
  const double area_m2 = (b.max.x - b.min.x) / 100.0 * ((b.max.y - b.min.y) / 100.0);
  // Negative density counts as zero. A density of 20 on 100 m² gives 20 * 100 / 100 = 20
  // instances, and the total is capped at one million.
  const double want = std::min(std::max(v.grass_density, 0.0) * area_m2 / 100.0, MAX_INSTANCES_PER_ENTRY);
  const auto count = static_cast<std::size_t>(want);
  const LandscapeHeightfieldCollisionComponent* col = nullptr;
  for (const auto& c : proxy.get_components<LandscapeHeightfieldCollisionComponent>())
    if (c->render_component.get() == &lc) col = c.get();
  // The seed depends only on these three names, so regenerating the same entry reproduces
  // identical positions, yaws and scales.
  Random r{fnv1a(lc.get_path_name() + "|" + gt.get_path_name() + "|" + std::to_string(variety))};
  std::vector<Transform> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double x = b.min.x + r.next() * (b.max.x - b.min.x);
    const double y = b.min.y + r.next() * (b.max.y - b.min.y);
    const double yaw = r.next() * 360.0;
    const double s = v.scale_min + r.next() * (v.scale_max - v.scale_min);
    const auto z = col ? col->surface_z(x, y) : std::nullopt;
    // Without a collision component, or where it gives no surface height, the instance sits at the
    // top of the bounds.
    out.emplace_back(Vector(x, y, z.value_or(b.max.z)), Rotator(0, yaw, 0), Vector(s, s, s));
  }
  return out;
}

}  // namespace

LandscapeGrassCache& grass_cache_of(LandscapeProxy& proxy) {
  // The cache is created lazily, so every caller gets the same shared cache of this proxy.
  if (!proxy.grass_cache) proxy.grass_cache = std::make_shared<LandscapeGrassCache>();
  return *proxy.grass_cache;
}

const Material* base_material_of(const Ref<MaterialInterface>& m) {
  const MaterialInterface* at = m.get();
  // Follows instance parents up to 64 steps; a null, a type that is neither a material nor a
  // constant instance, or a longer chain gives nullptr.
  for (int depth = 0; at && depth < 64; ++depth) {
    if (auto* mat = dynamic_cast<const Material*>(at)) return mat;
    auto* mi = dynamic_cast<const MaterialInstanceConstant*>(at);
    at = mi ? mi->parent.get() : nullptr;
  }
  return nullptr;
}

MaterialExpression* grass_output_of(const Material& m) {
  const Class& cls = material_expression_class("MaterialExpressionLandscapeGrassOutput");
  // Classes are matched by address, so this finds the first expression of exactly the grass output
  // class.
  for (const auto& e : m.expressions)
    if (e && &e->get_class() == &cls) return e.get();
  return nullptr;
}

std::vector<Ref<LandscapeGrassType>> landscape_grass_types(const LandscapeProxy& proxy) {
  std::vector<Ref<LandscapeGrassType>> out;
  // A part grows what its landscape actor's material asks for.
  const Landscape* land = proxy.get_landscape_actor().get();
  const Material* m = land ? base_material_of(land->landscape_material) : nullptr;
  const MaterialExpression* node = m ? grass_output_of(*m) : nullptr;
  if (!node) return out;
  auto it = node->values.find("grass_types");
  if (it == node->values.end()) return out;
  // The reference form of any_cast throws std::bad_any_cast if "grass_types" holds some other
  // type.
  for (const GrassInput& g : std::any_cast<const std::vector<GrassInput>&>(it->second)) {
    auto gt = g.grass_type.cast<LandscapeGrassType>();
    const ExpressionOutput* w = node->connection(g.name.to_string());
    // Inputs whose type has expired or whose pin has no live connected expression are skipped;
    // duplicates keep their first position.
    if (gt.expired() || !w || w->expression.expired()) continue;
    if (std::find(out.begin(), out.end(), gt) == out.end()) out.push_back(gt);
  }
  return out;
}

void build_grass_maps(LandscapeProxy& proxy) { grass_cache_of(proxy).maps_built = true; }

std::optional<LandscapeSubsystem> LandscapeSubsystem::of(World* world) {
  // Gives no subsystem when there is no world or the editor's faults report "LandscapeSubsystem"
  // as failing.
  if (!world || editor().faults.is_failing("LandscapeSubsystem")) return std::nullopt;
  LandscapeSubsystem s;
  s.world_ = world;
  return s;
}

void LandscapeSubsystem::regenerate_grass(bool flush, bool force_sync,
                                          const std::optional<std::vector<Vector>>& cameras) const {
  for (const Ref<Actor>& a : world_->get_actors()) {
    auto proxy = a.cast<LandscapeProxy>();
    if (proxy.expired()) continue;
    LandscapeGrassCache& cache = grass_cache_of(*proxy);
    if (flush) {
      for (const GrassCacheEntry& e : cache.entries)
        if (auto* c = e.component.get()) proxy->remove_component(*c);
      cache.entries.clear();
    }
    // Until build_grass_maps has run for this proxy nothing is grown, though a flush has already
    // emptied it.
    if (!cache.maps_built) continue;
    const auto types = landscape_grass_types(*proxy);
    for (const Ref<LandscapeComponent>& lc : proxy->get_components<LandscapeComponent>()) {
      // Absent or empty camera lists grow on every component; otherwise a component must lie
      // within GRASS_RANGE_CM of at least one camera.
      if (cameras && !cameras->empty()) {
        const Box b = lc->local_bounds().transformed(lc->get_world_transform());
        bool near = false;
        for (const Vector& cam : *cameras) near = near || distance_to_box(cam, b) <= GRASS_RANGE_CM;
        if (!near) continue;
      }
      for (const Ref<LandscapeGrassType>& gt : types) {
        for (int v = 0; v < static_cast<int>(gt->grass_varieties.size()); ++v) {
          const GrassVariety& variety = gt->grass_varieties[static_cast<std::size_t>(v)];
          if (variety.grass_mesh.expired()) continue;
          // An entry counts only while its component is alive, so a removed component gets regrown
          // on the next call.
          const bool have = std::any_of(cache.entries.begin(), cache.entries.end(), [&](const GrassCacheEntry& e) {
            return e.landscape_component == lc && e.grass_type == gt && e.variety == v && !e.component.expired();
          });
          if (have) continue;
          auto c = proxy->add_component<GrassInstancedStaticMeshComponent>(
              "GrassInstancedStaticMeshComponent_" + std::to_string(next_object_index()), "RootComponent0");
          c->static_mesh = variety.grass_mesh;
          c->override_materials = variety.override_materials;
          c->object_index = next_object_index();
          c->serial_number = c->object_index;
          GrassInstancedStaticMeshComponent::InstanceData data;
          std::vector<Transform> grown = grow(*proxy, *lc, *gt, v);
          // force_sync puts the instances straight into instance_to_world; otherwise they sit in
          // pending_update with the component not ready.
          if (force_sync) {
            data.instance_to_world = std::move(grown);
          } else {
            data.pending_update = std::move(grown);
            c->not_ready = true;
          }
          c->instance_data = std::move(data);
          GrassCacheEntry e;
          e.component = c;
          e.landscape_component = lc;
          e.grass_type = gt;
          e.variety = v;
          cache.entries.push_back(std::move(e));
        }
      }
    }
  }
}

void LandscapeSubsystem::finish_grass_builds() const {
  for (const Ref<Actor>& a : world_->get_actors()) {
    auto proxy = a.cast<LandscapeProxy>();
    if (proxy.expired() || !proxy->grass_cache) continue;
    for (GrassCacheEntry& e : proxy->grass_cache->entries) {
      // Only flags change here: pending and previous are reset and every live component becomes
      // ready, while pending_update is left as it is.
      e.pending = false;
      e.previous = {};
      if (auto* c = e.component.get()) c->not_ready = false;
    }
  }
}

// Registers LandscapeGrassType with grass_varieties as its one named property.
UNREAL_DEFINE_CLASS(LandscapeGrassType, k.def("grass_varieties", &LandscapeGrassType::grass_varieties))

}  // namespace unreal
