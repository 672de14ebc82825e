// Viewport camera state, camera sync in both directions, the synced pane's choice, and the
// user-in-Unreal test over the desktop stand-in.
#include <cmath>

#include "edits_fixture.hpp"
#include "editor_link/integration/cam_state.hpp"
#include "editor_link/integration/cam_sync.hpp"
#include "editor_link/integration/user_in_unreal.hpp"
#include "headless/viewport.hpp"

namespace link_test {
namespace {

using unreal::Rotator;
using unreal::Vector;

Json cam10(double x, double fov = 90.0, double upx = 0.0) {
  return Json::array({x, 0.0, 0.0, 1.0, 0.0, 0.0, upx, 0.0, 1.0, fov});
}

class CamTest : public ScanTest {
 protected:
  unreal::LevelViewport& pane(const std::string& key) { return *ed.viewports.find(key); }
  void place(const std::string& key, const Vector& loc, const Rotator& rot) { pane(key).camera = std::make_pair(loc, rot); }
};

TEST_F(CamTest, StateReadsRoundsAndChoosesThePaneOnce) {
  place("Viewport 1", {-0.0004, 12.34567, 3}, {0, 90, 0});
  pane("Viewport 1").fov = 0;
  Json c = _cam_state();
  EXPECT_EQ(state().cam_key, "Viewport 1");
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[0].get<double>(), 0.0);
  EXPECT_FALSE(std::signbit(c[0].get<double>()));
  EXPECT_EQ(c[1].get<double>(), 12.346);
  EXPECT_NEAR(c[4].get<double>(), 1.0, 1e-12);  // yaw 90 looks along +y
  EXPECT_EQ(c[8].get<double>(), 1.0);
  EXPECT_EQ(c[9].get<double>(), 90.0);  // an unreported field of view

  // The synced pane stays while the user works elsewhere; an explicit key reads that pane only.
  ed.viewports.active = "Viewport 2";
  EXPECT_EQ(_cam_key(), "Viewport 1");
  pane("Viewport 3").camera.reset();
  EXPECT_TRUE(_cam_state("Viewport 3").is_null());
  state().cam_key.reset();
  place("Viewport 0", {5, 0, 0}, {});
  EXPECT_EQ(_cam_state("Viewport 0")[0], 5.0);
  EXPECT_FALSE(state().cam_key.has_value());
}

TEST(CamEqual, TolerancesAreInclusiveAndNullNeverMatches) {
  struct Case {
    Json a, b;
    bool equal;
  } cases[] = {
      {cam10(0.0), cam10(0.05), true},
      {cam10(0.0), cam10(0.051), false},
      {cam10(0.0, 90.0, 0.0), cam10(0.0, 90.0, 3e-05), false},
      {cam10(0.0, 90.0, 0.0), cam10(0.0, 90.0, 2e-05), true},
      {cam10(0.0, 90.0), cam10(0.0, 90.005), true},
      {cam10(0.0, 90.0), cam10(0.0, 90.01), false},
      {nullptr, cam10(0.0), false},
      {cam10(0.0), nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(corvane_editor::_cam_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST_F(CamTest, BlendersCameraMovesThePaneAndIsNotEchoed) {
  struct Case {
    Json c;
    double fov;
  } cases[] = {
      {Json::array({100, 200, 300, 0, 1, 0, 0, 0, 1}), 70.0},  // nine entries keep the field of view
      {Json::array({100, 200, 300, 0, 1, 0, 0, 0, 1, 0}), 70.0},
      {Json::array({100, 200, 300, 0, 1, 0, 0, 0, 1, 2.0}), 5.0},
      {Json::array({100, 200, 300, 0, 1, 0, 0, 0, 1, 200.0}), 170.0},
      {Json::array({100, 200, 300, 0, 1, 0, 0, 0, 1, 60.0}), 60.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c.dump());
    pane("Viewport 1").fov = 70.0;
    _h_cam_mode(Json{{"t", "cam_mode"}, {"send", true}});
    _h_cam(Json{{"t", "cam"}, {"c", c.c}});
    const auto& cam = *pane("Viewport 1").camera;
    EXPECT_EQ(cam.first, Vector(100, 200, 300));
    EXPECT_NEAR(cam.second.yaw, 90.0, 1e-9);
    EXPECT_DOUBLE_EQ(pane("Viewport 1").fov, c.fov);
    EXPECT_TRUE(_cam_equal(state().cam_last, _cam_state()));
    _cam_tick();
    EXPECT_TRUE(wire().empty());
  }
  // A camera the pane cannot take is refused whole.
  for (const Json& bad : {Json::object(), Json{{"c", Json::array({1, 2, 3, 4, 5, 6, 7, 8})}},
                          Json{{"c", Json::array({1, 2, 3, 4, 5, 6, 7, 8, "x"})}},
                          Json{{"c", Json::array({NAN, 2, 3, 1, 0, 0, 0, 0, 1})}}, Json{{"c", "far"}}}) {
    EXPECT_THROW(_h_cam(bad), corvane::Error) << bad;
    EXPECT_EQ(pane("Viewport 1").camera->first, Vector(100, 200, 300));
  }
}

TEST_F(CamTest, TheTickSendsOncePerChangeAndCamGetAnswersWhateverTheMode) {
  _cam_tick();  // the step calls it only while sending is on; with nothing sent yet it sends
  EXPECT_EQ(types(wire()), std::vector<std::string>{"cam"});
  _cam_tick();
  EXPECT_TRUE(wire().empty());
  place("Viewport 1", {0.04, 0, 0}, {});  // within tolerance
  _cam_tick();
  EXPECT_TRUE(wire().empty());
  place("Viewport 1", {10, 0, 0}, {});
  _cam_tick();
  auto w = wire();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].dump(), Json({{"t", "cam"}, {"c", cam10(10.0)}}).dump());

  // "cam_mode" forces the next send, on or off; without "send" it switches sending off.
  _h_cam_mode(Json{{"t", "cam_mode"}, {"send", 1}});
  EXPECT_TRUE(state().cam_send);
  _cam_tick();
  EXPECT_EQ(wire().size(), 1u);
  _h_cam_mode(Json{{"t", "cam_mode"}});
  EXPECT_FALSE(state().cam_send);

  _h_cam_get(Json{{"t", "cam_get"}});
  w = wire();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["snap"], true);
  EXPECT_EQ(w[0]["c"], cam10(10.0));
  pane("Viewport 1").camera.reset();
  _h_cam_get(Json{{"t", "cam_get"}});
  _cam_tick();
  EXPECT_TRUE(wire().empty());
}

TEST_F(CamTest, ThePaneFollowsTurnsAndPerspectiveMoves) {
  EXPECT_EQ(_cam_key(), "Viewport 1");
  state().cam_last = cam10(0.0);
  // Another pane turns: the first probe only remembers it, the second switches.
  ed.viewports.active = "Viewport 2";
  place("Viewport 2", {0, 0, 0}, {10, 20, 0});
  _cam_pick_pane();
  EXPECT_EQ(state().cam_key, "Viewport 1");
  EXPECT_EQ(state().cam_probe, Json::array({10.0, 20.0, "Viewport 2"}));
  place("Viewport 2", {500, 0, 0}, {10.0001, 20.0004, 30});  // moved, rolled, turned below the rounding
  _cam_pick_pane();
  EXPECT_EQ(state().cam_key, "Viewport 1");
  // An unreadable camera keeps the probe.
  auto kept = pane("Viewport 2").camera;
  pane("Viewport 2").camera.reset();
  _cam_pick_pane();
  EXPECT_EQ(state().cam_probe, Json::array({10.0, 20.0, "Viewport 2"}));
  pane("Viewport 2").camera = kept;
  // Back in the synced pane: the probe starts afresh.
  ed.viewports.active = "Viewport 1";
  _cam_pick_pane();
  EXPECT_TRUE(state().cam_probe.is_null());
  ed.viewports.active = "Viewport 2";
  _cam_pick_pane();
  place("Viewport 2", {0, 0, 0}, {10, 25, 0});
  _cam_pick_pane();
  EXPECT_EQ(state().cam_key, "Viewport 2");
  EXPECT_TRUE(state().cam_last.is_null());

  // The editor's camera-moved event: orthographic panes change nothing, perspective ones switch.
  pane("Viewport 3").type = unreal::LevelViewportType::LVT_ORTHO_XY;
  ed.viewports.active = "Viewport 3";
  _on_cam_moved({0, 0, 0}, {0, 0, 0}, static_cast<int>(unreal::LevelViewportType::LVT_ORTHO_XY), 3);
  EXPECT_EQ(state().cam_key, "Viewport 2");
  ed.viewports.active = "Viewport 0";
  _on_cam_moved({0, 0, 0}, {0, 0, 0}, static_cast<int>(unreal::LevelViewportType::LVT_PERSPECTIVE), 0);
  EXPECT_EQ(state().cam_key, "Viewport 0");
  // A failing editor call inside the event is swallowed.
  ed.faults.set("LevelEditorSubsystem.get_active_viewport_config_key");
  ed.viewports.active = "Viewport 1";
  EXPECT_NO_THROW(_on_cam_moved({0, 0, 0}, {0, 0, 0}, static_cast<int>(unreal::LevelViewportType::LVT_PERSPECTIVE), 1));
  EXPECT_NO_THROW(_cam_pick_pane());
  EXPECT_EQ(state().cam_key, "Viewport 0");
}

TEST_F(CamTest, UserInUnrealFollowsTheForegroundAndRecentInput) {
  auto& p = ed.platform;
  p.windows = {{11, static_cast<unsigned>(p.process_id)}, {22, 4242}};
  p.tick_count = 100000;
  struct Case {
    const char* label;
    long long foreground;
    unsigned tick, last_input;
    bool fails;
    bool expect;
  } cases[] = {
      {"editor in front, input 1999 ms old", 11, 100000, 98001, false, true},
      {"editor in front, input 2000 ms old", 11, 100000, 98000, false, false},
      {"Blender in front", 22, 100000, 99999, false, false},
      {"no foreground window", 0, 100000, 99999, false, false},
      {"the tick counter wrapped", 11, 500, 0xFFFFFF00u, false, true},
      {"GetLastInputInfo fails long after start", 11, 100000, 99999, true, false},
      {"GetLastInputInfo fails just after start", 11, 1500, 1400, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    p.foreground = c.foreground;
    p.tick_count = c.tick;
    p.last_input_tick = c.last_input;
    p.last_input_fails = c.fails;
    clk.advance(USER_TEST_CACHE_S);
    EXPECT_EQ(_user_in_unreal(), c.expect);
  }
  // Within the cache time the answer stands, whatever the desktop does.
  p.foreground = 11;
  p.last_input_fails = false;
  p.tick_count = 100000;
  p.last_input_tick = 99990;
  clk.advance(1.0);
  EXPECT_TRUE(_user_in_unreal());
  p.foreground = 22;
  clk.advance(0.2);
  EXPECT_TRUE(_user_in_unreal());
  clk.advance(0.05);
  EXPECT_FALSE(_user_in_unreal());
  // Unreachable window calls answer false, and that answer is cached too.
  p.foreground = 11;
  p.window_calls_fail = true;
  clk.advance(0.3);
  EXPECT_FALSE(_user_in_unreal());
  p.window_calls_fail = false;
  clk.advance(0.1);
  EXPECT_FALSE(_user_in_unreal());
  clk.advance(0.2);
  EXPECT_TRUE(_user_in_unreal());
}

TEST_F(EditLinkTest, CameraSyncEndToEnd) {
  connect();
  client->drain();
  auto& vp = ed.viewports;
  vp.find("Viewport 1")->camera = std::make_pair(Vector(1, 2, 3), Rotator());
  // Sending is off until Blender asks; "cam_get" is answered either way.
  frame(0.3);
  EXPECT_TRUE(client->drain().empty());
  auto w = roundtrip(Json{{"t", "cam_get"}});
  ASSERT_EQ(types(w), std::vector<std::string>{"cam"});
  EXPECT_EQ(w[0]["snap"], true);
  EXPECT_EQ(w[0]["c"][0], 1.0);

  client->send(Json{{"t", "cam_mode"}, {"send", true}});
  frame(0.05);
  frame(0.05);
  w = client->drain();
  ASSERT_EQ(types(w), std::vector<std::string>{"cam"});
  EXPECT_FALSE(w[0].contains("snap"));

  // The user flies the camera: one message per change.
  vp.user_moves("Viewport 1", Vector(50, 0, 0), Rotator(0, 45, 0));
  frame(0.05);
  frame(0.05);
  w = client->drain();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["c"][0], 50.0);

  // Blender's views, three in one step: only the last is applied and nothing comes back.
  client->send(Json{{"t", "cam"}, {"c", Json::array({7, 0, 0, 1, 0, 0, 0, 0, 1})}});
  client->send(Json{{"t", "cam"}, {"c", Json::array({8, 0, 0, 1, 0, 0, 0, 0, 1})}});
  client->send(Json{{"t", "cam"}, {"c", Json::array({9, 0, 0, 1, 0, 0, 0, 0, 1, 40})}});
  frame(0.05);
  frame(0.05);
  frame(0.3);
  EXPECT_TRUE(client->drain().empty());
  EXPECT_EQ(vp.find("Viewport 1")->camera->first, Vector(9, 0, 0));
  EXPECT_EQ(vp.find("Viewport 1")->fov, 40.0);

  // A perspective move in another pane makes it the synced one; its camera follows at once.
  vp.find("Viewport 0")->camera = std::make_pair(Vector(-5, 0, 0), Rotator());
  vp.user_moves("Viewport 0", Vector(-6, 0, 0), Rotator());
  frame(0.05);
  w = client->drain();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["c"][0], -6.0);

  // A bad camera is answered with an error and changes nothing.
  w = roundtrip(Json{{"t", "cam"}, {"c", Json::array({1, 2})}});
  ASSERT_EQ(types(w), std::vector<std::string>{"error"});
  EXPECT_EQ(vp.find("Viewport 0")->camera->first, Vector(-6, 0, 0));
}

}  // namespace
}  // namespace link_test
