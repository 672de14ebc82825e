// Terrain messages and the terrain tick: "need_terrain" end to end, the full and paint-only sends
// with their file sets and send records, the change probe, and foliage snaps after a sculpt.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <thread>

#include "common/digests.hpp"
#include "editor_link/landscape/digests.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/layout.hpp"
#include "editor_link/landscape/probe.hpp"
#include "editor_link/landscape/send_job.hpp"
#include "editor_link/landscape/send_writer.hpp"
#include "editor_link/landscape/capture.hpp"
#include "editor_link/landscape/paint.hpp"
#include "editor_link/landscape/snap.hpp"
#include "editor_link/landscape/terrain.hpp"
#include "headless/foliage.hpp"
#include "headless/held_files.hpp"
#include "headless/reflection.hpp"
#include "landscape_fixture.hpp"

namespace link_test {
namespace {

using unreal::Ref;

class TerrainTest : public LandTest {
 protected:
  std::string file(const std::string& name) const { return (fs::path(_ter_dir()) / name).string(); }
  std::string stem(const Ref<unreal::Landscape>& land) const {
    return "Hills_" + corvane::md5_hex(land->get_path_name()).substr(0, 6) + "_";
  }
  // Asks for `land` and runs frames until the send is answered: the "terrain_file" answers.
  std::vector<Json> send_terrain(const Ref<unreal::Landscape>& land) {
    client->send(Json{{"t", "need_terrain"}, {"id", land->get_path_name()}});
    std::vector<Json> files;
    for (int i = 0; i < 200 && files.empty(); ++i) {
      frame();
      for (const auto& m : client->drain())
        if (m["t"] == "terrain_file") files.push_back(m);
    }
    return files;
  }
};

TEST_F(TerrainTest, NeedTerrainIsQueuedOnceAndAnsweredWithOneTerrainFile) {
  auto land = land_of(63, 2, 2);
  paint_layer(land, "Grass");
  land->set_weights("Grass", 0, 0, 1, 1, {200});
  const std::string id = land->get_path_name();
  connect();
  client->send(Json{{"t", "need_terrain"}, {"id", id}});
  client->send(Json{{"t", "need_terrain"}, {"id", id}});
  client->send(Json{{"t", "need_terrain"}});
  frame();
  const auto got = client->drain();
  ASSERT_EQ(types(got), (std::vector<std::string>{"busy", "terrain_file", "busy"}));
  EXPECT_EQ(got[0]["what"], "sending the landscape");
  EXPECT_TRUE(got[2]["what"].is_null());
  const Json& m = got[1];
  std::vector<std::string> keys;
  for (auto& [k, v] : m.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"t", "id", "heights", "base", "color", "ext", "cs", "bases", "md5", "echo",
                                            "layers", "scale", "paint", "paint_echo", "look"}));
  EXPECT_EQ(m["look"], Json::array());  // the landscape has no material
  const std::string S = stem(land) + "1";
  EXPECT_EQ(m["heights"], file(S + "_h.png"));
  EXPECT_EQ(m["base"], "");
  EXPECT_EQ(m["color"], file(S + "_c.png"));
  EXPECT_EQ(m["ext"], Json::array({0, 0, 126, 126}));
  EXPECT_EQ(m["md5"], _md5_file(file(S + "_h.png")));
  EXPECT_EQ(m["layers"], 1);
  EXPECT_EQ(m["scale"], Json::array({100.0, 100.0, 100.0}));
  EXPECT_EQ(m["paint"][0]["file"], file(S + "_w0.png"));
  EXPECT_EQ(m["paint_echo"], false);
  EXPECT_FALSE(fs::exists(file(S + "_prime.png")));
  EXPECT_TRUE(fs::exists(file(S + "_c.png")));
  EXPECT_EQ(heights_of(m["heights"]).size(), 127u * 127u);
  EXPECT_EQ(infos().back(), "[Tremsel] terrain Hills: 127x127 vertices (0.00 s)");
  const TerrainSendState& st = _ter_state(id);
  EXPECT_EQ(st.rev, 1);
  EXPECT_EQ(st.md5, m["md5"].get<std::string>());
  EXPECT_TRUE(state().ter_q.empty());
  frame();
  EXPECT_TRUE(client->drain().empty());
}

TEST_F(TerrainTest, SendsAlternateFileSetsAndPrimeOncePerExtent) {
  auto land = land_of(4, 2, 1);
  const std::string id = land->get_path_name();
  land->add_edit_layer("Bumps");
  land->add_edit_layer("More");
  _ter_send(id, land, false, true, false);
  const TerrainSendState st1 = _ter_state(id);
  EXPECT_EQ(st1.rev, 1);
  EXPECT_TRUE(fs::exists(file(stem(land) + "1_b.png")));
  EXPECT_TRUE(fs::exists(file(stem(land) + "1_c.png")));  // no capture yet: made though colour is off
  const std::string primed = *st1.primed;

  _ter_send(id, land, false, false, false);
  EXPECT_EQ(_ter_state(id).rev, 2);
  EXPECT_TRUE(fs::exists(file(stem(land) + "0_h.png")));
  EXPECT_FALSE(fs::exists(file(stem(land) + "0_c.png")));  // the earlier capture stands
  EXPECT_EQ(_ter_state(id).color, st1.color);
  EXPECT_EQ(_ter_state(id).primed, primed);
  EXPECT_FALSE(_ter_state(id).pmd5.has_value());  // neither colour nor paint echo: no paint

  // Streaming in one more cell changes the extent and primes again.
  unreal::add_landscape_cell(*land, 8, 0);
  land->init_grid(0, 0, 13, 5);
  _ter_send(id, land, false, false, false);
  EXPECT_NE(_ter_state(id).primed, primed);

  // No loaded component: the failure form; the record is left alone.
  auto empty = world->spawn<unreal::Landscape>();
  _ter_send(empty->get_path_name(), empty);
  EXPECT_TRUE(std::none_of(state().ter.begin(), state().ter.end(),
                           [&](auto& e) { return e.first == empty->get_path_name(); }));
}

TEST_F(TerrainTest, PaintOnlySendAndItsFallback) {
  auto land = land_of(4, 1, 1);
  const std::string id = land->get_path_name();
  connect();
  _ter_send_paint(id, land, false);  // no paint layers: a full send with colour and paint echo
  frame();
  auto got = client->drain();
  ASSERT_EQ(types(got), (std::vector<std::string>{"busy", "terrain_file", "busy"}));

  paint_layer(land, "Sand");
  _ter_send_paint(id, land, true);
  frame();
  got = client->drain();
  ASSERT_EQ(types(got), std::vector<std::string>{"terrain_paint"});
  const std::string P = stem(land) + "p1";
  EXPECT_EQ(got[0]["paint"][0]["file"], file(P + "_w0.png"));
  EXPECT_EQ(got[0]["color"], file(P + "_c.png"));
  EXPECT_EQ(got[0]["ext"], Json::array({0, 0, 4, 4}));
  EXPECT_EQ(_ter_state(id).prev, 1);
  EXPECT_EQ(_ter_state(id).rev, 1);
  EXPECT_EQ(_ter_state(id).color, file(P + "_c.png"));
  EXPECT_EQ(infos().back(), "[Tremsel] terrain Hills: paint layers back to Blender (0.00 s)");
}

TEST_F(TerrainTest, EachKindOfQueuedSendIsKeptOnceAndNeedTerrainIsNotTakenForAnEcho) {
  auto land = land_of(4, 1, 1);
  const std::string id = land->get_path_name();
  _ter_send_later(id, false, true, false);  // the echo of a heights import
  _ter_send_later(id, false, true, false);
  _h_need_terrain(Json{{"id", id}});  // Blender asks for the landscape as it is
  _h_need_terrain(Json{{"id", id}});
  _ter_send_paint(id, land, true);
  _ter_send_paint(id, land, true);
  const auto& q = state().ter_q;
  ASSERT_EQ(q.size(), 3u);
  EXPECT_TRUE(q[0].echo && !q[0].color);
  EXPECT_TRUE(q[1].color && !q[1].echo && !q[1].paint_only);
  EXPECT_TRUE(q[2].paint_only);
}

TEST_F(TerrainTest, TickServesOneRequestPerStepAndAnswersFailures) {
  auto a = land_of(4, 1, 1, "A");
  auto b = land_of(4, 1, 1, "B");
  connect();
  for (const auto& id : {a->get_path_name(), b->get_path_name()}) _h_need_terrain(Json{{"id", id}});
  ed.faults.set("RenderingLibrary.export_render_target");
  _ter_tick();
  EXPECT_EQ(state().ter_q.size(), 1u);
  EXPECT_EQ(warnings().back(), "[Tremsel] terrain export failed: RenderingLibrary.export_render_target failed");
  ed.faults.clear();
  frame();  // b goes out in the frame's own tick
  std::vector<Json> files;
  for (const auto& m : client->drain())
    if (m["t"] == "terrain_file") files.push_back(m);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], (Json{{"t", "terrain_file"}, {"id", a->get_path_name()}, {"error", "RenderingLibrary.export_render_target failed"}}));
  EXPECT_EQ(files[1]["id"], b->get_path_name());
  EXPECT_TRUE(files[1].contains("heights"));
  EXPECT_TRUE(state().ter_q.empty());

  // A paint-only send fails in its own form: Blender waits for "terrain_paint".
  paint_layer(b, "Moss");
  _ter_send_paint(b->get_path_name(), b, false);
  ed.faults.set("RenderingLibrary.export_render_target");
  _ter_tick();
  ed.faults.clear();
  frame();
  EXPECT_EQ(client->drain(), (std::vector<Json>{Json{{"t", "terrain_paint"}, {"id", b->get_path_name()},
                                                     {"error", "RenderingLibrary.export_render_target failed"}}}));
}

TEST_F(TerrainTest, ARequestForWhatIsNotALoadedLandscapeIsAnsweredWithTheFailureForm) {
  // Blender asks once and waits: an id that names no loaded landscape is answered when it comes
  // (unknown, another kind of actor), when its send begins (nothing of it loaded) or when its queued
  // send comes up (gone meanwhile, as with a level switch), in the form of the send Blender waits
  // for, with a warning.
  enum class Ask { unknown, mesh, unloaded, queued, paint_queued };
  struct Case {
    const char* what;
    Ask ask;
    const char* error;
  };
  connect();
  for (const Case& c : {Case{"an unknown id", Ask::unknown, "landscape not found"},
                        Case{"a mesh actor", Ask::mesh, "not a landscape"},
                        Case{"a landscape with nothing loaded", Ask::unloaded, "no loaded landscape components"},
                        Case{"a landscape gone before its turn", Ask::queued, "landscape not found"},
                        Case{"a landscape gone before its paint went back", Ask::paint_queued, "landscape not found"}}) {
    SCOPED_TRACE(c.what);
    std::string id = "/Game/Maps/Elsewhere.Elsewhere:PersistentLevel.Landscape_7";
    if (c.ask == Ask::mesh) id = world->spawn<unreal::StaticMeshActor>()->get_path_name();
    if (c.ask == Ask::unloaded) id = world->spawn<unreal::Landscape>()->get_path_name();
    if (c.ask == Ask::unknown || c.ask == Ask::mesh || c.ask == Ask::unloaded) {
      client->send(Json{{"t", "need_terrain"}, {"id", id}});
    } else {
      auto land = land_of(4, 1, 1, c.what);
      id = land->get_path_name();
      paint_layer(land, "Moss");
      if (c.ask == Ask::paint_queued)
        _ter_send_paint(id, land, false);
      else
        _h_need_terrain(Json{{"id", id}});
      EXPECT_EQ(state().ter_q.size(), 1u);
      world->destroy_actor(*land);
    }
    frame();
    std::vector<Json> answers;
    for (const auto& m : client->drain())
      if (m["t"] == "terrain_file" || m["t"] == "terrain_paint") answers.push_back(m);
    const char* form = c.ask == Ask::paint_queued ? "terrain_paint" : "terrain_file";
    EXPECT_EQ(answers, (std::vector<Json>{Json{{"t", form}, {"id", id}, {"error", c.error}}}));
    EXPECT_EQ(warnings().back(), std::string("[Tremsel] terrain export failed: ") + c.error);
    EXPECT_TRUE(state().ter_q.empty());
  }
}

TEST_F(TerrainTest, ASendThatFillsTheDiskSaysSo) {
  auto land = land_of(4, 1, 1);
  connect();
  struct Unfault {
    ~Unfault() { unreal::set_file_fault({}); }
  } unfault;
  unreal::set_file_fault([](std::string_view op, const std::string& path) {
    return op == "write" && path.ends_with("_h.png.part") ? std::make_error_code(std::errc::no_space_on_device)
                                                          : std::error_code();
  });
  const std::vector<Json> files = send_terrain(land);
  const std::string heights = file(stem(land) + "1_h.png");
  const std::string error = "could not write " + fs::path(heights).filename().string() + ": the disk is full";
  ASSERT_EQ(files, (std::vector<Json>{Json{{"t", "terrain_file"}, {"id", land->get_path_name()}, {"error", error}}}));
  EXPECT_EQ(warnings().back(), "[Tremsel] terrain export failed: " + error);
  EXPECT_FALSE(fs::exists(heights + ".part"));
}

// A link to a file outside, or a pipe, under a send's image names is never written through (nor
// waited on): the send is answered and its heights land as a regular file.
TEST_F(TerrainTest, LinksAndPipesUnderASendsImageNamesAreNeverWrittenThrough) {
  auto land = land_of(4, 1, 1);
  connect();
  const fs::path outside = fs::path(cache_dir()).parent_path() / "outside";
  fs::create_directories(outside);
  const fs::path target = outside / "keep.png";
  struct Case {
    const char* planted;  // after the image's file name
    bool pipe;
  };
  const Case cases[] = {{".part", false}, {"", false}, {".part", true}, {"", true}};
  int rev = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.planted) + (c.pipe ? " pipe" : " link"));
    write_bytes(target.string(), "keep");
    const std::string heights = file(stem(land) + std::to_string(++rev % 2) + "_h.png");
    const std::string planted = heights + c.planted;
    fs::remove(heights);
    if (c.pipe)
      ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
    else
      fs::create_symlink(target, planted);
    const std::vector<Json> files = send_terrain(land);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["heights"], heights) << files[0];
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(heights)));
    EXPECT_EQ(heights_of(heights).size(), 25u);
    EXPECT_EQ(bytes_of(target.string()), "keep");
    std::error_code ec;
    fs::remove(planted, ec);
  }
}

TEST_F(TerrainTest, ATerrainFolderThatCannotBeMadeIsAnsweredWithTheErrorForm) {
  auto land = land_of(4, 1, 1);
  connect();
  fs::remove_all(fs::path(cache_dir()) / "terrain");
  std::ofstream(fs::path(cache_dir()) / "terrain") << "a file where the terrain folder goes";
  client->send(Json{{"t", "need_terrain"}, {"id", land->get_path_name()}});
  frame();
  std::vector<Json> files;
  for (const auto& m : client->drain())
    if (m["t"] == "terrain_file") files.push_back(m);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["id"], land->get_path_name());
  EXPECT_EQ(files[0]["error"].get<std::string>().rfind("cannot make the terrain folder ", 0), 0u) << files[0];
}

// The probe's inputs: a landscape sent once, the user's work in Unreal and the clock.
class ProbeTest : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    neighbours().user_in_unreal = [] { return in_unreal; };
    in_unreal = false;
    land = land_of(4, 1, 1);
    paint_layer(land, "Moss");
    _ter_send(land->get_path_name(), land);
    world->get_package()->set_dirty_flag(false);
  }
  // The user works in Unreal for one tick and leaves; `wait` seconds later the next tick runs.
  void work_then_tick(double wait = TER_CHECK) {
    clk.advance(0.1);
    in_unreal = true;
    _ter_tick();
    in_unreal = false;
    clk.advance(wait);
    _ter_tick();
  }
  static inline bool in_unreal = false;
  Ref<unreal::Landscape> land;
};

TEST_F(ProbeTest, HeightEditInUnrealIsFoundOnceAndUnchangedCostsOneProbe) {
  const std::string probe = file(_ter_digest6(land->get_path_name()) + "_probe.png");
  work_then_tick();  // nothing edited, the package clean: not even probed
  EXPECT_TRUE(state().ter_q.empty());

  land->set_heights(2, 2, 1, 1, {40000});  // marks the map package
  work_then_tick(1.0);                       // too soon after the last pass
  EXPECT_TRUE(state().ter_q.empty());
  clk.advance(2.0);
  _ter_tick();
  ASSERT_EQ(state().ter_q.size(), 1u);
  EXPECT_FALSE(fs::exists(probe));
  _ter_tick();  // the re-send
  EXPECT_TRUE(state().ter_q.empty());
  EXPECT_EQ(_ter_state(land->get_path_name()).rev, 2);

  // Still dirty but unchanged since that send: probed, not queued; no further pass while away.
  work_then_tick();
  EXPECT_TRUE(state().ter_q.empty());
  clk.advance(10);
  _ter_tick();
  EXPECT_TRUE(state().ter_q.empty());
}

TEST_F(ProbeTest, PaintEditsAndExtentChangesAreQueuedSavedLevelsSkipped) {
  land->set_weights("Moss", 1, 1, 1, 1, {90});
  world->get_package()->set_dirty_flag(false);  // saved before the pass
  work_then_tick();
  EXPECT_TRUE(state().ter_q.empty());

  world->get_package()->set_dirty_flag(true);
  work_then_tick();
  ASSERT_EQ(state().ter_q.size(), 1u);  // through the paint probe
  _ter_tick();

  unreal::add_landscape_cell(*land, 4, 0);
  world->get_package()->set_dirty_flag(true);
  ed.faults.set("EditorLoadingAndSavingUtils.get_dirty_map_packages");  // no filter then
  work_then_tick();
  EXPECT_EQ(state().ter_q.size(), 1u);
}

// A pass over a landscape large enough to take several slices per image, on a clock that moves a
// third of the budget with each unit of the probe's work, so that a pass spans several ticks.
class SpreadProbeTest : public TerrainTest {
 protected:
  static constexpr int SIDE = 8 * 63 + 1;
  static constexpr long long SLICE_ROWS = TER_PROBE_SLICE_PIXELS / SIDE;
  void SetUp() override {
    TerrainTest::SetUp();
    neighbours().user_in_unreal = [] { return in_unreal; };
    in_unreal = false;
    land = land_of(63, 8, 8);
    paint_layer(land, "Moss");
    // The colour capture is no part of the probe and the slowest part of a send: left out.
    ed.faults.set("SceneCaptureComponent2D.capture_scene");
    _ter_send(land->get_path_name(), land);
    _ter_probe_work() = [this](long long rows) {
      ++units;
      EXPECT_LE(rows, SLICE_ROWS);
      EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);  // nothing held between slices
      total_rows += rows;
      clk.advance(TER_PROBE_BUDGET_S / 3);
    };
  }
  void TearDown() override {
    _ter_probe_work() = nullptr;
    TerrainTest::TearDown();
  }
  // The user works in Unreal, leaves, and the pass starts in the next tick.
  void start_pass() {
    clk.advance(TER_CHECK);
    in_unreal = true;
    _ter_tick();
    in_unreal = false;
    tick();
    ASSERT_TRUE(state().ter_pass);
  }
  // One tick; no tick does more than its budget and one unit of work.
  void tick() {
    units = 0;
    _ter_tick();
    EXPECT_LE(units, 4);
    ++ticks;
  }
  // Ticks until the pass is over.
  void finish_pass() {
    for (int i = 0; i < 200 && state().ter_pass; ++i) tick();
    ASSERT_FALSE(state().ter_pass);
  }
  static inline bool in_unreal = false;
  Ref<unreal::Landscape> land;
  int units = 0, ticks = 0;
  long long total_rows = 0;
};

TEST_F(SpreadProbeTest, APassIsSpreadOverTicksAndFindsWhatTheWholeProbeFound) {
  // Heights as sent, paint edited: every row of both images is read, a slice at a time.
  land->set_weights("Moss", 9, SIDE - 1, 1, 1, {200});
  start_pass();
  EXPECT_TRUE(state().ter_q.empty());  // nothing is decided before the last row is read
  finish_pass();
  EXPECT_EQ(total_rows, 2LL * SIDE);
  EXPECT_GE(ticks, 2LL * SIDE / SLICE_ROWS / 3);
  ASSERT_EQ(state().ter_q.size(), 1u);
  tick();  // the re-send
  EXPECT_EQ(_ter_state(land->get_path_name()).rev, 2);

  // Unchanged since that send, though the package is dirty: read through, not queued.
  land->set_heights(0, 0, 1, 1, {land->get_height(0, 0)});
  start_pass();
  finish_pass();
  EXPECT_TRUE(state().ter_q.empty());
  EXPECT_FALSE(fs::exists(file(_ter_digest6(land->get_path_name()) + "_probe.png")));
}

TEST_F(SpreadProbeTest, WhatHappensBetweenSlicesNeverCrashesNorHidesAnEdit) {
  const std::string id = land->get_path_name();
  // Edited, then sent at Blender's request between two slices: the landscape is read again against
  // the new record, so it is not sent twice.
  land->set_heights(0, 0, 1, 1, {40000});
  start_pass();
  _h_need_terrain(Json{{"id", id}});
  tick();
  EXPECT_EQ(_ter_state(id).rev, 2);
  finish_pass();
  EXPECT_TRUE(state().ter_q.empty());

  // The user back in Unreal: the pass waits, then goes on; an edit made meanwhile in rows already
  // read is found by the next pass, which that work made due.
  start_pass();
  in_unreal = true;
  land->set_heights(0, 0, 1, 1, {123});
  tick();
  EXPECT_EQ(units, 0);
  in_unreal = false;
  finish_pass();
  clk.advance(TER_CHECK);
  tick();
  finish_pass();
  ASSERT_EQ(state().ter_q.size(), 1u);
  tick();

  // A component streamed in while the heights are read: queued as for a changed extent.
  land->set_heights(0, 0, 1, 1, {land->get_height(0, 0)});
  start_pass();
  unreal::add_landscape_cell(*land, 8 * 63, 0);
  finish_pass();
  ASSERT_EQ(state().ter_q.size(), 1u);
  tick();

  // The engine failing half-way: the error reaches the tick, the pass ends, nothing leaks.
  land->set_heights(0, 0, 1, 1, {land->get_height(0, 0)});
  start_pass();
  ed.faults.set("Landscape.landscape_export_heightmap_to_render_target");
  EXPECT_THROW(_ter_tick(), corvane::Error);
  ed.faults.clear();
  ed.faults.set("SceneCaptureComponent2D.capture_scene");
  EXPECT_FALSE(state().ter_pass);
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);

  // Deleted between two slices: no crash, nothing queued.
  clk.advance(TER_CHECK);
  start_pass();
  world->destroy_actor(*land);
  finish_pass();
  EXPECT_TRUE(state().ter_q.empty());
}

// Sends of a landscape large enough for several bands per image (paint, an edit layer above the
// base, a turned and moved actor), on a clock that moves a third of the send's budget with each
// unit of its work, so that a queued send spans several ticks.
class SpreadSendTest : public TerrainTest {
 protected:
  static constexpr int CELLS_X = 7, CELLS_Y = 5, CS = 31;
  static constexpr int W = CELLS_X * CS + 1, H = CELLS_Y * CS + 1;
  void SetUp() override {
    TerrainTest::SetUp();
    land = land_of(CS, CELLS_X, CELLS_Y, "Hills",
                   unreal::Transform({500, -300, 20}, unreal::Rotator(0, 30, 0), {100, 100, 100}));
    id = land->get_path_name();
    std::vector<std::uint16_t> hs(std::size_t(W) * H);
    std::vector<std::uint8_t> moss(hs.size()), sand(hs.size());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const std::size_t i = std::size_t(y) * W + x;
        hs[i] = static_cast<std::uint16_t>(30000 + x * 37 + y * y * 3 + (x * y) % 17);
        moss[i] = static_cast<std::uint8_t>((x * 7 + y) % 256);
        sand[i] = static_cast<std::uint8_t>(x < W / 2 ? 255 - moss[i] : 0);
      }
    land->set_heights(0, 0, W, H, hs);
    paint_layer(land, "Moss")->layer_usage_debug_color = {0.1, 0.6, 0.2};
    paint_layer(land, "Sand")->layer_usage_debug_color = {0.9, 0.8, 0.4};
    land->set_weights("Moss", 0, 0, W, H, moss);
    land->set_weights("Sand", 0, 0, W, H, sand);
    land->add_edit_layer("Bumps");
    land->set_heights(10, 10, 2, 1, {33000, 34000}, 1);
    merged = land->merged_heights;
    _ter_send_work() = [this](long long) {
      ++units;
      // The heights the editor worked out since the last unit began: that unit's work.
      most_work = std::max(most_work, land->merged_heights - merged);
      merged = land->merged_heights;
      clk.advance(TER_SEND_BUDGET_S / 3);
    };
  }
  void TearDown() override {
    _ter_send_work() = nullptr;
    _ter_writer_held() = false;
    TerrainTest::TearDown();
  }
  // One terrain tick; none does more than its budget and one unit of work.
  void tick() {
    units = 0;
    _ter_tick();
    EXPECT_LE(units, 4);
    ++ticks;
    settle();
  }
  // One frame of the link, its terrain tick included.
  void step() {
    frame(0);
    settle();
  }
  // The writers of the send under way finish what it has begun (unless a test holds them), so
  // that a count of frames is the same however slowly the machine writes: the frame itself waits
  // for them no longer than its budget.
  void settle() {
    if (state().ter_send && !_ter_writer_held()) {
      ASSERT_TRUE(_ter_send_settle(*state().ter_send, 120.0));
    }
  }
  // What a send's answer names, for comparing two sends' files.
  static std::vector<std::string> files_of(const Json& m) {
    std::vector<std::string> out{m["heights"], m["base"], m["color"]};
    for (const auto& p : m["paint"]) out.push_back(p["file"]);
    return out;
  }
  // Frames until Blender has the send's answer (a "terrain_file"); every message that came.
  std::vector<Json> until_answered() {
    std::vector<Json> got;
    for (int i = 0; i < 500; ++i) {
      step();
      for (auto& m : client->drain(0.0)) got.push_back(m);
      if (std::any_of(got.begin(), got.end(), [](const Json& m) { return m["t"] == "terrain_file"; })) break;
    }
    return got;
  }
  // Unfinished files in the terrain folder.
  int leftovers() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(_ter_dir())) n += e.path().string().find(".part") != std::string::npos;
    return n;
  }
  Ref<unreal::Landscape> land;
  std::string id;
  int units = 0, ticks = 0;
  std::uint64_t merged = 0, most_work = 0;
  // The vertex heights the editor works out to render the whole landscape (or all its bounds):
  // every cell's, the edges cells share counted for each.
  static constexpr std::uint64_t WHOLE = std::uint64_t(CELLS_X) * (CS + 1) * CELLS_Y * (CS + 1);
};

TEST_F(SpreadSendTest, AQueuedSendIsBuiltOffTheFramesAndEqualsTheWholeExports) {
  connect();
  client->send(Json{{"t", "need_terrain"}, {"id", id}});
  std::vector<Json> got;
  int frames = 0;
  for (; frames < 500; ++frames) {
    units = 0;
    step();
    EXPECT_LE(units, 4);
    for (auto& m : client->drain(0.0)) got.push_back(m);
    if (!got.empty() && got.back().value("t", "") == "busy" && got.back()["what"].is_null()) break;
  }
  // The images are drawn and written off the editor's frames: none works out a whole image.
  EXPECT_LT(most_work, WHOLE);
  ASSERT_EQ(types(got), (std::vector<std::string>{"busy", "terrain_file", "busy"}));
  const Json& m = got[1];
  EXPECT_FALSE(state().ter_send);
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);

  // Each file equals what the one-call exports write of the same landscape, byte for byte, and
  // the digests equal those read back from the files.
  const auto lay = *_land_layout(land);
  const auto others = _ter_other_layers(land);
  ASSERT_EQ(others.size(), 1u);
  const Json ref_paint = _ter_export_layers(land, lay, "ref", _ter_layers(land));
  const std::vector<std::string> refs{_ter_export(land, lay, "ref_h"), _ter_export_base(land, lay, "ref_b", others),
                                      _ter_capture(land, _land_parts(land), lay, "ref_c"),
                                      ref_paint[0]["file"].get<std::string>()};
  const auto sent = files_of(m);
  ASSERT_EQ(sent.size(), 5u);  // two layers in one image, named twice
  EXPECT_EQ(sent[3], sent[4]);
  for (std::size_t i = 0; i < refs.size(); ++i) {
    EXPECT_TRUE(bytes_of(sent[i]) == bytes_of(refs[i])) << sent[i];
    EXPECT_FALSE(fs::exists(sent[i] + ".part"));
  }
  EXPECT_EQ(m["md5"], _md5_file(m["heights"]));
  EXPECT_EQ(_ter_state(id).pmd5, _paint_md5(m["paint"]));
  EXPECT_EQ(_ter_state(id).md5, m["md5"].get<std::string>());
  EXPECT_EQ(heights_of(m["base"]).size(), std::size_t(W) * H);
  EXPECT_NE(bytes_of(m["heights"]), bytes_of(m["base"]));
  Json paint = m["paint"];
  for (auto& p : paint) p.erase("file");
  for (auto& p : ref_paint) EXPECT_EQ(p["file"], refs[3]);
  Json ref_records = ref_paint;
  for (auto& p : ref_records) p.erase("file");
  EXPECT_EQ(paint, ref_records);
  const auto colour = corvane_test::read_png(m["color"]);
  int drawn = 0;
  for (std::uint32_t y = 0; y < colour.height; ++y) drawn += colour.px(colour.width / 2, y)[3] == 255;
  EXPECT_GT(drawn, 0);  // the capture saw the landscape

  // The same send in one go (a handler's): the same answer but for the other file set's names.
  _ter_send_work() = nullptr;
  _ter_send(id, land);
  frame(0);
  const auto again = client->drain();
  ASSERT_EQ(types(again), (std::vector<std::string>{"busy", "terrain_file", "busy"}));
  Json a = m, b = again[1];
  const auto sent2 = files_of(b);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_NE(sent[i], sent2[i]);
    EXPECT_TRUE(bytes_of(sent[i]) == bytes_of(sent2[i])) << sent2[i];
  }
  for (Json* x : {&a, &b}) {
    x->erase("heights"), x->erase("base"), x->erase("color");
    for (auto& p : (*x)["paint"]) p.erase("file");
  }
  EXPECT_EQ(a, b);
}

// The base-layer heights are drawn off the editor's frames too, though the edit layer is hidden for
// their render: it is hidden and shown again when the send begins, the render only records what is
// visible then, and no step works out the image. Between any two steps the layer is shown and the
// package's unsaved-changes flag is as it was; the files equal the one-step exports.
TEST_F(SpreadSendTest, TheBaseLayerIsDrawnOffTheFramesWithTheLayersShownBetweenSteps) {
  connect();
  ed.reflection.register_class(package_flags_library());
  auto bump = land->get_edit_layers_bp().at(1);
  const auto lay = *_land_layout(land);
  const std::string ref_b = _ter_export_base(land, lay, "ref_b", _ter_other_layers(land));
  const std::string ref_h = _ter_export(land, lay, "ref_h");
  for (const bool dirty : {false, true}) {
    SCOPED_TRACE(dirty ? "unsaved changes before" : "saved before");
    world->get_package()->set_dirty_flag(dirty);
    _ter_state(id).color = file("sent_before_c.png");  // no colour capture asked for, none needed
    auto job = begin_terrain_send(id, land, false, false, false);
    ASSERT_TRUE(job);
    int steps = 0;
    std::uint64_t most = 0;
    bool done = false;
    for (; !done && steps < 1000; ++steps) {
      const std::uint64_t before = land->merged_heights;
      done = advance_terrain_send(*job, 0.0);  // one unit
      most = std::max(most, land->merged_heights - before);
      EXPECT_TRUE(bump->visible);
      EXPECT_EQ(world->get_package()->is_dirty(), dirty);
    }
    // The files are written off the editor's thread: the answer waits for them.
    if (!done) done = advance_terrain_send(*job, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(done);
    EXPECT_GE(steps, 3);  // (priming,) base and heights begun, and the answer
    EXPECT_LT(most, WHOLE);
    EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);
    frame(0);
    const auto got = client->drain();
    ASSERT_EQ(types(got), std::vector<std::string>{"terrain_file"});
    EXPECT_EQ(got[0]["layers"], 2);
    EXPECT_TRUE(bytes_of(got[0]["base"]) == bytes_of(ref_b));
    EXPECT_TRUE(bytes_of(got[0]["heights"]) == bytes_of(ref_h));
  }
}

TEST_F(SpreadSendTest, APaintOnlySendIsSpreadTooAndEqualsTheWholeExports) {
  connect();
  _ter_send_paint(id, land, true);
  _h_need_terrain(Json{{"id", id}});  // a full send asked for meanwhile is queued behind it
  ASSERT_EQ(state().ter_q.size(), 2u);
  tick();
  for (int i = 0; i < 200 && state().ter_send; ++i) tick();
  EXPECT_EQ(state().ter_q.size(), 1u);
  EXPECT_EQ(_ter_state(id).prev, 1);
  EXPECT_EQ(_ter_state(id).rev, 0);
  frame(0);
  auto got = client->drain();
  ASSERT_GE(got.size(), 1u);
  const Json m = got[0];
  ASSERT_EQ(m["t"], "terrain_paint");  // no busy notice before it
  const auto lay = *_land_layout(land);
  const Json ref = _ter_export_layers(land, lay, "ref", _ter_layers(land));
  const std::string P = stem(land) + "p1";
  EXPECT_EQ(m["paint"][0]["file"], file(P + "_w0.png"));
  EXPECT_TRUE(bytes_of(m["paint"][0]["file"]) == bytes_of(ref[0]["file"]));
  EXPECT_EQ(m["color"], file(P + "_c.png"));
  EXPECT_TRUE(bytes_of(m["color"]) == bytes_of(_ter_capture(land, _land_parts(land), lay, "ref_c")));
  EXPECT_EQ(_ter_state(id).pmd5, _paint_md5(m["paint"]));
  EXPECT_EQ(_ter_state(id).color, m["color"].get<std::string>());
}

TEST_F(SpreadSendTest, ASendCutShortOrAskedForAgainStaysWholeAndAnswered) {
  connect();
  auto terrain_files = [&] {
    std::vector<Json> out;
    for (auto& m : client->drain())
      if (m["t"] == "terrain_file") out.push_back(m);
    return out;
  };
  // Asked for again while the first send is under way: both answered in turn, each with whole files
  // of its own set; the first answer's files stay as they were sent.
  _ter_writer_held() = true;
  _h_need_terrain(Json{{"id", id}});
  tick();
  ASSERT_TRUE(state().ter_send);
  _h_need_terrain(Json{{"id", id}});
  EXPECT_EQ(state().ter_q.size(), 1u);
  _ter_writer_held() = false;
  for (int i = 0; i < 200 && (state().ter_send || !state().ter_q.empty()); ++i) tick();
  frame(0);
  auto files = terrain_files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(_ter_state(id).rev, 2);
  EXPECT_NE(files[0]["heights"], files[1]["heights"]);
  for (const auto& f : files) EXPECT_EQ(f["md5"], _md5_file(f["heights"]));

  // The landscape deleted half-way: the error form, the busy notice cleared, nothing left behind.
  _ter_writer_held() = true;
  _h_need_terrain(Json{{"id", id}});
  tick();
  tick();
  ASSERT_TRUE(state().ter_send);
  world->destroy_actor(*land);
  tick();
  _ter_writer_held() = false;
  EXPECT_FALSE(state().ter_send);
  frame(0);
  const auto got = client->drain();
  ASSERT_EQ(types(got), (std::vector<std::string>{"busy", "busy", "terrain_file"}));
  EXPECT_EQ(got[2], (Json{{"t", "terrain_file"}, {"id", id}, {"error", "the landscape was deleted while it was being sent"}}));
  EXPECT_EQ(warnings().back(), "[Tremsel] terrain export failed: the landscape was deleted while it was being sent");
  EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(SpreadSendTest, ALayoutThatChangesWhileASendRunsIsSentAgain) {
  connect();
  _h_need_terrain(Json{{"id", id}});
  tick();
  tick();
  // A component streamed in meanwhile: the send finishes what it began and queues a fresh one.
  unreal::add_landscape_cell(*land, CELLS_X * CS, 0);
  for (int i = 0; i < 200 && state().ter_send; ++i) tick();
  EXPECT_FALSE(state().ter_send);
  const TerrainSendState& st = _ter_state(id);
  EXPECT_EQ(st.rev, 1);
  ASSERT_TRUE(st.md5 && st.ext);
  EXPECT_EQ(*st.md5, _md5_file(file(stem(land) + "1_h.png")));
  EXPECT_EQ(*st.ext, (std::array<long long, 4>{0, 0, W - 1, H - 1}));
  ASSERT_EQ(state().ter_q.size(), 1u);
  EXPECT_EQ(state().ter_q.front().id, id);
}

// An edit between two units of a send, from Blender or in the editor: every file of the answer and
// its digest equal the one-go exports of the landscape as it was when the send began.
TEST_F(SpreadSendTest, AnEditWhileASendRunsLeavesEveryFileOneStateOfTheLandscape) {
  connect();
  const std::vector<std::uint16_t> flat(std::size_t(W) * H, 40000);
  std::vector<std::uint8_t> png_px;
  for (std::uint16_t h : flat) png_px.insert(png_px.end(), {std::uint8_t(h >> 8), std::uint8_t(h & 0xFF), 0, 255});
  fs::create_directories(cache_root() / "blender");
  const std::string flat_png = (cache_root() / "blender" / "flat.png").string();
  unreal::write_png(flat_png, W, H, 4, 8, png_px.data());
  struct Edit {
    const char* what;
    std::function<void()> apply;
  };
  const Edit edits[] = {
      {"heights from Blender",
       [&] {
         client->send(Json{{"t", "terrain_heights"}, {"id", id}, {"ext", {0, 0, W - 1, H - 1}}, {"file", flat_png}});
       }},
      {"a sculpt in the editor", [&] { land->set_heights(0, 0, W, H, std::vector<std::uint16_t>(flat.size(), 20000)); }},
      {"paint in the editor", [&] { land->set_weights("Moss", 0, 0, W, H, std::vector<std::uint8_t>(flat.size(), 9)); }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    const auto lay = *_land_layout(land);
    const auto others = _ter_other_layers(land);
    const Json ref_paint = _ter_export_layers(land, lay, "ref", _ter_layers(land));
    const std::vector<std::string> refs{_ter_export(land, lay, "ref_h"), _ter_export_base(land, lay, "ref_b", others),
                                        _ter_capture(land, _land_parts(land), lay, "ref_c"),
                                        ref_paint[0]["file"].get<std::string>()};
    client->drain();
    _ter_writer_held() = true;  // the send stays under way until the edit is in
    client->send(Json{{"t", "need_terrain"}, {"id", id}});
    frame(0);
    frame(0);
    ASSERT_TRUE(state().ter_send);
    e.apply();
    frame(0);
    ASSERT_TRUE(state().ter_send);
    _ter_writer_held() = false;
    Json m;
    for (const auto& g : until_answered())
      if (g["t"] == "terrain_file") m = g;
    ASSERT_TRUE(m.is_object());
    const auto sent = files_of(m);
    for (std::size_t i = 0; i < refs.size(); ++i) EXPECT_TRUE(bytes_of(sent[i]) == bytes_of(refs[i])) << sent[i];
    EXPECT_EQ(m["md5"], _md5_file(refs[0]));
    EXPECT_EQ(_ter_state(id).pmd5, _paint_md5(ref_paint));
    for (int i = 0; i < 500 && (state().ter_send || !state().ter_q.empty()); ++i) step();  // an echo
  }
  EXPECT_EQ(land->get_weight("Moss", 3, 3), 9);  // every edit went in
}

// Blender leaving while a send is under way (it disconnects, or the link is stopped and started,
// which lets every client go): the send is cancelled, its unfinished files deleted at once, and it
// runs again, whole, for the next Blender.
TEST_F(SpreadSendTest, ASendCutOffByItsBlenderLeavingLeavesNothingBehindAndRunsForTheNext) {
  struct Case {
    const char* what;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"Blender disconnects",
       [&] {
         client->close();
         for (int i = 0; i < 50 && state().conn; ++i) frame(0);
       }},
      {"the link is stopped and started", [&] { ASSERT_TRUE(start(state().port)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connect();
    _ter_writer_held() = true;  // the send stays under way until Blender has left
    _h_need_terrain(Json{{"id", id}});
    tick();
    tick();
    ASSERT_TRUE(state().ter_send);
    EXPECT_GT(leftovers(), 0);
    c.leave();
    _ter_writer_held() = false;
    EXPECT_FALSE(state().ter_send);
    EXPECT_EQ(leftovers(), 0);
    EXPECT_EQ(unreal::RenderingLibrary::live_render_targets(), 0u);
    ASSERT_EQ(state().ter_q.size(), 1u);
    EXPECT_EQ(state().ter_q.front().id, id);
    const std::size_t warned = warnings().size();
    connect();
    Json m;
    for (const auto& g : until_answered())
      if (g["t"] == "terrain_file") m = g;
    ASSERT_TRUE(m.contains("heights")) << m;
    EXPECT_EQ(m["md5"], _md5_file(m["heights"]));
    EXPECT_EQ(warnings().size(), warned);
    EXPECT_EQ(leftovers(), 0);
  }
}

// What a readback's draw recorded is the landscape's own values, shared copy on write and written
// in place once the landscape holds the only reference: a writer thread letting a readback go would
// race with that write. Written or failed, the editor's thread lets it go.
TEST_F(TerrainTest, TheSendWriterLetsReadbacksGoOnTheEditorsThreadOnly) {
  struct Witness {
    explicit Witness(std::thread::id* gone_on) : gone_on(gone_on) {}
    ~Witness() { *gone_on = std::this_thread::get_id(); }
    std::thread::id* gone_on;
  };
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the draw fails" : "written");
    std::thread::id gone_on;
    TerrainImageWriter writer(_ter_folder());
    auto pixels = std::make_shared<const unreal::RenderTargetReadback>(
        2, 2,
        [witness = std::make_shared<Witness>(&gone_on), fails](std::uint8_t* out, int, int rows) {
          if (fails) throw corvane::Error("the draw failed");
          std::fill_n(out, rows * 2 * 4, std::uint8_t{7});
        },
        std::vector<std::uint8_t>());
    auto png = std::make_unique<unreal::RenderTargetPngWriter>(_ter_world(), 2, 2, writer.folder().held(""), "witness.png");
    const int n = writer.write(std::move(pixels), std::move(png), "witness.png", false);
    ASSERT_TRUE(writer.wait_idle(120.0));
    const auto r = writer.result(n);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->digest.has_value(), !fails);
    EXPECT_EQ(r->error, fails ? "the draw failed" : "");
    EXPECT_EQ(gone_on, std::this_thread::get_id());
  }
}

// A stand-in of the helper plugin's snapping: it records marks and puts foliage instances inside
// the box onto the landscape surface.
struct SnapLibrary {
  std::string mode = "SnapUnderBrushOnly";
  std::vector<std::pair<unreal::Vector, unreal::Vector>> marks;
  std::vector<double> snaps;
  std::shared_ptr<unreal::ScriptClass> make() {
    auto c = std::make_shared<unreal::ScriptClass>("CorvaneFoliageLibrary");
    c->def("get_foliage_snapping_mode", [this](const std::vector<std::any>&) -> std::any { return mode; });
    c->def("mark_foliage_snap_area", [this](const std::vector<std::any>& a) -> std::any {
      marks.emplace_back(std::any_cast<unreal::Vector>(a.at(1)), std::any_cast<unreal::Vector>(a.at(2)));
      return 1;
    });
    c->def("snap_foliage_to_landscape", [this](const std::vector<std::any>& a) -> std::any {
      auto land = std::any_cast<Ref<unreal::Object>>(a.at(0)).cast<unreal::Landscape>();
      const auto lo = std::any_cast<unreal::Vector>(a.at(1)), hi = std::any_cast<unreal::Vector>(a.at(2));
      snaps.push_back(corvane::clock::now());
      for (auto& actor : land->get_world()->get_actors())
        for (auto& c : actor->get_components<unreal::InstancedStaticMeshComponent>())
          for (auto& t : c->instances) {
            const auto& p = t.translation;
            if (p.x < lo.x || p.x > hi.x || p.y < lo.y || p.y > hi.y) continue;
            if (auto z = land->get_height_at_location(p.x, p.y)) t.translation.z = *z;
          }
      return 1;
    });
    return c;
  }
};

TEST_F(TerrainTest, SculptMarksTheAreaAndSnapsFoliageThreeTimes) {
  auto land = land_of(63, 1, 1);
  SnapLibrary lib;
  auto foliage = world->spawn<unreal::InstancedFoliageActor>();
  auto type = ed.create_asset<unreal::FoliageType_InstancedStaticMesh>("/Game/Foliage/Fern");
  auto comp = foliage->add_foliage_type(type);
  comp->instances.push_back(unreal::Transform({2000, 3000, 0}, unreal::Rotator()));
  const auto lay = *_land_layout(land);

  // Without the plugin nothing is marked or queued.
  _ter_mark_snap(land, lay, Json::array({10, 20, 30, 40}));
  EXPECT_TRUE(state().ter_snap.empty());

  ed.reflection.register_class(lib.make());
  _ter_mark_snap(land, lay, Json());  // no rect
  EXPECT_TRUE(state().ter_snap.empty());
  const double t0 = corvane::clock::now();
  _ter_mark_snap(land, lay, Json::array({10, 20, 30, 40}));
  ASSERT_EQ(lib.marks.size(), 1u);
  EXPECT_EQ(lib.marks[0].first, unreal::Vector(900, 1900, -10000000));
  EXPECT_EQ(lib.marks[0].second, unreal::Vector(3100, 4100, 10000000));
  EXPECT_EQ(state().ter_snap.size(), 3u);

  // The sculpt lands; the snaps follow at 0.6, 2.0 and 5.0 s.
  std::vector<std::uint16_t> raised(64 * 64, static_cast<std::uint16_t>(unreal::LANDSCAPE_ZERO_HEIGHT + 640));
  land->set_heights(0, 0, 64, 64, raised);
  for (double t : {0.5, 0.6, 1.9, 2.0, 4.9, 5.0, 9.0}) {
    clk.set(t0 + t, clk.wall);
    _ter_tick();
  }
  EXPECT_EQ(lib.snaps, (std::vector<double>{t0 + 0.6, t0 + 2.0, t0 + 5.0}));
  EXPECT_DOUBLE_EQ(comp->instances[0].translation.z, 500.0);  // 640 / 128 local units of 100 cm
  EXPECT_TRUE(state().ter_snap.empty());

  // Don't Snap: no mark; the note once per landscape, since foliage exists.
  lib.mode = "DontSnap";
  _ter_mark_snap(land, lay, Json::array({1, 1, 2, 2}));
  EXPECT_EQ(lib.marks.size(), 1u);
  EXPECT_EQ(_ter_snap_mode(), "DontSnap");
  EXPECT_NE(_ter_snap_note(land).find("foliage on Hills stays where it was after sculpts"), std::string::npos);
  EXPECT_EQ(_ter_snap_note(land), "");

  // A plugin whose mark fails: one warning, the snaps are still queued; a bad rect raises.
  lib.mode = "SnapEverywhere";
  auto broken = lib.make();
  broken->def("mark_foliage_snap_area", [](const std::vector<std::any>&) -> std::any { throw unreal::EditorError("no collision"); });
  ed.reflection.register_class(broken);
  _ter_mark_snap(land, lay, Json::array({1, 1, 2, 2}));
  EXPECT_EQ(warnings().back(), "[Tremsel] foliage snapping: no collision");
  EXPECT_EQ(state().ter_snap.size(), 3u);
  EXPECT_THROW(_ter_mark_snap(land, lay, Json::array({1, 2})), corvane::Error);
}

}  // namespace
}  // namespace link_test
