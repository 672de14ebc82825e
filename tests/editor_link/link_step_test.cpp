// The frame callback, the per-frame step, client vetting, holding and replay, frame-rate reports;
// and one end-to-end run with a scripted Blender over loopback.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include "common/keyed_hash.hpp"
#include "editor_link/link/clients.hpp"
#include "editor_link/link/coalesce.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/link/tick.hpp"
#include "editor_link/scan/known.hpp"
#include "headless/frame_loop.hpp"
#include "link_support.hpp"
#include "headless/reflection.hpp"

namespace link_test {
namespace {

std::vector<Json> seen;  // what the routed handlers were given, in order

void record(const Json& m) { seen.push_back(m); }

corvane::clock::Manual* g_clk;  // the test clock, for handlers that take time

// An "xf" items list: [[id, xf], ...].
Json pairs(std::initializer_list<std::pair<const char*, Json>> items) {
  Json out = Json::array();
  for (const auto& [id, xf] : items) out.push_back(Json::array({id, xf}));
  return out;
}

// What the held queue holds, message by message: what the held byte count must be.
std::size_t held_now() {
  std::size_t bytes = 0;
  for (const Json& m : state().pending) bytes += corvane::footprint(m);
  return bytes;
}

// A parameter map of `n` names "p<from>".., valued by `value(i)`; made member by member without
// the map's search for each name.
template <class F>
Json param_map(int from, int n, F value) {
  Json m = Json::object();
  for (int i = from; i < from + n; ++i) m.get_ref<Json::object_t&>().emplace_back("p" + std::to_string(i), value(i));
  return m;
}

const char* kRefused = "{\"t\":\"refused\",\"msg\":\"Another Blender is linked to this Unreal editor - press Connect to take over\"}";

class StepTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    seen.clear();
    ed.open_level("/Game/Maps/Demo");
    // The snapshot belongs to the scanning subsystem, not built yet: this one binds the link to the
    // editor's world and tells Blender, which is all the step relies on.
    neighbours().snapshot = [] {
      state().world = corvane_editor::_world_name_n();
      _send(Json{{"t", "snapshot"}, {"world", state().world}});
    };
  }
  // One editor frame: the clock moves on a slow cycle's worth, the engine ticks the link.
  void frame(double dt = 0.3) {
    usleep(3000);  // let loopback deliver what a client just sent
    clk.advance(dt);
    ed.loop.tick(dt);
  }
  std::vector<std::string> types(const std::vector<Json>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(m.value("t", std::string("?")));
    return out;
  }
};

TEST_F(StepTest, EndToEndWithAScriptedBlender) {
  Route xf("xf", record), need("need_mesh", record), spawn("spawn", record), synced("synced", [](const Json&) {
    state().client_ready = true;
  });
  int p = free_port();
  ASSERT_EQ(start(p), p);

  // Connect and say hello.
  Client a(p);
  frame();
  EXPECT_EQ(infos().back(), "[Tremsel] Blender connected from 127.0.0.1:" + std::to_string(a.local_port));
  EXPECT_TRUE(a.drain(0.02).empty());  // nothing until its hello
  EXPECT_FALSE(ed.performance_settings.bThrottleCPUWhenNotForeground);
  a.send(Json{{"t", "hello"}, {"client", "A"}, {"version", 7}});
  frame();
  auto got = a.drain();
  ASSERT_EQ(types(got), (std::vector<std::string>{"hello", "snapshot"}));
  EXPECT_EQ(got[1]["world"], "/Game/Maps/Demo.Demo");

  // A second Blender is refused with the exact text and closed; the first stays linked.
  Client b(p);
  frame();
  ASSERT_EQ(state().cands.size(), 1u);
  b.send(Json{{"t", "hello"}, {"client", "B"}, {"version", 7}});
  frame();
  EXPECT_EQ(b.line(), std::string(kRefused));
  EXPECT_TRUE(b.peer_closed());
  EXPECT_EQ(infos().back(),
            "[Tremsel] refused a second Blender (127.0.0.1:" + std::to_string(b.local_port) + "): another one is linked");
  EXPECT_EQ(state().client, "A");

  // A third one asks to take over: the first is closed, the newcomer is served in the same frame.
  Client c(p);
  frame();
  c.send(Json{{"t", "hello"}, {"client", "C"}, {"version", 7}, {"takeover", true}});
  frame();
  EXPECT_TRUE(a.peer_closed());
  got = c.drain();
  ASSERT_EQ(types(got), (std::vector<std::string>{"hello", "snapshot"}));
  EXPECT_EQ(state().client, "C");
  c.send(Json{{"t", "synced"}});
  frame();

  // Play in editor: one pause notice; edits wait, requests for data are served at once.
  ed.start_pie();
  frame();
  EXPECT_EQ(c.line(), "{\"t\":\"status\",\"paused\":true,\"msg\":\"Unreal is playing (PIE) - link paused\"}");
  c.send(Json{{"t", "xf"}, {"items", pairs({{"a", {1}}})}});
  c.send(Json{{"t", "need_mesh"}, {"paths", {"/Game/M"}}});
  frame();
  c.send(Json{{"t", "xf"}, {"items", pairs({{"a", {2}}, {"b", {3}}})}});
  c.send(Json{{"t", "spawn"}, {"tmp", 5}});
  frame();
  ASSERT_EQ(types(seen), (std::vector<std::string>{"need_mesh"}));
  EXPECT_EQ(state().pending.size(), 3u);
  EXPECT_EQ(state().pending_world, "/Game/Maps/Demo.Demo");

  // Play ends: the resume notice, and the held edits are served in the same frame, the transforms
  // folded into one message where the last of them stood.
  ed.end_pie();
  frame();
  EXPECT_EQ(c.line(), "{\"t\":\"status\",\"paused\":false,\"msg\":\"\"}");
  ASSERT_EQ(types(seen), (std::vector<std::string>{"need_mesh", "xf", "spawn"}));
  EXPECT_EQ(seen[1]["items"], pairs({{"a", {2}}, {"b", {3}}}));
  EXPECT_TRUE(state().pending.empty());
  EXPECT_FALSE(state().pending_world);

  // A level switch with frames without a world: edits sent meanwhile are dropped, not replayed
  // into the new level.
  seen.clear();
  ed.begin_level_load("/Game/Maps/Other");
  c.send(Json{{"t", "xf"}, {"items", pairs({{"a", {9}}})}});
  frame();
  frame();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(state().slow_t, 0.0);
  ed.finish_level_load();
  frame();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(warnings().back(), "[Tremsel] dropped Blender changes sent while Unreal switched levels");
  got = c.drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back()["world"], "/Game/Maps/Other.Other");
  EXPECT_TRUE(state().pending.empty());

  // Blender goes away: noticed once, the throttle setting comes back.
  c.close();
  frame();
  frame();
  EXPECT_FALSE(state().conn);
  EXPECT_TRUE(ed.performance_settings.bThrottleCPUWhenNotForeground);
  int disconnects = 0;
  for (const auto& l : infos()) disconnects += l == "[Tremsel] Blender disconnected";
  EXPECT_EQ(disconnects, 1);
}

TEST_F(StepTest, CandidatesTakeOverWhenTheLinkIsDeadOrTheyAreOldAndTimeOutWhenSilent) {
  int p = free_port();
  start(p);
  auto link = std::make_unique<Client>(p);
  frame();
  ASSERT_TRUE(state().conn);

  // An add-on older than 6 takes over without asking, with the messages of its batch.
  Route xf("xf", record);
  Client old(p);
  frame();
  old.send_raw("{\"t\":\"xf\",\"items\":[]}\n{\"t\":\"hello\",\"version\":5}\n{\"t\":\"xf\",\"items\":[[\"z\",[1]]]}\n");
  frame();
  EXPECT_TRUE(link->peer_closed());
  EXPECT_EQ(seen.size(), 2u);  // both "xf" of the batch, in arrival order
  EXPECT_EQ(old.drain().at(0)["t"], "hello");

  // The linked one quits unnoticed; a newcomer without "takeover" finds it gone and takes over.
  Client fresh(p);
  frame();
  old.close();
  usleep(3000);
  fresh.send(Json{{"t", "hello"}, {"version", 9}});
  frame();
  EXPECT_EQ(fresh.drain().at(0)["t"], "hello");

  // A silent candidate is closed once 5.0 s have passed since it was accepted; messages before a
  // hello are discarded.
  Client silent(p);
  frame(0.1);
  silent.send(Json{{"t", "xf"}, {"items", pairs({{"q", {1}}})}});
  frame(4.8);
  EXPECT_EQ(state().cands.size(), 1u);
  frame(0.2);
  EXPECT_TRUE(state().cands.empty());
  EXPECT_TRUE(silent.peer_closed());
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(StepTest, ATakeOverClosesEveryOtherCandidate) {
  int p = free_port();
  start(p);
  Client link(p);
  frame();
  Client c1(p), c2(p), c3(p);
  frame();
  frame();
  frame();
  ASSERT_EQ(state().cands.size(), 3u);
  c2.send(Json{{"t", "hello"}, {"version", 7}, {"takeover", 1}});
  frame();
  EXPECT_TRUE(state().cands.empty());
  EXPECT_TRUE(c1.peer_closed());
  EXPECT_TRUE(c3.peer_closed());
  EXPECT_TRUE(link.peer_closed());
  EXPECT_EQ(c2.drain().at(0)["t"], "hello");
}

TEST_F(StepTest, WithoutALinkOnlyAcceptingRunsAndAStoppedServerDoesNothing) {
  static int slow_calls;
  slow_calls = 0;
  neighbours().in_pie = [] {
    ++slow_calls;
    return false;
  };
  neighbours().toolbar_update = [](bool) { ++slow_calls; };
  _step(0.016);  // stopped: nothing at all
  start(free_port());
  int after_start = slow_calls;
  frame();
  frame();
  EXPECT_EQ(slow_calls, after_start);
}

// An idle frame asks its sockets with one poll: the connection is read only once it has input.
TEST_F(StepTest, TheConnectionIsReadOnlyWhenThePollFindsInput) {
  struct Polled : FakeSocket {
    int fd = -1;
    int recv_calls = 0;
    long long poll_handle() const override { return fd; }
    IoResult recv(char* buf, std::size_t len) override {
      ++recv_calls;
      return FakeSocket::recv(buf, len);
    }
  };
  Route xf("xf", record);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto sock = std::make_unique<Polled>();
  Polled* raw = sock.get();
  raw->fd = pair[0];
  raw->recvs.push_back({IoStatus::ok, 0, "{\"t\":\"xf\",\"items\":[]}\n"});
  start(free_port());
  state().conn = std::make_shared<Conn>(std::move(sock), PeerAddr{"127.0.0.1", 4242});
  for (int i = 0; i < 3; ++i) frame(0.016);
  EXPECT_EQ(raw->recv_calls, 0);
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(::write(pair[1], "!", 1), 1);  // the poll now finds input
  frame(0.016);
  EXPECT_GE(raw->recv_calls, 1);
  ASSERT_EQ(seen.size(), 1u);
  stop(true);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(StepTest, ATakeOverRenewsEveryPerConnectionEntryAndKeepsTheProcessWideOnes) {
  S& s = state();
  // Every per-connection entry holds something a previous Blender left behind.
  s.known["a"] = KnownActor{{}, _record_digests(Json{{"label", "a"}})};
  s.scan_ids = {ActorRef()};
  s.scan_i = 1;
  s.world = "/Game/Maps/Old.Old";
  s.fast_t = 9.0;
  s.eq.emplace();
  s.pending = {Json{{"t", "xf"}}};
  s.pending_world = "/Game/Maps/Old.Old";
  s.paused = true;
  s.touched["a"] = Touched{{}, 1.0};
  s.cam_send = true;
  s.cam_last = Json::array({1});
  s.cam_probe = Json::array({2});
  s.kinds["a"] = std::string("mesh");
  s.sel_sync = true;
  s.sel_last = std::vector<std::string>{"a"};
  s.scope = Json{{"radius", 5}};
  s.grass = Json{{"a", 1}};
  s.grass_noted = {"a"};
  // And the process-wide ones hold what must survive.
  s.assets = Json{{"/Game/A", {{"key", "k"}}}};
  s.asset_rev = std::map<std::string, long long>{{"/Game/A", 3}};
  s.client_have = Json::array({"a"});
  s.ue_format = "FBX";
  s.ue_textures = false;
  s.bad_actors = {"b"};
  s.trash = {{"/Game/T", 1.0}};
  s.unused = {"/Game/U"};
  s.land_box["l"] = LandBox{};
  s.errors = 4;
  s.busy_what = "importing a mesh";
  s.client_ready = true;
  s.xf_out = Json{{"a", Json::array({1})}};
  s.sent_assets = {"/Game/A"};

  auto f = fake_conn();
  _take(f.conn);

  const Session fresh;
  EXPECT_TRUE(s.known.empty());
  EXPECT_EQ(s.scan_ids, fresh.scan_ids);
  EXPECT_EQ(s.scan_i, 0u);
  EXPECT_EQ(s.world, "");
  EXPECT_EQ(s.fast_t, 0.0);
  EXPECT_FALSE(s.eq);
  EXPECT_TRUE(s.pending.empty());
  EXPECT_FALSE(s.pending_world);
  EXPECT_EQ(s.paused, false);
  EXPECT_TRUE(s.touched.empty());
  EXPECT_FALSE(s.cam_send);
  EXPECT_TRUE(s.cam_last.is_null());
  EXPECT_TRUE(s.cam_probe.is_null());
  EXPECT_TRUE(s.kinds.empty());
  EXPECT_FALSE(s.sel_sync);
  EXPECT_FALSE(s.sel_last);
  EXPECT_EQ(s.scope, Json::object());
  EXPECT_EQ(s.grass, Json::object());
  EXPECT_TRUE(s.grass_noted.empty());

  EXPECT_EQ(s.assets->size(), 1u);
  EXPECT_EQ(s.asset_rev->at("/Game/A"), 3);
  EXPECT_EQ(s.client_have, Json::array({"a"}));
  EXPECT_EQ(s.ue_format, "FBX");
  EXPECT_EQ(s.ue_textures, false);
  EXPECT_EQ(s.bad_actors.size(), 1u);
  EXPECT_EQ(s.trash.size(), 1u);
  EXPECT_EQ(s.unused.size(), 1u);
  EXPECT_EQ(s.land_box.size(), 1u);
  EXPECT_EQ(s.errors, 4);
  // These four the take-over renews itself.
  EXPECT_FALSE(s.busy_what);
  EXPECT_EQ(s.client_ready, false);
  EXPECT_TRUE(s.xf_out.empty());
  EXPECT_TRUE(s.sent_assets.empty());

  _take(f.conn);  // taking the link again closes nothing
  EXPECT_FALSE(f.conn->closed);
}

// --- load ------------------------------------------------------------------------------------

TEST_F(StepTest, AFloodIsHandledInOrderAFewFramesAtATimeWithinTheReadBudget) {
  Route xf("xf", record);
  int p = free_port();
  start(p);
  Client blender(p);
  frame();
  ASSERT_TRUE(state().conn);
  state().conn->limits.read_bytes_per_step = 4096;
  std::string burst;
  const int n = 3000;
  for (int i = 0; i < n; ++i) burst += "{\"t\":\"xf\",\"items\":[[\"a" + std::to_string(i) + "\",[1]]]}\n";
  blender.send_raw(burst);
  // A frame decodes what it took plus the unfinished line left from the frame before.
  const std::size_t shortest = 32, longest = 35;  // "a0" ... "a2999"
  const std::size_t most = (4096 + longest) / shortest;
  std::size_t frames = 0;
  while (seen.size() < std::size_t(n) && frames < 2 * burst.size() / 4096 + 50) {
    std::size_t before = seen.size();
    frame(0.016);
    ++frames;
    EXPECT_LE(seen.size() - before, most) << "frame " << frames;
  }
  ASSERT_EQ(seen.size(), std::size_t(n));
  for (int i = 0; i < n; ++i) ASSERT_EQ(seen[i]["items"][0][0], "a" + std::to_string(i));
  EXPECT_GE(frames, burst.size() / 4096);
  EXPECT_GT(state().limit_hits.read_budget, 0);
}

TEST_F(StepTest, ACandidateThatFloodsWithoutAHelloDoesNotHoldUpTheLinkedBlender) {
  Route xf("xf", record);
  int p = free_port();
  start(p);
  Client blender(p);
  frame();
  Client flood(p);
  frame();
  ASSERT_EQ(state().cands.size(), 1u);
  // Several frames' worth of a candidate's budget, none of it a hello.
  std::string junk;
  while (junk.size() < 4 * CAND_LIMITS.read_bytes_per_step) junk += "{\"t\":\"xf\",\"items\":[]}\n";
  flood.send_raw(junk);
  blender.send(Json{{"t", "xf"}, {"items", pairs({{"mine", {1}}})}});
  frame(0.016);
  frame(0.016);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["items"][0][0], "mine");
  EXPECT_EQ(state().cands.size(), 1u);  // still waiting for its hello, within its time
}

TEST_F(StepTest, ALinkedBlenderThatNeverReadsIsClosedAtTheOutputCap) {
  int p = free_port();
  start(p);
  Client blender(p);  // never reads
  frame();
  ASSERT_TRUE(state().conn);
  state().conn->limits.max_wbuf_bytes = 1 << 20;
  // Far more than the kernel's buffers and the cap together.
  for (int i = 0; i < 400; ++i) {
    for (int k = 0; k < 100; ++k) _send(Json{{"t", "filler"}, {"s", std::string(1000, 'x')}});
    if (state().conn->closed) break;
    frame(0.016);
  }
  ASSERT_TRUE(state().conn && state().conn->closed);
  EXPECT_EQ(state().limit_hits.output_hard_cap, 1);
  frame(0.016);
  EXPECT_FALSE(state().conn);
  EXPECT_EQ(infos().back(), "[Tremsel] Blender disconnected");
}

TEST_F(StepTest, AStopSignalDuringAFloodEndsTheFrameLoopAfterThatFrame) {
  Route xf("xf", record);
  int p = free_port();
  start(p);
  Client blender(p);
  ed.loop.tick(0.016);
  ASSERT_TRUE(state().conn);
  std::string burst;
  while (burst.size() < (std::size_t(3) << 20)) burst += "{\"t\":\"xf\",\"items\":[[\"a\",[1]]]}\n";
  state().conn->limits.read_bytes_per_step = 64 << 10;
  std::thread sender([&] {  // more than the kernel buffers at once
    try {
      blender.send_raw(burst);
    } catch (const std::exception&) {  // the link closes at the end
    }
  });

  usleep(20000);  // the flood is under way
  auto saved_int = std::signal(SIGINT, SIG_DFL);
  auto saved_term = std::signal(SIGTERM, SIG_DFL);
  unreal::install_stop_signals();
  unreal::stop_requested = 0;
  int frames = 0;
  auto h = ed.loop.register_slate_post_tick_callback([&](double) {
    if (++frames == 3) std::raise(SIGTERM);
  });
  long long done = unreal::run_frames(ed.loop, 1000, 0.001);
  ed.loop.unregister_slate_post_tick_callback(h);
  unreal::stop_requested = 0;
  std::signal(SIGINT, saved_int);
  std::signal(SIGTERM, saved_term);
  stop(true);  // lets the sender finish
  sender.join();

  EXPECT_EQ(done, 3);
  EXPECT_GT(seen.size(), 0u);
}

// --- holding ---------------------------------------------------------------------------------

TEST_F(LinkTest, HoldingReplacesObsoleteTwinsAndMergesParametersWithinAGroup) {
  S& s = state();
  s.world = "/Game/Maps/Demo.Demo";
  auto mp = [](int n, Json params) { return Json{{"t", "mat_params"}, {"path", "P"}, {"n", n}, {"params", params}}; };
  _hold(mp(1, {{"x", 1}}));
  EXPECT_EQ(s.pending_world, "/Game/Maps/Demo.Demo");
  s.world = "changed";
  _hold(Json{{"t", "mat"}, {"path", "P"}});
  _hold(mp(3, {{"y", 2}}));
  _hold(mp(4, {{"y", 3}, {"z", 4}}));
  EXPECT_EQ(s.pending_world, "/Game/Maps/Demo.Demo");  // the first held message's level
  ASSERT_EQ(s.pending.size(), 3u);
  EXPECT_EQ(s.pending[0], mp(1, {{"x", 1}}));
  EXPECT_EQ(s.pending[2], mp(4, {{"y", 3}, {"z", 4}}));

  s.pending.clear();
  _hold(mp(1, {{"x", 1}}));
  _hold(mp(3, {{"y", 2}}));
  _hold(mp(4, {{"y", 3}, {"z", 4}}));
  ASSERT_EQ(s.pending.size(), 1u);
  EXPECT_EQ(s.pending[0], mp(4, {{"x", 1}, {"y", 3}, {"z", 4}}));

  s.pending.clear();
  _hold(Json{{"t", "tex"}, {"path", "A"}, {"n", 1}});
  _hold(Json{{"t", "tex"}, {"path", "B"}});
  _hold(Json{{"t", "xf"}, {"items", Json::array()}});
  _hold(Json{{"t", "xf"}, {"items", Json::array()}});
  _hold(Json{{"t", "tex"}, {"path", "A"}, {"n", 2}});
  ASSERT_EQ(s.pending.size(), 4u);
  EXPECT_EQ(s.pending[0]["path"], "B");
  EXPECT_EQ(s.pending[3]["n"], 2);
}

// Merged parameters are found by name: two large maps cost about their sizes, held or in one
// batch, and a small message merged into a large held map costs its own size.
TEST_F(LinkTest, MergingParameterMapsCostsWhatTheMessagesBring) {
  constexpr int n = 20000;
  auto mp = [](Json params) { return Json{{"t", "mat_params"}, {"path", "P"}, {"params", std::move(params)}}; };
  auto older = [] { return param_map(0, n, [](int i) { return i; }); };
  auto newer = [] { return param_map(n / 2, n, [](int i) { return -i; }); };
  // The older map's names in their places, the newer values where both have a name.
  Json merged = param_map(0, n / 2, [](int i) { return i; });
  const Json newest = newer();
  for (const auto& [k, v] : newest.get_ref<const Json::object_t&>()) merged.get_ref<Json::object_t&>().emplace_back(k, v);

  S& s = state();
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "in one batch");
    s.pending.clear();
    Json out;
    long long before = param_visits();
    if (held) {
      _hold(mp(older()));
      before = param_visits();
      _hold(mp(newer()));
      ASSERT_EQ(s.pending.size(), 1u);
      out = s.pending[0];
    } else {
      std::vector<Json> batch;
      batch.push_back(mp(older()));
      batch.push_back(mp(newer()));
      auto kept = _coalesce(std::move(batch));
      ASSERT_EQ(kept.size(), 1u);
      out = kept[0];
    }
    EXPECT_LE(param_visits() - before, 2 * n);  // a search per name would be n * n / 2
    EXPECT_EQ(out, mp(merged));
  }
  // The held map keeps its names: one more parameter is one more look-up.
  const long long before = param_visits();
  _hold(mp({{"p3", "x"}, {"q", 1}}));
  EXPECT_EQ(param_visits() - before, 2);
  EXPECT_EQ(s.pending[0]["params"]["p3"], "x");
  EXPECT_EQ(s.pending[0]["params"].size(), merged.size() + 1);
  EXPECT_EQ(s.held_bytes, held_now());
}

// The held map's index and the coalescing keys hash names keyed (common/keyed_hash.hpp); with every
// name in one bucket, which is what names chosen against a known key would make of them, merges
// and coalescing still come out right.
TEST_F(LinkTest, MergesAreRightWithEveryNameInOneBucket) {
  corvane::HashSeam seam(corvane::HashSeam::one_bucket);
  auto mp = [](Json path, Json params) { return Json{{"t", "mat_params"}, {"path", std::move(path)}, {"params", std::move(params)}}; };
  auto older = [] { return param_map(0, 12, [](int i) { return i; }); };
  auto newer = [] { return param_map(6, 12, [](int i) { return -i; }); };
  Json merged = param_map(0, 6, [](int i) { return i; });
  const Json newest = newer();
  for (const auto& [k, v] : newest.get_ref<const Json::object_t&>()) merged.get_ref<Json::object_t&>().emplace_back(k, v);

  S& s = state();
  s.pending.clear();
  _hold(mp("P", older()));
  _hold(mp("Q", {{"p0", "other"}}));
  _hold(mp("P", newer()));
  _hold(mp(1, {{"p0", 1}}));
  _hold(mp(1.0, {{"p0", 2}}));  // the same key as 1
  _hold(mp("P", {{"p3", "x"}, {"q", 1}}));  // into the held map's index
  ASSERT_EQ(s.pending.size(), 3u);
  EXPECT_EQ(s.pending[0], mp("Q", {{"p0", "other"}}));
  EXPECT_EQ(s.pending[1], mp(1.0, {{"p0", 2}}));
  Json held = merged;
  held["p3"] = "x";
  held["q"] = 1;
  EXPECT_EQ(s.pending[2], mp("P", held));
  EXPECT_EQ(s.held_bytes, held_now());

  std::vector<Json> batch{mp("P", older()), mp("Q", {{"p0", "other"}}), mp("P", newer()), mp("R", Json::object())};
  auto kept = _coalesce(std::move(batch));
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], mp("Q", {{"p0", "other"}}));
  EXPECT_EQ(kept[1], mp("P", merged));
  EXPECT_EQ(kept[2], mp("R", Json::object()));
}

// The held byte count is what the queue holds after every operation on it: holds, replacements,
// merges (a replaced value leaves the count), transforms folded in place, twins held in place,
// replays and drops. Replacing one large parameter again and again holds it once, so a full queue
// takes the replacements that grow it by a byte for as long as they come.
TEST_F(StepTest, TheHeldByteCountIsWhatTheQueueHoldsAfterEveryOperation) {
  g_clk = &clk;
  Route tags("tags", [](const Json& m) {
    seen.push_back(m);
    g_clk->advance(0.015);  // two are replayed per frame
  });
  Route params("mat_params", record), tex("tex", record), xf("xf", record), mat("mat", record);
  S& s = state();
  s.world = "W";
  std::string big(1 << 20, 'v');
  auto mp = [](Json params) { return Json{{"t", "mat_params"}, {"path", "P"}, {"params", std::move(params)}}; };
  auto tag = [](int n) { return Json{{"t", "tags"}, {"n", n}, {"tags", Json::array({std::string(100, 'x')})}}; };
  struct Op {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Op> ops{
      {"a change held", [&] { _hold(tag(1)); }},
      {"a parameter map held", [&] { _hold(mp({{"a", big}, {"b", 1}})); }},
      {"its large value replaced 25 times",
       [&] {
         for (int i = 0; i < 25; ++i) _hold(mp({{"a", big += 'v'}}));
       }},
      {"new names merged", [&] { _hold(mp({{"c", {1, 2, 3}}, {"d", "text"}, {"b", Json::object({{"k", big}})}})); }},
      {"a value that was a tree replaced", [&] { _hold(mp({{"b", 2}})); }},
      {"a barrier, then a map of its own", [&] {
         _hold(Json{{"t", "mat"}, {"path", "P"}});
         _hold(mp({{"a", 1}}));
       }},
      {"a texture replaced", [&] {
         _hold(Json{{"t", "tex"}, {"path", "T"}, {"n", 1}});
         _hold(tag(2));
         _hold(Json{{"t", "tex"}, {"path", "T"}, {"n", std::string(500, 'n')}});
       }},
      {"transforms folded in place", [&] {
         _hold(Json{{"t", "xf"}, {"items", pairs({{"A", 1}})}});
         Json m{{"t", "xf"}, {"items", pairs({{"A", 2}, {"B", 2}})}};
         ASSERT_TRUE(_hold_in_place(m));
       }},
      {"a twin held in place", [&] {
         Json m = mp({{"a", big}});
         ASSERT_TRUE(_hold_in_place(m));
       }},
      {"replayed in part", [&] {
         _hold(tag(3));
         _hold(tag(4));
         _replay_pending();
         ASSERT_FALSE(s.pending.empty());
       }},
      {"replayed to the end", [&] {
         for (int i = 0; i < 10 && !s.pending.empty(); ++i) _replay_pending();
         ASSERT_TRUE(s.pending.empty());
       }},
      {"dropped after a level switch", [&] {
         _hold(mp({{"a", big}}));
         _hold(mp({{"a", big}, {"z", 1}}));
         s.world = "X";
         _replay_pending();
         ASSERT_TRUE(s.pending.empty());
       }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.what);
    op.run();
    EXPECT_EQ(s.held_bytes, held_now());
    EXPECT_LT(s.held_bytes, 4 * big.size());
  }

  // A queue full by what it holds (the rest stood for by a pad): each replacement a byte larger
  // than the last is held in its twin's place, the 25th as the first.
  s.world = "W";
  _hold(mp({{"a", big}}));
  const std::size_t pad = MAX_HELD_BYTES;
  s.held_bytes += pad;
  for (int i = 0; i < 25; ++i) {
    Json m = mp({{"a", big += 'v'}});
    ASSERT_TRUE(_hold_in_place(m)) << "replacement " << i + 1;
    ASSERT_EQ(s.held_bytes - pad, held_now());
  }
}

TEST_F(StepTest, ReadOnlyMessagesOvertakeHeldOnesInOneBatch) {
  Route need("need_terrain", record), xf("xf", record);
  auto f = fake_conn();
  state().server = std::make_unique<Listener>();
  state().conn = f.conn;
  state().pie = true;
  state().slow_t = clk.mono;  // no slow cycle: play-in-editor stays as set
  f.sock->recvs = {{IoStatus::ok, 0,
                    "{\"t\":\"xf\",\"items\":[]}\n{\"t\":\"need_terrain\"}\n{\"t\":\"spawn\",\"tmp\":1}\n"}};
  _step(0.016);
  EXPECT_EQ(types(seen), (std::vector<std::string>{"need_terrain"}));
  ASSERT_EQ(state().pending.size(), 2u);
  EXPECT_EQ(state().pending[1]["t"], "spawn");
}

// A full held queue (by count, or by what it holds) never stands in the way of read-only requests:
// reading goes on, they are served at once, a transform is folded into the held ones and anything
// else that would be held is refused with the answer Blender waits for. The queue grows no further.
TEST_F(StepTest, AFullHeldQueueLetsReadOnlyMessagesOvertakeAndRefusesWhatItCannotHold) {
  struct Case {
    const char* what;
    std::size_t held;
    std::size_t bytes;
  };
  for (const Case& c : {Case{"as many as may be held", MAX_HELD, 0}, Case{"as much", 2, MAX_HELD_BYTES}}) {
    SCOPED_TRACE(c.what);
    Route tags("tags", record), need("need_terrain", record), xf("xf", record), spawn("spawn", record);
    auto f = fake_conn();
    S& s = state();
    s.server = std::make_unique<Listener>();
    s.conn = f.conn;
    s.pending.clear();
    s.inbox.clear();
    s.limit_hits = {};
    s.client_ready = true;
    seen.clear();
    s.pie = true;
    s.slow_t = clk.mono;  // no slow cycle: play-in-editor stays as set
    _hold(Json{{"t", "xf"}, {"items", pairs({{"A", 1}, {"B", 1}})}});
    for (std::size_t i = 0; i + 2 < c.held; ++i) _hold(Json{{"t", "tags"}, {"n", i}});
    _hold(Json{{"t", "tags"}, {"n", "last"}});
    s.held_bytes = std::max(s.held_bytes, c.bytes);
    f.sock->sends = {{IoStatus::ok, ALL}, {IoStatus::ok, ALL}, {IoStatus::ok, ALL}};
    f.sock->recvs = {{IoStatus::ok, 0,
                      "{\"t\":\"tags\",\"n\":\"a\"}\n{\"t\":\"need_terrain\",\"n\":1}\n"
                      "{\"t\":\"xf\",\"items\":[[\"B\",2],[\"C\",2]]}\n"
                      "{\"t\":\"spawn\",\"tmp\":\"t1\"}\n"}};
    _step(0.016);
    f.sock->recvs = {{IoStatus::ok, 0, "{\"t\":\"need_terrain\",\"n\":2}\n{\"t\":\"xf\",\"items\":[[\"A\",3]]}\n"}};
    _step(0.016);
    EXPECT_EQ(types(seen), (std::vector<std::string>{"need_terrain", "need_terrain"}));
    EXPECT_TRUE(f.sock->recvs.empty());  // read on while the queue is full
    EXPECT_TRUE(s.inbox.empty());
    EXPECT_EQ(s.pending.size(), c.held);
    EXPECT_EQ(s.limit_hits.held_full, 2);
    std::vector<Json> answers;
    for (std::size_t at = 0, nl; (nl = f.sock->written.find('\n', at)) != std::string::npos; at = nl + 1)
      if (Json a = Json::parse(f.sock->written.substr(at, nl - at)); a["t"] != "status") answers.push_back(a);
    const std::string why = "not applied: Unreal holds too many changes from Blender while it plays or loads a level";
    EXPECT_EQ(answers, (std::vector<Json>{Json{{"t", "error"}, {"msg", "tags: " + why}},
                                          Json{{"t", "spawn_failed"}, {"tmp", "t1"}, {"msg", why}}}));

    // Play ends: what was held is replayed, the transforms as one, and nothing refused comes back.
    seen.clear();
    s.pie = false;
    for (int i = 0; i < 1000 && !s.pending.empty(); ++i) _step(0.016);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2]["n"], "last");
    EXPECT_EQ(seen.back(), (Json{{"t", "xf"}, {"items", pairs({{"A", 3}, {"B", 2}, {"C", 2}})}}));
    std::size_t tags_seen = 0;
    for (const Json& m : seen) tags_seen += m["t"] == "tags";
    EXPECT_EQ(tags_seen, c.held - 1);
  }
}

// At a full queue the newest value wins: a message that takes its held twin's place (merged, for
// parameters) or folds into the held transforms makes the queue no longer and is held, so the editor
// ends with what Blender sent last. A first transform is held too: the transforms stand beside the
// count as one entry. Only growth past the bytes' slack is refused.
TEST_F(StepTest, AFullHeldQueueHoldsANewerTwinInItsTwinsPlaceAndAFirstTransform) {
  struct Case {
    const char* t;
    Json older, newer, served;  // older: null for none held; served: what the editor is given last
    bool grows = false;         // the held bytes grow: refused once they are past the slack
  };
  const Json mp_old{{"t", "mat_params"}, {"path", "P"}, {"params", {{"x", 1}, {"y", 1}}}};
  const Json mp_new{{"t", "mat_params"}, {"path", "P"}, {"params", {{"y", 2}}}};
  const Json xf_new{{"t", "xf"}, {"items", pairs({{"A", 2}})}};
  const std::vector<Case> cases{
      {"cam", {{"t", "cam"}, {"v", 1}}, {{"t", "cam"}, {"v", 2}}, {{"t", "cam"}, {"v", 2}}},
      {"tex", {{"t", "tex"}, {"path", "T"}, {"v", 1}}, {{"t", "tex"}, {"path", "T"}, {"v", 2}},
       {{"t", "tex"}, {"path", "T"}, {"v", 2}}},
      {"mat_params", mp_old, mp_new, {{"t", "mat_params"}, {"path", "P"}, {"params", {{"x", 1}, {"y", 2}}}}},
      {"mat_params", mp_new, mp_old, {{"t", "mat_params"}, {"path", "P"}, {"params", {{"y", 1}, {"x", 1}}}},
       true},  // a name the held twin lacks
      {"coll", {{"t", "coll"}, {"asset", "M"}, {"v", 1}}, {{"t", "coll"}, {"asset", "M"}, {"v", 2}},
       {{"t", "coll"}, {"asset", "M"}, {"v", 2}}},
      {"phys", {{"t", "phys"}, {"id", "a"}, {"v", 1}}, {{"t", "phys"}, {"id", "a"}, {"v", 2}},
       {{"t", "phys"}, {"id", "a"}, {"v", 2}}},
      {"exposure", {{"t", "exposure"}, {"v", 1}}, {{"t", "exposure"}, {"v", 2}}, {{"t", "exposure"}, {"v", 2}}},
      {"xf", Json(), xf_new, xf_new, true},
  };
  struct Full {
    const char* what;
    std::size_t held, bytes;
  };
  for (const Full full : {Full{"by count", MAX_HELD, 0}, Full{"by bytes", 2, MAX_HELD_BYTES},
                          Full{"past the slack", 2, MAX_HELD_BYTES + HELD_SLACK_BYTES}})
    for (const Case& c : cases) {
      const bool grows = c.grows && full.bytes > MAX_HELD_BYTES;
      SCOPED_TRACE(std::string(full.what) + ", " + c.t);
      Route r(c.t, record), tags("tags", record);
      auto f = fake_conn();
      S& s = state();
      s.server = std::make_unique<Listener>();
      s.conn = f.conn;
      s.pending.clear();
      s.limit_hits = {};
      seen.clear();
      s.pie = true;
      s.slow_t = clk.mono;  // no slow cycle: play-in-editor stays as set
      if (!c.older.is_null()) _hold(c.older);
      while (s.pending.size() < full.held) _hold(Json{{"t", "tags"}, {"n", s.pending.size()}});
      s.held_bytes = std::max(s.held_bytes, full.bytes);
      const std::size_t before = s.pending.size();
      f.sock->sends = {{IoStatus::ok, ALL}, {IoStatus::ok, ALL}};
      f.sock->recvs = {{IoStatus::ok, 0, corvane::encode(c.newer) + "\n"}};
      _step(0.016);
      EXPECT_EQ(s.limit_hits.held_full, grows ? 1 : 0);
      EXPECT_EQ(s.pending.size(), before + (c.older.is_null() && !grows ? 1 : 0));

      s.pie = false;
      for (int i = 0; i < 1000 && !s.pending.empty(); ++i) _step(0.016);
      std::vector<Json> of_type;
      for (const Json& m : seen)
        if (m["t"] == c.t) of_type.push_back(m);
      if (grows)
        EXPECT_EQ(of_type, c.older.is_null() ? std::vector<Json>{} : std::vector<Json>{c.older});
      else
        EXPECT_EQ(of_type, std::vector<Json>{c.served});
    }
}

// --- replay ------------------------------------------------------------------------------------

TEST_F(StepTest, ReplayFoldsTransformsIntoOneWhereTheLastOneStood) {
  Route xf("xf", record), tags("tags", record);
  S& s = state();
  auto tag = [](const char* n) { return Json{{"t", "tags"}, {"n", n}}; };
  s.pending = {tag("A"), Json{{"t", "xf"}, {"items", pairs({{"a", {1}}, {"b", {1}}})}}, tag("B"),
               Json{{"t", "xf"}, {"items", pairs({{"c", {2}}, {"a", {3}}})}, {"extra", 1}}, tag("C")};
  _replay_pending();
  ASSERT_EQ(types(seen), (std::vector<std::string>{"tags", "tags", "xf", "tags"}));
  EXPECT_EQ(seen[2], (Json{{"t", "xf"}, {"items", pairs({{"a", {3}}, {"b", {1}}, {"c", {2}}})}}));
  EXPECT_TRUE(s.pending.empty());

  seen.clear();
  s.pending = {tag("A"), Json{{"t", "xf"}}, tag("B"), Json{{"t", "xf"}, {"items", Json::array()}}};
  _replay_pending();
  ASSERT_EQ(types(seen), (std::vector<std::string>{"tags", "tags", "xf"}));
  EXPECT_EQ(seen[2]["items"], Json::array());
}

TEST_F(StepTest, ReplaySkipsMalformedTransformsWithAWarning) {
  Route xf("xf", record);
  S& s = state();
  Json items = pairs({{"a", {1}}, {"b", {2}}});
  items.insert(items.begin() + 1, {Json("junk"), Json::array({1, 2, 3})});
  s.pending = {Json{{"t", "xf"}, {"items", items}},
               Json{{"t", "xf"}, {"items", "nope"}}};
  _replay_pending();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["items"], pairs({{"a", {1}}, {"b", {2}}}));
  EXPECT_EQ(warnings().size(), 3u);
}

TEST_F(StepTest, ReplayDropsEverythingAfterALevelSwitchAndReplaysWhenTheLevelIsTheSame) {
  Route tags("tags", record);
  S& s = state();
  s.world = "/Game/Maps/New.New";
  s.pending = {Json{{"t", "tags"}}};
  s.pending_world = "/Game/Maps/Old.Old";
  _replay_pending();
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(s.pending.empty());
  EXPECT_FALSE(s.pending_world);
  EXPECT_EQ(warnings(), (std::vector<std::string>{"[Tremsel] dropped Blender changes sent while Unreal switched levels"}));

  s.pending = {Json{{"t", "tags"}}};
  s.pending_world = "/Game/Maps/New.New";
  _replay_pending();
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(StepTest, ReplayStopsAtItsBudgetAndKeepsTheLevelGuardForTheRest) {
  g_clk = &clk;
  Route tags("tags", [](const Json& m) {
    seen.push_back(m);
    g_clk->advance(0.015);  // each handler takes 15 ms
  });
  S& s = state();
  s.world = "W";
  s.pending_world = "W";
  // Held as the step holds them, so the byte count is the queue's; the transforms fold into one.
  for (int i = 0; i < 4; ++i) {
    _hold(Json{{"t", "tags"}, {"n", i}, {"tags", Json::array({std::string(1000, 'x')})}});
    _hold(Json{{"t", "xf"}, {"items", pairs({{"a", {i}}, {"b", {i}}})}});
  }
  ASSERT_EQ(s.held_bytes, held_now());
  _replay_pending();
  ASSERT_EQ(seen.size(), 2u);  // 0 ms, 15 ms: both start within 20 ms; the third would start at 30 ms
  ASSERT_EQ(s.pending.size(), 3u);
  EXPECT_EQ(s.pending[0]["n"], 2);
  EXPECT_EQ(s.pending_world, "W");
  EXPECT_EQ(s.held_bytes, held_now());  // what was replayed or folded away has left the count
  s.world = "X";  // the level changed before the rest came through: dropped
  _replay_pending();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(s.pending.empty());
  EXPECT_EQ(s.held_bytes, 0u);
}

TEST_F(StepTest, AFailureDuringReplayNeverServesEarlierMessagesTwice) {
  Route spawn("spawn", [](const Json& m) {
    seen.push_back(m);
    if (m["tmp"] == 2) throw std::runtime_error("not an ordinary error");
  });
  S& s = state();
  for (int i = 1; i <= 3; ++i) s.pending.push_back(Json{{"t", "spawn"}, {"tmp", i}});
  // Even a failure outside the ordinary family is answered by dispatch; the replay goes on.
  _replay_pending();
  EXPECT_TRUE(s.pending.empty());
  EXPECT_EQ(s.handler_errors, 1);
  _replay_pending();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2]["tmp"], 3);
}

// --- frame callback ------------------------------------------------------------------------------

TEST_F(StepTest, TickSkipsNestedAndBusyFramesAndCountsStepErrors) {
  S& s = state();
  s.server = std::make_unique<Listener>();
  s.conn = fake_conn().conn;
  neighbours().toolbar_update = [](bool) { throw corvane::Error("toolbar gone"); };

  s.in_tick = true;
  ed.loop.tick(0.016);
  _tick(0.016);
  EXPECT_FALSE(s.step_frame);
  s.in_tick = false;

  // The plugin says busy: nothing runs.
  auto plugin = std::make_shared<unreal::ScriptClass>("CorvaneFoliageLibrary");
  plugin->def("is_editor_busy", [](const std::vector<std::any>&) -> std::any { return true; });
  ed.reflection.register_class(plugin);
  _tick(0.016);
  EXPECT_FALSE(s.step_frame);
  EXPECT_EQ(s.errors, 0);
  // The plugin's call fails: the frame counter answers.
  plugin->def("is_editor_busy", [](const std::vector<std::any>&) -> std::any { throw corvane::Error("gone"); });
  _tick(0.016);
  EXPECT_EQ(s.step_frame, 1);
  EXPECT_EQ(s.errors, 1);
  _tick(0.016);  // same engine frame: busy
  EXPECT_EQ(s.errors, 1);
  ed.reflection.unregister_class("CorvaneFoliageLibrary");
  for (int i = 2; i <= 1000; ++i) {
    clk.advance(0.3);
    ed.loop.tick(0.016);
    _tick(0.016);
  }
  EXPECT_EQ(s.errors, 1000);
  std::vector<std::string> w = warnings();
  ASSERT_EQ(w.size(), 21u);  // 1..19, 500, 1000
  EXPECT_EQ(w[0], "[Tremsel] tick error #1: toolbar gone");
  EXPECT_EQ(w[19], "[Tremsel] tick error #500: toolbar gone");
  EXPECT_FALSE(s.cost);  // failed steps add nothing
  EXPECT_FALSE(s.in_tick);

  ed.faults.set("SystemLibrary.get_frame_count");
  EXPECT_FALSE(_editor_busy());
}

// --- frame-rate reports ------------------------------------------------------------------------

TEST_F(StepTest, FrameRateReportsFollowTheMedianOfTheForegroundWindow) {
  S& s = state();
  auto f = fake_conn();
  s.conn = f.conn;
  s.client_ver = 7;
  ed.platform.windows[7] = static_cast<unsigned>(ed.platform.process_id);
  ed.platform.foreground = 7;
  auto feed = [&](double dt, int frames) {
    for (int i = 0; i < frames; ++i) _fps_sample(dt);
  };
  auto sent = [&] {
    std::vector<double> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = f.conn->pending().find('\n', start)) != std::string::npos; start = nl + 1)
      out.push_back(Json::parse(f.conn->pending().substr(start, nl - start))["fps"].get<double>());
    return out;
  };

  for (double bad : {0.0, -0.1, 0.6}) _fps_sample(bad);
  EXPECT_EQ(s.fps->n, 0);
  _fps_sample(0.5);
  EXPECT_EQ(s.fps->n, 1);
  feed(1.0 / 60, 3);
  ASSERT_EQ(s.fps->fg.size(), 1u);  // the fourth accepted frame is sampled

  feed(1.0 / 60, 4 * 30);  // 31 samples in the foreground window
  EXPECT_TRUE(sent().empty());  // the first decision came at the very first frame, too few samples then
  clk.advance(2.0);
  feed(1.0 / 60, 1);
  EXPECT_EQ(sent(), (std::vector<double>{60.0}));
  double t = s.fps->t;
  feed(1.0 / 63, 400);
  EXPECT_EQ(sent().size(), 1u);  // within 2 s of the last decision
  EXPECT_EQ(s.fps->t, t);
  clk.advance(2.0);
  feed(1.0 / 63, 4);  // the median is now 63.0, exactly 5 % more: not reported
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(s.fps->t, clk.wall);
  feed(1.0 / 63.1, 4 * 240);
  clk.advance(2.0);
  feed(1.0 / 63.1, 4);
  EXPECT_EQ(sent(), (std::vector<double>{60.0, 63.1}));

  // A new connection hears the unchanged rate at once; an old add-on hears nothing.
  auto g = fake_conn();
  s.conn = g.conn;
  clk.advance(2.0);
  feed(1.0 / 63.1, 4);
  EXPECT_EQ(g.conn->pending(), "{\"t\":\"ue_fps\",\"fps\":63.1}\n");
  s.client_ver = 6;
  s.conn = fake_conn().conn;
  clk.advance(2.0);
  feed(1.0 / 30, 4);
  EXPECT_TRUE(s.conn->pending().empty());
}

TEST_F(StepTest, FrameRateMedianAndTheBackgroundWindow) {
  S& s = state();
  s.conn = fake_conn().conn;
  s.client_ver = 7;
  ed.platform.window_calls_fail = true;  // the foreground test fails: samples go to the other window
  EXPECT_FALSE(_foreground());
  for (int i = 0; i < 4 * 29; ++i) _fps_sample(0.02);
  EXPECT_EQ(s.fps->all.size(), 29u);
  clk.advance(2.0);
  _fps_sample(0.02);
  EXPECT_TRUE(s.conn->pending().empty());  // 29 samples: no report, but the decision time moved
  EXPECT_EQ(s.fps->t, clk.wall);

  s.fps->all = {};
  for (double v : {0.010, 0.020, 0.030, 0.040}) s.fps->all.push_back(v);
  while (s.fps->all.size() < 30) s.fps->all.push_front(0.025);
  s.fps->n = 2;  // the next accepted frame is not sampled
  clk.advance(2.0);
  _fps_sample(0.02);
  // 30 samples sorted: 0.010, 0.020, 26 x 0.025, 0.030, 0.040: index 15 is 0.025.
  EXPECT_EQ(s.conn->pending(), "{\"t\":\"ue_fps\",\"fps\":40.0}\n");
}

}  // namespace
}  // namespace link_test
