// Start, stop, status, exchange-folder pruning, the link state and the dispatch tables.
#include <fstream>
#include <set>

#include "editor_link/link/conn.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/link/tick.hpp"
#include "editor_link/scene/folders.hpp"
#include "headless/assets.hpp"
#include "link_support.hpp"

namespace link_test {
namespace {

using namespace corvane_editor;

// A fresh process state has no handle, server or connection and only the default port 9920, so
// every test starts from a link that was never started.
TEST_F(LinkTest, FreshStateHoldsOnlyTheServerKeys) {
  S& s = state();
  EXPECT_FALSE(s.handle);
  EXPECT_FALSE(s.server);
  EXPECT_FALSE(s.conn);
  EXPECT_EQ(s.port, 9920);
  // Comparing addresses shows that state() hands back a reference to the same record each time,
  // not a fresh copy.
  EXPECT_EQ(&s, &state());  // one record for the process
}

// start returns the port it bound, logs the address with the cache root, registers one frame
// callback and makes the "ue" exchange sub-folder; stop undoes the callback and closes both
// sockets.
TEST_F(LinkTest, StartListensLogsAndRegistersOnceStopClosesAndAStartAfterAServerSideCloseKeepsItsPort) {
  int p = free_port();
  ASSERT_EQ(start(p), p);
  EXPECT_EQ(ed.loop.callback_count(), 1u);
  EXPECT_EQ(infos().back(), "[Tremsel] listening on 127.0.0.1:" + std::to_string(p) + " (cache " +
                                cache_root().string() + ")");
  EXPECT_TRUE(fs::is_directory(cache_root() / "ue"));

  Client blender(p);
  // Accepting happens inside the frame callback, so the client is only linked after a tick.
  ed.loop.tick(0.016);
  ASSERT_TRUE(state().conn);
  EXPECT_EQ(infos().back(), "[Tremsel] Blender connected from 127.0.0.1:" + std::to_string(blender.local_port));

  // A plain stop (not quiet) closes the peer and writes the "stopped" line.
  stop();
  EXPECT_TRUE(blender.peer_closed());
  EXPECT_EQ(infos().back(), "[Tremsel] stopped");
  EXPECT_TRUE(ed.loop.callback_count() == 0);
  EXPECT_FALSE(state().conn);
  EXPECT_FALSE(state().server);

  // The server closed first, so its side of the connection lingers in TIME_WAIT on the port once
  // Blender closes too; the restart serves on the same port all the same.
  blender.close();
  EXPECT_EQ(start(p), p);
  Client second(p);
  ed.loop.tick(0.016);
  EXPECT_TRUE(state().conn);

  // Starting a running link changes nothing: still one frame callback and one handler on each
  // editor event, so repeated starts never stack hooks.
  start(p);
  start(p);
  EXPECT_EQ(ed.loop.callback_count(), 1u);
  EXPECT_EQ(ed.events.on_editor_camera_moved.size(), 1u);
  EXPECT_EQ(ed.events.on_asset_reimport.size(), 1u);
}

// start tries six ports, p through p+5, and returns nullopt with a warning naming that range once
// all of them are taken.
TEST_F(LinkTest, StartTakesTheNextPortWhenTakenAndGivesUpAfterSix) {
  int p = free_port();
  std::vector<std::unique_ptr<Listener>> held;
  // An exclusive bind that also listens makes start's own bind or listen fail on that port, as a
  // second editor would.
  auto hold = [&](int port) {  // as another editor would
    auto l = std::make_unique<Listener>();
    l->set_exclusive();
    ASSERT_TRUE(l->bind(HOST, port));
    ASSERT_TRUE(l->listen(1));
    held.push_back(std::move(l));
  };
  hold(p);
  // The fault makes the camera subsystem lookup fail: start still succeeds, only the camera hook
  // is left off and is marked for a retry.
  ed.faults.set("LevelEditorSubsystem");  // an editor without the camera event's subsystem
  // With p held, the search moves on to p+1.
  EXPECT_EQ(start(p), p + 1);
  EXPECT_FALSE(state().cam_hooked);  // retried by the next start
  EXPECT_TRUE(state().reimport_hooked);
  EXPECT_EQ(status(), "listening on " + std::to_string(p + 1));
  stop(true);

  // Holding p+1..p+5 as well leaves none of the six free, so the start fails without a server or a
  // callback.
  for (int i = 1; i <= 5; ++i) hold(p + i);
  EXPECT_EQ(start(p), std::nullopt);
  EXPECT_EQ(warnings().back(),
            "[Tremsel] no free port in " + std::to_string(p) + ".." + std::to_string(p + 5));
  EXPECT_FALSE(state().server);
  EXPECT_TRUE(ed.loop.callback_count() == 0);

  EXPECT_FALSE(state().cam_hooked);

  held.clear();
  ed.faults.set("LevelEditorSubsystem", false);
  // Once the ports are free and the subsystem is back, the camera hook is installed while the
  // reimport hook is not added a second time, so each event still holds one handler.
  EXPECT_EQ(start(p), p);
  EXPECT_TRUE(state().cam_hooked);
  EXPECT_EQ(ed.events.on_editor_camera_moved.size(), 1u);
  EXPECT_EQ(ed.events.on_asset_reimport.size(), 1u);
  stop(true);
  held.clear();

  // Another editor starting at the same moment binds the port too (both reuse addresses) and
  // listens first: this start's listen fails, and the port counts as taken.
  struct Unhook {
    // The destructor clears the race hook on every way out of the test, including a failed
    // assertion, so later starts run without it.
    ~Unhook() { _start_between_bind_and_listen() = nullptr; }
  } unhook;
  int raced_up_to = p;
  // The hook runs after start binds a port and before it listens; for every port up to
  // raced_up_to, hold() listens on it first.
  _start_between_bind_and_listen() = [&](int port) {
    if (port <= raced_up_to) hold(port);
  };
  // Only p is raced, so the listen on p fails and start carries on to p+1.
  EXPECT_EQ(start(p), p + 1);
  EXPECT_EQ(infos().back(), "[Tremsel] listening on 127.0.0.1:" + std::to_string(p + 1) + " (cache " +
                                cache_root().string() + ")");
  stop(true);
  held.clear();
  // Now all six ports are raced, so every listen fails and start gives up.
  raced_up_to = p + 5;
  EXPECT_EQ(start(p), std::nullopt);
  EXPECT_EQ(warnings().back(),
            "[Tremsel] no free port in " + std::to_string(p) + ".." + std::to_string(p + 5));
  EXPECT_FALSE(state().server);
  EXPECT_EQ(held.size(), 6u);  // every port went to the other editor, none to both
}

// Ports outside the valid range throw corvane::Error before anything is bound or registered,
// instead of binding a port picked by the system.
TEST_F(LinkTest, APortOutsideTheRangeRaisesInsteadOfBindingARandomOne) {
  EXPECT_THROW(start(70000), corvane::Error);
  EXPECT_FALSE(state().server);
  EXPECT_THROW(start(-3), corvane::Error);
  EXPECT_FALSE(state().server);
  EXPECT_TRUE(ed.loop.callback_count() == 0);
}

TEST_F(LinkTest, StartZeroMeansTheDefaultPortRange) {
  // Whatever else runs on this machine, start(0) searches 9920..9925 like start().
  auto port = start(0);
  // Either result is accepted, because other programs may hold ports in 9920..9925; all that is
  // checked is that the search stays in that range.
  if (port) {
    EXPECT_GE(*port, 9920);
    EXPECT_LE(*port, 9925);
  } else {
    EXPECT_EQ(warnings().back(), "[Tremsel] no free port in 9920..9925");
  }
}

// The first client becomes the link and the second waits as a candidate until it says hello; stop
// has to close both of them.
TEST_F(LinkTest, StopAlsoClosesCandidatesWaitingToBeVetted) {
  int p = free_port();
  ASSERT_EQ(start(p), p);
  Client first(p);
  ed.loop.tick(0.016);
  Client second(p);
  ed.loop.tick(0.016);
  ASSERT_EQ(state().cands.size(), 1u);
  // A quiet stop also empties cands and closes every candidate socket.
  stop(true);
  EXPECT_TRUE(state().cands.empty());
  EXPECT_TRUE(second.peer_closed());
  EXPECT_TRUE(first.peer_closed());
}

TEST_F(LinkTest, QuietStopAndStopOfAStoppedLinkWriteNothing) {
  int p = free_port();
  int toolbar = 0;
  // The toolbar callback captures nothing, so it reaches the local counter through a static
  // pointer.
  static int* counter;
  counter = &toolbar;
  neighbours().toolbar_update = [](bool) { ++*counter; };
  start(p);
  int before = toolbar;
  auto n = ed.output_log.lines().size();
  stop(true);
  EXPECT_EQ(ed.output_log.lines().size(), n);
  EXPECT_EQ(toolbar, before);
  // Stopping a link that is already stopped, even without the quiet flag, writes no log line and
  // does not touch the toolbar.
  stop();
  EXPECT_EQ(ed.output_log.lines().size(), n);
  EXPECT_EQ(toolbar, before);
}

// start keeps the process-wide asset caches (assets, asset_rev) but clears the outgoing batches
// and the in_tick flag left over from before.
TEST_F(LinkTest, StartKeepsAssetCachesAndEmptiesTheOutgoingBatches) {
  S& s = state();
  s.assets = Json{{"/Game/A", {{"key", "k"}}}};
  s.asset_rev = std::map<std::string, long long>{{"/Game/A", 3}};
  s.xf_out = Json{{"a", Json::array({1})}};
  s.sent_assets = {"/Game/A"};
  // A stale in_tick would make the frame callback treat every frame as nested and skip it, so
  // start has to reset it.
  s.in_tick = true;
  start(free_port());
  EXPECT_EQ(s.assets->size(), 1u);
  EXPECT_EQ(s.asset_rev->at("/Game/A"), 3);
  EXPECT_TRUE(s.xf_out.empty());
  EXPECT_TRUE(s.sent_assets.empty());
  EXPECT_FALSE(s.in_tick);
}

// A socket that is always open and never has anything to say.
struct IdleSocket : Socket {
  void set_nonblocking() override {}
  bool set_nodelay() override { return true; }
  // send reports all len bytes as written and recv never has data, so the connection stays open
  // with nothing to read.
  IoResult send(const char*, std::size_t len) override { return {IoStatus::ok, len, {}}; }
  IoResult recv(char*, std::size_t) override { return {IoStatus::would_block, 0, {}}; }
  IoResult peek() override { return {IoStatus::would_block, 0, {}}; }
  void close() override {}
};

TEST_F(LinkTest, StatusTextReportsPortClientPauseCostAndUnusedMaterials) {
  S& s = state();
  // Without a server the status is "stopped", and status also logs the text it returns.
  EXPECT_EQ(status(), "stopped");
  EXPECT_EQ(infos().back(), "[Tremsel] stopped");

  s.server = std::make_unique<Listener>();
  s.port = 9921;
  s.conn = std::make_shared<Conn>(std::make_unique<IdleSocket>(), PeerAddr{"127.0.0.1", 5000});
  for (int i = 0; i < 12; ++i) s.known["a" + std::to_string(i)] = {};
  s.paused = true;
  // Cost holds total seconds, tick count and worst seconds: 0.5 s / 250 ticks = 2.00 ms average,
  // and the worst 0.012 s shows as 12.0 ms.
  s.cost = Cost{0.5, 250, 0.012};
  std::string first = "listening on 9921, Blender connected (12 actors linked), paused for PIE, tick cost avg 2.00 ms / "
                      "worst 12.0 ms over 250 ticks";
  EXPECT_EQ(status(), first);
  EXPECT_EQ(infos().back(), "[Tremsel] " + first);
  ASSERT_TRUE(s.cost);
  // Reporting the cost resets the tick count, so each report covers only the ticks since the last
  // one.
  EXPECT_EQ(s.cost->count, 0);
  // The statistics start afresh: a second report has no cost part.
  EXPECT_EQ(status(), "listening on 9921, Blender connected (12 actors linked), paused for PIE");

  s.known.clear();
  s.paused = false;
  // Only unused paths that still exist as assets are listed, in sorted order (M_a before M_b,
  // M_gone left out), and status leaves the unused set itself unchanged.
  s.unused = {"/Game/Tremsel/Materials/M_b", "/Game/Tremsel/Materials/M_gone", "/Game/Tremsel/Materials/M_a"};
  ed.create_asset<unreal::Material>("/Game/Tremsel/Materials/M_a");
  ed.create_asset<unreal::Material>("/Game/Tremsel/Materials/M_b");
  EXPECT_EQ(status(),
            "listening on 9921, Blender connected (0 actors linked)\n"
            "  material assets no longer used (not deleted, AUTO_DELETE is off):\n"
            "    /Game/Tremsel/Materials/M_a\n"
            "    /Game/Tremsel/Materials/M_b");
  EXPECT_EQ(s.unused.size(), 3u);

  // A connection that is closed counts as no Blender in the status, even before a step has dropped
  // it.
  s.conn->close();  // closed but not yet noticed by a step
  s.unused.clear();
  EXPECT_EQ(status(), "listening on 9921");
  // Limits reached are counted for the life of the process, and only those reached are shown.
  s.limit_hits.line_too_long = 2;
  EXPECT_EQ(status(), "listening on 9921, limits reached: line too long 2");
  // Asking a second time still shows the limit count: unlike the cost, limit hits are not reset by
  // a report.
  EXPECT_EQ(status(), "listening on 9921, limits reached: line too long 2");
}

TEST_F(LinkTest, StatusCostComesFromTheTicksMeasuredOnTheClock) {
  S& s = state();
  s.server = std::make_unique<Listener>();
  s.port = 9920;
  s.conn = std::make_shared<Conn>(std::make_unique<IdleSocket>(), PeerAddr{"127.0.0.1", 5000});
  // Each step's slow cycle asks for play-in-editor; that call takes the frame's time here.
  static corvane::clock::Manual* c;
  static double took;
  c = &clk;
  // Every slow cycle asks in_pie, which advances the clock by took, so each tick costs took: (3 +
  // 9 + 3) / 3 = 5.00 ms average and a 9.0 ms worst over 3 ticks.
  neighbours().in_pie = [] {
    c->advance(took);
    return false;
  };
  for (double t : {0.003, 0.009, 0.003}) {
    took = t;
    clk.advance(0.3);  // a slow cycle every step
    ed.loop.tick(0.016);  // a new engine frame; the link is not registered, so tick it by hand
    _tick(0.016);
  }
  EXPECT_EQ(status(), "listening on 9920, Blender connected (0 actors linked), tick cost avg 5.00 ms / worst 9.0 ms over 3 ticks");
}

// Files with chosen ages below the exchange folder.
class PruneTest : public LinkTest {
 protected:
  // Writes size bytes of 'x' below the cache root, creating parent folders, then back-dates the
  // file.
  fs::path file(const fs::path& rel, double age_days, std::size_t size = 10) {
    fs::path p = cache_root() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    age(p, age_days);
    return p;
  }
  // The modification time is set to clk.wall minus days × 86400 s (8 days is 691200 s earlier),
  // converted through system_clock into the file clock.
  void age(const fs::path& p, double days) {
    auto when = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(clk.wall - days * 86400.0)));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(when));
  }
};

// Each sub-folder has its own limit: a blender file older than 7 days goes (8 goes, exactly 7 and
// 6 stay); a ue file of 8 days stays but one of 31 days goes; an import file of 9 days goes;
// terrain, grass and top-level files stay even at 100 days.
TEST_F(PruneTest, RemovesFilesPastTheirSubFoldersAgeAndLeavesTheRest) {
  auto old_blender = file("blender/a.glb", 8);
  auto young_blender = file("blender/b.glb", 6);
  auto limit_blender = file("blender/limit.glb", 7);  // exactly at the limit: stays
  auto ue_8 = file("ue/c.glb", 8);
  auto deep = file("ue/x/y/z/d.glb", 31);
  auto import_old = file("import/mat/e.png", 9);
  auto terrain = file("terrain/t.png", 100);
  auto grass = file("grass/g.bin", 100);
  auto top = file("top.txt", 100);
  _prune_cache();
  EXPECT_FALSE(fs::exists(old_blender));
  EXPECT_TRUE(fs::exists(young_blender));
  EXPECT_TRUE(fs::exists(limit_blender));
  EXPECT_TRUE(fs::exists(ue_8));
  EXPECT_FALSE(fs::exists(deep));
  // Only files are removed: the emptied folders stay in place.
  EXPECT_TRUE(fs::is_directory(cache_root() / "ue/x/y/z"));
  EXPECT_FALSE(fs::exists(import_old));
  EXPECT_TRUE(fs::exists(terrain));
  EXPECT_TRUE(fs::exists(grass));
  EXPECT_TRUE(fs::exists(top));
  // 30 bytes in all rounds to 0 MB.
  EXPECT_EQ(infos().back(), "[Tremsel] cache: removed 3 exchange files unused for a while (0 MB)");
}

// 1,200,000 + 900,000 + 400,000 = 2,500,000 bytes, which is 2.5 MB and rounds half to even to 2.
TEST_F(PruneTest, LogsTheFreedMegabytesRoundedHalfToEven) {
  file("blender/a", 8, 1200000);
  file("blender/b", 8, 900000);
  file("blender/c", 8, 400000);
  _prune_cache();
  EXPECT_EQ(infos().back(), "[Tremsel] cache: removed 3 exchange files unused for a while (2 MB)");
  file("ue/big", 40, 2500000);  // 2.5 MB shows as 2
  _prune_cache();
  EXPECT_EQ(infos().back(), "[Tremsel] cache: removed 1 exchange files unused for a while (2 MB)");
  auto n = ed.output_log.lines().size();
  _prune_cache();  // nothing left to remove: no line
  EXPECT_EQ(ed.output_log.lines().size(), n);
}

// Links inside the cache, and a link that replaces a whole sub-folder, all point at 100-day-old
// files outside; none of those targets may be removed, and the links themselves stay.
TEST_F(PruneTest, NeverFollowsALinkNorRemovesOne) {
  fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  fs::path precious = outside / "precious.txt";
  std::ofstream(precious) << "keep";
  age(precious, 100);
  fs::create_directories(cache_root() / "blender");
  fs::create_directory_symlink(outside, cache_root() / "blender" / "dirlink");
  fs::create_symlink(precious, cache_root() / "blender" / "filelink");
  // A link in place of a whole sub-folder is not walked either.
  fs::path outside2 = tmp / "outside2";
  fs::create_directories(outside2);
  std::ofstream(outside2 / "old.txt") << "keep";
  age(outside2 / "old.txt", 100);
  cache_dir();
  fs::create_directory_symlink(outside2, cache_root() / "import");
  _prune_cache();
  EXPECT_TRUE(fs::exists(precious));
  // The file link survives even though its target is past the age limit.
  EXPECT_TRUE(fs::is_symlink(cache_root() / "blender" / "filelink"));
  EXPECT_TRUE(fs::exists(outside2 / "old.txt"));
}

// A folder swapped for a link to a folder outside once the prune has entered it: what the prune
// removes is in the folder it holds (the one moved aside), never behind the link.
TEST_F(PruneTest, AFolderSwappedForALinkWhileItIsPrunedLeadsNothingOut) {
  const fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "old.glb") << "keep";
  age(outside / "old.glb", 100);
  const fs::path sub = cache_root() / "blender" / "sub";
  file("blender/sub/old.glb", 100);
  bool swapped = false;
  // The hook is called for each folder the prune enters; on entering sub it moves the real folder
  // aside and puts a link to the outside folder where it was.
  set_walk_hook([&](const std::string& folder) {
    if (swapped || fs::path(folder) != sub) return;
    swapped = true;
    fs::rename(sub, cache_root() / "blender" / "moved");
    fs::create_directory_symlink(outside, sub);
  });
  _prune_cache();
  // Clearing the hook keeps later prunes in this process free of the swap.
  set_walk_hook({});
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(fs::exists(outside / "old.glb"));
  // The old file in the moved folder is gone, so removal worked on the folder already entered and
  // not on the path, which now leads outside.
  EXPECT_FALSE(fs::exists(cache_root() / "blender" / "moved" / "old.glb"));
  EXPECT_TRUE(fs::is_symlink(sub));
}

TEST_F(PruneTest, RemovesWhatAnExportCutShortLeftWhateverItsAgeInTheLinksOwnFolders) {
  struct Case {
    const char* rel;
    bool gone;
  };
  // In ue, terrain and grass, a name with ".part." before its extension or ending in ".part"
  // counts as unfinished, while "parts" and ".partial" do not; blender and import keep such names.
  const Case cases[] = {
      {"ue/Chair_abc_v2.part.glb", true},   {"ue/Chair_abc_v2.part.fbx", true},
      {"ue/Chair_abc_v2.part.fbx.part", true}, {"ue/T_wood.png.part", true},
      {"terrain/Land_heights.part.png", true}, {"grass/1a2b3c4d_0.part.bin", true},
      {"ue/Chair_abc_v2.glb", false},        {"ue/parts.glb", false},
      {"ue/Chair.partial.glb", false},       {"blender/Cube.part.glb", false},  // Blender's own
      {"import/Cube.part.glb", false},
  };
  // Every file is 0 days old, so only the unfinished rule can remove any of them; each file is
  // 1,500,000 bytes.
  for (const Case& c : cases) file(c.rel, 0, 1500000);
  _prune_cache();
  for (const Case& c : cases) EXPECT_EQ(fs::exists(cache_root() / c.rel), !c.gone) << c.rel;
  // Six removed files × 1.5 MB = 9 MB.
  EXPECT_EQ(infos().back(), "[Tremsel] cache: removed 6 unfinished exchange files (9 MB)");
}

// For each sub-folder, a plain file put where the folder belongs makes folder creation fail; start
// warns under "cache cleanup" and still listens.
TEST_F(LinkTest, AnEntryOfTheWrongKindInTheExchangeFolderIsReportedAndAnsweredNotFatal) {
  for (const char* sub : {"ue", "blender"}) {
    SCOPED_TRACE(sub);
    const fs::path in_the_way = cache_root() / sub;
    fs::remove_all(cache_root());
    fs::create_directories(cache_root());
    std::ofstream(in_the_way) << "a file where a folder belongs";

    const int p = free_port();
    ASSERT_EQ(start(p), p);
    const std::string why = "cannot make the exchange folder " + in_the_way.string() + ": ";
    EXPECT_TRUE(warnings().back().starts_with("[Tremsel] cache cleanup: " + why)) << warnings().back();
    EXPECT_EQ(infos().back(), "[Tremsel] listening on 127.0.0.1:" + std::to_string(p) + " (cache " +
                                  cache_root().string() + ")");

    // The hello answer names the exchange folder: without it, the request gets the error answer.
    Client blender(p);
    ed.loop.tick(0.016);
    blender.send(Json{{"t", "hello"}, {"version", 7}});
    ed.loop.tick(0.016);
    const std::vector<Json> got = blender.drain();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back()["t"], "error");
    // The error answer repeats the same reason, prefixed with "hello: ", so Blender sees why the
    // exchange folder is missing.
    EXPECT_TRUE(got.back()["msg"].get<std::string>().starts_with("hello: " + why)) << got.back();
    stop(true);
    fs::remove(in_the_way);
  }
}

TEST_F(PruneTest, RefusesARelativeExchangeFolderAndStartGoesOnWithAWarning) {
  auto cwd = fs::current_path();
  // Moving the working directory to tmp keeps anything made through the relative path inside the
  // test's folder.
  fs::current_path(tmp);
  // Without the saved folder, the cache root comes from LOCALAPPDATA, which is relative here; the
  // prune throws, yet start still succeeds and only warns.
  ed.faults.set("Paths.project_saved_dir");
  ed.platform.env["LOCALAPPDATA"] = "relative";
  EXPECT_THROW(_prune_cache(), corvane::Error);
  int p = free_port();
  EXPECT_EQ(start(p), p);
  bool warned = false;
  for (const auto& w : warnings()) warned = warned || w.rfind("[Tremsel] cache cleanup: ", 0) == 0;
  EXPECT_TRUE(warned);
  stop(true);
  fs::current_path(cwd);
}

TEST_F(LinkTest, CacheDirPrefersTheSavedFolderAndFallsBackToAFileSafeProjectName) {
  // The ".." is resolved, so the expected saved path contains none.
  ed.project.dir = tmp / "Proj" / ".." / "Proj";
  fs::path saved = tmp / "Proj" / "Saved" / "Halbryn" / "cache";
  EXPECT_EQ(cache_dir(), saved.string());
  EXPECT_TRUE(fs::is_directory(saved / "blender"));
  fs::remove_all(saved / "ue");
  // The folder chosen first is kept; a later call only makes the missing sub-folders again, as the
  // recreated "ue" shows.
  ed.project.dir = tmp / "Elsewhere";  // chosen once: a later answer changes nothing
  EXPECT_EQ(cache_dir(), saved.string());
  EXPECT_TRUE(fs::is_directory(saved / "ue"));

  ed.faults.set("Paths.project_saved_dir");
  struct Case {
    const char* project;
    const char* folder;
  };
  // Characters outside the allowed set each become '_' (space, '(' and ')' give "My_Project__2_"),
  // and "." or ".." fall back to "Project".
  for (Case c : {Case{"My Project (2)", "My_Project__2_"}, Case{"..", "Project"}, Case{".", "Project"},
                 Case{"Caf\xc3\xa9", "Caf_"}, Case{"a/../b", "a_.._b"}}) {
    // Clears the remembered folder so the next cache_dir chooses again.
    reset_cache_dir();
    ed.project.name = c.project;
    EXPECT_EQ(cache_dir(), (tmp / "Pemberlow" / "cache" / c.folder).string()) << c.project;
  }
  reset_cache_dir();
  // When the game name cannot be read, the folder name is "Project".
  ed.faults.set("SystemLibrary.get_game_name");
  EXPECT_EQ(cache_dir(), (tmp / "Pemberlow" / "cache" / "Project").string());
  reset_cache_dir();
  // Without LOCALAPPDATA the root falls back to HOME.
  ed.platform.env["LOCALAPPDATA"] = std::nullopt;
  ed.platform.env["HOME"] = (tmp / "home").string();
  EXPECT_EQ(cache_dir(), (tmp / "home" / "Pemberlow" / "cache" / "Project").string());

  fs::path root = tmp / "home" / "Pemberlow" / "cache" / "Project";
  fs::remove_all(root / "ue");
  // A file standing where "ue" should be makes cache_dir throw instead of returning a root it
  // cannot use.
  std::ofstream(root / "ue") << "in the way";
  EXPECT_THROW(cache_dir(), corvane::Error);
}

}  // namespace
}  // namespace link_test
