// Landscape exports: heights and base-layer heights, the paint-layer list and weightmaps with
// their blend groups, the top-down colour capture, and the PNG content digests.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

#include "common/digests.hpp"
#include "editor_link/landscape/capture.hpp"
#include "editor_link/landscape/digests.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/paint.hpp"
#include "headless/held_files.hpp"
#include "headless/png_write.hpp"
#include "headless/reflection.hpp"
#include "headless/scene_capture.hpp"
#include "landscape_fixture.hpp"

namespace link_test {
namespace {

using unreal::LandscapeTargetLayerBlendMethod;

TEST_F(LandTest, HeightsExportReadsBackExactlyAndDigestsFollowTheContent) {
  auto land = land_of(4, 2, 1);
  std::vector<std::uint16_t> hs(9 * 5);
  for (std::size_t i = 0; i < hs.size(); ++i) hs[i] = static_cast<std::uint16_t>(1000 + i * 1234);
  land->set_heights(0, 0, 9, 5, hs);
  const auto lay = *_land_layout(land);

  const std::string a = _ter_export(land, lay, "a");
  EXPECT_EQ(a, (fs::path(_ter_dir()) / "a.png").string());
  EXPECT_EQ(heights_of(a), std::vector<int>(hs.begin(), hs.end()));
  const std::string b = _ter_export(land, lay, "b");
  EXPECT_EQ(_md5_file(a), _md5_file(b));
  land->set_heights(8, 4, 1, 1, {7});
  EXPECT_NE(_md5_file(_ter_export(land, lay, "b")), _md5_file(a));
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);

  // A layout the engine cannot export: the error, no file, the render target released.
  auto bare = world->spawn<unreal::Landscape>();
  EXPECT_THROW(
      {
        try {
          _ter_export(bare, lay, "bare");
        } catch (const corvane::Error& e) {
          EXPECT_STREQ(e.what(), "heightmap export failed");
          throw;
        }
      },
      corvane::Error);
  EXPECT_FALSE(fs::exists(fs::path(_ter_dir()) / "bare.png"));
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);

  // An extent past what an int holds (a single cell under a scale of 0 gets a huge component size)
  // is refused, never narrowed to a small image of the wrong rectangle.
  auto huge = lay;
  huge.ext = {0, 0, (1LL << 32) + 4, 4};
  EXPECT_THROW(_ter_export(land, huge, "huge"), corvane::Error);
  EXPECT_FALSE(fs::exists(fs::path(_ter_dir()) / "huge.png"));
}

// The one-go heights export goes through two temporary names (its own and the PNG writer's): a link
// to a file outside or a pipe under any of its names is never written through, nor waited on.
TEST_F(LandTest, LinksAndPipesUnderAHeightsExportsNamesAreNeverWrittenThrough) {
  auto land = land_of(4, 1, 1);
  const auto lay = *_land_layout(land);
  const fs::path outside = fs::path(cache_dir()).parent_path() / "outside";
  fs::create_directories(outside);
  const fs::path target = outside / "keep.png";
  struct Case {
    const char* planted;
    bool pipe;
  };
  const Case cases[] = {{"t.part.png", false}, {"t.part.png.part", false}, {"t.png", false},
                        {"t.part.png", true},  {"t.part.png.part", true},  {"t.png", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.planted) + (c.pipe ? " pipe" : " link"));
    write_bytes(target.string(), "keep");
    const fs::path planted = fs::path(_ter_dir()) / c.planted;
    if (c.pipe)
      ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
    else
      fs::create_symlink(target, planted);
    const std::string f = _ter_export(land, lay, "t");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f)));
    EXPECT_EQ(heights_of(f).size(), 25u);
    EXPECT_EQ(bytes_of(target.string()), "keep");
    std::error_code ec;
    fs::remove(planted, ec);
    fs::remove(f, ec);
  }
}

// A write that fails says so as a failed save does, naming the file and the reason, never a folder
// of this machine nor the path through its handle that the PNG writer was given, and leaves nothing
// behind.
TEST_F(LandTest, AFailedHeightsExportNamesItsFileAndWhy) {
  auto land = land_of(4, 1, 1);
  const auto lay = *_land_layout(land);
  struct Unfault {
    ~Unfault() { unreal::set_file_fault({}); }
  } unfault;
  unreal::set_file_fault([](std::string_view op, const std::string& path) {
    return op == "write" && path.ends_with(".part") ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
  });
  try {
    _ter_export(land, lay, "t");
    ADD_FAILURE() << "no error";
  } catch (const corvane::Error& e) {
    EXPECT_EQ(std::string(e.what()), "could not write t.png: the disk is full");
  }
  EXPECT_TRUE(fs::is_empty(_ter_dir()));
}

TEST_F(LandTest, BaseLayerExportHidesTheOtherLayersAndPutsTheLevelBack) {
  auto land = land_of(2, 1, 1);
  land->set_heights(0, 0, 1, 1, {30000});
  auto l1 = land->add_edit_layer("Hidden");
  auto l2 = land->add_edit_layer("Bump");
  auto l3 = land->add_edit_layer("Flat");
  land->set_heights(0, 0, 1, 1, {static_cast<std::uint16_t>(unreal::LANDSCAPE_ZERO_HEIGHT + 1000)}, 2);
  l1->visible = false;
  l3->heightmap_alpha = 0.0;
  const auto lay = *_land_layout(land);
  const auto others = _ter_other_layers(land);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].get(), l2.get());
  EXPECT_EQ(heights_of(_ter_export(land, lay, "full"))[0], 31000);

  ed.reflection.register_class(package_flags_library());
  world->get_package()->set_dirty_flag(false);
  const int updates = land->full_layer_updates;
  EXPECT_EQ(heights_of(_ter_export_base(land, lay, "base", others))[0], 30000);
  EXPECT_TRUE(l2->visible);
  EXPECT_FALSE(world->get_package()->is_dirty());  // it was clean before
  EXPECT_EQ(land->full_layer_updates, updates + 2);

  // Unsaved changes before: the flag stays as the export leaves it.
  world->get_package()->set_dirty_flag(true);
  _ter_export_base(land, lay, "base", others);
  EXPECT_TRUE(world->get_package()->is_dirty());

  // An export that fails still shows the layer again, and the error reaches the caller.
  ed.faults.set("RenderingLibrary.export_render_target");
  EXPECT_THROW(_ter_export_base(land, lay, "base", others), corvane::Error);
  EXPECT_TRUE(l2->visible);
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);
}

TEST_F(LandTest, PaintLayerListAndItsFallback) {
  auto land = land_of(2, 1, 1);
  paint_layer(land, "B");
  paint_layer(land, "A", LandscapeTargetLayerBlendMethod::PREMULTIPLIED_ALPHA_BLENDING);
  land->add_target_layer("C", {});
  EXPECT_EQ(_ter_layers(land), (std::vector<PaintLayerEntry>{{"A", false}, {"B", true}}));

  ed.faults.set("LandscapeLayerInfoObject.blend_method");
  EXPECT_EQ(_ter_layers(land), (std::vector<PaintLayerEntry>{{"A", true}, {"B", true}}));
  ed.faults.set("Landscape.target_layers");
  EXPECT_EQ(_ter_layers(land), (std::vector<PaintLayerEntry>{{"A", true}, {"B", true}, {"C", true}}));
}

TEST_F(LandTest, WeightmapsHoldFourLayersPerFileWithTheirBlendGroups) {
  auto land = land_of(2, 1, 1);
  const char* names[] = {"L1", "L2", "L3", "L4", "L5"};
  std::vector<unreal::Ref<unreal::LandscapeLayerInfoObject>> infos;
  for (const char* n : names) infos.push_back(paint_layer(land, n));
  infos[1]->blend_method = LandscapeTargetLayerBlendMethod::NONE;
  infos[0]->blend_group = "Rocks";
  land->add_target_layer("Bare", {});  // a target layer without layer info
  for (int i = 0; i < 5; ++i) land->set_weights(names[i], 1, 0, 1, 1, {static_cast<std::uint8_t>(50 * (i + 1))});
  const auto lay = *_land_layout(land);
  std::vector<PaintLayerEntry> layers;
  for (const char* n : names) layers.push_back({n, true});
  layers.push_back({"Bare", false});

  ed.faults.set("LandscapeLayerInfoObject.blend_group");
  const Json rec = _ter_export_layers(land, lay, "L_abcdef_1", layers);
  ed.faults.clear();
  ASSERT_EQ(rec.size(), 6u);
  const std::string f0 = (fs::path(_ter_dir()) / "L_abcdef_1_w0.png").string();
  const std::string f1 = (fs::path(_ter_dir()) / "L_abcdef_1_w1.png").string();
  EXPECT_EQ(rec[0], (Json{{"name", "L1"}, {"file", f0}, {"ch", 0}, {"wb", true}, {"bg", "FINAL_WEIGHT_BLENDING:"}}));
  EXPECT_EQ(rec[1]["bg"], nullptr);
  EXPECT_EQ(rec[3]["ch"], 3);
  EXPECT_EQ(rec[4], (Json{{"name", "L5"}, {"file", f1}, {"ch", 0}, {"wb", true}, {"bg", "FINAL_WEIGHT_BLENDING:"}}));
  EXPECT_EQ(rec[5], (Json{{"name", "Bare"}, {"file", f1}, {"ch", 1}, {"wb", false}, {"bg", nullptr}}));
  // Straight alpha: the fourth layer in alpha leaves the other three channels as they are.
  auto w0 = corvane_test::read_png(f0);
  ASSERT_EQ(w0.width, 3u);
  const std::uint8_t* px = w0.px(1, 0);
  EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{50, 100, 150, 200}));
  EXPECT_EQ(w0.px(0, 0)[3], 0);
  EXPECT_EQ(corvane_test::read_png(f1).px(1, 0)[0], 250);

  // With the group readable: method and group; a method that cannot be read: "wb".
  EXPECT_EQ(_ter_export_layers(land, lay, "g", {{"L1", false}})[0]["bg"], "FINAL_WEIGHT_BLENDING:Rocks");
  ed.faults.set("LandscapeLayerInfoObject.blend_method");
  EXPECT_EQ(_ter_export_layers(land, lay, "g", {{"L1", false}})[0]["bg"], "wb");
  ed.faults.clear();
  EXPECT_EQ(_ter_export_layers(land, lay, "none", {}), Json::array());
  EXPECT_FALSE(fs::exists(fs::path(_ter_dir()) / "none_w0.png"));

  // The engine cannot render the second file: the first stays, nothing is returned, nothing leaks.
  std::vector<PaintLayerEntry> bad(layers.begin(), layers.begin() + 4);
  bad.push_back({"Ghost", true});
  try {
    _ter_export_layers(land, lay, "fail", bad);
    ADD_FAILURE() << "no error";
  } catch (const corvane::Error& e) {
    EXPECT_STREQ(e.what(), "weightmap render failed");
  }
  EXPECT_TRUE(fs::exists(fs::path(_ter_dir()) / "fail_w0.png"));
  EXPECT_FALSE(fs::exists(fs::path(_ter_dir()) / "fail_w1.png"));
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);
}

TEST_F(LandTest, CaptureSizeRule) {
  struct Case {
    std::array<long long, 4> ext;
    long long w, h;
  } cases[] = {
      {{0, 0, 126, 126}, 1024, 1024}, {{0, 0, 252, 126}, 1024, 512},   {{0, 0, 1020, 1020}, 4081, 4081},
      {{0, 0, 1024, 1024}, 4096, 4096}, {{0, 0, 2016, 1008}, 4096, 2048}, {{0, 0, 1008, 504}, 4033, 2016},
      {{0, 0, 255, 510}, 1020, 2041},   {{0, 0, 4032, 63}, 4096, 64},     {{5, 5, 5, 5}, 1024, 1024},
  };
  for (const Case& c : cases) {
    TerrainLayout lay;
    lay.ext = c.ext;
    EXPECT_EQ(_ter_capture_size(lay), std::make_pair(c.w, c.h)) << c.ext[2] << "x" << c.ext[3];
  }
}

TEST_F(LandTest, CaptureDrawsLayerColoursFromAboveAndCleansUp) {
  auto land = land_of(63, 2, 1);
  auto red = paint_layer(land, "Red");
  red->layer_usage_debug_color = {1, 0, 0};
  // Paint the cell at x >= 64 red: the right half of the capture.
  land->set_weights("Red", 64, 0, 63, 64, std::vector<std::uint8_t>(63 * 64, 255));
  auto keep = world->spawn<unreal::PointLight>();
  ed.selection = {keep};
  const auto parts = _land_parts(land);
  const auto lay = *_land_layout(land);
  const std::size_t actors = world->actor_count();

  const std::string path = _ter_capture(land, parts, lay, "cap");
  auto png = corvane_test::read_png(path);
  ASSERT_EQ(png.width, 1024u);
  ASSERT_EQ(png.height, 512u);
  EXPECT_EQ(png.px(900, 256)[0], 255);  // red, sRGB
  EXPECT_EQ(png.px(900, 256)[1], 0);
  EXPECT_EQ(png.px(100, 256)[0], png.px(100, 256)[1]);  // unpainted grey
  EXPECT_EQ(world->actor_count(), actors);
  EXPECT_EQ(ed.selection.size(), 1u);
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);

  ed.faults.set("RenderingLibrary.export_render_target");
  EXPECT_THROW(_ter_capture(land, parts, lay, "cap2"), corvane::Error);
  EXPECT_EQ(world->actor_count(), actors);
  EXPECT_EQ(ed.selection.size(), 1u);
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);
}

// Rewrites a PNG with its IDAT data split into pieces of `piece` bytes and a text chunk in front.
std::string rechunk(const std::string& png, std::size_t piece) {
  std::string idat, out = png.substr(0, 8), ihdr;
  std::size_t off = 8;
  auto chunk = [](const std::string& type, const std::string& data) {
    std::string c;
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<char>(n >> s));
    c += type + data;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>((type + data).data()), static_cast<uInt>(type.size() + data.size()));
    for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<char>(crc >> s));
    return c;
  };
  while (off + 8 <= png.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + off);
    const std::size_t n = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
    const std::string type = png.substr(off + 4, 4);
    if (type == "IHDR") ihdr = png.substr(off, 12 + n);
    if (type == "IDAT") idat += png.substr(off + 8, n);
    off += 12 + n;
  }
  out += ihdr + chunk("tEXt", std::string("Comment\0x", 9));
  for (std::size_t i = 0; i < idat.size(); i += piece) out += chunk("IDAT", idat.substr(i, piece));
  return out + chunk("IEND", "") + chunk("tEXt", std::string("After\0y", 7));
}

TEST_F(LandTest, ContentDigestCoversTheInflatedScanLinesOnly) {
  const fs::path d = tmp / "png";
  fs::create_directories(d);
  std::vector<std::uint8_t> px(16 * 8 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
  auto file = [&](const std::string& n) { return (d / n).string(); };
  unreal::write_png(file("l1.png"), 16, 8, 4, 8, px.data(), {unreal::PngFilter::Up, 1});
  unreal::write_png(file("l9.png"), 16, 8, 4, 8, px.data(), {unreal::PngFilter::Up, 9});
  unreal::write_png(file("paeth.png"), 16, 8, 4, 8, px.data(), {unreal::PngFilter::Paeth, 9});
  write_bytes(file("split.png"), rechunk(bytes_of(file("l9.png")), 7));
  const std::string ref = _md5_file(file("l1.png"));
  EXPECT_EQ(_md5_file(file("l9.png")), ref);
  EXPECT_EQ(_md5_file(file("split.png")), ref);
  EXPECT_NE(_md5_file(file("paeth.png")), ref);

  // No IDAT chunk: the raw bytes.
  struct Raw {
    const char* name;
    std::string bytes;
  } raws[] = {{"empty", ""}, {"short", "\x89PNG\r\n"}, {"text", "not a png at all, but long enough"}};
  for (const Raw& r : raws) {
    write_bytes(file(r.name), r.bytes);
    EXPECT_EQ(_md5_file(file(r.name)), corvane::md5_hex(r.bytes)) << r.name;
  }
  const std::string iend = rechunk(bytes_of(file("l1.png")), 1 << 20);
  // IEND before any IDAT: signature, IHDR, then an IEND chunk, then the rest.
  const std::string early = iend.substr(0, 33) + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12) + iend.substr(33);
  write_bytes(file("early.png"), early);
  EXPECT_EQ(_md5_file(file("early.png")), corvane::md5_hex(early));

  // Damaged image data, or a chunk length far beyond the file: errors, never a crash.
  const std::string whole = bytes_of(file("l9.png"));
  write_bytes(file("cut.png"), whole.substr(0, whole.size() - 30));
  EXPECT_THROW(_md5_file(file("cut.png")), corvane::Error);
  std::string huge = whole;
  huge[33] = '\x7f';  // the first IDAT's length field: far beyond the file, bounded by its end
  write_bytes(file("huge.png"), huge);
  EXPECT_EQ(_md5_file(file("huge.png")), ref);
  EXPECT_THROW(_md5_file(file("missing.png")), corvane::Error);
}

// Digesting an image a band of rows at a time, with no file, gives the content digest of the PNG the
// export writes, whatever the bands: heights and paint images, a layout with a missing cell, and
// images wider than one band.
TEST_F(LandTest, BandDigestsEqualTheExportedFilesDigests) {
  struct Case {
    int cs, nx, ny;
    std::vector<int> bands;  // rows of each band, the last one repeated to the end
  } cases[] = {{4, 1, 1, {5}}, {4, 1, 1, {1}}, {7, 3, 2, {2, 5, 3}}, {63, 2, 2, {64, 1, 62}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cs) + " x " + std::to_string(c.nx) + " x " + std::to_string(c.ny));
    auto land = land_of(c.cs, c.nx, c.ny);
    const int w = c.cs * c.nx + 1, h = c.cs * c.ny + 1;
    std::vector<std::uint16_t> hs(static_cast<std::size_t>(w) * h);
    std::vector<std::uint8_t> ws(hs.size());
    std::uint32_t noise = 7;
    for (std::size_t i = 0; i < hs.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      hs[i] = static_cast<std::uint16_t>(30000 + (i % w) * 40 + (noise >> 26));  // every filter wins somewhere
      ws[i] = static_cast<std::uint8_t>(noise >> 24);
    }
    land->set_heights(0, 0, w, h, hs);
    std::vector<PaintLayerEntry> layers;
    for (const char* n : {"A", "B", "C", "D", "E"}) {
      paint_layer(land, n);
      land->set_weights(n, 0, 0, w, h, ws);
      std::rotate(ws.begin(), ws.begin() + 1, ws.end());
      layers.push_back({n, true});
    }
    if (c.nx > 1) {  // a cell streamed out: its vertices stay zero in the heights image
      for (const auto& k : land->get_components<unreal::LandscapeComponent>())
        if (k->section_base_x == 0 && k->section_base_y == 0) land->remove_component(*k);
    }
    const auto lay = *_land_layout(land);
    auto banded = [&](auto render) {
      RowsDigest d(static_cast<std::uint32_t>(lay.width()));
      std::size_t k = 0;
      for (long long row = 0; row < lay.height(); ++k) {
        const int rows = static_cast<int>(std::min<long long>(c.bands[std::min(k, c.bands.size() - 1)], lay.height() - row));
        render(static_cast<int>(row), rows, [&](unreal::TextureRenderTarget2D& rt) { d.add(rt.pixels().data(), rows); });
        row += rows;
      }
      return d.finish_hex();
    };
    EXPECT_EQ(banded([&](int row, int rows, const auto& use) { render_height_rows(land, lay, row, rows, use); }),
              _md5_file(_ter_export(land, lay, "whole", TER_PROBE_PNG_LEVEL)));
    const Json files = _ter_export_layers(land, lay, "whole", layers);
    const std::vector<PaintLayerEntry> first(layers.begin(), layers.begin() + 4), last(layers.begin() + 4, layers.end());
    EXPECT_EQ(banded([&](int row, int rows, const auto& use) { render_paint_rows(land, lay, first, row, rows, use); }),
              _md5_file(files[0]["file"]));
    EXPECT_EQ(banded([&](int row, int rows, const auto& use) { render_paint_rows(land, lay, last, row, rows, use); }),
              _md5_file(files[4]["file"]));
    EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);
    world->destroy_actor(*land);
  }
}

TEST_F(LandTest, PaintDigestFeedsEachFileOnceInPathOrder) {
  const fs::path d = tmp / "paint";
  fs::create_directories(d);
  std::uint8_t px[4] = {1, 2, 3, 4};
  const std::string a10 = (d / "x10.png").string(), a2 = (d / "x2.png").string();
  unreal::write_png(a10, 1, 1, 4, 8, px);
  px[0] = 9;
  unreal::write_png(a2, 1, 1, 4, 8, px);
  const Json paint = Json::array({Json{{"file", a2}}, Json{{"file", a10}}, Json{{"file", a2}}});
  EXPECT_EQ(_paint_md5(paint), corvane::md5_hex(_md5_file(a10) + _md5_file(a2)));
  EXPECT_EQ(_paint_md5(Json::array()), corvane::md5_hex(""));
  EXPECT_THROW(_paint_md5(Json::array({Json{{"name", "A"}}})), corvane::Error);
}

}  // namespace
}  // namespace link_test
