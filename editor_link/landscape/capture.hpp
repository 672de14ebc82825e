#pragma once
// Top-down colour capture: a one-shot orthographic capture of a landscape's base colour, straight
// down onto its loaded parts, written as terrain/<name>.png.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor_link/landscape/layout.hpp"
#include "headless/actor.hpp"

namespace unreal {
class SceneCaptureComponent2D;
class TextureRenderTarget2D;
}

namespace corvane_editor {

// Largest image side, and pixels per quad along the longer side.
inline constexpr long long TER_TEX_MAX = 4096;
inline constexpr long long TER_TEX_PER_QUAD = 4;
// Smallest longer side, height of the capture above the highest part (cm).
inline constexpr long long TER_TEX_MIN = 1024;
inline constexpr double TER_CAPTURE_LIFT_CM = 10000.0;

// Width and height of the capture of `lay`: the longer side between TER_TEX_MIN and TER_TEX_MAX,
// the other in proportion (halves to even), at least 1.
std::pair<long long, long long> _ter_capture_size(const TerrainLayout& lay);

// Where the capture of a landscape looks from, how wide it sees and the size of its image.
struct CaptureView {
  unreal::Vector at;
  unreal::Rotator rotation;
  double ortho_width = 0.0;
  long long width = 0, height = 0;
};
CaptureView capture_view(const unreal::Ref<unreal::Landscape>& land, const std::vector<ActorRef>& parts,
                         const TerrainLayout& lay);
// A new sRGB render target of the view's size in the editor world.
unreal::Ref<unreal::TextureRenderTarget2D> capture_target(const CaptureView& view);
// Spawns a transient capture actor for `view`, set to draw only `parts` into `rt`, runs `draw` with
// its capture component, then destroys the actor and puts the user's selection back, however it
// ends.
void with_capture(const CaptureView& view, const std::vector<ActorRef>& parts,
                  const unreal::Ref<unreal::TextureRenderTarget2D>& rt,
                  const std::function<void(unreal::SceneCaptureComponent2D&)>& draw);

// Captures the base colour of `parts` from above into terrain/<name>.png and returns its path. The
// capture actor and the render target exist only during the call, and the user's selection is put
// back, however it ends; errors reach the caller after that clean-up.
std::string _ter_capture(const unreal::Ref<unreal::Landscape>& land, const std::vector<ActorRef>& parts,
                         const TerrainLayout& lay, const std::string& name);

}  // namespace corvane_editor
