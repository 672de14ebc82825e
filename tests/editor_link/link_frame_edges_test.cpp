// The frame's edges under faults and load: any exception from a handler or a tick is contained,
// handling is budgeted per frame, a closed peer's last lines are still served, output is capped by
// what is in flight, and coalescing stays linear.
#include <new>
#include <stdexcept>

#include "editor_link/link/coalesce.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/tick.hpp"
#include "headless/frame_loop.hpp"
#include "link_support.hpp"

namespace link_test {
namespace {

std::vector<Json> served;
void serve(const Json& m) { served.push_back(m); }
corvane::clock::Manual* edge_clk = nullptr;  // the test's clock, for handlers that take time

class EdgeTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    served.clear();
    edge_clk = &clk;
    ed.open_level("/Game/Maps/Demo");
    neighbours().snapshot = [] {
      state().world = corvane_editor::_world_name_n();
      _send(Json{{"t", "snapshot"}, {"world", state().world}});
    };
  }
  void frame(double dt = 0.016) {
    usleep(3000);  // let loopback deliver what a client just sent
    clk.advance(dt);
    ed.loop.tick(dt);
  }
  // A linked client whose hello has been answered.
  int link(Client& c) {
    frame();
    c.send(Json{{"t", "hello"}, {"version", 16}});
    frame();
    auto got = c.drain();
    EXPECT_FALSE(got.empty());
    return 0;
  }
};

struct NotAStdException {};

TEST_F(EdgeTest, AnyExceptionFromAHandlerIsLoggedCountedAndAnsweredAndTheLinkLivesOn) {
  struct Case {
    const char* type;
    Handler h;
    const char* text;  // what the warning and the answer carry after "<type>: "
  };
  const Case cases[] = {
      {"props", [](const Json&) { std::vector<int>().at(3); }, "std::out_of_range: "},
      {"tags", [](const Json&) { throw std::bad_alloc(); }, "std::bad_alloc: std::bad_alloc"},
      {"rename", [](const Json&) { throw NotAStdException(); }, "link_test::(anonymous namespace)::NotAStdException"},
      {"select", [](const Json&) { throw corvane::Error("boom"); }, "boom"},
  };
  int p = free_port();
  start(p);
  Client blender(p);
  link(blender);
  for (const Case& c : cases) {
    Route r(c.type, c.h);
    blender.send(Json{{"t", c.type}});
    frame();
    auto got = blender.drain();
    ASSERT_EQ(got.size(), 1u) << c.type;
    EXPECT_EQ(got[0]["t"], "error");
    std::string msg = got[0]["msg"];
    EXPECT_EQ(msg.rfind(std::string(c.type) + ": " + c.text, 0), 0u) << msg;
    EXPECT_EQ(warnings().back().rfind("[Tremsel] " + std::string(c.type) + " failed: " + c.text, 0), 0u)
        << warnings().back();
  }
  EXPECT_EQ(state().handler_errors, 4);
  EXPECT_EQ(state().errors, 0);
  EXPECT_NE(status().find("errors caught: 4 in handlers, 0 in frames"), std::string::npos);
  // Still linked and served.
  Route r("xf", serve);
  blender.send(Json{{"t", "xf"}, {"items", Json::array()}});
  frame();
  ASSERT_TRUE(state().conn && !state().conn->closed);
  EXPECT_EQ(served.size(), 1u);
}

TEST_F(EdgeTest, AnyExceptionFromATickIsLoggedWithItsNameCountedAndTheNextFrameGoesOn) {
  static int mode = 0;
  neighbours().grass_tick = [] {
    if (mode == 1) std::vector<int>().at(1);
    if (mode == 2) throw std::bad_alloc();
    if (mode == 3) throw 42;
  };
  int p = free_port();
  start(p);
  Client blender(p);
  link(blender);
  for (mode = 1; mode <= 3; ++mode) frame();
  mode = 0;
  std::vector<std::string> w;
  for (const auto& l : warnings())
    if (l.find("tick error") != std::string::npos) w.push_back(l);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].rfind("[Tremsel] tick error #1: grass_tick: std::out_of_range: ", 0), 0u) << w[0];
  EXPECT_EQ(w[1], "[Tremsel] tick error #2: grass_tick: std::bad_alloc: std::bad_alloc");
  EXPECT_EQ(w[2], "[Tremsel] tick error #3: grass_tick: int");
  EXPECT_EQ(state().errors, 3);
  EXPECT_NE(status().find("0 in handlers, 3 in frames"), std::string::npos);

  // The link is still up and serves the next message.
  Route r("xf", serve);
  blender.send(Json{{"t", "xf"}, {"items", Json::array()}});
  frame();
  EXPECT_EQ(served.size(), 1u);
  ASSERT_TRUE(state().conn && !state().conn->closed);
}

TEST_F(EdgeTest, AnEditorEventCallbackThatThrowsIsContained) {
  neighbours().on_reimport = [](const std::string&) { throw std::runtime_error("bad asset"); };
  start(free_port());
  unreal::editor().events.on_asset_reimport.broadcast("/Game/A");
  EXPECT_EQ(state().errors, 1);
  EXPECT_EQ(warnings().back(), "[Tremsel] tick error #1: reimport event: std::runtime_error: bad asset");
}

TEST_F(EdgeTest, AFloodOfSlowMessagesIsHandledWithinTheBudgetInOrderOverManyFrames) {
  // Each handled message takes 3 ms of the fake clock: two fit a frame's budget, the third
  // begins before the deadline and runs over; the rest wait for later frames.
  Route r("resync", [](const Json& m) {
    served.push_back(m);
    edge_clk->advance(0.003);
  });
  int p = free_port();
  start(p);
  Client blender(p);
  link(blender);
  const int n = 40;
  std::string burst;
  for (int i = 0; i < n; ++i) burst += "{\"t\":\"resync\",\"n\":" + std::to_string(i) + "}\n";
  blender.send_raw(burst);
  std::vector<std::size_t> per_frame;
  for (int f = 0; f < 100 && served.size() < std::size_t(n); ++f) {
    std::size_t before = served.size();
    frame();
    per_frame.push_back(served.size() - before);
  }
  ASSERT_EQ(served.size(), std::size_t(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(served[i]["n"], i);
  const std::size_t most = std::size_t(HANDLE_BUDGET_S / 0.003) + 1;
  for (std::size_t k : per_frame) EXPECT_LE(k, most);
  EXPECT_GE(per_frame.size(), std::size_t(n) / most);
  EXPECT_GT(state().limit_hits.handle_budget, 0);
}

TEST_F(EdgeTest, APeerThatClosesHasItsLastLinesServedUnderTheBudgetsBeforeItIsLetGo) {
  Route r("xf", [](const Json& m) {
    served.push_back(m);
    edge_clk->advance(0.005);
  });
  int p = free_port();
  start(p);
  auto blender = std::make_unique<Client>(p);
  link(*blender);
  std::string burst;
  for (int i = 0; i < 20; ++i) burst += "{\"t\":\"xf\",\"items\":[],\"n\":" + std::to_string(i) + "}\n";
  blender->send_raw(burst);
  blender.reset();  // gone at once
  int frames = 0;
  while (state().conn && frames < 100) {
    std::size_t before = served.size();
    frame();
    EXPECT_LE(served.size() - before, std::size_t(HANDLE_BUDGET_S / 0.005) + 1);
    ++frames;
  }
  ASSERT_EQ(served.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(served[i]["n"], i);
  EXPECT_GT(frames, 3);
  EXPECT_EQ(infos().back(), "[Tremsel] Blender disconnected");
}

TEST_F(EdgeTest, OutputIsCappedByTheLargestLineInFlight) {
  // A peer that reads slowly still gets a snapshot far above the floor, over many flushes.
  // (The floor stands for LINK_LIMITS.max_wbuf_bytes, scaled down.)
  auto [sock, c] = fake_conn();
  c->limits.max_wbuf_bytes = 1000;
  c->limits.soft_wbuf_bytes = 100;
  std::string snap = "{\"t\":\"snapshot\",\"actors\":\"" + std::string(50000, 'x') + "\"}";
  c->send_line(std::string(snap));
  for (int i = 0; i < 10; ++i) c->send(Json{{"t", "xf"}});
  int flushes = 0;
  while (!c->pending().empty() && flushes < 1000) {
    sock->sends.push_back({IoStatus::ok, 700});
    c->flush();
    clk.advance(0.016);
    ++flushes;
  }
  EXPECT_FALSE(c->closed);
  EXPECT_EQ(sock->written.substr(0, snap.size()), snap);
  // Drained, the room falls back to the floor: a peer that stops reading is cut off there.
  for (int i = 0; i < 200 && !c->closed; ++i) c->send(Json{{"t", "xf"}, {"i", i}});
  EXPECT_TRUE(c->closed);
  EXPECT_EQ(state().limit_hits.output_hard_cap, 1);

  // Behind a snapshot that does not move, a few snapshots' worth is the most that is kept.
  auto [sock2, c2] = fake_conn();
  c2->limits.max_wbuf_bytes = 1000;
  c2->send_line(std::string(snap));
  std::size_t queued = snap.size() + 1;
  while (!c2->closed) {
    c2->send(Json{{"t", "xf"}, {"pad", std::string(1000, 'y')}});
    queued += 1000;
    ASSERT_LE(queued, OUTPUT_CAP_LINES * (snap.size() + 1) + 2000);
  }
  EXPECT_EQ(state().limit_hits.output_hard_cap, 2);
}

// A long line decoded in slices gives what one decode gives, errors included.
TEST(DecodingTest, SlicedDecodingMatchesDecodeOnLongAndMalformedLines) {
  std::string big = "[";
  for (int i = 0; i < 60000; ++i) big += (i ? "," : "") + std::to_string(i % 97) + ".5";
  big += "]";
  std::string nested = "{\"t\":\"x\",\"a\":" + big + ",\"o\":{\"k\":" + big + ",\"s\":\"\\u00e9\\\"]\"},\"t\":\"y\"}";
  std::string members = "{\"t\":\"m\",\"members\":[";
  for (int i = 0; i < 30000; ++i) members += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + ",\"v\":[1,2]}";
  members += "],\"e\":[],\"f\":{}}  ";
  const std::string ok[] = {big, nested, members, "{\"t\":\"short\"}"};
  for (const std::string& text : ok) {
    corvane::Decoding d{std::string(text)};
    int calls = 1;
    while (!d.advance(4096)) ++calls;
    Json got = d.take();
    EXPECT_EQ(got, corvane::decode(text));
    if (text.size() > (256u << 10)) {
      EXPECT_GT(calls, 50);
    }
  }
  const std::string bad[] = {big.substr(0, big.size() - 1), big + "x", members.substr(0, 300000),
                             "[" + big + ",]", "{\"t\":\"x\",\"a\":" + big + ",\"b\" 1}",
                             "{\"t\":\"x\",\"a\":" + big + ",\"s\":\"\xff\"}",
                             // around a long container: junk after it, empty elements, a wrong
                             // closing bracket, a second value, a name that is not a text
                             "[" + big + " 1]", "[" + big + ",,1]", "[1," + big + ",]",
                             "[" + big.substr(0, big.size() - 1) + "}]", big + " " + big, "{1:" + big + "}"};
  for (const std::string& text : bad) {
    EXPECT_THROW(corvane::decode(text), corvane::DecodeError);
    corvane::Decoding d{std::string(text)};
    while (!d.advance(1 << 20)) {
    }
    EXPECT_THROW(d.take(), corvane::DecodeError) << text.substr(0, 40);
  }
}

TEST_F(EdgeTest, AHugeLineIsDecodedAcrossFramesAndATakeOverHelloIsAnsweredMeanwhile) {
  Route r("inst", serve);
  int p = free_port();
  start(p);
  Client a(p);
  link(a);
  state().conn->limits.decode_budget_s = 0;  // one slice a frame
  std::string line = "{\"t\":\"inst\",\"members\":[";
  for (int i = 0; i < 400000; ++i) line += (i ? "," : "") + std::to_string(i);
  line += "]}\n";
  a.send_raw(line);
  frame();
  frame();
  EXPECT_TRUE(served.empty());
  EXPECT_TRUE(state().conn->input_waiting());

  Client b(p);
  b.send(Json{{"t", "hello"}, {"version", 16}, {"takeover", true}});
  int frames = 0;
  std::optional<Json> answer;
  while (!answer && frames < 2) {
    frame();
    ++frames;
    for (const Json& m : b.drain(0.01))
      if (m["t"] == "hello") answer = m;
  }
  EXPECT_TRUE(answer);
  EXPECT_TRUE(served.empty());  // the old link's half-decoded line went with it
}

TEST_F(EdgeTest, AHugeLineArrivesWholeAfterSeveralFramesWithTheMessagesBehindItInOrder) {
  Route r("inst", serve);
  Route x("xf", serve);
  int p = free_port();
  start(p);
  Client a(p);
  link(a);
  state().conn->limits.decode_budget_s = 0;
  std::string line = "{\"t\":\"inst\",\"members\":[";
  for (int i = 0; i < 300000; ++i) line += (i ? "," : "") + std::to_string(i);
  line += "]}\n";
  a.send_raw(line + "{\"t\":\"xf\",\"items\":[]}\n");
  int frames = 0;
  while (served.size() < 2 && frames < 200) {
    frame();
    ++frames;
  }
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[0]["members"].size(), 300000u);
  EXPECT_EQ(served[0]["members"][299999], 299999);
  EXPECT_EQ(served[1]["t"], "xf");
  EXPECT_GT(frames, 4);
}

// Key comparisons counted through the key type's equality: a hashed lookup makes one per message
// at most, a linear search one per key already served.
TEST(CoalesceScaleTest, OneHundredThousandDistinctKeysCostAboutOneComparisonEach) {
  const int n = 100000;
  std::vector<Json> in;
  in.reserve(n + 1);
  for (int i = 0; i < n; ++i) in.push_back(Json{{"t", "phys"}, {"id", "a" + std::to_string(i)}, {"sim", true}});
  in.push_back(Json{{"t", "phys"}, {"id", "a7"}, {"sim", false}});
  long long before = key_equal_calls();
  std::vector<Json> out = _coalesce(std::move(in));
  long long cmp = key_equal_calls() - before;
  ASSERT_EQ(out.size(), std::size_t(n));
  EXPECT_EQ(out.back()["id"], "a7");
  EXPECT_EQ(out.back()["sim"], false);
  EXPECT_EQ(out[7]["id"], "a8");
  EXPECT_LT(cmp, 2 * n);
}

TEST(CoalesceScaleTest, ABatchOfOneIsReturnedWithoutCopyingItsMessage) {
  std::vector<Json> in{Json{{"t", "mat_params"}, {"path", "/M"}, {"params", {{"a", 1}}}}};
  const Json* inner = &in[0]["params"];
  std::vector<Json> out = _coalesce(std::move(in));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(&out[0]["params"], inner);  // the very same value, moved through
}

}  // namespace
}  // namespace link_test
