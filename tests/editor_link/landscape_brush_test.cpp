// The landscape brush mirror end to end: a scripted Blender asks for, sets and receives the brush
// settings over a real loopback link while the editor's landscape mode holds them.
#include <cmath>

#include "edits_fixture.hpp"
#include "editor_link/landscape/brush.hpp"
#include "headless/landscape_tool.hpp"

namespace link_test {
namespace {

class BrushLinkTest : public EditLinkTest {
 protected:
  // Runs frames over `seconds` of wall time, returning the "brush" pushes that arrived.
  std::vector<Json> wait(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.3) frame(0.3);
    std::vector<Json> out;
    for (auto& m : client->drain())
      if (m["t"] == "brush") out.push_back(m);
    return out;
  }
};

TEST_F(BrushLinkTest, GetSetAndWatchWithoutEchoes) {
  connect();
  // No landscape mode yet: the answer says so and setting changes nothing.
  EXPECT_EQ(roundtrip(Json{{"t", "brush_get"}}), std::vector<Json>{Json::parse(R"({"t": "brush", "ok": false})")});
  EXPECT_TRUE(roundtrip(Json{{"t", "brush_set"}, {"size", 10}}).empty());
  EXPECT_TRUE(wait(2.5).empty());

  auto ui = unreal::enter_landscape_mode();
  auto got = roundtrip(Json{{"t", "brush_get"}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].dump(),
            R"({"t":"brush","ok":true,"strength":0.3,"size":2048.0,"falloff":0.5,"use_target":false,"target":1.0,"without_moving":false})");

  // Only the given rows change; a text that is not a number and a value that is not finite are
  // skipped, the other rows still go through; nothing is answered or echoed by the watch.
  client->send_raw(R"({"t":"brush_set","size":300,"falloff":"0.25","use_target":0,"strength":"hard","target":NaN,"without_moving":1})"
                   "\n");
  frame();
  EXPECT_EQ(ui->PaintBrushRadius, 300.0);
  EXPECT_EQ(ui->PaintBrushFalloff, 0.25);
  EXPECT_FALSE(ui->bUseWeightTargetValue);
  EXPECT_TRUE(ui->bApplyWithoutMovingPaint);
  EXPECT_EQ(ui->PaintToolStrength, 0.3);
  EXPECT_EQ(ui->WeightTargetValue, 1.0);
  EXPECT_EQ((*state().brush_seen)["size"], 300.0);
  EXPECT_TRUE(wait(2.5).empty());

  // A change made in the editor is pushed by the first watch read 2 s after the previous one.
  ui->PaintBrushRadius = 512;
  auto pushed = wait(2.5);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0]["ok"], true);
  EXPECT_EQ(pushed[0]["size"], 512.0);
  EXPECT_EQ(pushed[0].size(), 8u);
  EXPECT_TRUE(wait(2.5).empty());

  // Clients before version 7 get no pushes, and the watch does not even read.
  state().client_ver = 6;
  const double read_at = state().brush_t;
  ui->PaintBrushRadius = 64;
  EXPECT_TRUE(wait(2.5).empty());
  EXPECT_EQ(state().brush_t, read_at);
  // A property that cannot be read is left out; the others are still reported.
  ui->PaintBrushFalloff = std::nan("");
  got = roundtrip(Json{{"t", "brush_get"}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].contains("falloff"));
  EXPECT_EQ(got[0]["size"], 64.0);
}

TEST(BrushWatch, IdleWithoutAConnection) {
  unreal::Editor ed;
  corvane::clock::Manual clk;
  corvane_editor::reset_state();
  unreal::enter_landscape_mode();
  clk.advance(10);
  corvane_editor::_brush_watch();
  EXPECT_EQ(corvane_editor::state().brush_t, 0.0);
  EXPECT_FALSE(corvane_editor::state().brush_seen.has_value());
  corvane_editor::reset_state();
}

}  // namespace
}  // namespace link_test
