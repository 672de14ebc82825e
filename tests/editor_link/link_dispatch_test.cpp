// Dispatch with busy notices, refusals and error answers; the hello handshake; the CPU throttle.
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/hello.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/link/throttle.hpp"
#include "link_support.hpp"

namespace link_test {
namespace {

std::vector<std::string> calls;

class DispatchTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    calls.clear();
    auto f = fake_conn();
    sock = f.sock;
    // Each scripted send result reports success for up to SIZE_MAX bytes, so a flush writes all
    // pending output at once and nothing stays buffered between checks.
    sock->sends.assign(1000, {IoStatus::ok, SIZE_MAX});
    state().conn = f.conn;
    // Version 6 receives busy notices; the material test shows that version 5 receives none.
    state().client_ver = 6;
  }
  // What went out on the wire, line by line.
  std::vector<std::string> wire() {
    // Flushing first moves anything still buffered in the connection onto the fake socket. Without
    // this, recent sends would be absent from the returned lines.
    state().conn->flush();
    std::vector<std::string> out;
    std::size_t start = 0;
    // Only newline-terminated lines are collected; a trailing fragment with no newline is left
    // out.
    for (std::size_t nl; (nl = sock->written.find('\n', start)) != std::string::npos; start = nl + 1)
      out.push_back(sock->written.substr(start, nl - start));
    // Clearing makes each call return only what was written since the previous call, which the
    // second round of the first test relies on.
    sock->written.clear();
    return out;
  }
  FakeSocket* sock = nullptr;
};

TEST_F(DispatchTest, BusyNoticeThenHandlerOutputThenErrorThenClearingNotice) {
  // The handler records its call, sends one line, then throws. The expected wire order is
  // therefore busy notice, handler output, error answer, clearing notice.
  Route r("mesh", [](const Json& m) {
    calls.push_back("mesh " + m.value("n", std::string()));
    _send(Json{{"t", "mesh_progress"}});
    throw corvane::Error("boom");
  });
  _handle(Json{{"t", "mesh"}, {"n", "1"}});
  // The error text is prefixed with the message type, as in "mesh: boom", and the null notice
  // clears the busy state after the error.
  EXPECT_EQ(wire(), (std::vector<std::string>{"{\"t\":\"busy\",\"what\":\"importing a mesh\"}",
                                              "{\"t\":\"mesh_progress\"}", "{\"t\":\"error\",\"msg\":\"mesh: boom\"}",
                                              "{\"t\":\"busy\",\"what\":null}"}));
  // The failure is logged as a warning naming the type and is kept in last_error as well.
  EXPECT_EQ(warnings(), (std::vector<std::string>{"[Tremsel] mesh failed: boom"}));
  EXPECT_NE(state().last_error.find("boom"), std::string::npos);
  // The busy notice went out before the handler ran: it was flushed at once.
  _handle(Json{{"t", "mesh"}, {"n", "2"}});
  EXPECT_EQ(wire().front(), "{\"t\":\"busy\",\"what\":\"importing a mesh\"}");
  EXPECT_EQ(calls, (std::vector<std::string>{"mesh 1", "mesh 2"}));
}

TEST_F(DispatchTest, ErrorsOfTheJsonLibraryInAHandlerAreAnsweredToo) {
  // at() on an absent key throws the JSON library's own exception rather than corvane::Error. A
  // props message sends no busy notice, so the error is the only line.
  Route r("props", [](const Json& m) { (void)m.at("missing"); });
  _handle(Json{{"t", "props"}});
  auto w = wire();
  ASSERT_EQ(w.size(), 1u);
  // rfind with position 0 matches only at the start, so a result of 0 means the line begins with
  // the prefix.
  EXPECT_EQ(w[0].rfind("{\"t\":\"error\",\"msg\":\"props: ", 0), 0u);
}

TEST_F(DispatchTest, UnknownUnroutedAndUntypedMessagesLeaveNoTrace) {
  // These are an unrouted type, a message with no "t", and a non-text "t".
  _handle(Json{{"t", "nonsense"}});
  _handle(Json{{"x", 1}});
  _handle(Json{{"t", 5}});
  EXPECT_TRUE(wire().empty());
  // Such messages are dropped without a warning or an info line.
  EXPECT_TRUE(ed.output_log.lines().empty());
}

TEST_F(DispatchTest, AddsAreRefusedBeforeSyncedWithSpawnFailedForSpawnAndDup) {
  Route a("spawn", [](const Json&) { calls.push_back("spawn"); });
  Route b("dup", [](const Json&) { calls.push_back("dup"); });
  Route c("delete", [](const Json&) { calls.push_back("delete"); });
  // Until the client is ready, spawn, dup and delete are refused and their handlers never run.
  state().client_ready = false;
  _handle(Json{{"t", "spawn"}, {"tmp", 17}});
  _handle(Json{{"t", "dup"}});
  // Delete gets only the warning. Spawn and dup each get a spawn_failed answer carrying their tmp
  // value, which is 17 for spawn and null for dup because dup has none.
  _handle(Json{{"t", "delete"}, {"ids", {"a"}}});
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(wire(),
            (std::vector<std::string>{
                "{\"t\":\"spawn_failed\",\"tmp\":17,\"msg\":\"the link was still syncing - try again\"}",
                "{\"t\":\"spawn_failed\",\"tmp\":null,\"msg\":\"the link was still syncing - try again\"}"}));
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "[Tremsel] refused spawn from Blender before its level copy was synced",
                            "[Tremsel] refused dup from Blender before its level copy was synced",
                            "[Tremsel] refused delete from Blender before its level copy was synced"}));
  state().client_ready = true;
  // Once ready, spawn and delete reach their handlers.
  _handle(Json{{"t", "spawn"}, {"tmp", 1}});
  _handle(Json{{"t", "delete"}});
  EXPECT_EQ(calls, (std::vector<std::string>{"spawn", "delete"}));
}

TEST_F(DispatchTest, MaterialNoticeCarriesItsKeyAndOldClientsGetNoNotices) {
  Route r("mat", [](const Json&) {});
  struct Case {
    Json key;
    const char* notice;
  };
  // A text key is appended to the notice, while an empty text or null gives the bare notice. A
  // number still appears, so 7 gives "building material 7".
  for (const Case& c : {Case{"M_Wood", "building material M_Wood"}, Case{"", "building material"},
                        Case{nullptr, "building material"}, Case{7, "building material 7"}}) {
    _handle(Json{{"t", "mat"}, {"key", c.key}});
    EXPECT_EQ(wire(), (std::vector<std::string>{"{\"t\":\"busy\",\"what\":\"" + std::string(c.notice) + "\"}",
                                                "{\"t\":\"busy\",\"what\":null}"}))
        << c.notice;
  }
  // With version 5, not even the clearing notice is sent.
  state().client_ver = 5;
  _handle(Json{{"t", "mat"}, {"key", "M_Wood"}});
  EXPECT_TRUE(wire().empty());
}

TEST_F(DispatchTest, BusySendsOnlyChangesAndNothingWithoutAnOpenLink) {
  // Clearing when nothing was ever announced sends nothing.
  _busy(std::nullopt);  // nothing was ever announced
  _busy("working");
  // Repeating the current text sends nothing, because only changes go out.
  _busy("working");
  EXPECT_EQ(wire(), (std::vector<std::string>{"{\"t\":\"busy\",\"what\":\"working\"}"}));
  // With the link closed, the clearing notice is not sent and busy_what still reads "working".
  state().conn->close();
  _busy(std::nullopt);
  EXPECT_EQ(state().busy_what, "working");
  // Without any connection the result is the same: the stored text stays as it was.
  state().conn.reset();
  _busy("other");
  EXPECT_EQ(state().busy_what, "working");
}

// --- hello ----------------------------------------------------------------------------------

class HelloTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    // Hello starts from no stored version, so each test sees what hello itself stores.
    state().client_ver.reset();
    ed.platform.process_id = 4321;
    ed.project.name = "Demo";
    // Snapshot, toolbar, scope parsing and the self-update queries belong to subsystems not built
    // here; the test puts recorders in their place to see the order of the calls.
    static HelloTest* self;
    // The recorder lambdas capture nothing, so they reach the fixture through this static pointer.
    self = this;
    neighbours().snapshot = [] {
      // The recorder notes how many whole lines were queued when the snapshot ran. "After 1 lines"
      // shows the hello answer is queued before the snapshot.
      calls.push_back("snapshot after " + std::to_string(self->state_wbuf_lines()) + " lines");
    };
    neighbours().toolbar_update = [](bool) { calls.push_back("toolbar"); };
  }
  std::size_t state_wbuf_lines() {
    // pending() is the connection's unsent output, and its newline count gives the number of
    // complete queued lines.
    const std::string w = state().conn->pending();
    return static_cast<std::size_t>(std::count(w.begin(), w.end(), '\n'));
  }
};

TEST_F(HelloTest, AnswerBytesAndStateOfABareHello) {
  // A scope set beforehand survives a hello that carries none.
  state().scope = Json{{"kinds", {{"mesh", false}}}};
  _handle(Json{{"t", "hello"}});
  S& s = state();
  // A bare hello gives client "?" and version 1, is ready at once, and leaves have, pid and asking
  // null. The toolbar update runs before the snapshot.
  EXPECT_EQ(s.client, "?");
  EXPECT_EQ(s.client_ver, 1);
  EXPECT_EQ(s.client_ready, true);
  EXPECT_EQ(s.scope, (Json{{"kinds", {{"mesh", false}}}}));
  EXPECT_EQ(s.client_have, Json());
  EXPECT_TRUE(s.client_pid.is_null());
  EXPECT_TRUE(s.asking.is_null());
  EXPECT_EQ(calls, (std::vector<std::string>{"toolbar", "snapshot after 1 lines"}));
  // The answer carries project name, cache root and process id. Here rel is empty and dev false,
  // while the next test's hooks fill both.
  EXPECT_EQ(wire(), (std::vector<std::string>{
                        "{\"t\":\"hello\",\"version\":16,\"project\":\"Demo\",\"cache\":\"" + cache_root().string() +
                        "\",\"link_root\":\"/Game/Tremsel\",\"pid\":4321,\"ov_slots\":true,\"coll\":true,"
                        "\"expo\":true,\"rel\":\"\",\"dev\":false}"}));
}

TEST_F(HelloTest, VersionScopeHaveAndPidAreStoredAsTheyCome) {
  // The stored scope is the parse_scope result, not the raw object.
  neighbours().parse_scope = [](const Json& d) { return Json{{"parsed", d}}; };
  neighbours().plugin_release = [] { return std::string("1.9.4"); };
  neighbours().dev_install = [] { return std::string("a development checkout"); };
  // Hello resets a pending asking value to null.
  state().asking = "sync";
  _handle(Json{{"t", "hello"}, {"client", "Blender 4.2"}, {"version", 7}, {"scope", {{"radius_m", 5}}},
               {"have", {"a", "b"}}, {"pid", 99}});
  S& s = state();
  EXPECT_EQ(s.client, "Blender 4.2");
  EXPECT_EQ(s.client_ver, 7);
  // Version 7 starts unready, unlike a version 1 hello.
  EXPECT_EQ(s.client_ready, false);
  EXPECT_EQ(s.scope, (Json{{"parsed", {{"radius_m", 5}}}}));
  EXPECT_EQ(s.client_have, (Json{"a", "b"}));
  EXPECT_EQ(s.client_pid, 99);
  EXPECT_TRUE(s.asking.is_null());
  auto answer = Json::parse(wire().at(0));
  EXPECT_EQ(answer["rel"], "1.9.4");
  // With dev_install returning a text, dev becomes true.
  EXPECT_EQ(answer["dev"], true);

  // A second hello on the same link after "synced": not ready again; odd types are not errors.
  s.client_ready = true;
  // An array scope leaves the earlier scope in place, and an object for have clears it to null.
  // Neither produces a warning.
  _handle(Json{{"t", "hello"}, {"version", 2}, {"scope", {1, 2}}, {"have", {{"a", 1}}}});
  EXPECT_EQ(s.client_ready, false);
  EXPECT_EQ(s.scope, (Json{{"parsed", {{"radius_m", 5}}}}));
  EXPECT_EQ(s.client_have, Json());
  EXPECT_TRUE(warnings().empty());
}

TEST_F(HelloTest, AVersionThatIsNotANumberFailsBeforeAnyStateChanges) {
  // The bad versions are a numeric text, a boolean, null and an array.
  for (Json bad : {Json("7"), Json(true), Json(nullptr), Json::array({7})}) {
    calls.clear();
    _handle(Json{{"t", "hello"}, {"client", "x"}, {"version", bad}});
    // The client name is not stored either, and toolbar and snapshot never run, so the version is
    // checked before any assignment.
    EXPECT_FALSE(state().client_ver) << bad.dump();
    EXPECT_TRUE(state().client.is_null()) << bad.dump();
    EXPECT_TRUE(calls.empty());
    auto w = wire();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].rfind("{\"t\":\"error\",\"msg\":\"hello: ", 0), 0u) << w[0];
  }
  // And the busy notice of every later message still works: the version was never stored.
  _busy("x");
  // With no stored client version, busy sends nothing, as for an old client.
  EXPECT_TRUE(wire().empty());
}

TEST_F(HelloTest, VersionOneIsReadyAtOnceSoSpawnIsServedWithoutSynced) {
  Route r("spawn", [](const Json&) { calls.push_back("spawn"); });
  state().client_ready = false;
  _handle(Json{{"t", "hello"}, {"version", 1}});
  // Clearing here drops the toolbar and snapshot records the hello produced.
  calls.clear();
  _handle(Json{{"t", "spawn"}});
  EXPECT_EQ(calls, (std::vector<std::string>{"spawn"}));
}

// --- CPU throttle ---------------------------------------------------------------------------

TEST_F(LinkTest, ThrottleIsSwitchedOffWhileLinkedAndTheUsersValueComesBack) {
  auto& ps = ed.performance_settings;
  ps.bThrottleCPUWhenNotForeground = true;
  // Linking saves the user's value and switches throttling off.
  _set_throttle(true);
  EXPECT_FALSE(ps.bThrottleCPUWhenNotForeground);
  EXPECT_EQ(state().throttle_saved, true);
  _set_throttle(true);  // a take-over while linked keeps the user's value, not the link's false
  EXPECT_EQ(state().throttle_saved, true);
  ps.bThrottleCPUWhenNotForeground = false;
  // Unlinking restores the saved true and clears the saved value.
  _set_throttle(false);
  EXPECT_TRUE(ps.bThrottleCPUWhenNotForeground);
  EXPECT_FALSE(state().throttle_saved);
  ps.bThrottleCPUWhenNotForeground = false;
  _set_throttle(false);  // nothing saved: untouched
  EXPECT_FALSE(ps.bThrottleCPUWhenNotForeground);

  // The user had it off: off after link and unlink, nothing left saved.
  _set_throttle(true);
  // Here the saved value is false, and unlinking leaves it cleared.
  _set_throttle(false);
  EXPECT_FALSE(ps.bThrottleCPUWhenNotForeground);
  EXPECT_FALSE(state().throttle_saved);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(LinkTest, ThrottleFailuresWarnAndKeepWhatWasDone) {
  auto& ps = ed.performance_settings;
  // When loading fails, one prefixed warning is logged and nothing is saved.
  ps.loadable = false;
  _set_throttle(true);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].rfind("[Tremsel] throttle setting: ", 0), 0u);
  EXPECT_FALSE(state().throttle_saved);

  ps.loadable = true;
  ps.fail_writes = true;
  _set_throttle(true);  // read, then the write fails: the saved value stays
  EXPECT_EQ(state().throttle_saved, true);
  // The failed write leaves the setting on.
  EXPECT_TRUE(ps.bThrottleCPUWhenNotForeground);
  ps.fail_writes = false;
  ps.bThrottleCPUWhenNotForeground = false;
  // Unlinking still restores the value saved by the failed link.
  _set_throttle(false);
  EXPECT_TRUE(ps.bThrottleCPUWhenNotForeground);
}

}  // namespace
}  // namespace link_test
