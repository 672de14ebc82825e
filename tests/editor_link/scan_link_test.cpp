// Editor-side changes reaching a scripted Blender over a real loopback socket, frame by frame on
// the test clock: the scans' messages in order, a deleted actor announced once, and silence for a
// level that does not change; a snapshot built over many frames, and what happens meanwhile.
#include <algorithm>
#include <functional>
#include <set>

#include "common/codec.hpp"
#include "editor_link/link/coalesce.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/scan/sweep.hpp"
#include "editor_link/scene/info.hpp"
#include "editor_link/scene/lights.hpp"
#include "editor_link/scene/tags.hpp"
#include "headless/subsystems.hpp"
#include "headless/synthetic_level.hpp"
#include "headless/world.hpp"
#include "link_support.hpp"

namespace link_test {
namespace {

class ScanLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    unreal::SyntheticLevel plan;
    plan.package = "/Game/Maps/Yard";
    plan.actors = 200;
    world = &unreal::open_synthetic_level(ed, plan);
    port = free_port();
    ASSERT_EQ(start(port), port);
    blender = std::make_unique<Client>(port);
    frames(1);
    blender->send(Json{{"t", "hello"}, {"client", "test"}, {"version", VERSION}});
    std::vector<Json> got;
    for (int i = 0; i < 50 && got.size() < 3; ++i)
      for (auto& m : frames(1)) got.push_back(std::move(m));
    std::vector<std::string> t;
    for (auto& m : got) t.push_back(m["t"]);
    ASSERT_EQ(t, (std::vector<std::string>{"hello", "assets", "snapshot"}));
    snapshot = got[2];
    blender->send(Json{{"t", "synced"}});
    frames(1);
  }
  // `n` editor frames at 60 per second; what Blender received during them, but for the frame-rate
  // reports, which are not about the level.
  std::vector<Json> frames(int n) {
    for (int i = 0; i < n; ++i) {
      usleep(2000);  // let loopback deliver what the client just sent
      clk.advance(1.0 / 60);
      ed.loop.tick(1.0 / 60);
    }
    std::vector<Json> out;
    if (blender)
      for (auto& m : blender->drain(0.05))
        if (m["t"] != "ue_fps") out.push_back(std::move(m));
    return out;
  }
  // The messages about one actor, in the order they came.
  static std::vector<Json> about(const std::vector<Json>& ms, const std::string& aid) {
    std::vector<Json> out;
    for (const auto& m : ms) {
      if (m.value("id", std::string()) == aid) out.push_back(m);
      if (m["t"] == "xf")
        for (const auto& it : m["items"])
          if (it[0] == aid) out.push_back(m);
      if (m["t"] == "remove")
        for (const auto& id : m["ids"])
          if (id == aid) out.push_back(m);
    }
    return out;
  }
  static std::vector<std::string> types(const std::vector<Json>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(m["t"]);
    return out;
  }
  unreal::Ref<unreal::Actor> actor(std::size_t i) {
    return world->find_actor_by_name(snapshot["actors"][i]["id"].get<std::string>().substr(
        snapshot["actors"][i]["id"].get<std::string>().rfind('.') + 1));
  }

  unreal::World* world = nullptr;
  int port = 0;
  std::unique_ptr<Client> blender;
  Json snapshot;
};

TEST_F(ScanLinkTest, AnUnchangedLevelSendsNothingPassAfterPass) {
  ASSERT_GT(snapshot["actors"].size(), 150u);
  // A pass over 180 actors takes half a second; five seconds are ten passes, settings read in some.
  EXPECT_EQ(frames(300), std::vector<Json>{});
  EXPECT_GE(state().pass_n, 8);
}

TEST_F(ScanLinkTest, EditsOfAnUnselectedActorArriveInOrderWithinOnePass) {
  auto mesh = actor(1).cast<unreal::StaticMeshActor>();
  ASSERT_FALSE(mesh.is_none());
  const std::string aid = mesh->get_path_name();
  auto fresh_mesh = ed.create_asset<unreal::StaticMesh>("/Game/Props/Fresh");
  fresh_mesh->static_materials = {{unreal::Name("Body"), nullptr}};
  mesh->static_mesh_component()->static_mesh = fresh_mesh;
  mesh->static_mesh_component()->override_materials = {ed.create_asset<unreal::Material>("/Game/Mat/Blue")};
  mesh->set_actor_label("Renamed");
  mesh->tags = {unreal::Name("edited")};
  mesh->set_actor_location({-1, -2, -3});

  auto got = frames(65);  // the rest of this pass and the whole next one
  auto mine = about(got, aid);
  ASSERT_EQ(types(mine), (std::vector<std::string>{"set_mesh", "mats", "rename", "tags", "xf"}));
  EXPECT_EQ(mine[0]["asset"], "/Game/Props/Fresh.Fresh");
  EXPECT_EQ(mine[2]["label"], "Renamed");
  EXPECT_EQ(mine[3]["tags"], Json::array({"edited"}));
  // The mesh was described first.
  auto types_all = types(got);
  auto set_mesh = std::find(types_all.begin(), types_all.end(), "set_mesh");
  ASSERT_NE(set_mesh, types_all.begin());
  EXPECT_EQ(*(set_mesh - 1), "assets");
  EXPECT_EQ(got[static_cast<std::size_t>(set_mesh - types_all.begin() - 1)]["items"][0]["path"], "/Game/Props/Fresh.Fresh");
  EXPECT_EQ(frames(60), std::vector<Json>{});  // said once
}

TEST_F(ScanLinkTest, ASelectedActorIsReadWithinAFrameAndADestroyedOneIsRemovedOnce) {
  unreal::Ref<unreal::Light> lamp;
  for (std::size_t i = 0; lamp.is_none(); ++i) lamp = actor(i).cast<unreal::Light>();
  const std::string lid = lamp->get_path_name();
  ed.selection = {lamp};
  frames(2);
  lamp->light_component()->intensity = 42;
  auto got = frames(2);
  ASSERT_EQ(types(got), (std::vector<std::string>{"props"}));
  EXPECT_EQ(got[0]["light"], _light_props(lamp));

  auto victim = actor(3);
  const std::string vid = victim->get_path_name();
  unreal::get_editor_subsystem<unreal::EditorActorSubsystem>().destroy_actor(victim);
  got = frames(90);
  ASSERT_EQ(types(got), (std::vector<std::string>{"remove"}));
  EXPECT_EQ(got[0]["ids"], Json::array({vid}));
  EXPECT_EQ(frames(90), std::vector<Json>{});
  EXPECT_FALSE(state().known.count(vid));

  // A new actor placed and selected in the editor is announced at once, then listed.
  auto fresh = world->spawn<unreal::PointLight>();
  ed.selection = {fresh};
  got = frames(2);
  ASSERT_EQ(types(got), (std::vector<std::string>{"add"}));
  EXPECT_EQ(got[0]["actor"]["id"], fresh->get_path_name());
  EXPECT_EQ(frames(90), std::vector<Json>{});
}

// The snapshot of a level built over many frames: each step of the work costs 1 ms of the test
// clock, so that the 200 actors take dozens of frames of the snapshot budget.
class SnapshotFramesTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    unreal::SyntheticLevel plan;
    plan.package = "/Game/Maps/Yard";
    plan.actors = 200;
    unreal::open_synthetic_level(ed, plan);
    port = free_port();
    ASSERT_EQ(start(port), port);
    _scan_probe() = [this] {
      ++steps;
      clk.advance(STEP_S);
    };
  }
  void TearDown() override {
    _scan_probe() = nullptr;
    LinkTest::TearDown();
  }
  // Each step of a build or sweep takes a millisecond of the test clock: a frame takes the budget
  // and one step at most.
  static constexpr double STEP_S = 0.001;
  static constexpr int STEPS_PER_FRAME = static_cast<int>(SNAPSHOT_BUDGET_S / STEP_S + 0.5) + 1;
  // Runs frames until `done` holds for what Blender received (at most `limit` frames); returns
  // what it received, but for the frame-rate reports. `worst` is the most steps a frame took.
  std::vector<Json> until(Client& c, const std::function<bool(const std::vector<Json>&)>& done, int limit = 3000) {
    std::vector<Json> got;
    for (frames = 0; frames < limit && !done(got); ++frames) {
      usleep(200);
      clk.advance(1.0 / 60);
      steps = 0;
      ed.loop.tick(1.0 / 60);
      worst = std::max(worst, steps);
      for (auto& m : c.drain(0.001))
        if (m["t"] != "ue_fps") got.push_back(std::move(m));
    }
    return got;
  }
  static std::function<bool(const std::vector<Json>&)> snapshots(std::size_t n) {
    return [n](const std::vector<Json>& got) {
      return static_cast<std::size_t>(std::count_if(got.begin(), got.end(), [](const Json& m) {
               return m["t"] == "snapshot";
             })) >= n;
    };
  }
  static std::vector<std::string> types(const std::vector<Json>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(m["t"]);
    return out;
  }
  int port = 0, steps = 0, worst = 0, frames = 0;
};

// Blender says hello with its list, asks for the levels and says hello again before the snapshot is
// out: the first snapshot comes whole, frames later, and only then is anything else served.
TEST_F(SnapshotFramesTest, MessagesWaitForTheSnapshotBuiltOverFrames) {
  Client blender(port);
  const std::string gone = "/Game/Maps/Yard.Yard:PersistentLevel.Gone_1";
  blender.send(Json{{"t", "hello"}, {"version", VERSION}, {"have", {gone}}});
  blender.send(Json{{"t", "need_levels"}});
  blender.send(Json{{"t", "hello"}, {"version", VERSION}});
  auto got = until(blender, snapshots(2));
  ASSERT_EQ(types(got), (std::vector<std::string>{"hello", "assets", "snapshot", "levels", "hello", "assets", "snapshot"}));
  EXPECT_EQ(got[2]["actors"].size(), 190u);
  EXPECT_EQ(got[2]["gone"], Json::array({gone}));
  EXPECT_FALSE(got[6].contains("gone"));
  EXPECT_EQ(got[6]["actors"], got[2]["actors"]);
  EXPECT_GT(frames, 30);
  EXPECT_LE(worst, STEPS_PER_FRAME);
  EXPECT_EQ(state().known.size(), 190u);
}

// The editor switches levels while the snapshot is built: Blender gets the new level's, with the
// gone ids of its list; a Blender that leaves meanwhile leaves nothing under way.
TEST_F(SnapshotFramesTest, ALevelSwitchOrADisconnectWhileBuilding) {
  Client blender(port);
  const std::string gone = "/Game/Maps/Other.Other:PersistentLevel.Gone_1";
  blender.send(Json{{"t", "hello"}, {"version", VERSION}, {"have", {gone}}});
  auto got = until(blender, [&](const std::vector<Json>&) { return state().known.size() > 20; });
  ASSERT_TRUE(state().snapshot);
  unreal::World& other = ed.open_level("/Game/Maps/Other");
  auto rock = other.spawn<unreal::PointLight>();
  for (auto& m : until(blender, snapshots(1))) got.push_back(std::move(m));
  ASSERT_EQ(types(got), (std::vector<std::string>{"hello", "snapshot"}));
  EXPECT_EQ(got[1]["world"], "/Game/Maps/Other.Other");
  ASSERT_EQ(got[1]["actors"].size(), 1u);
  EXPECT_EQ(got[1]["actors"][0]["id"], rock->get_path_name());
  EXPECT_EQ(got[1]["gone"], Json::array({gone}));
  EXPECT_EQ(state().world, "/Game/Maps/Other.Other");

  unreal::SyntheticLevel plan;
  plan.package = "/Game/Maps/Yard";
  plan.actors = 200;
  unreal::open_synthetic_level(ed, plan);
  until(blender, [](const std::vector<Json>&) { return state().known.size() > 20; });
  ASSERT_TRUE(state().snapshot);
  blender.close();
  until(blender, [](const std::vector<Json>&) { return !state().conn; }, 50);
  EXPECT_FALSE(state().snapshot);
  EXPECT_EQ(state().world, "/Game/Maps/Other.Other");  // bound where Blender last had its picture

  Client next(port);
  next.send(Json{{"t", "hello"}, {"version", VERSION}});
  got = until(next, snapshots(1));
  ASSERT_EQ(types(got), (std::vector<std::string>{"hello", "assets", "snapshot"}));
  EXPECT_EQ(got[2]["actors"].size(), 190u);
}


std::vector<Json> routed;  // what the routed handlers below were given, in order
std::size_t known_at_levels = 0;
bool building_at_levels = false;

corvane::clock::Manual* handler_clock = nullptr;

// A read-only request, answered at once; it takes half the frame's share of handling.
void answer_brush(const Json& m) {
  if (handler_clock) handler_clock->advance(HANDLE_BUDGET_S / 2);
  routed.push_back(m);
  _send(Json{{"t", "brush_answer"}, {"n", m["n"]}});
}
// A read-only request about the level, answered at once once it is served.
void answer_group(const Json& m) {
  routed.push_back(m);
  _send(Json{{"t", "group_answer"}});
}
void route(const Json& m) { routed.push_back(m); }
// What a message after the hello finds of the known table.
void answer_levels(const Json&) {
  known_at_levels = state().known.size();
  building_at_levels = state().snapshot != nullptr;
  _send(Json{{"t", "levels"}});
}

// A read-only request is served while the level is built, before Blender has its picture, whatever
// else holds the link: play, during which the build goes on, or a level load, after which the new
// level is built instead. One about the level waits for the picture, and is served once it is out
// even while the editor plays; an edit sent with them waits until the link is free.
TEST_F(SnapshotFramesTest, ReadOnlyRequestsAreServedWhileALevelIsBuilt) {
  enum class During { nothing, play, level_load, reload };
  struct Case {
    const char* what;
    During during;
    const char* world;  // of the snapshot Blender gets
    bool xf_served;     // dropped when it was sent for a level that is no longer open
  };
  Route brush("brush_get", answer_brush), group("need_group", answer_group), xf("xf", route);
  handler_clock = &clk;
  Client blender(port);
  for (const Case& c : {Case{"nothing else", During::nothing, "/Game/Maps/Yard.Yard", true},
                        Case{"play begins", During::play, "/Game/Maps/Yard.Yard", true},
                        Case{"a level load begins", During::level_load, "/Game/Maps/Other.Other", false},
                        Case{"the same level is loaded again", During::reload, "/Game/Maps/Other.Other", true}}) {
    SCOPED_TRACE(c.what);
    routed.clear();
    if (c.during == During::reload) {
      unreal::SyntheticLevel plan;
      plan.package = "/Game/Maps/Other";
      plan.actors = 200;
      unreal::open_synthetic_level(ed, plan);
    }
    blender.send(Json{{"t", "hello"}, {"version", VERSION}});
    auto got = until(blender, [](const std::vector<Json>&) { return state().snapshot && state().known.size() > 20; });
    if (c.during == During::play) {
      ed.start_pie();
      state().slow_t = 0.0;  // the next frame looks
      until(blender, [](const std::vector<Json>&) { return *state().paused; }, 5);
      ASSERT_TRUE(state().snapshot);
    }
    if (c.during == During::level_load || c.during == During::reload) ed.begin_level_load("/Game/Maps/Other");
    blender.send(Json{{"t", "xf"}, {"items", Json::array()}});
    blender.send(Json{{"t", "need_group"}, {"id", "G"}});
    blender.send(Json{{"t", "brush_get"}, {"n", 1}});
    for (auto& m : until(blender, [](const std::vector<Json>&) { return !routed.empty(); }, 20))
      got.push_back(std::move(m));
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_TRUE(state().snapshot);  // answered before the snapshot is out
    // That frame's slice of the snapshot is shorter by what the request took.
    EXPECT_LE(steps, static_cast<int>((SNAPSHOT_BUDGET_S - HANDLE_BUDGET_S / 2) / STEP_S + 0.5) + 1);
    ActorRef fresh;
    if (c.during == During::level_load || c.during == During::reload) {
      until(blender, [](const std::vector<Json>&) { return false; }, 2);
      fresh = ed.finish_level_load().spawn<unreal::PointLight>();
    }
    for (auto& m : until(blender, snapshots(1))) got.push_back(std::move(m));
    EXPECT_EQ(ed.is_in_pie(), c.during == During::play);  // built while the editor played
    for (auto& m : until(blender, [](const std::vector<Json>&) { return routed.size() > 1; }, 5))
      got.push_back(std::move(m));
    ASSERT_GE(routed.size(), 2u);
    EXPECT_EQ(routed[1]["t"], "need_group");  // ahead of the edit held before it
    EXPECT_EQ(ed.is_in_pie(), c.during == During::play);  // the play goes on
    ed.end_pie();
    for (auto& m : until(blender, [](const std::vector<Json>&) { return false; }, 20)) got.push_back(std::move(m));

    std::vector<std::string> sent;
    for (const Json& m : got)
      if (m["t"] != "status" && m["t"] != "assets") sent.push_back(m["t"]);
    ASSERT_EQ(sent, (std::vector<std::string>{"hello", "brush_answer", "snapshot", "group_answer"}));
    for (const Json& m : got) {
      if (m["t"] == "snapshot") {
        EXPECT_EQ(m["world"], c.world);
        // Of the level loaded meanwhile: its one actor, none of the level it replaced.
        if (!fresh.is_none()) {
          EXPECT_EQ(m["actors"], Json::array({_info(fresh, fresh->get_path_name())}));
        }
      }
    }
    ASSERT_EQ(routed.size(), c.xf_served ? 3u : 2u);
    EXPECT_EQ(routed.back()["t"], c.xf_served ? "xf" : "need_group");
    EXPECT_LE(worst, STEPS_PER_FRAME);
  }
  handler_clock = nullptr;
}

// A group asked for while the level is built again is answered after the snapshot, whose "assets"
// holds every mesh its records name, the group's included: nothing announced them before it.
TEST_F(SnapshotFramesTest, AGroupAskedForWhileTheLevelIsBuiltIsAnsweredAfterAWholeSnapshot) {
  Client blender(port);
  blender.send(Json{{"t", "hello"}, {"version", VERSION}});
  auto got = until(blender, snapshots(1));
  std::string group_id;
  for (const Json& rec : got.back()["actors"])
    if (rec["kind"] == "group" && group_id.empty()) group_id = rec["id"];
  ASSERT_FALSE(group_id.empty());

  blender.send(Json{{"t", "resync"}});
  until(blender, [](const std::vector<Json>&) { return state().snapshot && state().known.size() > 20; });
  blender.send(Json{{"t", "need_group"}, {"id", group_id}});
  got = until(blender, [](const std::vector<Json>& got) {
    return std::any_of(got.begin(), got.end(), [](const Json& m) { return m["t"] == "group"; });
  });
  ASSERT_EQ(types(got), (std::vector<std::string>{"assets", "snapshot", "group"}));
  std::set<std::string> announced;
  for (const Json& item : got[0]["items"]) announced.insert(item["path"].get<std::string>());
  const std::vector<std::string> named = _info_assets(got[1]["actors"]);
  EXPECT_EQ(announced, std::set<std::string>(named.begin(), named.end()));
  EXPECT_EQ(got[2]["id"], group_id);
  ASSERT_FALSE(got[2]["comps"].empty());
  for (const Json& comp : got[2]["comps"]) EXPECT_TRUE(announced.count(comp["asset"].get<std::string>()));
}

// While a snapshot is built, a full held queue refuses a change and a full list of level reads a
// request, each answer naming the snapshot as what holds them; what was kept is served after it.
TEST_F(SnapshotFramesTest, RefusalsAtAFullQueueWhileALevelIsBuiltNameTheSnapshot) {
  Route tags("tags", route), group("need_group", answer_group);
  Client blender(port);
  blender.send(Json{{"t", "hello"}, {"version", VERSION}});
  until(blender, [](const std::vector<Json>&) { return state().snapshot && state().known.size() > 20; });
  // Each full by what it holds: one message, and a pad standing for the rest.
  S& s = state();
  _hold(Json{{"t", "tags"}, {"n", 0}});
  s.held_bytes += MAX_HELD_BYTES;
  s.level_reads.push_back(Json{{"t", "need_group"}, {"id", "kept"}});
  s.level_read_bytes += MAX_HELD_BYTES;
  routed.clear();
  blender.send(Json{{"t", "tags"}, {"n", 1}});
  blender.send(Json{{"t", "need_group"}, {"id", "refused"}});
  auto got = until(blender, snapshots(1));
  const std::string why = " from Blender while it builds the level's snapshot";
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (Json{{"t", "error"}, {"msg", "tags: not applied: Unreal holds too many changes" + why}}));
  EXPECT_EQ(got[1], (Json{{"t", "error"}, {"msg", "need_group: not served: Unreal holds too many requests" + why}}));
  EXPECT_EQ(got[3]["t"], "snapshot");
  until(blender, [](const std::vector<Json>&) { return routed.size() >= 2; }, 5);
  EXPECT_EQ(routed, (std::vector<Json>{Json{{"t", "need_group"}, {"id", "kept"}}, Json{{"t", "tags"}, {"n", 0}}}));
  EXPECT_EQ(s.level_read_bytes, 0u);
  EXPECT_EQ(s.limit_hits.held_full, 2);
}

// A Blender that takes over is answered as a first hello is: its snapshot first, and what came with
// its hello only then, with the whole known table.
TEST_F(SnapshotFramesTest, ATakeOverHelloIsAnsweredInTheOrderOfAFirstOne) {
  Route levels("need_levels", answer_levels);
  const std::string hello_and_levels = "{\"t\":\"hello\",\"version\":16,\"takeover\":true}\n{\"t\":\"need_levels\"}\n";
  auto has_levels = [](const std::vector<Json>& got) {
    return std::any_of(got.begin(), got.end(), [](const Json& m) { return m["t"] == "levels"; });
  };
  Client first(port);
  first.send_raw(hello_and_levels);
  EXPECT_EQ(types(until(first, has_levels)), (std::vector<std::string>{"hello", "assets", "snapshot", "levels"}));

  Client second(port);
  until(second, [](const std::vector<Json>&) { return !state().cands.empty(); }, 50);
  known_at_levels = 0;
  second.send_raw(hello_and_levels);
  EXPECT_EQ(types(until(second, has_levels)), (std::vector<std::string>{"hello", "assets", "snapshot", "levels"}));
  EXPECT_TRUE(first.peer_closed());
  EXPECT_FALSE(building_at_levels);
  EXPECT_EQ(known_at_levels, 190u);
  EXPECT_GT(frames, 10);  // the snapshot took many frames
}

// A snapshot whose Blender leaves half-way is let go over the next frames, within the frame's
// budget for letting go, whoever is linked meanwhile; Blender's list of ids with it.
TEST_F(SnapshotFramesTest, ASnapshotWhoseBlenderLeavesIsLetGoOverFrames) {
  Json have = Json::array();
  for (int i = 0; i < 2000; ++i) have.push_back("/Game/Maps/Yard.Yard:PersistentLevel.Gone_" + std::to_string(i));
  for (bool takeover : {false, true}) {
    SCOPED_TRACE(takeover ? "another Blender takes over" : "its Blender closes");
    auto a = std::make_unique<Client>(port);
    a->send(Json{{"t", "hello"}, {"version", VERSION}});
    until(*a, snapshots(1));
    a->send(Json{{"t", "resync"}, {"have", have}});  // built again, letting go of the first
    until(*a, [](const std::vector<Json>&) { return state().snapshot && state().known.size() > 20; });
    const std::weak_ptr<SnapshotBuild> build = state().snapshot;
    ASSERT_FALSE(build.expired());

    std::unique_ptr<Client> b;
    if (takeover) {
      b = std::make_unique<Client>(port);
      until(*b, [](const std::vector<Json>&) { return !state().cands.empty(); }, 50);
      b->send(Json{{"t", "hello"}, {"version", VERSION}, {"takeover", true}});
    } else {
      a->close();
    }
    worst = 0;
    Client& watch = b ? *b : *a;
    until(watch, [&](const std::vector<Json>&) { return build.expired(); }, 1000);
    EXPECT_TRUE(build.expired());
    EXPECT_GT(frames, 10);  // not all at once
    // Each frame lets go within the disposal budget, beside the new Blender's snapshot if any.
    const int let_go_steps = static_cast<int>(DISPOSE_BUDGET_S / STEP_S + 0.5) + 1;
    EXPECT_LE(worst, let_go_steps + (takeover ? STEPS_PER_FRAME : 0));
    EXPECT_TRUE(state().leaving_snapshots.empty());
    until(watch, [](const std::vector<Json>&) { return !corvane::disposing(); }, 100);
    EXPECT_FALSE(corvane::disposing());
    a->close();
    if (b) b->close();
    until(watch, [](const std::vector<Json>&) { return !state().conn; }, 50);
  }
}

}  // namespace
}  // namespace link_test
