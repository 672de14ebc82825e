/*
 * Builds the demo level. It makes the assets: a stone cube, a chair mesh assembled from boxes,
 * plain and textured materials, and a procedural wood texture. It then spawns the actors, shapes a
 * two-layer landscape, and clears every dirty flag so the level reads as loaded project content
 * with no unsaved changes.
 */
#include "headless/demo_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "headless/editor.hpp"
#include "headless/materials.hpp"
#include "headless/mesh_shapes.hpp"
#include "headless/textures.hpp"
#include "headless/world.hpp"

namespace unreal {

namespace {

// Appends the boxes of `part` to `lod` as triangles of material slot `slot`.
void add_part(MeshLod& lod, const MeshLod& part, int slot) {
  // The part's indices count from its own first vertex, so each is shifted by the vertices already
  // in `lod`; with 24 there, the part's index 0 becomes 24.
  const auto base = static_cast<std::uint32_t>(lod.positions.size());
  lod.positions.insert(lod.positions.end(), part.positions.begin(), part.positions.end());
  lod.normals.insert(lod.normals.end(), part.normals.begin(), part.normals.end());
  lod.uvs.insert(lod.uvs.end(), part.uvs.begin(), part.uvs.end());
  // Parts of one slot share one section: seat and back end in slot 0's section, and all four legs
  // in slot 1's, giving two sections.
  auto section = std::find_if(lod.sections.begin(), lod.sections.end(), [&](const MeshSection& s) { return s.material_index == slot; });
  if (section == lod.sections.end()) section = lod.sections.insert(lod.sections.end(), MeshSection{slot, {}});
  // Only the part's first section is read, so `part` needs at least one.
  for (std::uint32_t i : part.sections.front().indices) section->indices.push_back(base + i);
}

// A 16 x 16 wood grain: brown stripes with a darker ring every few texels.
Ref<Texture2D> wood_texture(Editor& ed) {
  auto t = ed.create_asset<Texture2D>("/Game/Props/T_ChairWood");
  t->width = t->height = 16;
  t->rgba.resize(16 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // `ring` stays in 0..1, so a texel runs from (120, 75, 35) at 0 to (180, 115, 55) at 1.
      const double ring = 0.5 + 0.5 * std::sin(x * 0.9 + std::sin(y * 0.4) * 2.0);
      // Rows are 16 texels of 4 bytes, so texel (1, 2) starts at byte (2 * 16 + 1) * 4 = 132.
      std::uint8_t* p = &t->rgba[static_cast<std::size_t>(y * 16 + x) * 4];
      p[0] = static_cast<std::uint8_t>(120 + 60 * ring);
      p[1] = static_cast<std::uint8_t>(75 + 40 * ring);
      p[2] = static_cast<std::uint8_t>(35 + 20 * ring);
      p[3] = 255;
    }
  // create_asset marks new assets dirty; clearing it keeps the texture out of the unsaved-package
  // list.
  t->dirty = false;
  return t;
}

// Places a node of class `cls` at the graph origin and wires it straight into the material input
// `into`.
Ref<MaterialExpression> expression(const Ref<Material>& m, const char* cls, MaterialProperty into) {
  auto e = MaterialEditingLibrary::create_material_expression(m, material_expression_class(cls), 0, 0);
  MaterialEditingLibrary::connect_material_property(e, "", into);
  return e;
}

// A material with a constant colour, metallic and roughness.
Ref<Material> plain_material(Editor& ed, const std::string& path, LinearColor color, double metallic, double roughness) {
  auto m = ed.create_asset<Material>(path);
  expression(m, "MaterialExpressionConstant3Vector", MaterialProperty::MP_BASE_COLOR)->set_editor_property("constant", color);
  expression(m, "MaterialExpressionConstant", MaterialProperty::MP_METALLIC)->set_editor_property("r", metallic);
  expression(m, "MaterialExpressionConstant", MaterialProperty::MP_ROUGHNESS)->set_editor_property("r", roughness);
  m->dirty = false;
  return m;
}

}  // namespace

// open_level also empties the undo history and the selection before the level is filled.
World& open_demo_level(Editor& ed) {
  World& w = ed.open_level("/Game/Maps/Demo");
  auto cube = ed.create_asset<StaticMesh>("/Game/Props/SM_Cube");
  cube->set_lod0(box_lod({0, 0, 0}, {50, 50, 50}));  // one metre
  cube->static_materials.push_back({Name("Surface"), plain_material(ed, "/Game/Props/M_Stone", {0.45, 0.43, 0.4, 1}, 0, 0.8)});

  // A chair of 60 x 60 x 90 cm: a wooden seat and back (textured) on four blue metal legs.
  auto chair = ed.create_asset<StaticMesh>("/Game/Props/SM_Chair");
  MeshLod lod;
  // Wood is slot 0 and Metal slot 1, matching the order the materials are pushed below.
  add_part(lod, box_lod({0, 0, 42.5}, {30, 30, 2.5}), 0);
  add_part(lod, box_lod({0, 27.5, 67.5}, {30, 2.5, 22.5}), 0);
  // Legs at ±27 with half width 3 reach ±30, flush with the seat's edges.
  for (double x : {-27.0, 27.0})
    for (double y : {-27.0, 27.0}) add_part(lod, box_lod({x, y, 20}, {3, 3, 20}), 1);
  chair->set_lod0(std::move(lod));
  auto wood = ed.create_asset<Material>("/Game/Props/M_ChairWood");
  expression(wood, "MaterialExpressionTextureSample", MaterialProperty::MP_BASE_COLOR)
      ->set_editor_property("texture", Ref<Object>(wood_texture(ed)));
  expression(wood, "MaterialExpressionConstant", MaterialProperty::MP_ROUGHNESS)->set_editor_property("r", 0.7);
  wood->dirty = false;
  chair->static_materials.push_back({Name("Wood"), wood});
  chair->static_materials.push_back({Name("Metal"), plain_material(ed, "/Game/Props/M_ChairMetal", {0.05, 0.15, 0.8, 1}, 1, 0.3)});
  cube->dirty = chair->dirty = false;  // content of the project, as loaded: no unsaved changes

  // The one-metre cube scaled 20 x 20 x 1 gives a 20 m square floor; centred at z -50, its top
  // sits at 0.
  auto floor = w.spawn<StaticMeshActor>(Transform({0, 0, -50}, Rotator(), {20, 20, 1}));
  floor->set_actor_label("Floor");
  floor->static_mesh_component()->static_mesh = cube;

  for (int i = 0; i < 2; ++i) {
    // The chairs stand at x 0 and 150, and the second is turned by 90 degrees.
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
  // 126 quads a side need 127 vertices, so heights and weights are 127 x 127 grids.
  const int n = 127;
  std::vector<std::uint16_t> heights(n * n);
  std::vector<std::uint8_t> rock(n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      heights[y * n + x] = landscape_height_of(2.0 * std::sin(x * 0.05) * std::cos(y * 0.04));
      // Rock rises across x from 0 at x 0 to 255 at x 126; at x 63 it is 63 * 255 / 126 = 127.
      rock[y * n + x] = static_cast<std::uint8_t>(x * 255 / (n - 1));
    }
  land->set_heights(0, 0, n, n, heights);
  const struct {
    const char* name;
    Vector color;
  } layers[] = {{"Grass", {0.1, 0.35, 0.05}}, {"Rock", {0.4, 0.38, 0.35}}};
  // Each layer gets its own info asset, such as "/Game/Landscape/Grass_LayerInfo", and is added as
  // a target before set_weights names it.
  for (const auto& l : layers) {
    auto info = ed.create_asset<LandscapeLayerInfoObject>(std::string("/Game/Landscape/") + l.name + "_LayerInfo");
    info->layer_name = l.name;
    info->layer_usage_debug_color = l.color;
    land->add_target_layer(l.name, info);
  }
  std::vector<std::uint8_t> grass(rock.size());
  // Grass is the complement of rock, so the two weights sum to 255 at every vertex.
  for (std::size_t i = 0; i < rock.size(); ++i) grass[i] = static_cast<std::uint8_t>(255 - rock[i]);
  land->set_weights("Grass", 0, 0, n, n, grass);
  land->set_weights("Rock", 0, 0, n, n, rock);
  // Goes last so the spawns and landscape edits above leave the level package clean.
  w.get_package()->set_dirty_flag(false);
  return w;
}

}  // namespace unreal
