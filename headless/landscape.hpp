#pragma once
// Landscape data: the vertex grid of a landscape, its edit layers (heights and paint weights per
// layer), its target paint layers with their layer info objects, and the one height encoding the
// headless editor uses everywhere.
//
// Height encoding. A landscape height is an unsigned 16-bit value per vertex. LANDSCAPE_ZERO_HEIGHT
// (32768) is local z 0 and one step is LANDSCAPE_Z_SCALE (1/128) local units, so local
// z = (h - 32768) / 128; the actor transform takes it to the world (scale z 100: +-256 m).
// In an 8-bit RGBA render target, a heightmap exported with the red-green flag holds
// R = h >> 8, G = h & 0xFF, B = 0, A = 255; without the flag R = G = B = h >> 8 (a grey preview),
// A = 255. An 8-bit render target is written to PNG as 8-bit RGBA (headless/rendering.hpp), so
// R * 256 + G of a pixel of the file is the height, exactly.
//
// Grid. The landscape's local unit is one quad: vertex (x, y) sits at local (x, y, z). Section bases
// and every rectangle here are in these grid coordinates. The data lives on the landscape actor and
// covers the rectangle of all its components, loaded or not; streaming proxies carry components.
//
// Weights: 0 (none) to 255 (full) per vertex and paint layer.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "headless/assets.hpp"
#include "headless/object.hpp"
#include "headless/transform.hpp"

namespace unreal {

class Landscape;
class LandscapeComponent;
class LandscapeProxy;
class LandscapeStreamingProxy;
class World;

inline constexpr std::uint16_t LANDSCAPE_ZERO_HEIGHT = 32768;
inline constexpr double LANDSCAPE_Z_SCALE = 1.0 / 128.0;
// The largest grid side (vertices) a landscape takes.
inline constexpr int MAX_LANDSCAPE_SIDE = 8193;

// Local z of a height, and the height nearest to a local z (clamped to 0..65535).
double landscape_local_z(std::uint16_t h);
std::uint16_t landscape_height_of(double local_z);

enum class LandscapeTargetLayerBlendMethod { NONE, FINAL_WEIGHT_BLENDING, PREMULTIPLIED_ALPHA_BLENDING };
// The member name, e.g. "FINAL_WEIGHT_BLENDING".
std::string to_string(LandscapeTargetLayerBlendMethod m);

// What a paint layer is: its name, how it blends and the colour the editor shows it in. The
// landscape's top-down colour capture draws each layer in its `layer_usage_debug_color`.
class LandscapeLayerInfoObject : public Asset {
  UNREAL_OBJECT(LandscapeLayerInfoObject, Asset)
 public:
  Name layer_name;
  LandscapeTargetLayerBlendMethod blend_method = LandscapeTargetLayerBlendMethod::FINAL_WEIGHT_BLENDING;
  Name blend_group;
  Vector layer_usage_debug_color{0.5, 0.5, 0.5};  // linear red, green, blue, 0..1
};

// One entry of a landscape's "target_layers" map.
class LandscapeTargetLayerSettings : public Object {
  UNREAL_OBJECT(LandscapeTargetLayerSettings, Object)
 public:
  Ref<LandscapeLayerInfoObject> layer_info_obj;
  std::string reimport_layer_file_path;
};
// The "target_layers" map in the editor's order (the order the layers were added).
using LandscapeTargetLayers = std::vector<std::pair<std::string, LandscapeTargetLayerSettings>>;

// The vertex rectangle the data covers: x0..x0+size_x-1 by y0..y0+size_y-1.
struct LandscapeGrid {
  int x0 = 0, y0 = 0, size_x = 0, size_y = 0;
  bool contains(int x, int y) const { return x >= x0 && y >= y0 && x < x0 + size_x && y < y0 + size_y; }
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(size_x) + static_cast<std::size_t>(x - x0);
  }
  std::size_t count() const { return static_cast<std::size_t>(size_x) * static_cast<std::size_t>(size_y); }
};

// One edit layer's heights per grid vertex (LandscapeGrid::index), shared copy on write: an undo
// snapshot, a queued heightmap render or component bounds not yet worked out hold the values as
// they were, and a write to values that someone else holds copies them first. `serial` names the
// content: values that differ never carry the same serial.
struct LandscapeHeightValues {
  std::vector<std::uint16_t> values;
  std::uint64_t serial = 0;
};

// An edit layer. The first layer of a landscape holds absolute heights; every further layer holds
// offsets, LANDSCAPE_ZERO_HEIGHT meaning none, added times its `heightmap_alpha` while it is
// visible. Weights likewise: the first layer's are the weights, a further visible layer adds its
// own times `weightmap_alpha`; the sum is clamped to 0..255.
class LandscapeEditLayer : public Object {
  UNREAL_OBJECT(LandscapeEditLayer, Object)
 public:
  bool visible = true;
  bool locked = false;
  double heightmap_alpha = 1.0;
  double weightmap_alpha = 1.0;
  // None means LANDSCAPE_ZERO_HEIGHT everywhere. Written through Landscape::set_heights.
  std::shared_ptr<LandscapeHeightValues> heights;
  // Paint layer name -> weight per grid vertex; a missing layer weighs 0 everywhere. Shared copy on
  // write as the heights are: a queued weightmap render or capture keeps the values it was given.
  std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>> weights;

  Ref<Landscape> get_landscape() const { return landscape_; }
  // Any property written through set_editor_property marks the landscape's package as changed.
  void post_edit_change(std::string_view property) override;

 private:
  friend class Landscape;
  Ref<Landscape> landscape_;
};

// Names a mix (below) by its content without holding it: two mixes of the same key give the same
// heights and component bounds.
struct LandscapeMixKey {
  int x0 = 0, y0 = 0, size_x = 0, size_y = 0, component_size_quads = 0;
  std::uint64_t base = 0;
  std::vector<std::pair<std::uint64_t, double>> added;
  bool operator==(const LandscapeMixKey&) const = default;
};

// What the merged heights are made of at one moment: the grid and component size, the base layer's
// values and, for each further layer that adds to them (visible, with heights, alpha above 0), its
// values and alpha. Holding it keeps those values as they were (they are shared copy on write).
struct LandscapeHeightMix {
  LandscapeGrid grid;
  int component_size_quads = 0;
  std::shared_ptr<const LandscapeHeightValues> base;
  std::vector<std::pair<std::shared_ptr<const LandscapeHeightValues>, double>> added;
  // The merged height of a vertex; LANDSCAPE_ZERO_HEIGHT off the grid.
  std::uint16_t at(int x, int y) const;
  LandscapeMixKey key() const;
};

// What the merged weights of some paint layers are made of at one moment: for each layer, the
// values and factor of every edit layer that adds to it. Holding it keeps those values as they were.
struct LandscapeWeightMix {
  LandscapeGrid grid;
  std::vector<std::vector<std::pair<std::shared_ptr<const std::vector<std::uint8_t>>, double>>> layers;
  // The merged weight of the i-th layer at a vertex (Landscape::get_weight); 0 off the grid.
  std::uint8_t at(std::size_t layer, int x, int y) const;
};

// A 2D point and box of the scripting layer (Box2D is in landscape grid units where landscapes use
// it).
struct Vector2D {
  double x = 0.0, y = 0.0;
};
struct Box2D {
  Vector2D min, max;
  bool is_valid = false;
};

// --- building landscapes (levels and tests) ---------------------------------------------------

// Spawns a landscape at `t` (one local unit per quad, so a scale of 100 makes 1 m quads) with nx by
// ny loaded components of `cs` quads each from section base (0, 0), its grid sized to them, flat at
// height 0, with the base edit layer.
Ref<Landscape> spawn_landscape(World& w, const Transform& t, int cs, int nx, int ny, const std::string& name = {});
// Spawns a streaming proxy of `land`, at the landscape's transform, with no component yet.
Ref<LandscapeStreamingProxy> spawn_landscape_proxy(World& w, const Ref<Landscape>& land, const std::string& name = {});
// Adds to a part of a landscape the component whose section base is (sx, sy) (streaming it in).
Ref<LandscapeComponent> add_landscape_cell(LandscapeProxy& part, int sx, int sy);

}  // namespace unreal
