#include "headless/demo_level.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "headless/editor.hpp"
#include "headless/world.hpp"

namespace unreal {

World& open_demo_level(Editor& ed) {
  World& w = ed.open_level("/Game/Maps/Demo");
  auto cube = ed.create_asset<StaticMesh>("/Game/Props/SM_Cube");
  auto chair = ed.create_asset<StaticMesh>("/Game/Props/SM_Chair");
  chair->bounds = {{-30, -30, 0}, {30, 30, 90}};

  auto floor = w.spawn<StaticMeshActor>(Transform({0, 0, -50}, Rotator(), {20, 20, 1}));
  floor->set_actor_label("Floor");
  floor->static_mesh_component()->static_mesh = cube;

  for (int i = 0; i < 2; ++i) {
    auto c = w.spawn<StaticMeshActor>(Transform({150.0 * i, 200, 0}, Rotator(0, 90.0 * i, 0)));
    c->set_actor_label("Chair " + std::to_string(i + 1));
    c->set_folder_path("Props/Chairs");
    c->static_mesh_component()->static_mesh = chair;
    c->tags = {"furniture"};
  }

  auto lamp = w.spawn<PointLight>(Transform({0, 0, 300}, Rotator()));
  lamp->set_actor_label("Lamp");
  lamp->set_folder_path("Lights");
  auto sun = w.spawn<DirectionalLight>(Transform({0, 0, 1000}, Rotator(-45, 30, 0)));
  sun->set_actor_label("Sun");
  sun->set_folder_path("Lights");
  w.spawn<SkyLight>()->set_actor_label("SkyLight");

  auto cam = w.spawn<CineCameraActor>(Transform({-600, 0, 170}, Rotator(-10, 0, 0)));
  cam->set_actor_label("Shot Camera");

  auto sign = w.spawn<TextRenderActor>(Transform({0, -300, 100}, Rotator(0, 90, 0)));
  sign->set_actor_label("Sign");
  sign->text_render()->text = "Welcome";

  // 2 x 2 components of 63 one-metre quads, gently rolling, half grass and half rock.
  auto land = spawn_landscape(w, Transform({-6300, -6300, 0}, Rotator(), {100, 100, 100}), 63, 2, 2);
  land->set_actor_label("Landscape");
  const int n = 127;
  std::vector<std::uint16_t> heights(n * n);
  std::vector<std::uint8_t> rock(n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      heights[y * n + x] = landscape_height_of(2.0 * std::sin(x * 0.05) * std::cos(y * 0.04));
      rock[y * n + x] = static_cast<std::uint8_t>(x * 255 / (n - 1));
    }
  land->set_heights(0, 0, n, n, heights);
  const struct {
    const char* name;
    Vector color;
  } layers[] = {{"Grass", {0.1, 0.35, 0.05}}, {"Rock", {0.4, 0.38, 0.35}}};
  for (const auto& l : layers) {
    auto info = ed.create_asset<LandscapeLayerInfoObject>(std::string("/Game/Landscape/") + l.name + "_LayerInfo");
    info->layer_name = l.name;
    info->layer_usage_debug_color = l.color;
    land->add_target_layer(l.name, info);
  }
  std::vector<std::uint8_t> grass(rock.size());
  for (std::size_t i = 0; i < rock.size(); ++i) grass[i] = static_cast<std::uint8_t>(255 - rock[i]);
  land->set_weights("Grass", 0, 0, n, n, grass);
  land->set_weights("Rock", 0, 0, n, n, rock);
  w.get_package()->set_dirty_flag(false);
  return w;
}

}  // namespace unreal
