#include "headless/demo_level.hpp"

#include "headless/editor.hpp"

namespace unreal {

World& open_demo_level(Editor& ed) {
  World& w = ed.open_level("/Game/Maps/Demo");
  auto cube = ed.create_asset<StaticMesh>("/Game/Props/SM_Cube");
  auto chair = ed.create_asset<StaticMesh>("/Game/Props/SM_Chair");
  chair->bounds = {{-30, -30, 0}, {30, 30, 90}};
  cube->dirty = chair->dirty = false;  // content of the project, as loaded: no unsaved changes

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

  auto land = w.spawn<Landscape>(Transform({-5000, -5000, 0}, Rotator()));
  land->set_actor_label("Landscape");
  land->add_landscape_component({{0, 0, -100}, {10000, 10000, 400}});
  return w;
}

}  // namespace unreal
