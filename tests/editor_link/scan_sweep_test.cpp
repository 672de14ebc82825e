// The level sweep: its pacing, the end of a pass (remove, add, kind cache purge), and what is
// read on which pass.
#include <algorithm>
#include <functional>

#include "common/codec.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scan/sweep.hpp"
#include "headless/reflection.hpp"
#include "scan_fixture.hpp"

namespace link_test {
namespace {

class SweepTest : public ScanTest {
 protected:
  void bind() {
    snapshot_whole();
    wire();
  }
  // Runs frames of `dt` with the clock moving along until the sweep finished `passes` passes.
  void run_passes(long long passes, double dt = 1.0 / 60) {
    const long long target = state().pass_n + passes;
    for (int i = 0; i < 100000 && state().pass_n < target; ++i) {
      clk.advance(dt);
      _scan_step(dt);
    }
    ASSERT_EQ(state().pass_n, target);
  }
};

TEST_F(SweepTest, PacingGrowsTheQuotaByTheCycleAndCapsIt) {
  struct Case {
    const char* name;
    std::size_t n;
    double quota, dt, want;
  } cases[] = {
      {"400 actors: the half-second cycle wins", 400, 0.0, 0.1, 80.0},
      {"1000 actors: a one-second cycle", 1000, 0.0, 0.1, 100.0},
      {"negative dt does not shrink it", 400, 0.5, -1.0, 0.5},
      {"a long frame counts as a quarter second", 1000, 0.0, 1.0, 250.0},
      {"never more than one pass", 10, 9.5, 0.25, 10.0},
      {"an empty list holds at most one", 0, 3.0, 0.25, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    S& s = state();
    s.scan_ids.assign(c.n, ActorRef());
    s.scan_i = 0;
    s.scan_quota = c.quota;
    s.list_t = clk.mono;  // an empty list's end of pass waits for the cycle
    if (c.want >= 1.0 && c.n > 0) {
      // Gone actors are passed over, each charged one unit: what is left shows what was earned.
      _scan_step(c.dt);
      const double visited = static_cast<double>(s.scan_i);
      EXPECT_NEAR(s.scan_quota + visited, c.want, 1e-9);
      EXPECT_EQ(visited, std::floor(c.want));
    } else {
      _scan_step(c.dt);
      EXPECT_NEAR(s.scan_quota, c.want, 1e-9);
    }
  }
}

TEST_F(SweepTest, LessThanOneActorDueReadsNothingAndAFinishedListWaitsForTheCycle) {
  for (int i = 0; i < 3; ++i) mesh_actor("M" + std::to_string(i), "");
  bind();
  S& s = state();
  s.scan_quota = 0.0;
  _scan_step(0.1);  // 3 * 0.1 / 0.5 = 0.6 of an actor
  EXPECT_EQ(s.scan_i, 0u);
  _scan_step(0.1);  // 1.2: one actor
  EXPECT_EQ(s.scan_i, 1u);
  _scan_step(0.25);  // 1.5 more: the list ends with quota left
  _scan_step(0.25);
  EXPECT_EQ(s.scan_i, 3u);
  s.list_t = clk.mono;
  const long long passes = s.pass_n;
  clk.advance(0.4);
  _scan_step(0.0);
  EXPECT_EQ(s.pass_n, passes);  // listed less than a cycle ago
  clk.advance(0.1);
  _scan_step(0.0);
  EXPECT_EQ(s.pass_n, passes + 1);
  EXPECT_EQ(s.scan_i, 0u);
  EXPECT_TRUE(wire().empty());  // an unchanged level says nothing
}

TEST_F(SweepTest, GoneActorsAreRemovedOnceWithTheirTransformsAndNewOnesAdded) {
  auto a = mesh_actor("A", ""), b = mesh_actor("B", ""), c = mesh_actor("C", "");
  // More gone actors than a lucky order could put right: the ids go out sorted.
  std::vector<unreal::Ref<unreal::StaticMeshActor>> more;
  for (const char* name : {"Z9", "Q1", "M4", "E7", "W2", "K0", "S5", "G3", "Y8", "I6"}) more.push_back(mesh_actor(name, ""));
  bind();
  const std::string aid = a->get_path_name(), bid = b->get_path_name(), cid = c->get_path_name();
  S& s = state();
  s.xf_out[aid] = Json::array({1});
  s.xf_out[cid] = Json::array({2});
  world->destroy_actor(*a);
  std::vector<std::string> gone{aid, cid};
  for (auto& m : more) {
    gone.push_back(m->get_path_name());
    world->destroy_actor(*m);
  }
  c->set_folder_path(unreal::Name("Hidden/Deep"));
  s.scope["exclude"] = Json::array({"Hidden"});
  auto d = mesh_actor("D", "/Game/Props/New.New");

  run_passes(1);
  auto w = wire();
  // The folder change is found while the pass visits C; the end of the pass finds it out of scope.
  ASSERT_EQ(types(w), (std::vector<std::string>{"rename", "remove", "assets", "add"}));
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(w[1]["ids"], Json(gone));
  EXPECT_EQ(w[3]["actor"]["id"], d->get_path_name());
  EXPECT_FALSE(s.xf_out.contains(aid));
  EXPECT_FALSE(s.xf_out.contains(cid));
  EXPECT_EQ(scan_order(), (std::vector<std::string>{bid, d->get_path_name()}));

  run_passes(3);
  EXPECT_TRUE(wire().empty());  // said once
}

TEST_F(SweepTest, ANewActorThatCannotBeReadIsLeftOutWithOneWarning) {
  bind();
  auto cam = world->spawn<unreal::CameraActor>();
  cam->remove_component(*cam->camera_component());
  run_passes(3);
  EXPECT_TRUE(wire().empty());
  EXPECT_FALSE(state().known.count(cam->get_path_name()));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].rfind("[Tremsel] left out " + cam->get_name() + ": ", 0), 0u);
}

TEST_F(SweepTest, SettingsAreReadOnEveryFourthPassOtherChangesOnEveryPass) {
  auto lamp = world->spawn<unreal::PointLight>();
  auto box = mesh_actor("Box", "");
  bind();
  S& s = state();
  while (s.pass_n % PROPS_EVERY != 1) run_passes(1);  // a pass that does not read settings comes next
  lamp->light_component()->intensity = 50;
  box->set_actor_label("Crate");
  run_passes(1);
  EXPECT_EQ(types(wire()), (std::vector<std::string>{"rename"}));
  run_passes(PROPS_EVERY - 1);  // through the next pass that reads them
  EXPECT_EQ(types(wire()), (std::vector<std::string>{"props"}));
}

TEST_F(SweepTest, AnActorCachedAsNotLinkableIsClassifiedAgainEveryTenthPass) {
  bind();
  auto a = world->spawn<unreal::Actor>();  // nothing to show yet
  run_passes(1);
  const std::string aid = a->get_path_name();
  ASSERT_TRUE(state().kinds.count(aid));
  a->add_component<unreal::StaticMeshComponent>("Part")->static_mesh = ed.create_asset<unreal::StaticMesh>("/Game/P");
  while (state().pass_n % KIND_PURGE_EVERY != KIND_PURGE_AT) {
    run_passes(1);
    EXPECT_TRUE(wire().empty());
  }
  run_passes(1);
  EXPECT_EQ(types(wire()), (std::vector<std::string>{"assets", "add"}));
}

TEST_F(SweepTest, AnErrorOnAKnownActorReachesTheCallerAndThePassGoesOn) {
  auto cam = world->spawn<unreal::CameraActor>();
  auto box = mesh_actor("Box", "");
  bind();
  S& s = state();
  while (s.pass_n % PROPS_EVERY != 0) run_passes(1);
  cam->remove_component(*cam->camera_component());
  box->set_actor_label("Crate");
  s.scan_quota = 0;
  EXPECT_THROW(_scan_step(0.25), corvane::Error);  // the camera comes first
  EXPECT_EQ(s.scan_i, 1u);
  _scan_step(0.25);
  EXPECT_EQ(types(wire()), (std::vector<std::string>{"rename"}));
}

TEST_F(SweepTest, NoActorIsStartedOnceTheTimeBudgetIsSpent) {
  // Reading a group's instances costs 1.5 ms of the test clock each.
  auto lib = std::make_shared<unreal::ScriptClass>("CorvaneFoliageLibrary");
  lib->def("get_instances_signature", [this](const std::vector<std::any>&) -> std::any {
    clk.advance(0.0015);
    return std::string("1:00000000");
  });
  ed.reflection.register_class(lib);
  for (int i = 0; i < 10; ++i) {
    auto g = world->spawn<unreal::Actor>();
    g->add_component<unreal::SceneComponent>("Root");
    g->add_component<unreal::InstancedStaticMeshComponent>("Inst", "Root")->instances.resize(1);
  }
  bind();
  S& s = state();
  s.scan_quota = 10;
  _scan_step(0.0);
  // Started at 0, 1.5 and 3 ms; at 4.5 ms the 4 ms budget is spent.
  EXPECT_EQ(s.scan_i, 3u);
  EXPECT_NEAR(s.scan_quota, 10 - static_cast<double>(s.scan_i), 1e-9);
}

// The end of a pass over a level of any size: every step (an actor listed, matched, announced or let
// go) costs 1 ms of the test clock, so no call may take more than the 4 ms budget and one step.
class PassEndTest : public SweepTest {
 protected:
  void SetUp() override {
    SweepTest::SetUp();
    _scan_probe() = [this] {
      ++steps;
      clk.advance(0.001);
    };
  }
  void TearDown() override {
    _scan_probe() = nullptr;
    SweepTest::TearDown();
  }
  // Calls the sweep, frame after frame, until the end of pass under way is over; returns the most
  // steps one call took. `between` runs between two calls.
  int finish_pass_end(const std::function<void()>& between = {}) {
    S& s = state();
    s.scan_i = s.scan_ids.size();
    s.list_t = 0;
    int worst = 0;
    for (calls = 0; calls < 10000 && (calls == 0 || s.pass_end); ++calls) {
      steps = 0;
      _scan_step(0.0);
      worst = std::max(worst, steps);
      if (between) between();
    }
    return worst;
  }
  int steps = 0, calls = 0;
};

TEST_F(PassEndTest, RunsOverFramesWithinTheBudgetAndSendsWhatOneListingWould) {
  std::vector<unreal::Ref<unreal::StaticMeshActor>> kept, gone;
  for (int i = 0; i < 40; ++i) (i % 4 == 1 ? gone : kept).push_back(mesh_actor("M" + std::to_string(i), ""));
  bind();
  std::vector<std::string> gone_ids;
  for (auto& a : gone) {
    gone_ids.push_back(a->get_path_name());
    world->destroy_actor(*a);
  }
  std::sort(gone_ids.begin(), gone_ids.end());
  std::vector<std::string> added;
  for (int i = 0; i < 8; ++i) added.push_back(mesh_actor("N" + std::to_string(i), "/Game/Props/N" + std::to_string(i) + ".N" + std::to_string(i))->get_path_name());

  const long long pass = state().pass_n;
  EXPECT_LE(finish_pass_end(), 5);
  EXPECT_GT(calls, 20);  // well over a hundred steps
  EXPECT_EQ(state().pass_n, pass + 1);
  auto w = wire();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[0]["t"], "remove");
  EXPECT_EQ(w[0]["ids"], Json(gone_ids));
  std::vector<std::string> adds;
  for (const auto& m : w)
    if (m["t"] == "add") adds.push_back(m["actor"]["id"].get<std::string>());
  EXPECT_EQ(adds, added);  // in listing order, after the removal
  std::vector<std::string> ids;
  for (auto& a : kept) ids.push_back(a->get_path_name());
  ids.insert(ids.end(), added.begin(), added.end());
  EXPECT_EQ(scan_order(), ids);
  EXPECT_EQ(state().known.size(), ids.size());
  for (const auto& aid : gone_ids) EXPECT_FALSE(state().known.count(aid));
}

TEST_F(PassEndTest, WorkDoneBetweenSlicesIsKeptOrDropped) {
  struct Case {
    const char* name;
    bool snapshot;  // a snapshot between two slices: the listing under way is dropped
  };
  for (const Case& c : {Case{"remembered meanwhile", false}, Case{"snapshot meanwhile", true}}) {
    SCOPED_TRACE(c.name);
    for (const auto& a : world->get_actors()) world->destroy_actor(*a);
    for (int i = 0; i < 30; ++i) mesh_actor("K" + std::to_string(i), "");
    bind();
    // Placed after the level was taken and remembered while the listing runs: it is no more gone
    // than a freshly announced actor.
    ActorRef late;
    bool done = false;
    finish_pass_end([&] {
      if (done || !state().pass_end) return;
      done = true;
      if (c.snapshot) {
        snapshot_whole();
        return;
      }
      late = mesh_actor("Late", "");
      _remember(late->get_path_name(), late, Json{{"kind", "mesh"}});
    });
    auto w = wire();
    if (c.snapshot) {
      ASSERT_EQ(types(w), (std::vector<std::string>{"snapshot"}));
      EXPECT_EQ(state().known.size(), 30u);
    } else {
      EXPECT_TRUE(w.empty()) << corvane::encode(Json(w));
      EXPECT_TRUE(state().known.count(late->get_path_name()));
    }
  }
}

}  // namespace
}  // namespace link_test
