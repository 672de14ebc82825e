// Landscapes: the height encoding through render targets and PNG files, edit layers, weights,
// undo of edits and the map package's unsaved-changes flag; the PNG writer's layout.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "headless/editor.hpp"
#include "headless/held_files.hpp"
#include "headless/landscape.hpp"
#include "headless/part_file.hpp"
#include "headless/png_write.hpp"
#include "headless/rendering.hpp"
#include "headless/scene_capture.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"
#include "png_read.hpp"

using namespace unreal;
namespace fs = std::filesystem;

namespace {

struct LandFixture : ::testing::Test {
  Editor ed;
  World& w = ed.open_level("/Game/Maps/Land");
  fs::path dir = fs::temp_directory_path() / ("corvane_land_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // Exports the merged heights of `land` (all loaded parts) to a PNG and reads it back.
  corvane_test::ReadPng export_heights(const Ref<Landscape>& land, int width, int height) {
    auto rt = RenderingLibrary::create_render_target2d(&w, width, height, TextureRenderTargetFormat::RTF_RGBA8);
    EXPECT_TRUE(land->landscape_export_heightmap_to_render_target(rt, true, true));
    RenderingLibrary::export_render_target(&w, rt, dir.string(), "h.png");
    RenderingLibrary::release_render_target2d(rt);
    return corvane_test::read_png((dir / "h.png").string());
  }
};

TEST_F(LandFixture, HeightsRoundTripExactlyThroughTheExportedPng) {
  auto land = spawn_landscape(w, Transform({0, 0, 0}, Rotator(), {100, 100, 100}), 4, 2, 2);
  // Every corner of the 16-bit range and a ramp, so that both bytes of the packing matter.
  std::vector<std::uint16_t> hs(9 * 9);
  for (std::size_t i = 0; i < hs.size(); ++i) hs[i] = static_cast<std::uint16_t>(i * 811 + 3);
  hs[0] = 0;
  hs[80] = 65535;
  land->set_heights(0, 0, 9, 9, hs);

  auto png = export_heights(land, 9, 9);
  ASSERT_EQ(png.width, 9u);
  ASSERT_EQ(png.bit_depth, 8);
  for (std::uint32_t y = 0; y < 9; ++y)
    for (std::uint32_t x = 0; x < 9; ++x) {
      const std::uint8_t* p = png.px(x, y);
      EXPECT_EQ(p[0] * 256 + p[1], hs[y * 9 + x]) << x << "," << y;
      EXPECT_EQ(p[3], 255);
    }
  EXPECT_EQ(RenderingLibrary::live_render_targets(), 0u);
}

TEST_F(LandFixture, ExportCoversOnlyLoadedPartsFromTheirLowerCorner) {
  auto land = spawn_landscape(w, Transform(), 4, 1, 1);
  land->init_grid(0, 0, 13, 9);  // room for cells (0,0), (4,0), (8,4)
  auto proxy = spawn_landscape_proxy(w, land);
  add_landscape_cell(*proxy, 8, 4);
  land->set_heights(8, 4, 1, 1, {40000});
  land->set_heights(12, 8, 1, 1, {41000});

  // The actor alone has one cell; with its proxies the rectangle runs from (0,0) to (12,8).
  auto rt = RenderingLibrary::create_render_target2d(&w, 13, 9, TextureRenderTargetFormat::RTF_RGBA8);
  ASSERT_TRUE(land->landscape_export_heightmap_to_render_target(rt, true, true));
  EXPECT_EQ(rt->pixel(8, 4)[0] * 256 + rt->pixel(8, 4)[1], 40000);
  EXPECT_EQ(rt->pixel(12, 8)[0] * 256 + rt->pixel(12, 8)[1], 41000);
  EXPECT_EQ(rt->pixel(6, 2)[3], 0);  // the cell at (4,0) is not loaded
  EXPECT_EQ(rt->pixel(2, 2)[3], 255);
  RenderingLibrary::release_render_target2d(rt);

  auto bare = w.spawn<Landscape>();
  auto rt2 = RenderingLibrary::create_render_target2d(&w, 4, 4, TextureRenderTargetFormat::RTF_RGBA8);
  EXPECT_FALSE(bare->landscape_export_heightmap_to_render_target(rt2, true, true));
  RenderingLibrary::release_render_target2d(rt2);
}

TEST_F(LandFixture, EditLayersAddTheirOffsetsWhileVisible) {
  auto land = spawn_landscape(w, Transform(), 2, 1, 1);
  land->set_heights(1, 1, 1, 1, {30000});
  auto top = land->add_edit_layer("Top");
  land->set_heights(1, 1, 1, 1, {LANDSCAPE_ZERO_HEIGHT + 1000}, 1);
  EXPECT_EQ(land->get_height(1, 1), 31000);
  top->set_editor_property("heightmap_alpha", 0.5);
  EXPECT_EQ(land->get_height(1, 1), 30500);
  top->set_editor_property("visible", false);
  EXPECT_EQ(land->get_height(1, 1), 30000);
  EXPECT_EQ(land->get_height(0, 0), LANDSCAPE_ZERO_HEIGHT);
  EXPECT_EQ(land->get_edit_layers_bp().size(), 2u);
}

// Component bounds follow the merged heights of the last layer update, worked out when read: an
// edit works out the components it touches, a layer hidden and shown again costs nothing, and
// bounds read late are those of the heights the update saw, even after an undo meanwhile.
TEST_F(LandFixture, BoundsFollowTheLastUpdateAndAreWorkedOutWhenRead) {
  auto land = spawn_landscape(w, Transform(), 4, 2, 1);  // components at x 0-4 and 4-8
  auto comps = land->get_components<LandscapeComponent>();
  ASSERT_EQ(comps.size(), 2u);
  auto top = [&](int i) { return comps[static_cast<std::size_t>(i)]->local_bounds().max.z; };
  {
    ScopedEditorTransaction t("sculpt");
    land->set_heights(1, 1, 1, 1, {LANDSCAPE_ZERO_HEIGHT + 512});
  }
  auto bump = land->add_edit_layer("Bump");
  land->set_heights(6, 2, 1, 1, {LANDSCAPE_ZERO_HEIGHT + 1280}, 1);
  const std::uint64_t edits = land->merged_heights;
  EXPECT_EQ(top(0), 4.0);
  EXPECT_EQ(top(1), 10.0);
  EXPECT_EQ(land->merged_heights, edits);  // each edit worked out what it touched

  bump->set_editor_property("visible", false);
  land->force_layers_full_update();
  bump->set_editor_property("visible", true);
  land->force_layers_full_update();
  EXPECT_EQ(top(1), 10.0);
  EXPECT_EQ(land->merged_heights, edits);

  bump->visible = false;
  land->force_layers_full_update();
  bump->visible = true;  // no update since: the bounds keep to what the update saw
  ed.transactions.undo();
  EXPECT_EQ(land->get_height(1, 1), LANDSCAPE_ZERO_HEIGHT);
  EXPECT_EQ(top(1), 0.0);
  EXPECT_EQ(land->merged_heights, edits + 25);  // that component alone
  EXPECT_EQ(top(0), 4.0);                       // the heights before the undo, as the update saw them
  land->force_layers_full_update();
  EXPECT_EQ(top(0), 0.0);
  EXPECT_EQ(top(1), 10.0);
  const auto [origin, half] = land->get_actor_bounds();  // what others read: the top 10 units up
  EXPECT_EQ(origin.z + half.z, 10.0);
}

// A heightmap render draws what was visible when it was asked for, whatever changes before its
// pixels are read; reading a band of rows draws that band alone.
TEST_F(LandFixture, HeightmapRenderDrawsWhatWasVisibleWhenAskedForABandAtATime) {
  auto land = spawn_landscape(w, Transform(), 4, 2, 2);  // 9 x 9 vertices
  std::vector<std::uint16_t> hs(81);
  for (std::size_t i = 0; i < hs.size(); ++i) hs[i] = static_cast<std::uint16_t>(20000 + i * 97);
  land->set_heights(0, 0, 9, 9, hs);
  auto bump = land->add_edit_layer("Bump");
  land->set_heights(3, 3, 2, 1, {LANDSCAPE_ZERO_HEIGHT + 700, LANDSCAPE_ZERO_HEIGHT + 800}, 1);
  auto render = [&] {
    auto rt = RenderingLibrary::create_render_target2d(&w, 9, 9, TextureRenderTargetFormat::RTF_RGBA8);
    EXPECT_TRUE(land->landscape_export_heightmap_to_render_target(rt, true, true));
    return rt;
  };
  auto now = render();
  const std::vector<std::uint8_t> seen(now->pixels().begin(), now->pixels().end());
  auto queued = render();
  const std::uint64_t before = land->merged_heights;
  land->set_heights(3, 3, 1, 1, {60000});
  bump->set_editor_property("visible", false);
  land->force_layers_full_update();
  const std::uint64_t edits = land->merged_heights;
  ASSERT_TRUE(queued->draw_queued());
  std::vector<std::uint8_t> banded;
  for (int row = 0; row < 9; row += 4) {
    const int rows = std::min(4, 9 - row);
    const std::uint8_t* p = queued->rows(row, rows);
    banded.insert(banded.end(), p, p + rows * 9 * 4);
    if (row == 0) {
      EXPECT_EQ(land->merged_heights - edits, 4u * 2 * 5);  // two cells of five vertices a row
    }
  }
  EXPECT_FALSE(queued->draw_queued());
  EXPECT_EQ(banded, seen);
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), queued->pixels().begin(), queued->pixels().end()));
  EXPECT_EQ(seen[(3 * 9 + 3) * 4] * 256 + seen[(3 * 9 + 3) * 4 + 1], 20000 + 30 * 97 + 700);
  EXPECT_GT(edits, before);  // the edit worked out the bounds it touched
  auto later = render();
  EXPECT_EQ(later->pixel(3, 3)[0] * 256 + later->pixel(3, 3)[1], 60000);
  EXPECT_EQ(later->pixel(4, 3)[0] * 256 + later->pixel(4, 3)[1], 20000 + 31 * 97);
  EXPECT_THROW(queued->rows(8, 2), EditorError);
  for (auto& rt : {now, queued, later}) RenderingLibrary::release_render_target2d(rt);
}

TEST_F(LandFixture, WeightsRenderIntoChannelsInLayerOrder) {
  auto land = spawn_landscape(w, Transform(), 2, 1, 1);
  for (const char* n : {"Grass", "Rock"}) {
    auto info = ed.create_asset<LandscapeLayerInfoObject>(std::string("/Game/Land/") + n);
    land->add_target_layer(n, info);
  }
  land->set_weights("Rock", 0, 0, 3, 1, {10, 20, 30});
  land->set_weights("Grass", 2, 2, 1, 1, {255});
  auto rt = RenderingLibrary::create_render_target2d(&w, 3, 3, TextureRenderTargetFormat::RTF_RGBA8);
  const Box2D box{{-0.5, -0.5}, {2.5, 2.5}, true};
  ASSERT_TRUE(land->render_weightmaps(land->get_actor_transform(), box, {"Rock", "Grass"}, rt));
  EXPECT_EQ(rt->pixel(1, 0)[0], 20);
  EXPECT_EQ(rt->pixel(2, 2)[1], 255);
  EXPECT_EQ(rt->pixel(2, 2)[0], 0);
  EXPECT_EQ(rt->pixel(0, 0)[2], 0);    // unused colour channel
  EXPECT_EQ(rt->pixel(0, 0)[3], 255);  // unused alpha
  EXPECT_FALSE(land->render_weightmap(land->get_actor_transform(), box, "Snow", rt));
  RenderingLibrary::release_render_target2d(rt);
}

// A readback of a render, drawn on another thread after the landscape was edited (heights and
// weights, each through a write that could have gone in place), gives what the render showed when
// it was asked for; a readback of a target already drawn gives its pixels.
TEST_F(LandFixture, AReadbackShowsTheRenderAsItWasAskedFor) {
  auto land = spawn_landscape(w, Transform(), 2, 1, 1);
  land->add_target_layer("Rock", ed.create_asset<LandscapeLayerInfoObject>("/Game/Land/Rock"));
  land->set_heights(0, 0, 3, 1, {30000, 31000, 32000});
  land->set_weights("Rock", 0, 0, 3, 1, {10, 20, 30});
  const Box2D box{{-0.5, -0.5}, {2.5, 2.5}, true};
  auto heights = RenderingLibrary::create_render_target2d(&w, 3, 3, TextureRenderTargetFormat::RTF_RGBA8);
  auto weights = RenderingLibrary::create_render_target2d(&w, 3, 3, TextureRenderTargetFormat::RTF_RGBA8);
  auto drawn = RenderingLibrary::create_render_target2d(&w, 3, 3, TextureRenderTargetFormat::RTF_RGBA8);
  ASSERT_TRUE(land->landscape_export_heightmap_to_render_target(heights, true));
  ASSERT_TRUE(land->render_weightmap(land->get_actor_transform(), box, "Rock", weights));
  ASSERT_TRUE(land->render_weightmap(land->get_actor_transform(), box, "Rock", drawn));
  drawn->pixels();  // drawn before the edits
  const auto rb_heights = heights->enqueue_readback(), rb_weights = weights->enqueue_readback();
  const auto rb_drawn = drawn->enqueue_readback();
  land->set_heights(0, 0, 3, 1, {1, 2, 3});
  land->set_weights("Rock", 0, 0, 3, 1, {1, 2, 3});
  std::vector<std::uint8_t> h(3 * 3 * 4), wt(h.size()), d(h.size());
  std::thread([&] {
    rb_heights->rows(0, 3, h.data());
    rb_weights->rows(0, 3, wt.data());
    rb_drawn->rows(0, 3, d.data());
  }).join();
  EXPECT_EQ(h[4] * 256 + h[5], 31000);
  EXPECT_EQ(wt[4], 20);
  EXPECT_EQ(d[8], 30);
  EXPECT_EQ(land->get_weight("Rock", 1, 0), 2);
  EXPECT_THROW(rb_heights->rows(2, 2, h.data()), EditorError);
  for (auto& rt : {heights, weights, drawn}) RenderingLibrary::release_render_target2d(rt);
}

TEST_F(LandFixture, EditsUndoAndMarkTheMapPackage) {
  auto land = spawn_landscape(w, Transform(), 2, 1, 1);
  EXPECT_TRUE(EditorLoadingAndSavingUtils::get_dirty_map_packages().empty());
  {
    ScopedEditorTransaction t("sculpt");
    land->set_heights(0, 0, 1, 1, {12345});
  }
  EXPECT_EQ(land->get_height(0, 0), 12345);
  auto dirty = EditorLoadingAndSavingUtils::get_dirty_map_packages();
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0]->get_name(), "/Game/Maps/Land");
  ed.transactions.undo();
  EXPECT_EQ(land->get_height(0, 0), LANDSCAPE_ZERO_HEIGHT);

  // Hiding an edit layer counts as a change of the landscape's package too.
  w.get_package()->set_dirty_flag(false);
  land->get_edit_layers_bp()[0]->set_editor_property("visible", true);
  EXPECT_TRUE(land->get_package()->is_dirty());
}

TEST_F(LandFixture, SurfaceHeightFollowsTheTransformAndLoadedCells) {
  auto land = spawn_landscape(w, Transform({1000, 0, 50}, Rotator(), {100, 100, 100}), 2, 1, 1);
  land->set_heights(0, 0, 3, 1, {LANDSCAPE_ZERO_HEIGHT, static_cast<std::uint16_t>(LANDSCAPE_ZERO_HEIGHT + 256), LANDSCAPE_ZERO_HEIGHT});
  // Half way between vertex 0 (z 0) and vertex 1 (local z 2 -> 200 cm).
  EXPECT_NEAR(*land->get_height_at_location(1050, 0), 50 + 100, 1e-9);
  EXPECT_FALSE(land->get_height_at_location(-500, 0).has_value());
}

std::string bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST_F(LandFixture, PngWriterIsDeterministicAndReadsBackAt16Bits) {
  std::vector<std::uint16_t> px(5 * 3 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint16_t>(i * 4099);
  const std::string a = (dir / "a.png").string(), b = (dir / "b.png").string(), c = (dir / "c.png").string();
  write_png(a, 5, 3, 4, 16, px.data());
  write_png(b, 5, 3, 4, 16, px.data());
  write_png(c, 5, 3, 4, 16, px.data(), {PngFilter::None, 6});
  auto bytes = [](const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(bytes(a), bytes(b));
  auto back = corvane_test::read_png(c);
  EXPECT_EQ(back.bit_depth, 16);
  EXPECT_EQ(back.rgba16, px);
  EXPECT_EQ(corvane_test::read_png(a).rgba16, px);
  EXPECT_FALSE(fs::exists(a + ".part"));
  EXPECT_THROW(write_png(a, 0, 1, 4, 8, px.data()), EditorError);
}

TEST_F(LandFixture, AFailedPngWriteNamesItsCauseAndLeavesTheFileAsItWas) {
  const std::vector<std::uint8_t> px(4, 9);
  const std::string a = (dir / "a.png").string();
  write_png(a, 1, 1, 4, 8, px.data());
  const std::string before = bytes_of(a);
  struct Unfault {
    ~Unfault() { set_file_fault({}); }
  } unfault;
  struct Case {
    std::string path;
    int error;  // what the write fails with; 0: nothing injected
    std::string text;
  };
  for (const Case& c : {Case{a, ENOSPC, "cannot write " + a + ": the disk is full"},
                        Case{a, EDQUOT, "cannot write " + a + ": the disk quota is used up"},
                        Case{a, EIO, "cannot write " + a + ": Input/output error"},
                        Case{(dir / "none" / "x.png").string(), 0,
                             "cannot write " + (dir / "none" / "x.png").string() + ": No such file or directory"}}) {
    SCOPED_TRACE(c.text);
    set_file_fault([&](std::string_view op, const std::string&) {
      return op == "write" && c.error ? std::error_code(c.error, std::generic_category()) : std::error_code();
    });
    try {
      write_png(c.path, 1, 1, 4, 8, std::vector<std::uint8_t>(4, 1).data());
      ADD_FAILURE() << "written";
    } catch (const EditorError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    EXPECT_FALSE(fs::exists(c.path + ".part"));
  }
  EXPECT_EQ(bytes_of(a), before);
}

// Files the editor writes are created new: a link planted under the part file's name or the final
// name is never written through, and a pipe never holds the write.
TEST_F(LandFixture, WritersCreateTheirFilesNewAndNeverWriteThroughWhatWasPlanted) {
  const std::vector<std::uint8_t> px(4, 9);
  const fs::path keep = dir / "keep.bin";
  struct Case {
    const char* planted;  // after the file name
    bool pipe;
  };
  for (const Case& c : {Case{".part", false}, Case{"", false}, Case{".part", true}}) {
    SCOPED_TRACE(std::string(c.planted) + (c.pipe ? " pipe" : " link"));
    std::ofstream(keep) << "keep";
    const fs::path a = dir / "a.png", planted = dir / ("a.png" + std::string(c.planted));
    fs::remove(a);
    if (c.pipe)
      ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
    else
      fs::create_symlink(keep, planted);
    write_png(a.string(), 1, 1, 4, 8, px.data());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(a)));
    EXPECT_EQ(corvane_test::read_png(a.string()).rgba8, px);
    EXPECT_EQ(bytes_of(keep), "keep");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "a.png.part")));
  }
  // The one helper the glTF and FBX writers open their files with.
  for (const bool pipe : {false, true}) {
    const fs::path f = dir / "f.glb";
    if (pipe)
      ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    else
      fs::create_symlink(keep, f);
    const int fd = create_new(f.string());
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(bytes_of(f), "new");
    EXPECT_EQ(bytes_of(keep), "keep");
    fs::remove(f);
  }
}

// Every row filter, alone or chosen per row, decodes to the same pixels in another reader, at both
// depths; an image narrower than one pixel's bytes of history included.
TEST_F(LandFixture, PngWriterFiltersReadBackExactly) {
  std::uint32_t noise = 99;
  for (const std::uint32_t width : {1u, 7u}) {
    std::vector<std::uint8_t> px8(width * 6 * 4);
    std::vector<std::uint16_t> px16(px8.size());
    for (std::size_t i = 0; i < px8.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      px8[i] = static_cast<std::uint8_t>(i % 3 == 0 ? noise >> 24 : i * 11);  // smooth and noisy samples
      px16[i] = static_cast<std::uint16_t>(noise >> 16);
    }
    for (const PngFilter f : {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth,
                              PngFilter::Adaptive}) {
      SCOPED_TRACE(std::to_string(width) + " wide, filter " + std::to_string(static_cast<int>(f)));
      const std::string p8 = (dir / "f8.png").string(), p16 = (dir / "f16.png").string();
      write_png(p8, width, 6, 4, 8, px8.data(), {f, 6});
      write_png(p16, width, 6, 4, 16, px16.data(), {f, 6});
      EXPECT_EQ(corvane_test::read_png(p8).rgba8, px8);
      EXPECT_EQ(corvane_test::read_png(p16).rgba16, px16);
    }
  }
}

}  // namespace


// A capture drawn a band of rows at a time, and its file written a band at a time, equal the
// capture and the export of the whole target, for a landscape turned and moved off the origin.
TEST_F(LandFixture, BandedCaptureAndExportEqualTheWholeOnes) {
  auto land = spawn_landscape(w, Transform({500, -300, 20}, Rotator(0, 30, 0), {100, 100, 100}), 8, 5, 3);
  auto info = ed.create_asset<LandscapeLayerInfoObject>("/Game/Land/Moss_LayerInfo");
  info->layer_usage_debug_color = {0.1, 0.6, 0.2};
  land->add_target_layer("Moss", info);
  std::vector<std::uint8_t> moss(41 * 25);
  for (std::size_t i = 0; i < moss.size(); ++i) moss[i] = static_cast<std::uint8_t>(i * 7);
  land->set_weights("Moss", 0, 0, 41, 25, moss);
  auto cap = w.spawn<SceneCapture2D>(Transform({1800, 900, 5000}, Rotator(-90, -60, 0)));
  auto cc = cap->capture_component2d();
  cc->projection_type = CameraProjectionMode::ORTHOGRAPHIC;
  cc->ortho_width = 4000;
  cc->primitive_render_mode = SceneCapturePrimitiveRenderMode::PRM_USE_SHOW_ONLY_LIST;
  cc->show_only_actor_components(land);
  auto whole = RenderingLibrary::create_render_target2d(&w, 96, 61, TextureRenderTargetFormat::RTF_RGBA8_SRGB);
  auto bands = RenderingLibrary::create_render_target2d(&w, 96, 61, TextureRenderTargetFormat::RTF_RGBA8_SRGB);
  cc->texture_target = whole;
  cc->capture_scene();
  cc->texture_target = bands;
  RenderTargetPngWriter png(&w, 96, 61, dir.string(), "bands.png", 2);
  for (int row = 0; row < 61; row += 7) {
    const int rows = std::min(7, 61 - row);
    cc->capture_scene_rows(row, rows);
    png.add_rows(bands->pixels().data() + std::size_t(row) * 96 * 4, rows);
  }
  png.finish();
  int drawn = 0;
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 96; ++x) {
      ASSERT_EQ(std::memcmp(whole->pixel(x, y), bands->pixel(x, y), 4), 0) << x << "," << y;
      drawn += whole->pixel(x, y)[3] == 255;
    }
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 96 * 61);
  RenderingLibrary::export_render_target(&w, whole, dir.string(), "whole.png", 2);
  EXPECT_EQ(bytes_of(dir / "bands.png"), bytes_of(dir / "whole.png"));
  EXPECT_FALSE(fs::exists(dir / "bands.png.part"));
  EXPECT_THROW(cc->capture_scene_rows(60, 2), EditorError);
  {  // a writer let go before its last row leaves nothing behind
    RenderTargetPngWriter cut(&w, 96, 61, dir.string(), "cut.png", 2);
    cut.add_rows(bands->pixels().data(), 3);
  }
  EXPECT_FALSE(fs::exists(dir / "cut.png"));
  EXPECT_FALSE(fs::exists(dir / "cut.png.part"));
}
