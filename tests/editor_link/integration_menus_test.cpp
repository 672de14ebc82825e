// The editor menus, the toolbar status button, window focus and "Show in Blender", and the level
// messages from Blender.
#include "edits_fixture.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/integration/levels.hpp"
#include "editor_link/integration/menus.hpp"
#include "editor_link/integration/toolbar.hpp"
#include "editor_link/integration/window_focus.hpp"
#include "headless/tool_menus.hpp"

namespace link_test {
namespace {

using unreal::ToolMenus;

// SetUp registers the level editor menus, so register_menu has the Tools, actor context and
// toolbar menus to attach to. button() returns the status entry of the toolbar, or null when the
// toolbar or the entry is missing.
class MenuTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    unreal::register_level_editor_menus(menus());
  }
  ToolMenus& menus() { return ed.tool_menus; }
  const unreal::ToolMenuEntry* button() {
    auto* bar = menus().find_menu(TOOLBAR_MENU);
    return bar ? bar->find_entry(TOOLBAR_ENTRY) : nullptr;
  }
  // A running server with a fresh scripted Blender as its connection (a start closes the old one).
  void serve() {
    ASSERT_TRUE(start(free_port()).has_value());
    relink();
  }
  // Replaces the connection with a fake whose socket holds 1000 scripted send results, each ok
  // with SIZE_MAX. The link then takes every write the test causes, and sock keeps what was
  // written for the checks.
  void relink() {
    auto f = fake_conn();
    sock = f.sock;
    sock->sends.assign(1000, {IoStatus::ok, SIZE_MAX});
    state().conn = f.conn;
    state().client_ver = 16;
  }
};

// Registration runs twice over a submenu preloaded with a stale "Link" section. Each round must
// leave exactly these four entries in order, each written as section name/section label/entry
// name/entry label/command, so a rerun replaces the content rather than adding to it.
TEST_F(MenuTest, RegisterBuildsSubMenuContextEntryAndButtonTheSameEachTime) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    menus().register_menu(SUB_MENU)->add_section("Link", "old");
    int refreshes = menus().refreshes;
    register_menu();
    const auto* sub = menus().find_menu(SUB_MENU);
    ASSERT_TRUE(sub);
    std::vector<std::string> got;
    for (const auto& s : sub->sections)
      for (const auto& e : s.entries) got.push_back(s.name + "/" + s.label + "/" + e.name + "/" + e.label + "/" + e.command);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Everyday/Everyday/Show/Show Selected in Blender/import corvane_editor as L; L.show_in_blender()",
                       "Server/Link Server/Start/Start Link Server/import corvane_editor as L; L.start()",
                       "Server/Link Server/Stop/Stop Link Server/import corvane_editor as L; L.stop()",
                       "Output/Status (Output Log)/Status/Print Status/import corvane_editor as L; L.status()"}));
    const auto& tools = *menus().find_menu(TOOLS_MENU);
    ASSERT_EQ(tools.sub_menus.size(), 1u);
    EXPECT_EQ(tools.sub_menus[0].label, "Corvane");
    const auto* show = menus().find_menu(ACTOR_MENU)->find_entry("HalbrynShow");
    ASSERT_TRUE(show);
    EXPECT_EQ(show->label, "Show in Blender");
    EXPECT_EQ(show->command_type, unreal::ToolMenuStringCommandType::PYTHON);
    ASSERT_TRUE(button());
    EXPECT_EQ(button()->label, "Blender: off");
    EXPECT_EQ(button()->command, "import corvane_editor as L; L.toolbar_click()");
    EXPECT_EQ(button()->style_name_override, "CalloutToolbar");
    EXPECT_EQ(menus().refreshes, refreshes + 1);  // the forced button update leaves it to the menu
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(MenuTest, RegistrationFailuresAreQuietOrOneWarning) {
  // No Tools menu: nothing at all, and no word about it.
  menus().menus.erase(TOOLS_MENU);
  register_menu();
  EXPECT_FALSE(menus().find_menu(SUB_MENU));
  EXPECT_FALSE(button());
  // No stored toolbar label shows that the toolbar update never ran when the Tools menu is
  // missing.
  EXPECT_FALSE(state().tb_label.has_value());
  EXPECT_TRUE(warnings().empty());

  // No context menu: the rest is still set up.
  unreal::register_level_editor_menus(menus());
  menus().menus.erase(ACTOR_MENU);
  register_menu();
  EXPECT_TRUE(button());
  EXPECT_TRUE(warnings().empty());

  // A failing section still gets its entries; a failing entry stops with one warning.
  menus().menus.clear();
  unreal::register_level_editor_menus(menus());
  ed.faults.set("ToolMenu.add_section");
  register_menu();
  EXPECT_TRUE(menus().find_menu(SUB_MENU)->find_entry("Status"));
  ed.faults.set("ToolMenu.add_section", false);
  menus().menus.clear();
  unreal::register_level_editor_menus(menus());
  ed.faults.set("ToolMenu.add_menu_entry");
  register_menu();
  // A failing entry gives exactly one warning in the form "[Tremsel] menu: <call> failed", and
  // registration stops there.
  EXPECT_EQ(warnings(), std::vector<std::string>{"[Tremsel] menu: ToolMenu.add_menu_entry failed"});
  EXPECT_EQ(menus().refreshes, 2);  // from the two runs before only
}

// Label order as the checks show it: without a running server the label is "off". A live link is
// "linked", paused adds "(Play)", and asking outranks paused.
TEST_F(MenuTest, ButtonStatesInOrder) {
  EXPECT_EQ(_toolbar_state().first, "Blender: off");  // a stored connection does not count
  serve();
  const int port = state().port;
  EXPECT_EQ(_toolbar_state().first, "Blender: linked");
  state().paused = true;
  EXPECT_EQ(_toolbar_state().first, "Blender: paused (Play)");
  state().asking = "sync";
  EXPECT_EQ(_toolbar_state().first, "Blender: choose in Blender");  // asking wins over paused
  // A closed connection outranks both asking and paused. The pair's second value is the tooltip,
  // which names the listening port saved from serve().
  state().conn->closed = true;
  EXPECT_EQ(_toolbar_state(), std::make_pair(std::string("Blender: not connected"),
                                             "Waiting for Blender on port " + std::to_string(port) +
                                                 " - click Connect in Blender's Corvane panel"));
}

TEST_F(MenuTest, UpdateRebuildsOnlyOnANewLabelOrWhenForced) {
  serve();
  _toolbar_update();  // first update builds without force
  ASSERT_TRUE(button());
  // The tooltip counts the entries in state().known, which is 0 here.
  EXPECT_EQ(button()->tool_tip, "Linked to Blender (0 actors). Click: show the selected actors in Blender");
  const int r = menus().refreshes;
  state().known["x"] = {};
  // A new known entry with an unchanged label and no force leaves the tooltip at the old count and
  // causes no menu refresh.
  _toolbar_update();  // same label: the tooltip keeps the old count
  EXPECT_EQ(button()->tool_tip, "Linked to Blender (0 actors). Click: show the selected actors in Blender");
  EXPECT_EQ(menus().refreshes, r);
  // A forced update rewrites the tooltip to the new count of 1 without refreshing the menu, while
  // a new label below causes exactly one refresh.
  _toolbar_update(true);
  EXPECT_EQ(button()->tool_tip, "Linked to Blender (1 actors). Click: show the selected actors in Blender");
  EXPECT_EQ(menus().refreshes, r);
  state().asking = "level";
  _toolbar_update();
  EXPECT_EQ(button()->label, "Blender: choose in Blender");
  EXPECT_EQ(menus().refreshes, r + 1);
  // Without the user toolbar no button and no warning, but the label is remembered.
  menus().menus.erase(TOOLBAR_MENU);
  state().asking = nullptr;
  _toolbar_update();
  // The label is stored in state even when there is no toolbar to show it.
  EXPECT_EQ(state().tb_label, "Blender: linked");
  EXPECT_TRUE(warnings().empty());
}

// From these cases, _win_of keeps only the given process's visible windows that have no owner, and
// takes the one with the largest area. Window 4 has the same area as 1 but is reported later, so 1
// wins, and the larger window 5 belongs to another process. A pid is accepted as a number or as
// decimal text, and an unknown or non-numeric pid gives 0.
TEST_F(MenuTest, WindowOfAProcessIsItsLargestVisibleUnownedWindow) {
  auto& p = ed.platform;
  const unsigned me = static_cast<unsigned>(p.process_id);
  p.windows = {{1, me}, {2, me}, {3, me}, {4, me}, {5, 99}, {6, me}};
  p.window_shapes[1] = {true, 0, 0, 0, 100, 100, false};
  p.window_shapes[2] = {true, 1, 0, 0, 900, 900, false};   // owned dialog
  p.window_shapes[3] = {false, 0, 0, 0, 900, 900, false};  // invisible
  p.window_shapes[4] = {true, 0, 10, 10, 110, 110, true};  // same area as 1, reported later; minimised
  p.window_shapes[5] = {true, 0, 0, 0, 2000, 2000, false};  // another process
  EXPECT_EQ(_win_of(me), 1);
  EXPECT_EQ(_win_of(std::to_string(me)), 1);
  EXPECT_EQ(_win_of(12345), 0);
  EXPECT_EQ(_win_of("not a pid"), 0);

  p.window_shapes[1].iconic = true;
  // _to_front clears the minimised state of the chosen window and makes it the foreground window.
  _to_front();
  EXPECT_EQ(p.foreground, 1);
  EXPECT_FALSE(p.window_shapes[1].iconic);

  // Only a usable pid is granted foreground rights. Null, 0 and "x" are ignored, so only 4321 is
  // recorded.
  _allow_front(nullptr);
  _allow_front(0);
  _allow_front("4321");
  _allow_front("x");
  EXPECT_EQ(p.foreground_grants, std::vector<unsigned>{4321});
  // When the window calls fail, _win_of gives 0 and the other two helpers do nothing, all without
  // a warning.
  p.window_calls_fail = true;
  EXPECT_EQ(_win_of(me), 0);
  _to_front();
  _allow_front(7);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(MenuTest, ShowInBlenderSendsLinkedSelectionOnceInOrder) {
  auto land = world->spawn<unreal::Landscape>();
  auto p1 = world->spawn<unreal::LandscapeStreamingProxy>();
  auto p2 = world->spawn<unreal::LandscapeStreamingProxy>();
  auto linked_proxy = world->spawn<unreal::LandscapeStreamingProxy>();
  auto orphan = world->spawn<unreal::LandscapeStreamingProxy>();
  p1->set_landscape_actor(land);
  p2->set_landscape_actor(land);
  auto a = mesh_actor("A", "");
  auto b = mesh_actor("B", "");
  // Linked actors are the ones keyed by path name in state().known, here the landscape, A and one
  // proxy.
  for (const auto& r : {land.cast<unreal::Actor>(), a.cast<unreal::Actor>(), linked_proxy.cast<unreal::Actor>()})
    state().known[r->get_path_name()] = {};

  struct Refusal {
    std::function<void()> setup;
    std::string warning;
  } refusals[] = {
      {[&] { state().conn->closed = true; }, "Show in Blender: Blender isn't connected"},
      {[&] { state().conn->closed = false, state().client_ver = 5; }, "Show in Blender needs the Blender add-on 1.9.2 or later"},
      {[&] { state().client_ver.reset(); }, "Show in Blender needs the Blender add-on 1.9.2 or later"},
      {[&] { state().client_ver = 6, ed.selection = {b.cast<unreal::Actor>(), orphan.cast<unreal::Actor>()}; },
       "Show in Blender: select actors that are linked to Blender first"},
  };
  for (auto& r : refusals) {
    r.setup();
    ed.output_log.clear();
    EXPECT_FALSE(show_in_blender());
    EXPECT_EQ(warnings(), std::vector<std::string>{"[Tremsel] " + r.warning});
  }
  // None of the refusals wrote anything to the link.
  EXPECT_TRUE(wire().empty());

  // client_pid is the process that is granted foreground rights once the show succeeds, so 777 is
  // recorded below.
  state().client_pid = 777;
  // b is dropped as unlinked. p1 and p2 both stand for their landscape, which is sent once at p1's
  // place. a and linked_proxy are known themselves, so the ids are land, a, linked_proxy.
  ed.selection = {b.cast<unreal::Actor>(), p1.cast<unreal::Actor>(), a.cast<unreal::Actor>(),
                  p2.cast<unreal::Actor>(), linked_proxy.cast<unreal::Actor>()};
  EXPECT_TRUE(show_in_blender());
  // Sent during the command: no flush from the test.
  auto got = Json::parse(sock->written.substr(0, sock->written.find('\n')));
  EXPECT_EQ(got, (Json{{"t", "show"},
                       {"ids", {land->get_path_name(), a->get_path_name(), linked_proxy->get_path_name()}}}));
  EXPECT_EQ(ed.platform.foreground_grants, std::vector<unsigned>{777});
}

// A click starts the server when it is stopped. When the client's version is too old, it only
// prints the status. Otherwise it sends a show with the linked selection, and the ids are empty
// while the client is asking.
TEST_F(MenuTest, ClickStartsPrintsOrShows) {
  toolbar_click();  // stopped: starts the server
  EXPECT_TRUE(state().server);
  EXPECT_EQ(state().tb_label, "Blender: not connected");

  // The start closed the earlier fake connection, so a fresh one is put in before the next clicks.
  relink();
  state().client_ver = 5;
  sock->written.clear();
  toolbar_click();  // too old an add-on: the status goes to the log, nothing is sent
  EXPECT_TRUE(sock->written.empty());

  state().client_ver = 16;
  auto a = mesh_actor("A", "");
  state().known[a->get_path_name()] = {};
  ed.selection = {a.cast<unreal::Actor>()};
  state().asking = "sync";
  toolbar_click();  // Blender asks: an empty show even with a selection
  EXPECT_EQ(wire(), std::vector<Json>{Json::parse(R"({"t":"show","ids":[]})")});
  state().asking = nullptr;
  toolbar_click();
  EXPECT_EQ(wire(), std::vector<Json>{(Json{{"t", "show"}, {"ids", {a->get_path_name()}}})});
  ed.selection.clear();
  toolbar_click();
  EXPECT_EQ(wire(), std::vector<Json>{Json::parse(R"({"t":"show","ids":[]})")});
}

// Levels and asking end to end: a scripted Blender on a real loopback link.
class LevelLinkTest : public EditLinkTest {
 protected:
  // The world list mixes engine maps, an external actors package and names differing only in case.
  // This lets the level list's filter and case-blind sort be checked, and the menus are registered
  // so that asking drives the button.
  void SetUp() override {
    EditLinkTest::SetUp();
    ed.levels.worlds = {"/Game/Maps/b", "/Engine/Maps/Entry", "/Game/Maps/Yard", "/Game/Maps/Alps",
                        "/Game/Maps/B", "/Game/Maps/Yard/__ExternalActors__/X", "/Game/Maps/alps2"};
    unreal::register_level_editor_menus(ed.tool_menus);
  }
  // Returns the first message of type t among those collected, or null when there is none.
  Json only(const std::vector<Json>& msgs, const std::string& t) {
    for (const auto& m : msgs)
      if (m.value("t", "") == t) return m;
    return nullptr;
  }
};

TEST_F(LevelLinkTest, AskingLogsOnceAndDrivesTheButton) {
  connect();
  ed.output_log.clear();
  for (Json what : {Json("sync"), Json("sync"), Json("level"), Json("paint"), Json(""), Json(nullptr)}) {
    // A non-empty "what" shows the choose label, and an empty string or null goes back to
    // "linked". The repeated "sync" is logged only once, and each new "what" is logged once.
    roundtrip({{"t", "asking"}, {"what", what}});
    EXPECT_EQ(state().tb_label, corvane::truthy(what) ? "Blender: choose in Blender" : "Blender: linked") << what;
  }
  // A message with no "what" clears asking to null.
  roundtrip({{"t", "asking"}});
  EXPECT_TRUE(state().asking.is_null());
  std::vector<std::string> asked;
  for (const auto& l : infos())
    if (l.rfind("[Tremsel] Blender is waiting", 0) == 0) asked.push_back(l.substr(10));
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "Blender is waiting for your choice (which side wins) - answer it in Blender's Corvane panel",
                       "Blender is waiting for your choice (which level to work on) - answer it in Blender's Corvane panel",
                       "Blender is waiting for your choice (paint) - answer it in Blender's Corvane panel"}));
}

// Only /Game worlds outside __ExternalActors__ are listed, ordered by name without case. b and B
// compare equal that way and keep the order they were given in. "current" is the package of the
// open level.
TEST_F(LevelLinkTest, LevelListIsGameWorldsSortedWithoutCase) {
  connect();
  Json got = only(roundtrip({{"t", "need_levels"}}), "levels");
  EXPECT_EQ(got, Json::parse(R"({"t":"levels","levels":[
      {"path":"/Game/Maps/Alps","name":"Alps"},{"path":"/Game/Maps/alps2","name":"alps2"},
      {"path":"/Game/Maps/b","name":"b"},{"path":"/Game/Maps/B","name":"B"},
      {"path":"/Game/Maps/Yard","name":"Yard"}],"current":"/Game/Maps/Yard"})"));
  // On a registry fault the list is empty and one warning names the failed call.
  ed.faults.set("AssetRegistry.get_assets_by_class");
  got = only(roundtrip({{"t", "need_levels"}}), "levels");
  EXPECT_EQ(got["levels"], Json::array());
  EXPECT_EQ(warnings().back(), "[Tremsel] level list: AssetRegistry.get_assets_by_class failed");
}

TEST_F(LevelLinkTest, OpenLevelOutcomes) {
  connect();
  auto open = [&](Json m) {
    m["t"] = "open_level";
    Json r = only(roundtrip(m), "level_opened");
    r.erase("t");
    return r;
  };
  // A message without a path gives ok false with an empty path.
  EXPECT_EQ(open({}), Json::parse(R"({"path":"","ok":false})"));
  ed.editor_world()->get_package()->set_dirty_flag(true);
  // Opening the level that is already open succeeds even though its package is dirty.
  EXPECT_EQ(open({{"path", "/Game/Maps/Yard"}}), Json::parse(R"({"path":"/Game/Maps/Yard","ok":true})"));
  // Only what the list offers is opened: engine maps, external-actor packages, unknown names.
  for (const char* p : {"/Engine/Maps/Entry", "/Game/Maps/Yard/__ExternalActors__/X", "/Game/Nope", "../../x"})
    EXPECT_EQ(open({{"path", p}, {"discard", true}}),
              (Json{{"path", p}, {"ok", false}, {"msg", "Unreal could not open it"}}));
  // None of the refused paths was loaded.
  EXPECT_TRUE(ed.levels.loaded.empty());

  // Switching away from a dirty level with neither save nor discard does not switch. It reports
  // the unsaved count of 1 and the current level.
  EXPECT_EQ(open({{"path", "/Game/Maps/Alps"}}),
            Json::parse(R"({"path":"/Game/Maps/Alps","ok":false,"unsaved":1,"level":"/Game/Maps/Yard"})"));
  ed.faults.set("EditorLoadingAndSavingUtils.save_dirty_packages");
  // With save and discard both set, a failed save still stops the switch, and the open level stays
  // Yard.
  EXPECT_EQ(open({{"path", "/Game/Maps/Alps"}, {"save", true}, {"discard", true}})["msg"],
            "Unreal could not save the open level - nothing was switched");
  EXPECT_EQ(_level_pkg(), "/Game/Maps/Yard");
  ed.faults.set("EditorLoadingAndSavingUtils.save_dirty_packages", false);
  EXPECT_EQ(open({{"path", "/Game/Maps/Alps"}, {"save", true}}), Json::parse(R"({"path":"/Game/Maps/Alps","ok":true})"));
  // The two save calls are the failed attempt and the one that succeeded.
  EXPECT_EQ(ed.levels.save_calls, 2);
  EXPECT_EQ(_level_pkg(), "/Game/Maps/Alps");
  EXPECT_NE(std::find(infos().begin(), infos().end(), "[Tremsel] saved 1 packages before opening /Game/Maps/Alps"), infos().end());

  // Discard: no save; save with nothing unsaved: no save either.
  ed.editor_world()->get_package()->set_dirty_flag(true);
  EXPECT_TRUE(open({{"path", "/Game/Maps/b"}, {"discard", true}})["ok"]);
  EXPECT_TRUE(open({{"path", "/Game/Maps/B"}, {"save", true}})["ok"]);
  EXPECT_EQ(ed.levels.save_calls, 2);

  ed.faults.set("LevelEditorSubsystem.load_level");
  // A failing load reports the same message as an unlisted path.
  EXPECT_EQ(open({{"path", "/Game/Maps/Yard"}})["msg"], "Unreal could not open it");
  ed.faults.set("LevelEditorSubsystem.load_level", false);
  ed.start_pie();
  // While play in editor is running, the open is refused with its own message.
  EXPECT_EQ(open({{"path", "/Game/Maps/Yard"}}),
            Json::parse(R"({"path":"/Game/Maps/Yard","ok":false,"msg":"Unreal is playing (PIE) - stop it first"})"));
}

}  // namespace
}  // namespace link_test
