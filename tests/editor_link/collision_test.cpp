// Collision of the link's meshes: content paths, the stored record, fitting by shape, and "coll"
// from a Blender over loopback.
#include <fstream>

#include "assets_fixture.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/collision.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/scene/content_path.hpp"
#include "headless/mesh_editor.hpp"

namespace link_test {
namespace {

using unreal::CollisionTraceFlag;
using unreal::EditorAssetLibrary;

// Only paths that lie strictly below /Game/Tremsel/ and have plain segments are owned: "..", ".",
// empty segments, backslashes, a trailing slash, the root itself and a mere name prefix are all
// rejected.
TEST(ContentPath, OnlyPlainPathsBelowTheRootAreLinkOwned) {
  const std::pair<const char*, bool> cases[] = {
      {"/Game/Tremsel/Cube/Cube.Cube", true},
      {"/Game/Tremsel/Cube/Parts/Lid.Lid", true},
      {"/Game/Tremsel/../Props/X.X", false},
      {"/Game/Tremsel/./Cube/Cube.Cube", false},
      {"/Game/Tremsel//Cube.Cube", false},
      {"/Game/Tremsel/Cube\\Cube.Cube", false},
      {"/Game/Tremsel/Cube/", false},
      {"/Game/Tremsel", false},
      {"/Game/TremselOther/X.X", false},
      {"/Game/Props/X.X", false},
      {"", false},
  };
  for (const auto& [path, owned] : cases) EXPECT_EQ(_link_owned(path), owned) << path;
}

// Counts each kind of simple collision in a mesh's body setup (sphyl elements are capsules); the
// defaulted == compares all four counts.
struct Built {
  std::size_t boxes, spheres, capsules, hulls;
  bool operator==(const Built&) const = default;
};
Built built(const unreal::Ref<unreal::StaticMesh>& sm) {
  const auto& g = sm->body_setup->agg_geom;
  return {g.box_elems.size(), g.sphere_elems.size(), g.sphyl_elems.size(), g.convex_elems.size()};
}

TEST_F(AssetsTest, EachShapeReplacesTheOldCollisionAndIsStoredNormalised) {
  auto sm = box_mesh("/Game/Tremsel/Crate/Crate");
  auto sub = unreal::get_editor_subsystem<unreal::StaticMeshEditorSubsystem>();
  struct Case {
    Json given;
    const char* shape;
    bool sac;
    CollisionTraceFlag flag;
    Built result;
  };
  // The cases show that shape names are matched without regard to case, that unknown names fall
  // back to AUTO, that a null shape means NONE and that extra keys such as "x" are dropped. A
  // "sac" of 1 or true counts as true and "" as false. With sac, simple shapes use
  // simple-as-complex tracing, while MESH uses complex-as-simple.
  const Case cases[] = {
      {Json::object(), "AUTO", false, CollisionTraceFlag::CTF_USE_DEFAULT, {0, 0, 0, COLL_PIECES}},
      {{{"shape", "box"}, {"x", 1}}, "BOX", false, CollisionTraceFlag::CTF_USE_DEFAULT, {1, 0, 0, 0}},
      {{{"shape", "Sphere"}, {"sac", 1}}, "SPHERE", true, CollisionTraceFlag::CTF_USE_SIMPLE_AS_COMPLEX, {0, 1, 0, 0}},
      {{{"shape", "CAPSULE"}, {"sac", ""}}, "CAPSULE", false, CollisionTraceFlag::CTF_USE_DEFAULT, {0, 0, 1, 0}},
      {{{"shape", "HULL"}}, "HULL", false, CollisionTraceFlag::CTF_USE_DEFAULT, {0, 0, 0, 1}},
      {{{"shape", "MESH"}, {"sac", true}}, "MESH", true, CollisionTraceFlag::CTF_USE_COMPLEX_AS_SIMPLE, {0, 0, 0, 0}},
      {{{"shape", nullptr}, {"sac", true}}, "NONE", true, CollisionTraceFlag::CTF_USE_SIMPLE_AS_COMPLEX, {0, 0, 0, 0}},
      {{{"shape", "wedge"}}, "AUTO", false, CollisionTraceFlag::CTF_USE_DEFAULT, {0, 0, 0, COLL_PIECES}},
  };
  for (const auto& c : cases) {
    // A sphere is added before each case, so the counts prove that the old collision is replaced
    // rather than added to.
    sub.add_simple_collisions(sm, unreal::ScriptCollisionShapeType::SPHERE);  // what was there before
    Json rec = _apply_collision(sm, c.given);
    EXPECT_EQ(corvane::encode(rec), corvane::encode(Json{{"shape", c.shape}, {"sac", c.sac}})) << c.given;
    // The stored tag is JSON text with sorted keys and ", " / ": " separators, whereas the
    // returned record encodes with shape first.
    EXPECT_EQ(sm->metadata.at(COLL_TAG),
              std::string("{\"sac\": ") + (c.sac ? "true" : "false") + ", \"shape\": \"" + c.shape + "\"}");
    EXPECT_EQ(sm->body_setup->collision_trace_flag, c.flag) << c.given;
    EXPECT_EQ(built(sm), c.result) << c.given;
    EXPECT_TRUE(corvane::deep_equal(_coll_of(sm), rec)) << _coll_of(sm);
  }
  // Hulls keep to their vertex limits and lie within the mesh.
  _apply_collision(sm, {{"shape", "AUTO"}});
  // The box has a half size of 50, so every hull vertex lying within ±50 on x means the pieces
  // stay inside the mesh.
  for (const auto& h : sm->body_setup->agg_geom.convex_elems) {
    EXPECT_LE(h.vertices.size(), std::size_t(COLL_PIECE_VERTS));
    for (const auto& v : h.vertices) EXPECT_LE(std::abs(v.x), 50.0);
  }
  // Fitting only marks the mesh dirty; it does not save it.
  EXPECT_TRUE(sm->dirty);
}

TEST_F(AssetsTest, AFitThatFindsNothingLeavesOneBoxAndBigMeshesGetOneHull) {
  auto flat = ed.create_asset<unreal::StaticMesh>("/Game/Tremsel/Floor/Floor");
  flat->set_lod0(unreal::grid_lod(4, 4, 200));  // no volume: the decomposition yields nothing
  // A flat grid has no volume, so both AUTO and HULL fall back to a single box.
  for (const char* shape : {"AUTO", "HULL"}) {
    _apply_collision(flat, {{"shape", shape}});
    EXPECT_EQ(built(flat), (Built{1, 0, 0, 0})) << shape;
  }
  _apply_collision(flat, {{"shape", "SPHERE"}});
  EXPECT_EQ(_simple_shapes(flat), 1);

  auto at_limit = ed.create_asset<unreal::StaticMesh>("/Game/Tremsel/Hill/Hill");
  // 1000 × 100 cells at two triangles each gives 200000 triangles, exactly the limit; at this size
  // the mesh still gets fitted pieces and no triangle notice.
  at_limit->set_lod0(unreal::grid_lod(1000, 100, 1000, 50));
  ASSERT_EQ(at_limit->get_num_triangles(0), COLL_MAX_TRIS);
  _apply_collision(at_limit, {{"shape", "AUTO"}});
  EXPECT_EQ(built(at_limit), (Built{0, 0, 0, COLL_PIECES}));
  EXPECT_TRUE(infos().empty() || infos().back().find("triangles") == std::string::npos);

  auto over = ed.create_asset<unreal::StaticMesh>("/Game/Tremsel/Ridge/Ridge");
  // 100001 × 1 cells gives 200002 triangles, one cell over the limit, so a single hull of at most
  // 32 vertices is built, a notice is logged, and the record still says AUTO.
  over->set_lod0(unreal::grid_lod(100001, 1, 1000, 50));
  Json rec = _apply_collision(over, Json::object());
  EXPECT_EQ(infos().back(),
            "[Tremsel] Ridge: 200002 triangles - one convex hull instead of fitted pieces (pick Mesh for an exact "
            "collision)");
  EXPECT_EQ(built(over), (Built{0, 0, 0, 1}));
  EXPECT_LE(over->body_setup->agg_geom.convex_elems[0].vertices.size(), 32u);
  EXPECT_EQ(rec["shape"], "AUTO");
  EXPECT_EQ(_coll_of(over)["shape"], "AUTO");
}

TEST_F(AssetsTest, BadRecordsAndMissingBodySetups) {
  auto sm = box_mesh("/Game/Tremsel/Crate/Crate");
  _apply_collision(sm, {{"shape", "BOX"}});
  // Records that are not objects throw, and the tag keeps the last record that was applied.
  for (const Json& bad : {Json("BOX"), Json(3), Json::array({1})})
    EXPECT_THROW(_apply_collision(sm, bad), corvane::Error) << bad;
  EXPECT_EQ(_coll_of(sm)["shape"], "BOX");  // the tag still holds the last applied record

  // Without a body setup the mesh counts no simple shapes, and applying a record creates one.
  sm->body_setup.reset();
  EXPECT_EQ(_simple_shapes(sm), 0);
  Json rec = _apply_collision(sm, {{"shape", "SPHERE"}});  // the editor makes a body setup as it fits
  EXPECT_EQ(rec["shape"], "SPHERE");
  EXPECT_EQ(_simple_shapes(sm), 1);
}

TEST_F(AssetsTest, CollFromBlenderRefitsSavesAndAnswersWithTheCachedKey) {
  Client& c = link();
  auto sm = box_mesh("/Game/Tremsel/Crate/Crate");
  const std::string path = sm->get_path_name();
  ASSERT_TRUE(EditorAssetLibrary::save_loaded_asset(sm, false));
  const Json before = _asset_entry(path);
  EXPECT_FALSE(before.contains("coll"));

  // The answer keeps the asset's cached key, carries the stamp of the package file after the save,
  // and normalises the shape to uppercase; the saved package text holds the tag with sorted keys.
  c.send(Json{{"t", "coll"}, {"asset", path}, {"coll", {{"shape", "sphere"}, {"sac", true}}}});
  auto got = await("assets");
  ASSERT_TRUE(got);
  ASSERT_EQ((*got)["items"].size(), 1u);
  const Json& rec = (*got)["items"][0];
  EXPECT_EQ(rec["key"], before["key"]);
  EXPECT_EQ(rec["stamp"], _file_stamp(path));
  EXPECT_EQ(corvane::encode(rec["coll"]), "{\"shape\":\"SPHERE\",\"sac\":true}");
  EXPECT_EQ(built(sm), (Built{0, 1, 0, 0}));
  EXPECT_FALSE(sm->dirty);  // saved
  std::ifstream pkg(unreal::package_file_of(path));
  std::string text((std::istreambuf_iterator<char>(pkg)), {});
  EXPECT_NE(text.find("TremselCollision={\"sac\": true, \"shape\": \"SPHERE\"}"), std::string::npos);

  // No record given: the default; the busy notice goes before the answer and is cleared after.
  c.drain();
  c.send(Json{{"t", "coll"}, {"asset", path}});
  frame();
  auto msgs = c.drain();
  // The messages arrive in order: a busy notice, then the assets answer with the default AUTO
  // record, then the busy notice cleared with null.
  ASSERT_GE(msgs.size(), 3u);
  EXPECT_EQ(msgs[0], (Json{{"t", "busy"}, {"what", "fitting collision"}}));
  EXPECT_EQ(msgs[1]["items"][0]["coll"], (Json{{"shape", "AUTO"}, {"sac", false}}));
  EXPECT_EQ(msgs[2], (Json{{"t", "busy"}, {"what", nullptr}}));
}

TEST_F(AssetsTest, CollOutsideTheLinksFolderChangesNothingAndBadRecordsAreAnsweredWithAnError) {
  Client& c = link();
  auto engine = box_mesh("/Engine/BasicShapes/Cube");
  auto props = box_mesh("/Game/Props/Crate");
  auto escaped = box_mesh("/Game/Props/Escape");
  // Engine and /Game/Props paths, an escape through "..", a missing owned asset and an empty path
  // are all dropped silently: only busy notices come back, and none of the meshes gets collision
  // or a tag.
  for (const char* p : {"/Engine/BasicShapes/Cube.Cube", "/Game/Props/Crate.Crate", "/Game/Tremsel/../Props/Escape.Escape",
                        "/Game/Tremsel/Gone/Gone.Gone", ""})
    c.send(Json{{"t", "coll"}, {"asset", p}, {"coll", {{"shape", "BOX"}}}});
  frame();
  for (const auto& m : c.drain()) EXPECT_EQ(m["t"], "busy") << m;
  for (const auto& sm : {engine, props, escaped}) {
    EXPECT_EQ(_simple_shapes(sm), 0);
    EXPECT_FALSE(sm->metadata.count(COLL_TAG));
  }

  auto own = box_mesh("/Game/Tremsel/Crate/Crate");
  // A string record reaches the handler and fails there; the error message is passed to Blender,
  // and no tag is written.
  c.send(Json{{"t", "coll"}, {"asset", own->get_path_name()}, {"coll", "BOX"}});
  auto err = await("error");
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)["msg"], "coll: 'str' object has no attribute 'get'");
  EXPECT_FALSE(own->metadata.count(COLL_TAG));
}

}  // namespace
}  // namespace link_test
