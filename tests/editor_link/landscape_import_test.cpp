// Sculpt and paint from Blender end to end: a scripted Blender sends heights and weight images over
// a real loopback link; the landscape, the undo history and the answers are checked.
#include <algorithm>
#include <filesystem>

#include "headless/png_write.hpp"
#include "headless/rendering.hpp"
#include "landscape_fixture.hpp"

namespace link_test {
namespace {

namespace fs = std::filesystem;

class TerrainImportTest : public LandTest {
 protected:
  void SetUp() override {
    LandTest::SetUp();
    land = land_of(7, 2, 2);  // ext [0, 0, 14, 14]: 15 x 15 vertices
    id = land->get_path_name();
    connect();
    fs::create_directories(cache_root() / "blender");
  }
  // Writes an RGBA image of w x h pixels, `at(x, y)` giving each pixel, into the exchange folder.
  template <class F>
  std::string image(const std::string& name, int w, int h, F at) {
    std::vector<std::uint8_t> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        auto p = at(x, y);
        px.insert(px.end(), p.begin(), p.end());
      }
    const std::string path = (cache_root() / "blender" / name).string();
    unreal::write_png(path, std::uint32_t(w), std::uint32_t(h), 4, 8, px.data());
    return path;
  }
  // A heights image: R * 256 + G is the height.
  std::string heights(const std::string& name, int w, int h, std::uint16_t (*of)(int, int)) {
    return image(name, w, h, [&](int x, int y) {
      const std::uint16_t v = of(x, y);
      return std::array<std::uint8_t, 4>{std::uint8_t(v >> 8), std::uint8_t(v & 0xFF), 0, 255};
    });
  }
  std::string weights(const std::string& name, int w, int h, std::uint8_t (*of)(int, int)) {
    return image(name, w, h, [&](int x, int y) { return std::array<std::uint8_t, 4>{of(x, y), 0, 0, 255}; });
  }
  // Sends one message and runs frames until the link is quiet; everything that came back.
  std::vector<Json> exchange(const Json& m, int frames = 3) {
    client->send(m);
    std::vector<Json> out;
    for (int i = 0; i < frames; ++i) {
      frame();
      for (auto& r : client->drain()) out.push_back(r);
    }
    return out;
  }
  static std::vector<Json> of_type(const std::vector<Json>& msgs, const std::string& t) {
    std::vector<Json> out;
    for (const auto& m : msgs)
      if (m["t"] == t) out.push_back(m);
    return out;
  }
  Json ext() const { return Json::array({0, 0, 14, 14}); }
  unreal::Ref<unreal::Landscape> land;
  std::string id;
};

std::uint16_t sculpted(int x, int y) { return std::uint16_t(30000 + x * 300 + y * 7); }

TEST_F(TerrainImportTest, HeightsRoundTripExactlyAndAreEchoed) {
  const std::string file = heights("h.png", 15, 15, sculpted);
  auto got = exchange(Json{{"t", "terrain_heights"}, {"id", id}, {"ext", ext()}, {"file", file}, {"rect", {2, 2, 5, 5}}});
  auto done = of_type(got, "terrain_done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (Json{{"t", "terrain_done"}, {"id", id}, {"ok", true}}));
  for (int y = 0; y <= 14; ++y)
    for (int x = 0; x <= 14; ++x) ASSERT_EQ(land->get_height(x, y), sculpted(x, y)) << x << "," << y;
  // The echo carries the new heights back, marked as the echo of Blender's own edit.
  auto echo = of_type(got, "terrain_file");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0]["echo"], true);
  EXPECT_EQ(heights_of(echo[0]["heights"]), heights_of(file));
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);
  const auto log = infos();
  EXPECT_NE(std::find(log.begin(), log.end(), "[Tremsel] terrain Hills: heights from Blender"), log.end());
  // The import is no undo step of the link.
  EXPECT_EQ(ed.transactions.undo_count(), 0u);
}

TEST_F(TerrainImportTest, HeightRefusalsChangeNothing) {
  auto proxy = unreal::spawn_landscape_proxy(*world, land);
  const std::string good = heights("good.png", 15, 15, sculpted);
  const std::string big = heights("big.png", 16, 16, sculpted);
  const fs::path outside = tmp / "outside.png";
  fs::copy_file(good, outside);
  const std::string unreadable = "height image unreadable or the wrong size";
  struct Case {
    const char* what;
    Json m;
    std::string msg;
  } cases[] = {
      {"proxy", {{"id", proxy->get_path_name()}, {"ext", ext()}, {"file", good}}, "landscape not found"},
      {"gone", {{"id", "/Game/Maps/Yard.Yard:PersistentLevel.Nothing"}, {"ext", ext()}, {"file", good}}, "landscape not found"},
      {"wrong size", {{"id", id}, {"ext", ext()}, {"file", big}}, unreadable},
      {"missing file", {{"id", id}, {"ext", ext()}, {"file", (cache_root() / "blender" / "none.png").string()}}, unreadable},
      {"outside the exchange folder", {{"id", id}, {"ext", ext()}, {"file", outside.string()}}, unreadable},
      {"no file", {{"id", id}, {"ext", ext()}}, "Unreal: 'file'"},
      {"rect not finite", {{"id", id}, {"ext", ext()}, {"file", good}, {"rect", {0, 0, 1, "x"}}},
       "Unreal: \"rect\" must be four finite numbers"},
  };
  for (auto& c : cases) {
    c.m["t"] = "terrain_heights";
    auto got = exchange(c.m);
    auto done = of_type(got, "terrain_done");
    ASSERT_EQ(done.size(), 1u) << c.what;
    EXPECT_EQ(done[0]["ok"], false) << c.what;
    EXPECT_EQ(done[0]["msg"], c.msg) << c.what;
    // Errors also reach the dispatcher's "error"; refusals do not.
    EXPECT_EQ(of_type(got, "error").size(), c.msg.starts_with("Unreal: ") ? 1u : 0u) << c.what;
    EXPECT_TRUE(of_type(got, "terrain_file").empty()) << c.what;
    EXPECT_EQ(land->get_height(3, 3), unreal::LANDSCAPE_ZERO_HEIGHT) << c.what;
  }
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);

  // Base layer locked: refused; a later locked layer does not matter.
  land->get_edit_layers_bp()[0]->set_editor_property("locked", true);
  auto got = exchange(Json{{"t", "terrain_heights"}, {"id", id}, {"ext", ext()}, {"file", good}});
  EXPECT_EQ(of_type(got, "terrain_done")[0]["msg"], "the landscape's base edit layer is locked");
  land->get_edit_layers_bp()[0]->set_editor_property("locked", false);

  // Another extent: the answer, then the current landscape through the send queue.
  got = exchange(Json{{"t", "terrain_heights"}, {"id", id}, {"ext", {0, 0, 7, 14}}, {"file", good}});
  EXPECT_EQ(of_type(got, "terrain_done")[0]["msg"],
            "the loaded part of the landscape changed in Unreal - Blender got the new one");
  auto sent = of_type(got, "terrain_file");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["ext"], ext());
  EXPECT_EQ(sent[0]["echo"], false);
  EXPECT_EQ(land->get_height(3, 3), unreal::LANDSCAPE_ZERO_HEIGHT);
}

TEST_F(TerrainImportTest, EchoFailureAfterAnImportIsNotAnsweredTwice) {
  const std::string file = heights("h.png", 15, 15, sculpted);
  ed.faults.set("RenderingLibrary.export_render_target");
  auto got = exchange(Json{{"t", "terrain_heights"}, {"id", id}, {"ext", ext()}, {"file", file}});
  auto done = of_type(got, "terrain_done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["ok"], true);
  ASSERT_EQ(of_type(got, "error").size(), 1u);
  EXPECT_EQ(land->get_height(1, 1), sculpted(1, 1));
}

std::uint8_t ramp(int x, int) { return std::uint8_t(x * 17); }
std::uint8_t full(int, int) { return 255; }

TEST_F(TerrainImportTest, PaintLayersInOneUndoStepWithRefusalsNamed) {
  paint_layer(land, "Rock");
  paint_layer(land, "Grass");
  const int updates = land->full_layer_updates;
  auto got = exchange(Json{{"t", "terrain_weights"},
                           {"id", id},
                           {"ext", ext()},
                           {"look", "BAKE"},
                           {"layers",
                            {{"Rock", weights("rock.png", 15, 15, ramp)},
                             {"Snow", weights("snow.png", 15, 15, full)},
                             {"Grass", weights("grass.png", 15, 15, full)},
                             {"Dirt", weights("dirt.png", 8, 8, full)}}}});
  auto done = of_type(got, "terrain_done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (Json{{"t", "terrain_done"}, {"id", id}, {"ok", false}, {"kind", "paint"},
                           {"msg", "Unreal could not take these paint layers: Dirt, Snow"}}));
  for (int x = 0; x <= 14; ++x) {
    EXPECT_EQ(land->get_weight("Rock", x, 4), ramp(x, 4));
    EXPECT_EQ(land->get_weight("Grass", x, 9), 255);
  }
  EXPECT_EQ(land->full_layer_updates, updates + 1);
  const auto log = infos();
  EXPECT_NE(std::find(log.begin(), log.end(), "[Tremsel] terrain Hills: paint layers from Blender (Grass, Rock)"),
            log.end());
  // The paint goes back to a version-7 Blender as "terrain_paint" with the colour capture asked for.
  auto back = of_type(got, "terrain_paint");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0].contains("color"));
  // One undo step takes both layers back.
  EXPECT_EQ(ed.transactions.undo_descriptions(), std::vector<std::string>{"Ostrel: paint Hills"});
  ed.transactions.undo();
  EXPECT_EQ(land->get_weight("Rock", 14, 4), 0);
  EXPECT_EQ(land->get_weight("Grass", 3, 9), 0);
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);

  // An older Blender gets the whole landscape back, with the paint marked as the echo.
  state().client_ver = 6;
  got = exchange(Json{{"t", "terrain_weights"}, {"id", id}, {"ext", ext()}});
  EXPECT_EQ(of_type(got, "terrain_done")[0]["ok"], true);
  auto file = of_type(got, "terrain_file");
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0]["paint_echo"], true);
}

// Paint goes through the same first checks and error answer as heights, each answered once and
// marked as paint, before any undo step opens.
TEST_F(TerrainImportTest, PaintRefusalsAndErrorsAreAnsweredOnceAsPaint) {
  paint_layer(land, "Rock");
  const std::string rock = weights("rock.png", 15, 15, full);
  struct Case {
    const char* what;
    Json m;
    bool locked;
    std::string msg;
  } cases[] = {
      {"gone", {{"id", "/Game/Maps/Yard.Yard:PersistentLevel.Nothing"}, {"ext", ext()}}, false, "landscape not found"},
      {"no id", {{"ext", ext()}}, false, "landscape not found"},
      {"other extent", {{"id", id}, {"ext", {0, 0, 7, 14}}}, false,
       "the loaded part of the landscape changed in Unreal - Blender got the new one"},
      {"no extent", {{"id", id}}, false, "the loaded part of the landscape changed in Unreal - Blender got the new one"},
      {"base layer locked", {{"id", id}, {"ext", ext()}}, true, "the landscape's base edit layer is locked"},
      {"layers not a map", {{"id", id}, {"ext", ext()}, {"layers", "rock.png"}}, false,
       "Unreal: \"layers\" must map layer names to files"},
  };
  for (auto& c : cases) {
    c.m["t"] = "terrain_weights";
    if (!c.m.contains("layers")) c.m["layers"] = {{"Rock", rock}};
    land->get_edit_layers_bp()[0]->set_editor_property("locked", c.locked);
    auto got = exchange(c.m);
    auto done = of_type(got, "terrain_done");
    ASSERT_EQ(done.size(), 1u) << c.what;
    EXPECT_EQ(done[0], (Json{{"t", "terrain_done"}, {"id", c.m.value("id", Json())}, {"ok", false}, {"kind", "paint"},
                             {"msg", c.msg}}))
        << c.what;
    EXPECT_EQ(of_type(got, "error").size(), c.msg.starts_with("Unreal: ") ? 1u : 0u) << c.what;
    EXPECT_TRUE(of_type(got, "terrain_paint").empty()) << c.what;
    EXPECT_EQ(land->get_weight("Rock", 3, 3), 0) << c.what;
  }
  EXPECT_EQ(ed.transactions.undo_count(), 0u);
}

}  // namespace
}  // namespace link_test
