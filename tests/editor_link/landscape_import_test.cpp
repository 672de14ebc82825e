// Sculpt and paint from Blender end to end: a scripted Blender sends heights and weight images over
// a real loopback link; the landscape, the undo history and the answers are checked.
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "headless/png_write.hpp"
#include "headless/rendering.hpp"
#include "landscape_fixture.hpp"
#include "png_damage.hpp"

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

// A PNG of any form, written with libspng as another program would write it: `samples` holds the
// rows as the file carries them (16-bit samples big-endian); `palette` only for colour type 3.
void spng_write(const std::string& path, std::uint32_t w, std::uint32_t h, int depth, int color_type,
                const std::vector<std::uint8_t>& samples, const std::vector<std::array<std::uint8_t, 3>>& palette = {}) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{w, h, std::uint8_t(depth), std::uint8_t(color_type), 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  if (!palette.empty()) {
    spng_plte plte{};
    plte.n_entries = std::uint32_t(palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i)
      plte.entries[i] = {palette[i][0], palette[i][1], palette[i][2], 255};
    spng_set_plte(ctx, &plte);
  }
  int rc = spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t n = 0;
  void* buf = rc ? nullptr : spng_get_png_buffer(ctx, &n, &rc);
  spng_ctx_free(ctx);
  ASSERT_TRUE(buf) << spng_strerror(rc);
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(buf), std::streamsize(n));
  std::free(buf);
}

// One value per pixel in one of the PNG forms Blender could write; `v` is the 16-bit value meant.
std::vector<std::uint8_t> samples_of(int w, int h, int depth, int channels, std::uint16_t (*v)(int, int)) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint16_t s = v(x, y);
      for (int c = 0; c < channels; ++c) {
        // RGB(A) carries the height as R * 256 + G, as the link exports it; grey carries it whole.
        const std::uint16_t sample = channels >= 3 ? (c == 0 ? s >> 8 : c == 1 ? s & 0xFF : c == 3 ? 255 : 0)
                                     : depth == 16 ? s
                                                   : s >> 8;
        if (depth == 16) out.push_back(std::uint8_t(sample >> 8));
        out.push_back(std::uint8_t(sample));
      }
    }
  return out;
}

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

// The copy a heights image is read from is read where it was made: "import" swapped for a link to
// a folder outside holding another picture or a pipe leaves Blender's heights imported; the copy
// replaced by a link or a pipe refuses the request, with the reason logged; nothing waits.
TEST_F(TerrainImportTest, HeightsAreReadFromTheCopyWhateverIsSwappedIn) {
  const std::string file = heights("h.png", 15, 15, sculpted);
  const std::string planted = bytes_of(heights("planted.png", 15, 15, [](int, int) { return std::uint16_t(1000); }));
  for (const CopySwap& swap : COPY_SWAPS) {
    SCOPED_TRACE(swap.what);
    land->set_heights(0, 0, 15, 15, std::vector<std::uint16_t>(15 * 15, unreal::LANDSCAPE_ZERO_HEIGHT));
    const auto met = swap_after_copy(tmp / "outside", swap, [&](const std::string&) { return planted; });
    auto got = exchange(Json{{"t", "terrain_heights"}, {"id", id}, {"ext", ext()}, {"file", file}});
    unswap_import();
    EXPECT_EQ(*met, 1);
    auto done = of_type(got, "terrain_done");
    ASSERT_EQ(done.size(), 1u);
    if (swap.whole_folder) {
      EXPECT_EQ(done[0]["ok"], true) << done[0];
      for (int y = 0; y <= 14; ++y)
        for (int x = 0; x <= 14; ++x) ASSERT_EQ(land->get_height(x, y), sculpted(x, y)) << x << "," << y;
      continue;
    }
    EXPECT_EQ(done[0]["ok"], false) << done[0];
    EXPECT_EQ(land->get_height(3, 3), unreal::LANDSCAPE_ZERO_HEIGHT);
    const auto warned = warnings();
    EXPECT_TRUE(std::any_of(warned.begin(), warned.end(), [&](const std::string& w) {
      return w.find(swap.pipe ? "not a regular file" : "it is a link") != std::string::npos;
    }));
  }
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);
}

TEST_F(TerrainImportTest, HeightRefusalsChangeNothing) {
  auto proxy = unreal::spawn_landscape_proxy(*world, land);
  const std::string good = heights("good.png", 15, 15, sculpted);
  const std::string big = heights("big.png", 16, 16, sculpted);
  const fs::path outside = tmp / "outside.png";
  fs::copy_file(good, outside);
  const std::string no_iend = (cache_root() / "blender" / "no_iend.png").string();
  const std::string bad_crc = (cache_root() / "blender" / "bad_crc.png").string();
  {
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(no_iend, std::ios::binary) << corvane_test::png_without_iend(bytes);
    std::ofstream(bad_crc, std::ios::binary) << corvane_test::png_with_bad_crc(bytes, "IDAT");
  }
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
      {"no IEND", {{"id", id}, {"ext", ext()}, {"file", no_iend}}, unreadable},
      {"IDAT CRC", {{"id", id}, {"ext", ext()}, {"file", bad_crc}}, unreadable},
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

// Only the form the link exports is taken: a height image of another form would reach the landscape
// through the decoder's conversion, which reads other bits as R and G. The refusal tells Blender the
// given text and the log the reason.
TEST_F(TerrainImportTest, HeightImagesInAnotherFormAreRefusedWithTheReasonLogged) {
  const std::string unreadable = "height image unreadable or the wrong size";
  struct Case {
    const char* name;
    int w, depth, color_type, channels;
    std::string reason;  // empty: imported
  } cases[] = {
      {"rgba8.png", 15, 8, 6, 4, ""},
      {"rgb8.png", 15, 8, 2, 3, ""},
      {"grey16.png", 15, 16, 0, 1, "grey16.png is 16-bit greyscale, not 8-bit RGB or RGBA"},
      {"grey8.png", 15, 8, 0, 1, "grey8.png is 8-bit greyscale, not 8-bit RGB or RGBA"},
      {"rgba16.png", 15, 16, 6, 4, "rgba16.png is 16-bit RGBA, not 8-bit RGB or RGBA"},
      {"palette.png", 15, 8, 3, 1, "palette.png is 8-bit palette, not 8-bit RGB or RGBA"},
      {"small.png", 8, 8, 6, 4, "small.png is 8 x 8 pixels, not 15 x 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (cache_root() / "blender" / c.name).string();
    if (c.color_type == 3) {
      // Palette indices 0..14 naming greys.
      std::vector<std::array<std::uint8_t, 3>> pal;
      for (int i = 0; i < 15; ++i) pal.push_back({std::uint8_t(i * 17), std::uint8_t(i * 17), std::uint8_t(i * 17)});
      std::vector<std::uint8_t> idx;
      for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) idx.push_back(std::uint8_t(x));
      spng_write(path, 15, 15, 8, 3, idx, pal);
    } else {
      spng_write(path, std::uint32_t(c.w), std::uint32_t(c.w), c.depth, c.color_type,
                 samples_of(c.w, c.w, c.depth, c.channels, sculpted));
    }
    land->set_heights(0, 0, 15, 15, std::vector<std::uint16_t>(15 * 15, unreal::LANDSCAPE_ZERO_HEIGHT));
    auto got = exchange(Json{{"t", "terrain_heights"}, {"id", id}, {"ext", ext()}, {"file", path}});
    auto done = of_type(got, "terrain_done");
    ASSERT_EQ(done.size(), 1u);
    if (c.reason.empty()) {
      EXPECT_EQ(done[0]["ok"], true);
      for (int y = 0; y <= 14; ++y)
        for (int x = 0; x <= 14; ++x) ASSERT_EQ(land->get_height(x, y), sculpted(x, y)) << x << "," << y;
      continue;
    }
    EXPECT_EQ(done[0], (Json{{"t", "terrain_done"}, {"id", id}, {"ok", false}, {"msg", unreadable}}));
    EXPECT_TRUE(of_type(got, "terrain_file").empty());
    for (int y = 0; y <= 14; ++y)
      for (int x = 0; x <= 14; ++x) ASSERT_EQ(land->get_height(x, y), unreal::LANDSCAPE_ZERO_HEIGHT) << x << "," << y;
    const auto warned = warnings();
    EXPECT_NE(std::find(warned.begin(), warned.end(), "[Tremsel] terrain image refused: " + c.reason), warned.end());
  }
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);
}

TEST_F(TerrainImportTest, EchoFailureAfterAnImportIsNotAnsweredTwice) {
  const std::string file = heights("h.png", 15, 15, sculpted);
  ed.faults.set("RenderingLibrary.export_render_target");
  auto got = exchange(Json{{"t", "terrain_heights"}, {"id", id}, {"ext", ext()}, {"file", file}});
  auto done = of_type(got, "terrain_done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["ok"], true);
  // The echo is a queued send: its failure comes as the failure form of "terrain_file".
  EXPECT_TRUE(of_type(got, "error").empty());
  const auto files = of_type(got, "terrain_file");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], (Json{{"t", "terrain_file"}, {"id", id}, {"error", "RenderingLibrary.export_render_target failed"}}));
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

// Weight images follow the export's form too; a greyscale weight image is refused, not converted.
TEST_F(TerrainImportTest, WeightImagesInAnotherFormAreRefused) {
  paint_layer(land, "Rock");
  paint_layer(land, "Sand");
  paint_layer(land, "Snow");
  auto full16 = [](int, int) { return std::uint16_t(0xFFFF); };
  const fs::path dir = cache_root() / "blender";
  spng_write((dir / "rock.png").string(), 15, 15, 8, 2, samples_of(15, 15, 8, 3, full16));
  spng_write((dir / "sand.png").string(), 15, 15, 8, 0, samples_of(15, 15, 8, 1, full16));
  spng_write((dir / "snow.png").string(), 15, 15, 16, 0, samples_of(15, 15, 16, 1, full16));
  auto got = exchange(Json{{"t", "terrain_weights"},
                           {"id", id},
                           {"ext", ext()},
                           {"layers",
                            {{"Rock", (dir / "rock.png").string()},
                             {"Sand", (dir / "sand.png").string()},
                             {"Snow", (dir / "snow.png").string()}}}});
  auto done = of_type(got, "terrain_done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["ok"], false);
  EXPECT_EQ(done[0]["msg"], "Unreal could not take these paint layers: Sand, Snow");
  EXPECT_EQ(land->get_weight("Rock", 7, 7), 255);
  EXPECT_EQ(land->get_weight("Sand", 7, 7), 0);
  EXPECT_EQ(land->get_weight("Snow", 7, 7), 0);
  const auto warned = warnings();
  EXPECT_NE(std::find(warned.begin(), warned.end(),
                      "[Tremsel] terrain image refused: snow.png is 16-bit greyscale, not 8-bit RGB or RGBA"),
            warned.end());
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
