/*
 * Builds a repeatable test level. It opens the package, creates two materials and the mesh assets,
 * then places plan.actors actors on a square grid. Each actor's kind, mesh, overrides, tags, label
 * and folder come only from its index, so one plan always gives the same level.
 */
#include "headless/synthetic_level.hpp"

#include <cmath>
#include <vector>

#include "headless/editor.hpp"

namespace unreal {

World& open_synthetic_level(Editor& ed, const SyntheticLevel& plan) {
  World& w = ed.open_level(plan.package);
  std::vector<Ref<StaticMesh>> meshes;
  auto base = ed.create_asset<Material>("/Game/Synthetic/M_Base");
  auto paint = ed.create_asset<Material>("/Game/Synthetic/M_Paint");
  // At least one mesh is made even when plan.meshes is 0, so meshes[i % meshes.size()] never takes
  // a remainder by zero.
  for (std::size_t i = 0; i < std::max<std::size_t>(plan.meshes, 1); ++i) {
    meshes.push_back(ed.create_asset<StaticMesh>("/Game/Synthetic/SM_Part" + std::to_string(i)));
    meshes.back()->static_materials = {{Name("Body"), base}};
    meshes.back()->dirty = false;  // content of the project, as loaded: no unsaved changes
  }

  // With 1000 actors the grid is ceil(sqrt(1000)) + 1 = 33 columns wide, so actor 100 lands in
  // column 1, row 3, at (250, 750) with the default spacing.
  const std::size_t side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(plan.actors)))) + 1;
  for (std::size_t i = 0; i < plan.actors; ++i) {
    const Transform t(Vector(static_cast<double>(i % side) * plan.spacing, static_cast<double>(i / side) * plan.spacing, 0),
                      Rotator(0, static_cast<double>(i % 360), 0));
    const Ref<StaticMesh>& mesh = meshes[i % meshes.size()];
    Ref<Actor> a;
    switch (i % 20) {
      case 14: a = w.spawn<PointLight>(t); break;
      case 15: a = w.spawn<SpotLight>(t); break;
      case 16: a = w.spawn<CineCameraActor>(t); break;
      case 17: {
        auto text = w.spawn<TextRenderActor>(t);
        text->text_render()->text = "Sign " + std::to_string(i);
        a = text;
        break;
      }
      case 18: {
        a = w.spawn<Actor>(t);
        a->add_component<SceneComponent>("DefaultSceneRoot");
        for (int c = 0; c < 3; ++c) {
          auto part = a->add_component<StaticMeshComponent>("Part" + std::to_string(c), "DefaultSceneRoot");
          part->static_mesh = meshes[(i + static_cast<std::size_t>(c)) % meshes.size()];
          part->relative = Transform(Vector(c * 50.0, 0, 0), Rotator());
        }
        break;
      }
      case 19:
        // Alternates by blocks of 20: i = 19 gives an empty actor, i = 39 a sky light.
        a = (i / 20) % 2 ? w.spawn<SkyLight>(t) : w.spawn<Actor>(t);
        break;
      default: {
        auto m = w.spawn<StaticMeshActor>(t);
        m->static_mesh_component()->static_mesh = mesh;
        if (i % 7 == 0) m->static_mesh_component()->override_materials = {paint};
        if (i % 5 == 0) m->tags = {Name("prop")};
        a = m;
      }
    }
    a->set_actor_label(a->get_class().get_name() + " " + std::to_string(i));
    // Every eighth index stays outside folders; with 16 folders, i = 10 goes to Zone10/Block1.
    if (plan.folders > 0 && i % 8 != 0)
      a->set_folder_path(Name("Zone" + std::to_string(i % plan.folders) + "/Block" + std::to_string(i % 3)));
  }
  return w;
}

}  // namespace unreal
