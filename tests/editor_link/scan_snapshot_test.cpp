// The snapshot on hello, resync and level switches: "assets" before "snapshot", the gone list,
// actors left out, and a failed snapshot that is tried again; a large level built over frames.
#include <algorithm>
#include <functional>
#include <map>

#include "common/codec.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/link/tick.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scan/sweep.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/info.hpp"
#include "headless/synthetic_level.hpp"
#include "headless/viewport.hpp"
#include "scan_fixture.hpp"

namespace link_test {
namespace {

using unreal::Ref;

TEST_F(ScanTest, HelloSendsAssetsThenSnapshotInOneFlushWithWhatIsGone) {
  auto crate = mesh_actor("Crate", "/Game/Props/B.B");
  auto rock = mesh_actor("Rock", "/Game/Props/A.A");
  auto rock2 = mesh_actor("Rock2", "/Game/Props/A.A");
  auto empty = mesh_actor("Empty", "");
  auto lamp = world->spawn<unreal::PointLight>();  // exists, but outside the scope below
  auto doomed = world->spawn<unreal::StaticMeshActor>();
  const std::string gone_id = doomed->get_path_name();
  world->destroy_actor(*doomed);
  world->partitioned = true;
  world->unloaded_actors = {"Far_1"};
  const std::string yard = "/Game/Maps/Yard.Yard:PersistentLevel.";

  Json have = Json::array({crate->get_path_name(), gone_id, lamp->get_path_name(),
                           "/Game/Maps/Other.Other:PersistentLevel.X", yard + "Far_1"});
  _handle(Json{{"t", "hello"}, {"version", 16}, {"scope", {{"kinds", {{"light", false}}}}}, {"have", have}});

  auto w = wire();  // one flush
  ASSERT_EQ(types(w), (std::vector<std::string>{"hello", "assets", "snapshot"}));
  ASSERT_EQ(w[1]["items"].size(), 2u);
  EXPECT_EQ(w[1]["items"][0]["path"], "/Game/Props/A.A");
  EXPECT_EQ(w[1]["items"][1]["path"], "/Game/Props/B.B");
  const Json& snap = w[2];
  EXPECT_EQ(snap["level"], "Yard");
  EXPECT_EQ(snap["world"], "/Game/Maps/Yard.Yard");
  std::vector<std::string> ids;
  for (const auto& a : snap["actors"]) ids.push_back(a["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{crate->get_path_name(), rock->get_path_name(), rock2->get_path_name(),
                                           empty->get_path_name()}));
  EXPECT_EQ(snap["gone"], Json::array({gone_id}));
  // Keys in their order.
  std::vector<std::string> keys;
  for (auto& [k, v] : snap.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"t", "level", "world", "actors", "gone"}));

  S& s = state();
  EXPECT_EQ(s.world, "/Game/Maps/Yard.Yard");
  EXPECT_EQ(s.known.size(), 4u);
  EXPECT_EQ(s.sent_assets, (std::set<std::string>{"/Game/Props/A.A", "/Game/Props/B.B"}));
  EXPECT_EQ(scan_order(), ids);
  EXPECT_FALSE(s.client_have);
  EXPECT_EQ(infos().back(), "[Tremsel] snapshot: 4 mesh, 2 meshes (Yard)");

  // The have list was used up: the next snapshot has no gone, and announces the meshes again.
  _handle(Json{{"t", "resync"}});
  w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"assets", "snapshot"}));
  EXPECT_FALSE(w[1].contains("gone"));
}

// Each record is written into the message once and its members digested there: the line must be
// what encoding the records whole gives, and the kept digests those of the records, for every kind.
TEST_F(ScanTest, SnapshotLineAndKeptRecordsMatchTheRecordsEncodedWhole) {
  unreal::SyntheticLevel plan;
  plan.actors = 60;
  world = &unreal::open_synthetic_level(ed, plan);
  _snapshot();
  state().conn->flush();
  const std::string line = sock->written.substr(0, sock->written.size() - 1);
  const std::string last = line.substr(line.rfind('\n') + 1);
  sock->written.clear();

  Json actors = Json::array();
  std::set<std::string> kinds;
  for (const auto& [aid, a] : _list_actors()) {
    Json rec = _info(a, aid);
    ASSERT_EQ(state().known.at(aid).rec, _record_digests(rec)) << aid;
    kinds.insert(rec["kind"].get<std::string>());
    actors.push_back(std::move(rec));
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"camera", "group", "light", "mesh", "text"}));
  const Json whole{{"t", "snapshot"}, {"level", "Synthetic"}, {"world", "/Game/Maps/Synthetic.Synthetic"},
                   {"actors", std::move(actors)}};
  EXPECT_EQ(last, corvane::encode(whole));
}

TEST_F(ScanTest, GoneListVariants) {
  auto kept = mesh_actor("Kept", "");
  const std::string yard = "/Game/Maps/Yard.Yard:PersistentLevel.";
  world->partitioned = true;
  world->unloaded_actors = {"Far_1"};
  struct Case {
    const char* name;
    Json msg;
    std::optional<Json> gone;  // nothing: no "gone" key
    bool wp_fails = false;
    bool warned = false;
  } cases[] = {
      {"no have", Json{{"t", "resync"}}, std::nullopt},
      {"have not a list", Json{{"t", "resync"}, {"have", "x"}}, std::nullopt},
      {"empty have", Json{{"t", "resync"}, {"have", Json::array()}}, Json::array()},
      {"listed and unloaded", Json{{"t", "resync"}, {"have", {kept->get_path_name(), yard + "Far_1"}}}, Json::array()},
      {"descriptors unreadable", Json{{"t", "resync"}, {"have", {yard + "Far_1", yard + "Nope"}}},
       Json::array({yard + "Far_1", yard + "Nope"}), true},
      {"a number in have", Json{{"t", "resync"}, {"have", {yard + "Nope", 5}}}, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ed.faults.set("WorldPartitionBlueprintLibrary.get_actor_descs", c.wp_fails);
    ed.output_log.clear();
    _handle(c.msg);
    auto w = wire();
    ASSERT_EQ(types(w), (std::vector<std::string>{"snapshot"}));
    EXPECT_EQ(w[0].contains("gone"), c.gone.has_value());
    if (c.gone) {
      EXPECT_EQ(w[0]["gone"], *c.gone);
    }
    auto warns = warnings();
    EXPECT_EQ(warns.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(warns[0].rfind("[Tremsel] which linked actors are gone: ", 0), 0u);
    }
  }
}

// Blender's list can hold a million ids: each one costs a few hash lookups, and only ids of live
// actors that the listing left out are searched for in the editor.
TEST_F(ScanTest, HaveListCostsABoundedNumberOfLookupsPerId) {
  auto crate = mesh_actor("Crate", "");
  auto lamp = world->spawn<unreal::PointLight>();  // alive, but outside the scope below
  const Json scope = {{"kinds", {{"light", false}}}};
  constexpr int kEach = 100000;
  Json have = Json::array({crate->get_path_name(), lamp->get_path_name()});
  Json gone = Json::array();
  for (int i = 0; i < kEach; ++i) {
    std::string n = std::to_string(i);
    have.push_back("/Game/Maps/Yard.Yard:PersistentLevel.Gone_" + n);
    gone.push_back("/Game/Maps/Yard.Yard:PersistentLevel.Gone_" + n);
    have.push_back("/Game/Maps/Other.Other:PersistentLevel.Far_" + n);
  }
  const std::size_t ids = have.size();
  for (const char* t : {"hello", "resync"}) {
    SCOPED_TRACE(t);
    _handle(Json{{"t", "hello"}, {"version", 16}, {"scope", scope}});
    wire();
    const HaveWork before = have_work();
    _handle(Json{{"t", t}, {"version", 16}, {"scope", scope}, {"have", have}});
    auto w = wire();
    ASSERT_FALSE(w.empty());
    ASSERT_EQ(w.back()["t"], "snapshot");
    EXPECT_EQ(w.back()["gone"], gone);
    EXPECT_LE(have_work().lookups - before.lookups, 3 * ids);
    EXPECT_LE(have_work().searches - before.searches, 2u);  // the lamp, at most once per pass
  }
}

// The frame step gives its messages up, so a long list is moved into the link's state; a caller that
// keeps its message keeps it whole.
TEST_F(ScanTest, HaveIsTakenOnlyFromAMessageGivenUp) {
  const Json have = {"/Game/Maps/Yard.Yard:PersistentLevel.Nope"};
  for (bool given : {false, true})
    for (const char* t : {"hello", "resync"}) {
      SCOPED_TRACE(std::string(t) + (given ? ", given up" : ", kept"));
      Json m = {{"t", t}, {"version", 16}, {"have", have}};
      if (given)
        _handle_taking(m);
      else
        _handle(m);
      auto w = wire();
      ASSERT_FALSE(w.empty());
      EXPECT_EQ(w.back()["gone"], have);
      EXPECT_EQ(m.value("have", Json()) == have, !given);
    }
}

TEST_F(ScanTest, NoWorldMeansNothingIsGoneAndTheLevelIsEmpty) {
  ed.begin_level_load("/Game/Maps/Next");
  _handle(Json{{"t", "resync"}, {"have", {"/Game/Maps/Yard.Yard:PersistentLevel.A"}}});
  auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"snapshot"}));
  EXPECT_EQ(w[0]["level"], "");
  EXPECT_EQ(w[0]["world"], "");
  EXPECT_EQ(w[0]["actors"], Json::array());
  EXPECT_EQ(w[0]["gone"], Json::array());
  EXPECT_EQ(infos().back(), "[Tremsel] snapshot: nothing, 0 meshes ()");
}

TEST_F(ScanTest, AnActorWhoseRecordFailsIsLeftOutWithOneWarningEver) {
  auto cam = world->spawn<unreal::CameraActor>();
  cam->remove_component(*cam->camera_component());
  auto crate = mesh_actor("Crate", "/Game/Props/A.A");
  for (int i = 0; i < 3; ++i) {
    _handle(Json{{"t", "resync"}});
    auto w = wire();
    ASSERT_EQ(types(w), (std::vector<std::string>{"assets", "snapshot"}));
    ASSERT_EQ(w[1]["actors"].size(), 1u);
    EXPECT_EQ(w[1]["actors"][0]["id"], crate->get_path_name());
  }
  EXPECT_EQ(warnings(), (std::vector<std::string>{"[Tremsel] left out " + cam->get_name() +
                                                   ": the actor has no camera component"}));
  EXPECT_EQ(scan_order(), (std::vector<std::string>{cam->get_path_name(), crate->get_path_name()}));
  EXPECT_EQ(state().known.count(cam->get_path_name()), 0u);
}

TEST_F(ScanTest, RememberKeepsOnlyComparedMembersAndReplacesTheWholeEntry) {
  auto a = mesh_actor("A", "");
  auto b = mesh_actor("B", "");
  const Json group{{"id", "x"}, {"kind", "group"}, {"sig", "s1"}, {"cls", "Actor"}, {"comps", Json::array({1, 2})}};
  _remember("x", a, group);
  EXPECT_EQ(state().known["x"].rec, _record_digests(Json{{"sig", "s1"}}));
  _remember("x", b, Json{{"id", "x"}});
  EXPECT_EQ(state().known["x"].rec, KnownRecord{});
  EXPECT_TRUE(state().known["x"].actor == unreal::Ref<unreal::Actor>(b));
}

// Setting one member of a kept record must give what keeping the record with that member does.
TEST_F(ScanTest, OneMemberSetInAKeptRecordReadsAsTheRecordWithIt) {
  const Json rec{{"label", "a \"b\""}, {"xf", Json::array({1.5, -2, 3e-7})}, {"tags", Json::array({"t"})},
                 {"asset", "/Game/A.A"}};
  auto with = [&](std::initializer_list<std::pair<const char*, Json>> set, std::initializer_list<const char*> drop) {
    Json r = rec;
    for (const auto& [k, v] : set) r[k] = v;
    for (const char* k : drop) r.erase(k);
    return r;
  };
  struct Case {
    const char* what;
    Json start;
    const char* key;
    Json value;
    Json want;
  };
  const Case cases[] = {
      {"a member replaced", rec, "xf", Json::array({0, 0, 1}), with({{"xf", Json::array({0, 0, 1})}}, {})},
      {"a member added", rec, "folder", "F", with({{"folder", "F"}}, {})},
      {"an empty list drops the member", rec, "tags", Json::array(), with({}, {"tags"})},
      {"the kind's own member replaced by another", rec, "sig", "s", with({{"sig", "s"}}, {"asset"})},
      {"a member nothing compares is passed over", rec, "kind", "group", rec},
      {"an empty record", Json::object(), "xf", Json::array({1}), Json{{"xf", Json::array({1})}}},
      {"no record", Json(), "mats", Json::array({"m"}), Json{{"mats", Json::array({"m"})}}},
  };
  auto a = mesh_actor("A", "");
  for (const auto& c : cases) {
    _remember("x", a, c.start);
    ASSERT_TRUE(_set_known("x", c.key, c.value)) << c.what;
    EXPECT_EQ(state().known.at("x").rec, _record_digests(c.want)) << c.what;
  }
  EXPECT_FALSE(_set_known("not known", "xf", Json::array()));

  // The same value under another of the kinds' own members is another record.
  const KnownRecord kept = _record_digests(rec);
  EXPECT_TRUE(_known_holds(kept, "asset", "/Game/A.A"));
  EXPECT_FALSE(_known_holds(kept, "sig", "/Game/A.A"));
  EXPECT_FALSE(_known_holds(kept, "label", "a"));
  EXPECT_TRUE(_known_holds(kept, "mats", Json::array()));  // none kept
  EXPECT_NE(kept, _record_digests(with({{"sig", "/Game/A.A"}}, {"asset"})));
}

TEST_F(ScanTest, AssetsAreAnnouncedOnceInCodePointOrder) {
  for (const char* p : {"/Game/B", "/Game/A", "/Game/Z", "/Game/a"}) ed.create_asset<unreal::StaticMesh>(p);
  _send_assets({"/Game/B.B", "", "/Game/A.A", "/Game/B.B"});
  auto w = wire();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["items"].size(), 2u);
  EXPECT_EQ(w[0]["items"][0]["path"], "/Game/A.A");
  _send_assets({"/Game/A.A", "/Game/B.B"});
  _send_assets({});
  EXPECT_TRUE(wire().empty());
  _send_assets({"/Game/a.a", "/Game/Z.Z"});
  w = wire();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["items"][0]["path"], "/Game/Z.Z");
  EXPECT_EQ(w[0]["items"][1]["path"], "/Game/a.a");
}

TEST_F(ScanTest, AFailingRecordLeavesEveryPathOfTheCallUnannounced) {
  ed.create_asset<unreal::StaticMesh>("/Game/Props/A");
  ed.create_asset<unreal::StaticMesh>("/Game/Props/B");
  ed.faults.set("load_asset");
  EXPECT_THROW(_send_assets({"/Game/Props/A.A", "/Game/Props/B.B"}), corvane::Error);
  EXPECT_TRUE(wire().empty());
  EXPECT_TRUE(state().sent_assets.empty());
  ed.faults.clear();
  _send_assets({"/Game/Props/A.A", "/Game/Props/B.B"});
  auto w = wire();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["items"].size(), 2u);
}

TEST_F(ScanTest, AFailedSnapshotOnALevelSwitchIsTriedAgainByTheStep) {
  ASSERT_TRUE(start(free_port()));
  auto f = fake_conn();
  sock = f.sock;
  sock->sends.assign(1000, {IoStatus::ok, SIZE_MAX});
  state().conn = f.conn;
  state().client_ver = 16;
  mesh_actor("Crate", "/Game/Props/A.A");
  _snapshot();
  wire();
  ASSERT_EQ(state().world, "/Game/Maps/Yard.Yard");

  unreal::World& other = ed.open_level("/Game/Maps/Other");
  world = &other;
  mesh_actor("Rock", "/Game/Props/R.R");
  ed.faults.set("load_asset");
  EXPECT_THROW(_step(0.016), corvane::Error);
  EXPECT_EQ(state().world, "/Game/Maps/Yard.Yard");  // still bound to the old level
  for (const auto& m : wire()) EXPECT_NE(m["t"], "snapshot");

  ed.faults.clear();
  clk.advance(0.1);
  _step(0.016);
  EXPECT_EQ(state().world, "/Game/Maps/Other.Other");
  auto w = types(wire());
  EXPECT_NE(std::find(w.begin(), w.end(), "snapshot"), w.end());
}

TEST_F(ScanTest, ScopeCentreFollowsTheViewportCameraWhileARadiusIsSet) {
  ed.viewports.find(ed.viewports.active)->camera = std::make_pair(unreal::Vector(100, 200, 300), unreal::Rotator());
  state().scope = Json{{"radius", 0.0}};
  _scope_center();
  EXPECT_FALSE(state().scope.contains("center"));
  state().scope = Json{{"radius", 500.0}};
  _scope_center();
  EXPECT_EQ(state().scope["center"], Json::array({100.0, 200.0, 300.0}));
  ed.viewports.find(ed.viewports.active)->camera.reset();
  _scope_center();
  EXPECT_TRUE(state().scope["center"].is_null());
  // The centre counts before the level is listed: a far actor is left out of the snapshot.
  ed.viewports.find(ed.viewports.active)->camera = std::make_pair(unreal::Vector(0, 0, 0), unreal::Rotator());
  auto near_a = mesh_actor("Near", "");
  auto far_a = mesh_actor("Far", "");
  far_a->set_actor_location(unreal::Vector(10000, 0, 0));
  _snapshot();
  auto w = wire();
  ASSERT_EQ(w.back()["actors"].size(), 1u);
  EXPECT_EQ(w.back()["actors"][0]["id"], near_a->get_path_name());
}

// A snapshot built over frames: every step (an actor read, an id matched, an entry let go) costs
// 1 ms of the test clock, so a call takes the snapshot budget and one step at most.
class SnapshotStepsTest : public ScanTest {
 protected:
  void TearDown() override {
    _scan_probe() = nullptr;
    ScanTest::TearDown();
  }
  // Each step of the build takes a millisecond of the test clock.
  static constexpr double STEP_S = 0.001;
  static constexpr int STEPS_PER_CALL = static_cast<int>(SNAPSHOT_BUDGET_S / STEP_S + 0.5) + 1;
  void count_steps() {
    _scan_probe() = [this] {
      ++steps;
      clk.advance(STEP_S);
    };
  }
  // Goes on with the snapshot under way until it is sent; `between` runs after every call. Returns
  // the most steps one call took.
  int finish(const std::function<void()>& between = {}) {
    int worst = steps;
    for (calls = 1; state().snapshot && calls < 100000; ++calls) {
      if (between) between();
      steps = 0;
      _snapshot_step();
      worst = std::max(worst, steps);
    }
    return worst;
  }
  int steps = 0, calls = 0;
};

// Blender's list for the level below: listed, out of scope, gone, of another level, unloaded.
Json mixed_have(unreal::World& w) {
  const std::string yard = "/Game/Maps/Synthetic.Synthetic:PersistentLevel.";
  Json have = Json::array({"/Game/Maps/Other.Other:PersistentLevel.X", yard + "Far_1"});
  for (const auto& a : w.get_actors()) have.push_back(a->get_path_name());
  for (int i = 0; i < 40; ++i) have.push_back(yard + "Gone_" + std::to_string(i));
  return have;
}

TEST_F(SnapshotStepsTest, ALevelBuiltOverManyCallsSendsTheSameMessageAndKeepsTheSame) {
  unreal::SyntheticLevel plan;
  plan.actors = 120;
  world = &unreal::open_synthetic_level(ed, plan);
  world->partitioned = true;
  world->unloaded_actors = {"Far_1"};
  const Json have = mixed_have(*world);
  auto known_now = [] {
    std::map<std::string, KnownRecord> out;
    for (const auto& [aid, k] : state().known) out.emplace(aid, k.rec);
    return out;
  };
  auto line = [&] {
    state().conn->flush();
    std::string all = std::move(sock->written);
    sock->written.clear();
    return all;
  };

  state().client_have = have;
  _snapshot();  // in one call: the test clock stands still
  ASSERT_FALSE(state().snapshot);
  const std::string whole = line();
  const auto known = known_now();
  const auto order = scan_order();
  const std::string log = infos().back();
  ASSERT_NE(whole.find(R"("gone":["/Game/Maps/Synthetic.Synthetic:PersistentLevel.Gone_0",)"), std::string::npos);

  // Again over many calls, with the previous records let go on the way: nothing goes out before
  // the end, and then the same lines, byte for byte.
  count_steps();
  state().client_have = have;
  _snapshot();
  EXPECT_LE(finish([&] { EXPECT_EQ(line(), ""); }), STEPS_PER_CALL);
  EXPECT_GT(calls, 50);
  EXPECT_EQ(line(), whole);
  EXPECT_EQ(known_now(), known);
  EXPECT_EQ(scan_order(), order);
  EXPECT_EQ(infos().back(), log);
  EXPECT_EQ(state().world, "/Game/Maps/Synthetic.Synthetic");
}

// What changes while the level is being written reaches Blender with the next pass of the sweep,
// after the snapshot: records already written are compared with the actors as they are now.
TEST_F(SnapshotStepsTest, ChangesWhileBuildingAreFoundByTheNextSweep) {
  std::vector<ActorRef> a;
  for (int i = 0; i < 40; ++i) a.push_back(mesh_actor("M" + std::to_string(i), ""));
  auto id = [&](int i) { return a[static_cast<std::size_t>(i)]->get_path_name(); };
  const std::string written_deleted = id(1), unwritten_deleted = id(35);
  ActorRef added;
  count_steps();
  _snapshot();
  finish([&] {
    if (added.is_none() && state().known.count(id(1))) {
      ASSERT_FALSE(state().known.count(id(30)));
      a[0]->set_actor_label("Relabelled");   // written already
      a[30]->set_actor_label("Fresh");       // not yet
      world->destroy_actor(*a[1]);
      world->destroy_actor(*a[35]);
      added = mesh_actor("Added", "");
    }
  });
  ASSERT_FALSE(added.is_none());
  auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"snapshot"}));
  std::map<std::string, std::string> labels;
  for (const auto& r : w[0]["actors"]) labels[r["id"]] = r["label"];
  EXPECT_EQ(labels.size(), 39u);  // the actor deleted before it was reached is left out
  EXPECT_EQ(labels[id(0)], "M0");
  EXPECT_EQ(labels[id(30)], "Fresh");
  EXPECT_TRUE(labels.count(written_deleted));
  EXPECT_FALSE(labels.count(unwritten_deleted));

  // One pass and its end: the written change, the written deletion and the new actor; nothing else.
  _scan_probe() = nullptr;
  const long long pass = state().pass_n;
  for (int i = 0; i < 1000 && state().pass_n == pass; ++i) {
    clk.advance(1.0 / 60);
    _scan_step(1.0 / 60);
  }
  w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"rename", "remove", "add"}));
  EXPECT_EQ(w[0]["id"], id(0));
  EXPECT_EQ(w[0]["label"], "Relabelled");
  EXPECT_EQ(w[1]["ids"], Json::array({written_deleted}));
  EXPECT_EQ(w[2]["actor"]["id"], added->get_path_name());
}

// A snapshot whose connection closed is let go a budget at a time: the room kept for its message
// (megabytes, for Blender's long list) a slice per step, its entries one per step.
TEST_F(SnapshotStepsTest, ASnapshotWithNobodyToSendItToIsLetGoABudgetAtATime) {
  unreal::SyntheticLevel plan;
  plan.actors = 120;
  world = &unreal::open_synthetic_level(ed, plan);
  Json have = Json::array();
  for (int i = 0; i < 200000; ++i) have.push_back("/Game/Maps/Synthetic.Synthetic:PersistentLevel.Gone_" + std::to_string(i));
  state().client_have = std::move(have);
  count_steps();
  _snapshot();
  _snapshot_step();
  ASSERT_TRUE(state().snapshot);
  const std::weak_ptr<SnapshotBuild> build = state().snapshot;
  state().conn->close();
  _snapshot_step();
  EXPECT_FALSE(state().snapshot);
  ASSERT_EQ(state().leaving_snapshots.size(), 1u);
  int most = 0;
  for (calls = 0; !state().leaving_snapshots.empty() && calls < 10000; ++calls) {
    steps = 0;
    _snapshot_let_go(clk.mono + DISPOSE_BUDGET_S);
    most = std::max(most, steps);
  }
  EXPECT_TRUE(build.expired());
  EXPECT_GT(calls, 2);
  EXPECT_LE(most, static_cast<int>(DISPOSE_BUDGET_S / STEP_S + 0.5) + 1);
  while (corvane::disposing()) corvane::dispose_some(DISPOSE_NODES_PER_STEP, DISPOSE_BUDGET_S);
}

// A step that fails leaves the link as it was bound and nothing known. Asked for by a message, the
// failure is answered like the message's own; started by the frame step, it reaches the frame step.
TEST_F(SnapshotStepsTest, AFailureInALaterCallIsAnsweredOrRaised) {
  for (int i = 0; i < 30; ++i) mesh_actor("M" + std::to_string(i), "/Game/Props/A.A");
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked by resync" : "started by the step");
    state().world = "/Game/Maps/Before.Before";
    count_steps();
    if (asked)
      _handle(Json{{"t", "resync"}});
    else
      _snapshot();
    ASSERT_TRUE(state().snapshot);
    EXPECT_EQ(state().world, "/Game/Maps/Yard.Yard");  // bound while it is built
    ed.faults.set("load_asset");  // the mesh records, announced right before the snapshot
    if (asked) {
      finish();
      auto w = wire();
      ASSERT_EQ(types(w), (std::vector<std::string>{"error"}));
      EXPECT_EQ(w[0]["msg"].get<std::string>().rfind("resync: ", 0), 0u);
    } else {
      EXPECT_THROW(finish(), corvane::Error);
      EXPECT_TRUE(wire().empty());
    }
    ed.faults.clear();
    EXPECT_FALSE(state().snapshot);
    EXPECT_EQ(state().world, "/Game/Maps/Before.Before");
    EXPECT_TRUE(state().known.empty());
  }
}

}  // namespace
}  // namespace link_test
