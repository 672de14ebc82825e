// The sync scope Blender sets, "synced", and the link options ("opts", "sel_mode").
#include "editor_link/assets/export_queue.hpp"
#include "editor_link/scan/options.hpp"
#include "editor_link/scan/scope.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "scan_fixture.hpp"

namespace link_test {
namespace {

TEST(ScanScopeParse, FieldsAndTheirDefaults) {
  struct Case {
    const char* name;
    Json msg;
    Json folders, exclude;
    double radius;
    long long grass_max;
  } cases[] = {
      {"empty", Json::object(), Json::array(), Json::array(), 0.0, 200000},
      {"folders trimmed", Json{{"folders", " /Props/Trees/ , /Lights/ ,, "}, {"exclude", "//A//"}},
       {"Props/Trees", "Lights"}, {"A"}, 0.0, 200000},
      {"blank kept inside", Json{{"folders", " / Props / "}}, {" Props "}, Json::array(), 0.0, 200000},
      {"order and repeats kept", Json{{"folders", "B,A,B"}}, {"B", "A", "B"}, Json::array(), 0.0, 200000},
      {"null texts", Json{{"folders", nullptr}, {"exclude", ""}}, Json::array(), Json::array(), 0.0, 200000},
      {"radius in metres", Json{{"radius_m", 25}}, Json::array(), Json::array(), 2500.0, 200000},
      {"negative radius", Json{{"radius_m", -3}}, Json::array(), Json::array(), -300.0, 200000},
      {"null radius", Json{{"radius_m", nullptr}}, Json::array(), Json::array(), 0.0, 200000},
      {"grass cut toward zero", Json{{"grass_max", 1500.9}}, Json::array(), Json::array(), 0.0, 1500},
      {"grass zero", Json{{"grass_max", 0}}, Json::array(), Json::array(), 0.0, 0},
      {"grass null", Json{{"grass_max", nullptr}}, Json::array(), Json::array(), 0.0, 200000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json sc = _parse_scope(c.msg);
    std::vector<std::string> keys;
    for (auto& [k, v] : sc.items()) keys.push_back(k);
    // The comparison fixes the order in which the five keys are written, not only which keys are
    // present.
    EXPECT_EQ(keys, (std::vector<std::string>{"kinds", "folders", "exclude", "radius", "grass_max"}));
    EXPECT_EQ(sc["kinds"], Json::object());
    EXPECT_EQ(sc["folders"], c.folders);
    EXPECT_EQ(sc["exclude"], c.exclude);
    // The stored radius must be a floating number even when the message gave an integer, as with
    // radius_m 25 giving 2500.0.
    EXPECT_TRUE(sc["radius"].is_number_float());
    EXPECT_EQ(sc["radius"].get<double>(), c.radius);
    EXPECT_EQ(sc["grass_max"].get<long long>(), c.grass_max);
  }
}

// Each message has one field of the wrong type: a list or a number where text is expected, text
// where a number is expected, or kinds that is not an object. Each one must throw corvane::Error.
TEST(ScanScopeParse, WrongTypesAreRefusedBeforeAnythingIsStored) {
  for (const Json& m : {Json{{"folders", Json::array({"A"})}}, Json{{"exclude", 3}}, Json{{"radius_m", "far"}},
                        Json{{"grass_max", "lots"}}, Json{{"kinds", Json::array({"mesh"})}}, Json{{"kinds", "mesh"}}}) {
    SCOPED_TRACE(m.dump());
    EXPECT_THROW(_parse_scope(m), corvane::Error);
  }
}

// Sets up one mesh actor and a snapshot that binds the level, then drains that output and adds two
// unforced grass records, so a grass-only change can be seen.
class ScopeHandler : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    mesh_actor("Crate", "");
    _snapshot();  // bind the level
    wire();
    state().grass = Json{{"L1", {{"force", false}}}, {"L2", {{"force", false}}}};
  }
  // wire() drains what was sent, so this counts only the snapshots sent since the previous call.
  int snapshots() {
    int n = 0;
    for (const auto& m : wire()) n += m["t"] == "snapshot";
    return n;
  }
  // True only when at least one grass record exists and every record has force set to true. An
  // empty grass object reads as false.
  bool grass_forced() {
    for (auto& [k, g] : state().grass.items())
      if (g["force"] != true) return false;
    return !state().grass.empty();
  }
};

TEST_F(ScopeHandler, ASnapshotOnlyWhenTheCoreReallyChanged) {
  // The first scope after a hello without one: the empty stored scope differs from any parsed one.
  _handle(Json{{"t", "scope"}, {"folders", "A,B"}, {"kinds", {{"light", false}, {"mesh", true}}}});
  EXPECT_EQ(snapshots(), 1);
  // Leaves one unforced record, so the next steps can show whether forcing happens.
  state().grass = Json{{"L1", {{"force", false}}}};

  // Equal apart from member order and number spelling, or apart from the centre: nothing at all.
  state().scope["center"] = Json::array({1, 2, 3});
  // The keys come in another order, mesh is given as 1 instead of true, and the folder names have
  // blanks around them. This still compares equal to the stored scope, so nothing is sent.
  _handle(Json{{"t", "scope"}, {"kinds", {{"mesh", 1}, {"light", false}}}, {"folders", " A , B "}});
  EXPECT_EQ(snapshots(), 0);
  EXPECT_FALSE(grass_forced());
  EXPECT_TRUE(state().scope.contains("center"));

  // Grass only: no snapshot, every grass record forced, the centre gone until the next pass.
  _handle(Json{{"t", "scope"}, {"folders", "A,B"}, {"kinds", {{"light", false}, {"mesh", true}, {"grass", false}}},
               {"grass_max", 10}});
  EXPECT_EQ(snapshots(), 0);
  EXPECT_TRUE(grass_forced());
  EXPECT_FALSE(state().scope.contains("center"));
  EXPECT_EQ(state().scope["grass_max"], 10);

  struct Change {
    const char* name;
    Json msg;
  } changes[] = {
      {"folder order", Json{{"folders", "B,A"}, {"kinds", {{"light", false}, {"mesh", true}, {"grass", false}}}, {"grass_max", 10}}},
      {"radius", Json{{"folders", "B,A"}, {"kinds", {{"light", false}, {"mesh", true}, {"grass", false}}}, {"grass_max", 10}, {"radius_m", 5}}},
      {"explicit true for a missing kind", Json{{"folders", "B,A"}, {"kinds", {{"light", false}, {"mesh", true}, {"grass", false}, {"skel", true}}}, {"grass_max", 10}, {"radius_m", 5}}},
  };
  // Each change builds on the one before and differs in one thing: the folder order B,A instead of
  // A,B, then a radius, then an explicit skel true where skel was missing. So a missing kind does
  // not compare equal to true, and each change alone sends one snapshot.
  for (auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.msg["t"] = "scope";
    _handle(c.msg);
    EXPECT_EQ(snapshots(), 1);
  }
  EXPECT_TRUE(state().grass.empty());  // the snapshot dropped the grass records
}

// The first pass is paused and the second is unbound because the bound world is cleared. Each pass
// stores the new exclude, sends no snapshot and leaves the grass records untouched.
TEST_F(ScopeHandler, PausedOrUnboundStoresTheScopeWithoutASnapshot) {
  for (int unbound = 0; unbound < 2; ++unbound) {
    SCOPED_TRACE(unbound);
    if (unbound)
      state().world.clear();
    else
      state().paused = true;
    Json before = state().grass;
    _handle(Json{{"t", "scope"}, {"exclude", unbound ? "X" : "Y"}});
    EXPECT_EQ(snapshots(), 0);
    EXPECT_EQ(state().scope["exclude"], Json::array({unbound ? "X" : "Y"}));
    EXPECT_EQ(state().grass, before);
    // Paused is reset so that the second pass tests the unbound case alone.
    state().paused = false;
  }
}

// A kinds list is refused: one error message is the only reply and the stored scope is unchanged.
TEST_F(ScopeHandler, ABadScopeIsAnsweredWithAnErrorAndNotStored) {
  Json before = state().scope;
  _handle(Json{{"t", "scope"}, {"kinds", Json::array({1})}});
  auto w = wire();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["t"], "error");
  EXPECT_EQ(state().scope, before);
}

// Two synced messages in a row set client_ready and send nothing, so a repeat is harmless.
TEST_F(ScanTest, SyncedAllowsAddingActors) {
  state().client_ready = false;
  _handle(Json{{"t", "synced"}});
  _handle(Json{{"t", "synced"}});
  EXPECT_EQ(state().client_ready, true);
  EXPECT_TRUE(wire().empty());
}

TEST_F(ScanTest, OptsFormatAndTextures) {
  S& s = state();
  _handle(Json{{"t", "opts"}, {"ue_format", "FBX"}});
  EXPECT_EQ(s.ue_format, "FBX");
  EXPECT_FALSE(s.ue_textures);
  EXPECT_FALSE(s.eq);
  // Both refused formats leave the earlier FBX value in place, so a bad value is ignored rather
  // than cleared.
  for (const char* bad : {"glb", "OBJ"}) {
    _handle(Json{{"t", "opts"}, {"ue_format", bad}});
    EXPECT_EQ(s.ue_format, "FBX");
  }
  // Textures off drops the queued textured exports ("full"), keeps "geo" and "mat" jobs, and lets a
  // dropped job be queued again.
  _eq_add("A", "geo");
  _eq_add("A", "full");
  _eq_add("M", "mat");
  _eq_add("B", "full");
  // A null ue_textures counts as off.
  _handle(Json{{"t", "opts"}, {"ue_textures", nullptr}});
  EXPECT_EQ(s.ue_textures, false);
  using Job = std::pair<std::string, std::string>;
  EXPECT_EQ(std::vector<Job>(s.eq->geo.begin(), s.eq->geo.end()), (std::vector<Job>{{"A", "geo"}}));
  EXPECT_EQ(std::vector<Job>(s.eq->rest.begin(), s.eq->rest.end()), (std::vector<Job>{{"M", "mat"}}));
  // The set mirrors the two queues, so the dropped full jobs leave it as well.
  EXPECT_EQ(s.eq->set, (std::set<Job>{{"A", "geo"}, {"M", "mat"}}));
  // B full can be queued again because dropping it removed it from the set. This raises rest to 2.
  _eq_add("B", "full");
  EXPECT_EQ(s.eq->rest.size(), 2u);
  // Switching on drops nothing.
  _handle(Json{{"t", "opts"}, {"ue_textures", true}});
  EXPECT_EQ(s.eq->rest.size(), 2u);
  EXPECT_EQ(s.ue_textures, true);
  // Off with no queue yet: an empty queue.
  s.eq.reset();
  _handle(Json{{"t", "opts"}, {"ue_textures", false}});
  ASSERT_TRUE(s.eq);
  EXPECT_TRUE(s.eq->set.empty());
  EXPECT_TRUE(wire().empty());
}

// Every sel_mode message clears sel_last, even when it holds an empty list.
TEST_F(ScanTest, SelModeSwitchesSelectionSyncAndForgetsTheLastSelection) {
  S& s = state();
  s.sel_last = std::vector<std::string>{"a"};
  _handle(Json{{"t", "sel_mode"}, {"on", true}});
  EXPECT_TRUE(s.sel_sync);
  EXPECT_FALSE(s.sel_last);
  s.sel_last = std::vector<std::string>{};
  // A message without on turns selection sync off.
  _handle(Json{{"t", "sel_mode"}});
  EXPECT_FALSE(s.sel_sync);
  EXPECT_FALSE(s.sel_last);
}

}  // namespace
}  // namespace link_test
