// What the FBX road builds of a file's objects and connections: objects linked many times over are
// each followed once (and what they add up to is bounded), UVs that cover part of a model, polygons
// that cover nothing, polygons too intricate to cut, triangles of one material built apart.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets_fixture.hpp"
#include "editor_link/assets/import.hpp"
#include "fbx_scenes.hpp"
#include "headless/mesh_read.hpp"
#include "hostile_files.hpp"

namespace link_test {
namespace {

namespace fs = std::filesystem;
using bench_fbx::array_rec;
using bench_fbx::connection;
using bench_fbx::Rec;
using corvane_test::fbx_model;
using corvane_test::fbx_object;

class FbxMeshTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    dir = fs::path(cache_dir()) / "blender";
    fs::create_directories(dir);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string f = (dir / name).string();
    std::ofstream(f, std::ios::binary) << bytes;
    return f;
  }
  // The read of `bytes`, or the reason it was refused.
  unreal::ReadFile read(const std::string& name, const std::string& bytes) { return unreal::read_mesh_file(write(name, bytes)); }
  std::string refusal(const std::string& name, const std::string& bytes) {
    try {
      read(name, bytes);
    } catch (const corvane::Error& e) {
      return e.what();
    }
    return "read";
  }
  fs::path dir;
};

Rec text_rec(const char* name, const char* v) { return Rec{name, bench_fbx::prop_s(v), 1, {}}; }

// A UV layer mapped by corner: its values, through `index` when one is given.
Rec uv_layer(const std::vector<double>& uv, const std::vector<std::int32_t>& index) {
  Rec r{"LayerElementUV", bench_fbx::prop_i(0), 1,
        {text_rec("MappingInformationType", "ByPolygonVertex"), text_rec("ReferenceInformationType", index.empty() ? "Direct" : "IndexToDirect"),
         array_rec("UV", 'd', uv)}};
  if (!index.empty()) r.kids.push_back(array_rec("UVIndex", 'i', index));
  return r;
}

// A geometry of the given points (x, y pairs on the file's XY plane) and polygon corners (the last
// of each polygon as ~vertex), with more layers.
Rec geometry(std::int64_t id, const std::vector<double>& xy, const std::vector<std::int32_t>& corners, std::vector<Rec> layers = {}) {
  std::vector<double> points;
  for (std::size_t k = 0; k + 1 < xy.size(); k += 2) points.insert(points.end(), {xy[k], xy[k + 1], 0});
  std::vector<Rec> kids{array_rec("Vertices", 'd', points), array_rec("PolygonVertexIndex", 'i', corners)};
  for (Rec& l : layers) kids.push_back(std::move(l));
  return fbx_object("Geometry", id, "G" + std::to_string(id), "Mesh", std::move(kids));
}

// Stacks that share a layer, models that share a skinned geometry, a skin linked to its geometry
// again and again, models that share a geometry, a connection the file repeats: each object is
// followed once and each model gets all it is owed; what the bones or the animation walk add up to
// past their bounds refuses the file with the reason.
TEST_F(FbxMeshTest, ObjectsLinkedManyTimesAreEachFollowedOnce) {
  {
    SCOPED_TRACE("stacks sharing a layer");
    const unreal::ReadFile r = read("stacks.fbx", corvane_test::stacks_sharing_a_layer_fbx(50, 40, 3));
    ASSERT_EQ(r.animations.size(), 50u);
    for (const auto& a : r.animations) EXPECT_EQ(a.tracks, 3);
    EXPECT_EQ(r.animations[7].name, "Take7");
  }
  std::vector<std::string> bones;
  for (int b = 0; b < 6; ++b) bones.push_back("Bone" + std::to_string(b));
  {
    // Clusters without weights keep their bones: the odd ones here.
    SCOPED_TRACE("models sharing a skinned geometry");
    const unreal::ReadFile r = read("skinned.fbx", corvane_test::shared_skinned_square_fbx(5, 6));
    ASSERT_EQ(r.meshes.size(), 5u);
    for (const auto& m : r.meshes) {
      EXPECT_EQ(m.bones, bones);
      EXPECT_EQ(m.lod.num_triangles(), 2u);
    }
  }
  {
    SCOPED_TRACE("a skin linked 200 times");
    const unreal::ReadFile r = read("skin_links.fbx", corvane_test::shared_skinned_square_fbx(1, 6, 200));
    ASSERT_EQ(r.meshes.size(), 1u);
    EXPECT_EQ(r.meshes[0].bones, bones);
  }
  {
    // Each model places the one geometry by its own transform; the last takes what was built.
    SCOPED_TRACE("models sharing a geometry");
    const unreal::ReadFile r = read("shared.fbx", corvane_test::shared_square_fbx(6));
    ASSERT_EQ(r.meshes.size(), 6u);
    for (std::size_t m = 0; m < 6; ++m) {
      const unreal::Box b = r.meshes[m].lod.bounds();
      EXPECT_DOUBLE_EQ(b.min.x, static_cast<double>(m));
      EXPECT_DOUBLE_EQ(b.max.x, static_cast<double>(m) + 1);
      ASSERT_EQ(r.meshes[m].lod.sections.size(), 1u);
      EXPECT_EQ(r.meshes[m].lod.sections[0].indices, r.meshes[0].lod.sections[0].indices);
    }
  }
  {
    // A material and a geometry linked to the model twice each: one slot, one surface.
    SCOPED_TRACE("repeated connections");
    const Rec material = fbx_object("Material", 30, "Paint", "");
    const std::string f = bench_fbx::fbx_file(
        {corvane_test::fbx_square(10), fbx_model(20, "Model", "Mesh"), material, fbx_object("Material", 31, "Other", "")},
        {connection(20, 0), connection(30, 20), connection(10, 20), connection(30, 20), connection(10, 20), connection(31, 20)});
    const unreal::ReadFile r = read("repeated.fbx", f);
    ASSERT_EQ(r.meshes.size(), 1u);
    EXPECT_EQ(r.meshes[0].lod.num_triangles(), 2u);
    EXPECT_EQ(r.materials, std::vector<std::string>{"Paint"});
  }
  EXPECT_NE(refusal("bones.fbx", corvane_test::shared_skinned_square_fbx(520, 512)).find("its skinned meshes name more than 262144 bones in all"),
            std::string::npos);
  EXPECT_NE(refusal("steps.fbx", corvane_test::stacks_sharing_a_layer_fbx(1100, 3900, 3900))
                .find("its animations link more than 4194304 times to what they animate"),
            std::string::npos);
}

// Within one model, a corner without a UV (an index of -1, or past a layer that covers part of the
// geometry) and the vertices of a geometry without a UV layer get (0, 0); the other corners keep
// theirs.
TEST_F(FbxMeshTest, CornersWithoutAUvGetZeroBesideThoseWithOne) {
  const std::vector<double> square{0, 0, 1, 0, 1, 1, 0, 1};
  const std::vector<std::int32_t> quad{0, 1, 2, ~3};
  const std::vector<double> uv{0.25, 0.75, 0.5, 0.5, 1, 1};
  auto one_model = [&](std::vector<Rec> geometries) {
    std::vector<Rec> links{connection(20, 0)};
    for (const Rec& g : geometries) links.push_back(connection(geometries.size() == 1 || &g == &geometries[0] ? 10 : 11, 20));
    geometries.push_back(fbx_model(20, "Model", "Mesh"));
    return bench_fbx::fbx_file(std::move(geometries), std::move(links));
  };
  using UV = std::array<float, 2>;
  struct Case {
    const char* name;
    std::string file;
    std::vector<UV> uvs;  // by vertex, in the order corners first use them
  };
  const Case cases[] = {
      {"an index of -1", one_model({geometry(10, square, quad, {uv_layer(uv, {0, -1, 2, 1})})}),
       {UV{0.25f, 0.25f}, UV{0, 0}, UV{1, 0}, UV{0.5f, 0.5f}}},
      {"an index past the values", one_model({geometry(10, square, quad, {uv_layer(uv, {0, 1, 7, 1})})}),
       {UV{0.25f, 0.25f}, UV{0.5f, 0.5f}, UV{0, 0}, UV{0.5f, 0.5f}}},
      {"a direct layer of two corners", one_model({geometry(10, square, quad, {uv_layer({0.25, 0.75, 0.5, 0.5}, {})})}),
       {UV{0.25f, 0.25f}, UV{0.5f, 0.5f}, UV{0, 0}, UV{0, 0}}},
      {"an index layer of three corners", one_model({geometry(10, square, quad, {uv_layer(uv, {2, 1, 0})})}),
       {UV{1, 0}, UV{0.5f, 0.5f}, UV{0.25f, 0.25f}, UV{0, 0}}},
      {"a geometry without UVs first", one_model({geometry(10, square, quad), geometry(11, square, quad, {uv_layer(uv, {0, 1, 2, 1})})}),
       {UV{0, 0}, UV{0, 0}, UV{0, 0}, UV{0, 0}, UV{0.25f, 0.25f}, UV{0.5f, 0.5f}, UV{1, 0}, UV{0.5f, 0.5f}}},
      {"a geometry without UVs last", one_model({geometry(10, square, quad, {uv_layer(uv, {0, 1, 2, 1})}), geometry(11, square, quad)}),
       {UV{0.25f, 0.25f}, UV{0.5f, 0.5f}, UV{1, 0}, UV{0.5f, 0.5f}, UV{0, 0}, UV{0, 0}, UV{0, 0}, UV{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const unreal::ReadFile r = read("uvs.fbx", c.file);
    ASSERT_EQ(r.meshes.size(), 1u);
    EXPECT_EQ(r.meshes[0].lod.uvs, c.uvs);
    EXPECT_EQ(r.meshes[0].lod.num_triangles(), c.uvs.size() / 2);
  }
}

// Polygons that cover nothing give no triangle; a mesh left with none is no mesh, and its import is
// refused as the GLB road refuses a file without one. A polygon too intricate to cut within the work
// its corners allow refuses the file with the reason.
TEST_F(FbxMeshTest, PolygonsThatCoverNothingOrCostTooMuchMakeNoMesh) {
  const std::vector<double> points{0, 0, 1, 0, 2, 0, 0, 1};
  // Two-corner polygons, a corner twice, corners in a line.
  const std::vector<std::int32_t> flat{0, ~1, 1, ~2, 0, 1, ~0, 0, 1, ~2};
  const std::string none = bench_fbx::fbx_file({geometry(10, points, flat), fbx_model(20, "Flat", "Mesh"), fbx_object("Material", 30, "Body", "")},
                                               {connection(20, 0), connection(10, 20), connection(30, 20)});
  EXPECT_TRUE(read("flat.fbx", none).meshes.empty());
  try {
    corvane_editor::_import_file(write("flat.fbx", none), "Flat");
    ADD_FAILURE() << "imported";
  } catch (const corvane::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("import produced no static mesh (", 0), 0u) << e.what();
  }
  // Beside a polygon that covers something, those make nothing either.
  std::vector<std::int32_t> some = flat;
  some.insert(some.end(), {0, 1, ~3});
  const unreal::ReadFile r = read("some.fbx", bench_fbx::fbx_file({geometry(10, points, some), fbx_model(20, "Some", "Mesh")}, {connection(20, 0), connection(10, 20)}));
  ASSERT_EQ(r.meshes.size(), 1u);
  EXPECT_EQ(r.meshes[0].lod.num_triangles(), 1u);
  EXPECT_EQ(r.meshes[0].lod.positions.size(), 3u);

  // A polygon of 100,000 corners zigzagging along two lines a rounding apart, its outline crossing
  // itself everywhere: no cut of it is honest, and the work of trying is cut short.
  EXPECT_NE(refusal("two_lines.fbx", corvane_test::two_lines_polygon_fbx(100000))
                .find("a polygon of 100000 corners crosses or touches itself too often to be cut into triangles"),
            std::string::npos);
}

// Large n-gons as Blender writes them: a gear of 10,000 corners (a traced outline filled as one
// face), a circle of 100,000 whose float positions make a third of its corners reflex by a
// rounding, started where its fan leaves it, and a comb of 5,000 teeth (each tooth's ear found only
// past the run of corners along its bar). Each is cut whole, every triangle facing as it faces, so
// that their areas add up to its own.
TEST_F(FbxMeshTest, LargeNgonsAreCutWholeFacingAsTheyFace) {
  std::vector<double> comb{0, 0, 10000, 0};
  for (int t = 5000; t-- > 0;) comb.insert(comb.end(), {2.0 * t + 2, 3, 2.0 * t + 1, 3, 2.0 * t + 1, 1, 2.0 * t, 1});
  for (const auto& [name, xy] : {std::pair{"gear.fbx", corvane_test::gear_xy(10000)}, {"circle.fbx", corvane_test::circle_xy(100000)},
                                 {"comb.fbx", comb}}) {
    SCOPED_TRACE(name);
    const unreal::ReadFile r = read(name, corvane_test::ngon_fbx(xy));
    ASSERT_EQ(r.meshes.size(), 1u);
    const unreal::MeshLod& lod = r.meshes[0].lod;
    ASSERT_EQ(lod.num_triangles(), xy.size() / 2 - 2);
    double area = 0;
    unreal::Vector facing;
    for (const auto& section : lod.sections)
      for (std::size_t k = 0; k < section.indices.size(); k += 3) {
        const unreal::Vector a = lod.positions[section.indices[k]], b = lod.positions[section.indices[k + 1]],
                             c = lod.positions[section.indices[k + 2]];
        area += (b - a).cross(c - a).length();
        facing = facing + (b - a).cross(c - a);
      }
    EXPECT_NEAR(area, facing.length(), 1e-9 * area);
  }
}

// A model's material slots are its material connections, repeats included and in the file's order,
// as its polygons number them (Blender 3.4 and 4.5 connect a material once per slot it fills, 5.0
// once); the file's materials are those its faces use, each once, in the order of the slots of the
// first model that uses them, whichever face comes first; faces naming no slot take the default.
// Models that share a material name it once; two geometries of one model share its slots.
TEST_F(FbxMeshTest, MaterialSlotsAreTheModelsConnectionsInTheirOrder) {
  const std::vector<std::string> names{"Red", "Blue", "Green", "Unused"};  // material ids 30, 31, ...
  struct Model {
    std::vector<int> slots;  // materials connected, by position in `names`
    std::vector<std::vector<std::int32_t>> geometries;  // each polygon's slot, one unit square apiece along X
  };
  struct Case {
    const char* name;
    std::vector<Model> models;
    std::vector<std::string> materials;                // the file's list
    std::vector<std::vector<std::string>> face_materials;  // by model, by polygon (geometries in turn)
  };
  const Case cases[] = {
      {"a material in two slots, numbered by connection", {{{0, 0, 1}, {{1, 2, 0, 1}}}}, {"Red", "Blue"}, {{"Red", "Blue", "Red", "Red"}}},
      {"one connection each", {{{0, 1}, {{0, 1, 0}}}}, {"Red", "Blue"}, {{"Red", "Blue", "Red"}}},
      {"first face in the last slot", {{{0, 2, 1}, {{2, 0, 1, 2}}}}, {"Red", "Green", "Blue"}, {{"Blue", "Red", "Green", "Blue"}}},
      {"an unused slot", {{{0, 3, 1}, {{2, 0, 2}}}}, {"Red", "Blue"}, {{"Blue", "Red", "Blue"}}},
      {"a slot the model lacks", {{{0, 1}, {{5, 1, 0}}}}, {"Red", "Blue", "DefaultMaterial"}, {{"DefaultMaterial", "Blue", "Red"}}},
      {"two geometries of one model", {{{0, 2, 1}, {{2, 1}, {0, 2}}}}, {"Red", "Green", "Blue"}, {{"Blue", "Green", "Red", "Blue"}}},
      {"a material two models share", {{{1, 0}, {{1, 0}}}, {{0, 2, 1}, {{2, 0, 1}}}}, {"Blue", "Red", "Green"},
       {{"Red", "Blue"}, {"Blue", "Red", "Green"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rec> objects;
    std::vector<Rec> links;
    for (std::size_t k = 0; k < names.size(); ++k) objects.push_back(fbx_object("Material", 30 + std::int64_t(k), names[k], ""));
    std::int64_t geometry_id = 100;
    for (std::size_t m = 0; m < c.models.size(); ++m) {
      const std::int64_t model = 20 + std::int64_t(m);
      objects.push_back(fbx_model(model, "Model" + std::to_string(m), "Mesh"));
      links.push_back(connection(model, 0));
      for (int slot : c.models[m].slots) links.push_back(connection(30 + slot, model));
      double x = 0;
      for (const std::vector<std::int32_t>& polygons : c.models[m].geometries) {
        std::vector<double> points;
        std::vector<std::int32_t> corners;
        for (std::size_t p = 0; p < polygons.size(); ++p, ++x) {
          const auto v = static_cast<std::int32_t>(4 * p);
          points.insert(points.end(), {x, 0, x + 1, 0, x + 1, 1, x, 1});
          corners.insert(corners.end(), {v, v + 1, v + 2, ~(v + 3)});
        }
        Rec material_layer{"LayerElementMaterial", bench_fbx::prop_i(0), 1,
                           {text_rec("MappingInformationType", "ByPolygon"), text_rec("ReferenceInformationType", "IndexToDirect"),
                            array_rec("Materials", 'i', polygons)}};
        objects.push_back(geometry(geometry_id, points, corners, {material_layer}));
        links.push_back(connection(geometry_id++, model));
      }
    }
    const unreal::ReadFile r = read("slots.fbx", bench_fbx::fbx_file(std::move(objects), std::move(links)));
    EXPECT_EQ(r.materials, c.materials);
    ASSERT_EQ(r.meshes.size(), c.models.size());
    for (std::size_t m = 0; m < c.models.size(); ++m) {
      std::vector<std::string> faces(c.face_materials[m].size(), "none");
      int last = -1;
      for (const auto& sec : r.meshes[m].lod.sections) {
        EXPECT_GE(sec.material_index, last) << "sections in the order of the file's materials";
        last = sec.material_index;
        for (std::size_t k = 0; k < sec.indices.size(); k += 3) {
          const double mid = (r.meshes[m].lod.positions[sec.indices[k]].x + r.meshes[m].lod.positions[sec.indices[k + 1]].x +
                              r.meshes[m].lod.positions[sec.indices[k + 2]].x) / 3;
          faces.at(static_cast<std::size_t>(mid)) = r.materials.at(static_cast<std::size_t>(sec.material_index));
        }
      }
      EXPECT_EQ(faces, c.face_materials[m]) << "model " << m;
    }
  }
}

// A layer of `element` mapped by `mapping`: its values in `values`, through `index` (named `index_name`)
// when one is given.
Rec layer(const char* element, const char* mapping, const char* values_name, const std::vector<double>& values, const char* index_name = "",
          const std::vector<std::int32_t>& index = {}) {
  Rec r{element, bench_fbx::prop_i(0), 1,
        {text_rec("MappingInformationType", mapping), text_rec("ReferenceInformationType", index.empty() ? "Direct" : "IndexToDirect"),
         array_rec(values_name, 'd', values)}};
  if (!index.empty()) r.kids.push_back(array_rec(index_name, 'i', index));
  return r;
}

// A geometry of triangles only whose material layer maps all of it to one slot (AllSame) is built
// apart from the polygon filling and the material groups; it makes the mesh that a layer naming
// that slot for each triangle (ByPolygon) makes through them: the same vertices in the same order,
// the same triangles, the same surface. Triangles whose corners lie in a line or repeat give no
// triangle either way; a UV seam and a normal that differs split a vertex, corners without a UV get
// (0, 0), and direct layers join on their values.
TEST_F(FbxMeshTest, TrianglesOfOneMaterialMakeTheMeshTheGeneralFillingMakes) {
  // A 3 x 2 grid of points; four triangles, one in a line, one with a corner twice, one on a seam.
  const std::vector<double> grid{0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 2, 1};
  const std::vector<std::int32_t> triangles{0, 1, ~4, 0, 4, ~3, 0, 1, ~2, 3, 3, ~4, 1, 2, ~5, 1, 5, ~4};
  std::vector<std::int32_t> unclosed = triangles;
  unclosed.back() = 4;
  const std::vector<double> normals{0, 0, 1, 0, 0.6, 0.8};
  std::vector<double> corner_normals;
  for (std::size_t c = 0; c < triangles.size(); ++c) corner_normals.insert(corner_normals.end(), {0, c % 4 == 1 ? 0.6 : 0, c % 4 == 1 ? 0.8 : 1});
  const std::vector<double> uv{0, 0, 0.5, 0, 1, 0, 0, 1, 0.5, 1, 1, 1, 0.25, 0.25};
  const std::vector<std::int32_t> uv_index{0, 1, 4, 0, 4, 3, 0, 1, 2, 3, 3, 4, 6, 2, 5, 1, 5, 4};
  std::vector<double> corner_uvs;
  for (std::int32_t i : uv_index) corner_uvs.insert(corner_uvs.end(), {uv[2 * i], uv[2 * i + 1]});
  struct Case {
    const char* name;
    std::vector<std::int32_t> corners;
    std::vector<Rec> layers;
    std::size_t triangles, vertices;
  };
  const Case cases[] = {
      {"no layers", triangles, {}, 4, 6},
      {"indexed normals by vertex, indexed UVs by corner",
       triangles,
       {layer("LayerElementNormal", "ByVertice", "Normals", normals, "NormalsIndex", {0, 1, 0, 0, 1, 0}),
        layer("LayerElementUV", "ByPolygonVertex", "UV", uv, "UVIndex", uv_index)},
       4, 7},
      {"direct normals and UVs by corner", triangles,
       {layer("LayerElementNormal", "ByPolygonVertex", "Normals", corner_normals),
        layer("LayerElementUV", "ByPolygonVertex", "UV", corner_uvs)},
       4, 9},
      {"normals by polygon, UVs missing for some corners", triangles,
       {layer("LayerElementNormal", "ByPolygon", "Normals", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0.6, 0.8, 0, 0, 1}),
        layer("LayerElementUV", "ByPolygonVertex", "UV", uv, "UVIndex", {0, 1, 4, -1, 4, 3, 0, 1, 2, 3, 3, 4, 6, 2})},
       4, 11},
      {"the last triangle left unclosed", unclosed, {layer("LayerElementUV", "ByPolygonVertex", "UV", uv, "UVIndex", uv_index)}, 4, 7},
  };
  auto file = [&grid](const Case& c, const char* mapping, const std::vector<std::int32_t>& slots) {
    std::vector<Rec> layers = c.layers;
    layers.push_back(Rec{"LayerElementMaterial", bench_fbx::prop_i(0), 1,
                         {text_rec("MappingInformationType", mapping), text_rec("ReferenceInformationType", "IndexToDirect"),
                          array_rec("Materials", 'i', slots)}});
    return bench_fbx::fbx_file({geometry(10, grid, c.corners, std::move(layers)), fbx_model(20, "Grid", "Mesh"),
                                fbx_object("Material", 30, "Paint", "")},
                               {connection(20, 0), connection(10, 20), connection(30, 20)});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const unreal::ReadFile one = read("one.fbx", file(c, "AllSame", {0}));
    const unreal::ReadFile each = read("each.fbx", file(c, "ByPolygon", std::vector<std::int32_t>(c.corners.size() / 3, 0)));
    ASSERT_EQ(one.meshes.size(), 1u);
    ASSERT_EQ(each.meshes.size(), 1u);
    EXPECT_EQ(one.materials, std::vector<std::string>{"Paint"});
    EXPECT_EQ(one.materials, each.materials);
    const unreal::MeshLod &a = one.meshes[0].lod, &b = each.meshes[0].lod;
    EXPECT_EQ(a.num_triangles(), c.triangles);
    EXPECT_EQ(a.positions.size(), c.vertices);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.uvs, b.uvs);
    ASSERT_EQ(a.sections.size(), 1u);
    ASSERT_EQ(b.sections.size(), 1u);
    EXPECT_EQ(a.sections[0].material_index, b.sections[0].material_index);
    EXPECT_EQ(a.sections[0].indices, b.sections[0].indices);
  }
  // Only triangles that cover nothing: no mesh either way.
  const Case none{"none", {0, 1, ~2, 3, 3, ~4}, {}, 0, 0};
  EXPECT_TRUE(read("one.fbx", file(none, "AllSame", {0})).meshes.empty());
  EXPECT_TRUE(read("each.fbx", file(none, "ByPolygon", {0, 0})).meshes.empty());
  // A corner naming a vertex the geometry lacks refuses the file, among triangles or not.
  for (const auto& corners : {std::vector<std::int32_t>{0, 1, ~4, 0, 9, ~3}, std::vector<std::int32_t>{0, 1, 4, ~3, 1, ~9}}) {
    const Case far{"far", corners, {}, 0, 0};
    EXPECT_NE(refusal("far.fbx", file(far, "AllSame", {0})).find("a polygon of geometry G10 names vertex 9 of 6"), std::string::npos);
  }
}

}  // namespace
}  // namespace link_test
